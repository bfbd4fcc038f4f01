// The instance socket below the window program: where it lives, the lines it
// carries, and that one listener per home folder keeps its socket.

#include "base/Files.h"
#include "platform/InstanceChannel.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class InstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
        ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    }
    void TearDown() override
    {
        if (saved_) ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
    }

    // Each line sent by a start of its own (a sender waits until the
    // instance took its line, so they run aside) and the lines the listener
    // read by the time every sender was done.
    static std::vector<std::string> Exchange(cInstanceListener& l, const std::string& path,
                                             const std::vector<std::string>& lines)
    {
        std::atomic<int> running{(int)lines.size()};
        std::vector<std::thread> senders;
        for (const auto& line : lines)
            senders.emplace_back([&running, &path, line] {
                int fd = ConnectToInstance(path);
                if (fd >= 0) SendInstanceLine(fd, line);
                --running;
            });
        std::vector<std::string> got;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (running > 0 && std::chrono::steady_clock::now() < end) {
            pollfd p{l.Fd(), POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                for (auto& s : l.ReadPending()) got.push_back(s);
        }
        for (auto& t : senders) t.join();
        for (auto& s : l.ReadPending()) got.push_back(s);
        std::sort(got.begin(), got.end());
        return got;
    }

    cTempDir runtime_;
    cTempDir config_;
    std::optional<std::string> saved_;
};

TEST_F(InstanceChannelTest, SocketPathFollowsTheHomeFolder)
{
    std::string a = InstanceSocketPath("/home/ann/mail", config_.Path());
    EXPECT_EQ(ExtractFilePath(a), runtime_.Path());
    EXPECT_EQ(InstanceSocketPath("/home/ann/mail/", config_.Path()), a);
    EXPECT_NE(InstanceSocketPath("/home/ann/mail2", config_.Path()), a);
    // Without a usable runtime folder the Config folder holds it.
    ::setenv("XDG_RUNTIME_DIR", (runtime_ / "missing").c_str(), 1);
    EXPECT_EQ(ExtractFilePath(InstanceSocketPath("/home/ann/mail", config_.Path())), config_.Path());
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(ExtractFilePath(InstanceSocketPath("/home/ann/mail", config_.Path())), config_.Path());
}

TEST_F(InstanceChannelTest, LinesOfSeveralStartsArriveAndTheFileGoesAtClose)
{
    std::string path = InstanceSocketPath("/home/ann/mail", config_.Path());
    std::string error;
    cInstanceListener listener;
    ASSERT_TRUE(listener.Listen(path, error)) << error;
    EXPECT_TRUE(PathExists(path));

    EXPECT_EQ(Exchange(listener, path, {kNewMessageLine, kActivateLine, kNewMessageLine}),
              (std::vector<std::string>{kActivateLine, kNewMessageLine, kNewMessageLine}));

    listener.Close();
    EXPECT_FALSE(PathExists(path));
    EXPECT_EQ(ConnectToInstance(path), -1);
}

TEST_F(InstanceChannelTest, OverlongLineIsDroppedAndTheNextArrives)
{
    std::string path = InstanceSocketPath("/home/ann/mail", config_.Path());
    std::string error;
    cInstanceListener listener;
    ASSERT_TRUE(listener.Listen(path, error)) << error;
    EXPECT_TRUE(Exchange(listener, path, {std::string(10000, 'x')}).empty());
    EXPECT_EQ(Exchange(listener, path, {kActivateLine}), std::vector<std::string>{kActivateLine});
}

TEST_F(InstanceChannelTest, TwoHomeFoldersHaveTheirOwnInstance)
{
    std::string a = InstanceSocketPath("/home/ann/mail", config_.Path());
    std::string b = InstanceSocketPath("/home/ann/other mail", config_.Path());
    std::string error;
    cInstanceListener la, lb;
    ASSERT_TRUE(la.Listen(a, error)) << error;
    ASSERT_TRUE(lb.Listen(b, error)) << error;
    EXPECT_EQ(Exchange(lb, b, {kActivateLine}), std::vector<std::string>{kActivateLine});
    EXPECT_TRUE(la.ReadPending().empty());
    // Closing one leaves the other reachable.
    la.Close();
    int fd = ConnectToInstance(b);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
}

TEST_F(InstanceChannelTest, SecondListenerDoesNotTakeOverALiveSocket)
{
    // Two starts at the same moment: the later one must not cut the first off.
    std::string path = InstanceSocketPath("/home/ann/mail", config_.Path());
    std::string error;
    cInstanceListener first, second;
    ASSERT_TRUE(first.Listen(path, error)) << error;
    EXPECT_FALSE(second.Listen(path, error));
    EXPECT_FALSE(error.empty());
    second.Close();
    EXPECT_EQ(Exchange(first, path, {kActivateLine}), std::vector<std::string>{kActivateLine});
}

TEST_F(InstanceChannelTest, ClosingLeavesASocketFileOfAnotherListenerAlone)
{
    std::string path = InstanceSocketPath("/home/ann/mail", config_.Path());
    std::string error;
    cInstanceListener old;
    ASSERT_TRUE(old.Listen(path, error)) << error;
    // The file was replaced under it (removed as stale by a start that found it
    // unreachable, then bound anew).
    ASSERT_TRUE(RemoveFile(path) || !PathExists(path));
    cInstanceListener current;
    ASSERT_TRUE(current.Listen(path, error)) << error;
    old.Close();
    EXPECT_TRUE(PathExists(path));
    int fd = ConnectToInstance(path);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
}

TEST_F(InstanceChannelTest, OverlongSocketPathIsAClearError)
{
    std::string path = runtime_.Path() + std::string(200, 'd') + ".sock";
    std::string error;
    cInstanceListener listener;
    EXPECT_FALSE(listener.Listen(path, error));
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
    EXPECT_EQ(ConnectToInstance(path), -1);
}

}  // namespace
