// The Secret Service keyring where none answers: no session bus at all, and a
// bus that accepts the connection and then never replies. Both must report
// "unavailable" rather than hold the caller: glib's handshake with a bus has
// no time-out of its own.

#include "platform/Keyring.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Sets an environment variable for one scope.
class cEnv {
public:
    cEnv(const char* name, const std::string& value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~cEnv()
    {
        if (had_) ::setenv(name_, old_.c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

void ExpectUnavailable(cKeyring& k)
{
    cSecretKey key{"/home/", "Work", "pop3"};
    std::string value = "unchanged";
    EXPECT_FALSE(k.Available());
    EXPECT_FALSE(k.Store(key, "label", "secret"));
    EXPECT_EQ(k.Lookup(key, value), eSecretLookup::Failed);
    EXPECT_EQ(value, "unchanged");
    EXPECT_FALSE(k.Remove(key));
}

}  // namespace

TEST(SecretServiceKeyring, NoSessionBusMeansNoKeyring)
{
    cTempDir runtime;  // holds no "bus" socket
    cEnv bus("DBUS_SESSION_BUS_ADDRESS", "");
    cEnv run("XDG_RUNTIME_DIR", runtime.Path());
    auto k = MakeSecretServiceKeyring();
    ExpectUnavailable(*k);
}

TEST(SecretServiceKeyring, SilentBusIsGivenUpOnSoon)
{
    cTempDir dir;
    std::string path = dir / "bus";
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof sa.sun_path);
    path.copy(sa.sun_path, path.size());
    ASSERT_EQ(::bind(fd, (sockaddr*)&sa, sizeof sa), 0);
    ASSERT_EQ(::listen(fd, 8), 0);  // connections complete, nobody ever answers

    cEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
    auto k = MakeSecretServiceKeyring();
    auto start = std::chrono::steady_clock::now();
    ExpectUnavailable(*k);
    // One short wait for the whole object.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ::close(fd);
}
