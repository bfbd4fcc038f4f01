// The writer lock between processes: a second process cannot open a file for
// writing while another holds it, and can once the holder closed it or died.

#include "platform/FileLock.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum eChildResult { crLocked = 0, crInUse = 1, crOtherError = 2 };

// Tries the lock in a forked child and reports what happened.
int LockInChild(const std::string& path)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        std::string error;
        int fd = OpenLockedForWriting(path, false, error);
        if (fd >= 0) ::_exit(crLocked);
        ::_exit(error.find("in use by another writer") != std::string::npos ? crInUse : crOtherError);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(FileLockTest, AnotherProcessWaitsForTheHolderToClose)
{
    cTempDir dir;
    std::string path = dir / "Inbox.idx";
    std::string error;
    int fd = OpenLockedForWriting(path, true, error);
    ASSERT_GE(fd, 0) << error;
    ASSERT_TRUE(WriteAllAt(fd, "data", 4, 0));

    EXPECT_EQ(LockInChild(path), crInUse);
    // The same process is refused as well, with the reason given.
    std::string again;
    EXPECT_EQ(OpenLockedForWriting(path, false, again), -1);
    EXPECT_NE(again.find("in use by another writer"), std::string::npos) << again;
    EXPECT_NE(again.find(path), std::string::npos);

    CloseLocked(fd);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(LockInChild(path), crLocked);
}

TEST(FileLockTest, HolderKilledReleasesTheLock)
{
    cTempDir dir;
    std::string path = dir / "Inbox.idx";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        std::string error;
        int fd = OpenLockedForWriting(path, true, error);
        char c = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(c, 'y');

    std::string error;
    EXPECT_EQ(OpenLockedForWriting(path, false, error), -1);
    EXPECT_NE(error.find("in use by another writer"), std::string::npos) << error;

    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    int fd = OpenLockedForWriting(path, false, error);
    EXPECT_GE(fd, 0) << error;
    CloseLocked(fd);
}

TEST(FileLockTest, ProgramsStartedWhileLockedDoNotKeepTheLock)
{
    cTempDir dir;
    std::string path = dir / "Inbox.idx";
    std::string error;
    int fd = OpenLockedForWriting(path, true, error);
    ASSERT_GE(fd, 0) << error;
    // A program launched meanwhile (a browser, a sound player) outlives the close.
    // The pipe's write end closes at exec, which ends the parent's read.
    int execed[2];
    ASSERT_EQ(::pipe2(execed, O_CLOEXEC), 0);
    pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::execl("/bin/sleep", "sleep", "5", (char*)nullptr);
        ::_exit(127);
    }
    ::close(execed[1]);
    char c;
    EXPECT_EQ(::read(execed[0], &c, 1), 0);
    ::close(execed[0]);
    CloseLocked(fd);
    EXPECT_EQ(LockInChild(path), crLocked);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

TEST(FileLockTest, MissingFileWithoutCreateIsAnOpenError)
{
    cTempDir dir;
    std::string error;
    EXPECT_EQ(OpenLockedForWriting(dir / "absent.idx", false, error), -1);
    EXPECT_NE(error.find("Cannot open file"), std::string::npos) << error;
    EXPECT_EQ(error.find("in use"), std::string::npos);
}

}  // namespace
