/*
 * Runs an external program as a child in its own process group, appending its output to a log
 * file. Stop first sends SIGTERM, then SIGKILL if the child has not exited within about two
 * seconds. pid_ is -1 when no child is held, and Running and Stop reap the child when they see it
 * exit. FreeLoopbackPort takes a port the kernel picks on 127.0.0.1. WaitForGreeting keeps
 * connecting until a server's first line starts with the given prefix or the time runs out.
 */
#include "ChildProcess.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

bool cChildProcess::Start(const std::vector<std::string>& argv, const std::string& logPath)
{
    // Stops and reaps any earlier child before pid_ is replaced.
    Stop();
    std::vector<char*> args;
    // The pointers are built before fork and stay valid while argv lives, so the child only uses
    // what was prepared.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // If the log cannot be opened, the child keeps the parent's stdout and stderr.
        int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // Its own process group, so stopping it also reaches its children.
        ::setpgid(0, 0);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    pid_ = pid;
    return true;
}

bool cChildProcess::Running()
{
    if (pid_ < 0) return false;
    int status;
    // With WNOHANG this returns 0 while the child still runs. When it has exited, it is reaped
    // here and pid_ cleared.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void cChildProcess::Stop()
{
    if (pid_ < 0) return;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    // Up to 100 checks, 20 ms apart, give the child about two seconds to exit after SIGTERM.
    for (int i = 0; i < 100; ++i) {
        int status;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

int FreeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays 0 from the value-initialisation, so bind lets the kernel choose a port, which
    // getsockname then reads back.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, (sockaddr*)&sa, sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, (sockaddr*)&sa, &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

namespace {

bool TryGreeting(int port, const std::string& prefix)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((uint16_t)port);
    bool ok = false;
    if (::connect(fd, (sockaddr*)&sa, sizeof sa) == 0) {
        std::string got;
        pollfd p{fd, POLLIN, 0};
        // Reads until a newline arrives, the peer closes, or 2 s pass without data.
        while (got.find('\n') == std::string::npos && ::poll(&p, 1, 2000) > 0) {
            char buf[256];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, (size_t)n);
        }
        // rfind with position 0 only matches at the start, so this is a prefix test.
        ok = got.rfind(prefix, 0) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool WaitForGreeting(int port, const std::string& greetingPrefix, int timeoutMs)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Retries every 25 ms until the deadline. One try can itself wait up to 2 s, so the total can
    // run past timeoutMs.
    while (std::chrono::steady_clock::now() < until) {
        if (TryGreeting(port, greetingPrefix)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}
