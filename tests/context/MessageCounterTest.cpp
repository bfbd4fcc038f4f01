#include "context/MessageCounter.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Two counters on one file stand for the window program and the companion
// program on one home folder: each must see the numbers the other took.
TEST(MessageCounter, TwoHoldersOfOneFileNeverShareANumber)
{
    cTempDir dir;
    std::string error;
    cMessageCounter a, b;
    ASSERT_TRUE(a.Open(dir / "PK.dat", error));
    ASSERT_TRUE(b.Open(dir / "PK.dat", error));
    EXPECT_EQ(a.Take(), 1);
    EXPECT_EQ(b.Take(), 2);
    EXPECT_EQ(b.Take(), 3);
    EXPECT_EQ(a.Take(), 4);
    EXPECT_EQ(a.Current(), 5);
    EXPECT_EQ(ReadTestFile(dir / "PK.dat"), std::string("\x05\x00\x00\x00", 4));
}

// A range is taken in one step and shared with the other holder like single
// numbers; a range that would pass the largest number is refused and the
// file keeps its value.
TEST(MessageCounter, RangesAdvanceTheSharedValueAndStopAtTheLargestNumber)
{
    cTempDir dir;
    std::string error;
    cMessageCounter a, b;
    ASSERT_TRUE(a.Open(dir / "PK.dat", error));
    ASSERT_TRUE(b.Open(dir / "PK.dat", error));
    EXPECT_EQ(a.Take(1000), 1);
    EXPECT_EQ(b.Take(), 1001);
    EXPECT_EQ(a.Take(0), 0);
    EXPECT_EQ(ReadTestFile(dir / "PK.dat"), std::string("\xea\x03\x00\x00", 4));

    WriteTestFile(dir / "PK.dat", std::string("\xfd\xff\xff\x7f", 4));  // 2^31 - 3
    EXPECT_EQ(a.Take(3), 0);
    EXPECT_EQ(ReadTestFile(dir / "PK.dat"), std::string("\xfd\xff\xff\x7f", 4));
    EXPECT_EQ(a.Take(2), 2147483645);
    EXPECT_EQ(b.Take(), 0);
}

TEST(MessageCounter, TwoProcessesTakingAtOnceGetDistinctNumbers)
{
    cTempDir dir;
    const int perProcess = 400;
    // Both processes open the file, then start taking together when the
    // parent closes the pipe.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start[1]);
            std::string error;
            cMessageCounter counter;
            if (!counter.Open(dir / "PK.dat", error)) ::_exit(2);
            char go;
            if (::read(start[0], &go, 1) != 0) ::_exit(5);
            std::string out;
            for (int i = 0; i < perProcess; ++i) {
                int32_t pk = counter.Take();
                if (pk == 0) ::_exit(3);
                out += std::to_string(pk) + "\n";
            }
            FILE* f = std::fopen((dir / ("taken" + std::to_string(c))).c_str(), "w");
            if (!f) ::_exit(4);
            std::fputs(out.c_str(), f);
            std::fclose(f);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    ::usleep(100 * 1000);  // let both children open the file
    ::close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::set<int> seen;
    for (int c = 0; c < 2; ++c) {
        std::string text = ReadTestFile(dir / ("taken" + std::to_string(c)));
        for (size_t b = 0, e; (e = text.find('\n', b)) != std::string::npos; b = e + 1)
            EXPECT_TRUE(seen.insert(std::stoi(text.substr(b, e - b))).second) << "number given twice";
    }
    EXPECT_EQ(seen.size(), 2u * perProcess);
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 2 * perProcess);
}

}  // namespace
