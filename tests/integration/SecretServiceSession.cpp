/*
 * Runs a private D-Bus session bus and a GNOME Keyring Secret Service inside a temporary folder.
 * Start writes a bus configuration, launches dbus-daemon and waits for its socket. It then
 * launches gnome-keyring-daemon through a shell with an unlocked login keyring, points
 * DBUS_SESSION_BUS_ADDRESS at the private bus, and polls with a store-and-remove probe until
 * secrets can be stored. Stop ends both daemons and restores the caller's bus address; the
 * destructor calls it and then removes the folder.
 */
#include "SecretServiceSession.h"

#include "base/Files.h"
#include "platform/Keyring.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Without PATH, the two usual binary directories are searched. Empty entries are skipped.
bool InPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Polls every 50 ms until ready() is true or the time is up. A timeout of 0 or less never calls
// ready.
template <class Ready>
bool WaitFor(Ready ready, int timeoutMs)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

cSecretServiceSession::cSecretServiceSession()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qmkeyring-XXXXXX";
    // mkdtemp fills in the template in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // Throwing here means no session object exists with an unknown folder.
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = IncludeTrailingSlash(buf.data());
}

cSecretServiceSession::~cSecretServiceSession()
{
    Stop();
    RemoveTree(ExcludeTrailingSlash(folder_));
}

std::string cSecretServiceSession::MissingProgram()
{
    for (const char* p : {"gnome-keyring-daemon", "dbus-daemon"})
        if (!InPath(p)) return p;
    return {};
}

bool cSecretServiceSession::Start()
{
    std::string runtime = folder_ + "run";
    // The runtime folder is made owner-only (mode 0700), as the XDG runtime directory rules
    // require.
    CreateDirs(runtime);
    ::chmod(runtime.c_str(), 0700);
    std::string socket = folder_ + "bus";
    address_ = "unix:path=" + socket;
    {
        std::ofstream conf(folder_ + "bus.conf");
        // The policy lets any connection own any name and send anywhere, so the keyring daemon can
        // claim its service name on this bus.
        conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n  <type>session</type>\n  <listen>"
             << address_
             << "</listen>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                "  </policy>\n</busconfig>\n";
    }
    // Both daemons see only the temporary folder as home, data and runtime.
    std::vector<std::string> env = {"env",
                                    "HOME=" + folder_,
                                    "XDG_DATA_HOME=" + folder_ + "data",
                                    "XDG_CONFIG_HOME=" + folder_ + "config",
                                    "XDG_CACHE_HOME=" + folder_ + "cache",
                                    "XDG_RUNTIME_DIR=" + runtime,
                                    "DBUS_SESSION_BUS_ADDRESS=" + address_};
    // env starts the program with these variables, so the test process's own environment stays
    // unchanged here.
    std::vector<std::string> busArgs = env;
    busArgs.insert(busArgs.end(), {"dbus-daemon", "--config-file=" + folder_ + "bus.conf", "--nofork", "--nopidfile"});
    if (!bus_.Start(busArgs, folder_ + "bus.log") ||
        !WaitFor([&] { return ::access(socket.c_str(), F_OK) == 0; }, 5000)) {
        error_ = "the private D-Bus session did not start: " + Logs();
        return false;
    }
    // --unlock reads the login keyring's password from standard input and
    // makes that keyring the default collection; an empty one is ignored.
    {
        std::ofstream password(folder_ + "password");
        password << "test";
    }
    std::string command = "exec";
    // Each variable assignment is single-quoted so that paths with blanks stay one word. exec
    // makes the shell become the daemon, so stopping the child stops the daemon itself.
    for (const auto& e : env) command += " '" + e + "'";
    command += " gnome-keyring-daemon --foreground --components=secrets --unlock < '" + folder_ + "password'";
    if (!keyring_.Start({"sh", "-c", command}, folder_ + "keyring.log")) {
        error_ = "gnome-keyring-daemon could not be started";
        return false;
    }
    // These fields are recorded just before the variable is changed, so Stop restores the address
    // only after a Start that reached this point.
    addressSet_ = true;
    hadAddress_ = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
    if (hadAddress_) oldAddress_ = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    // Answering is not enough: the login collection must exist before a
    // store can land in it.
    cSecretKey probe{folder_, "probe", "pop3"};
    // Each try makes a new keyring client so that it uses the address just exported. It waits up
    // to 10 s.
    bool up = WaitFor([&] {
        auto k = MakeSecretServiceKeyring();
        return k->Available() && k->Store(probe, "probe", "probe") && k->Remove(probe);
    }, 10000);
    if (!up) error_ = "the Secret Service did not answer: " + Logs();
    return up;
}

void cSecretServiceSession::Stop()
{
    // The keyring is stopped first, since it runs on the bus.
    keyring_.Stop();
    bus_.Stop();
    if (!addressSet_) return;
    if (hadAddress_) ::setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_.c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    addressSet_ = false;
}

std::string cSecretServiceSession::Logs() const
{
    std::string out;
    // A log that is missing reads as empty, but its heading is still written.
    for (const char* name : {"bus.log", "keyring.log"}) {
        std::ifstream f(folder_ + name);
        std::stringstream ss;
        ss << f.rdbuf();
        out += std::string("\n--- ") + name + "\n" + ss.str();
    }
    return out;
}
