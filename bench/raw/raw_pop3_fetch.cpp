// The fastest a POP3 client can fetch from a given server: logs in, asks
// STAT, sends every RETR at once and reads the responses, throwing the bytes
// away. Nothing is parsed or stored, so what it measures is the server and
// the connection. It shares no code with Quillmoor on purpose: it is the
// yardstick, not a contender.
//
//   raw_pop3_fetch HOST PORT USER PASSWORD
//
// Prints "messages bytes seconds" on success; exit code 1 on any failure.

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gFd = -1;
std::string gIn;  // bytes read and not yet consumed

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "raw_pop3_fetch: %s\n", what);
    std::exit(1);
}

void ReadMore()
{
    char buf[256 * 1024];
    ssize_t n;
    do {
        n = ::recv(gFd, buf, sizeof buf, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) Fail("connection closed");
    gIn.append(buf, (size_t)n);
}

void SendAll(const std::string& s)
{
    size_t sent = 0;
    while (sent < s.size()) {
        ssize_t n = ::send(gFd, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("send failed");
        sent += (size_t)n;
    }
}

// One status line; fails unless it is "+OK".
std::string ReadStatus()
{
    size_t nl;
    while ((nl = gIn.find("\r\n")) == std::string::npos) ReadMore();
    std::string line = gIn.substr(0, nl);
    gIn.erase(0, nl + 2);
    if (line.compare(0, 3, "+OK") != 0) Fail(("server said: " + line).c_str());
    return line;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: raw_pop3_fetch HOST PORT USER PASSWORD\n");
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)std::atoi(argv[2]));
    if (::inet_pton(AF_INET, argv[1], &sa.sin_addr) != 1) Fail("HOST must be an IPv4 address");
    gFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (gFd < 0 || ::connect(gFd, (sockaddr*)&sa, sizeof sa) != 0) Fail("cannot connect");
    int one = 1;
    ::setsockopt(gFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    ReadStatus();
    SendAll(std::string("USER ") + argv[3] + "\r\n");
    ReadStatus();
    SendAll(std::string("PASS ") + argv[4] + "\r\n");
    ReadStatus();
    SendAll("STAT\r\n");
    const std::string stat = ReadStatus();
    const long count = std::strtol(stat.c_str() + 3, nullptr, 10);
    if (count < 0) Fail("bad STAT answer");

    // Every command goes out at once, but from a non-blocking socket and
    // only while the responses are being read as well: a server that stops
    // reading commands while its own output is full must not stall us.
    std::string commands;
    for (long n = 1; n <= count; ++n) commands += "RETR " + std::to_string(n) + "\r\n";
    ::fcntl(gFd, F_SETFL, ::fcntl(gFd, F_GETFL) | O_NONBLOCK);

    size_t sent = 0;
    long done = 0;
    long long bytes = 0;
    bool inBody = false;    // past the status line of the current response
    char buf[256 * 1024];
    while (done < count) {
        pollfd p{gFd, (short)(POLLIN | (sent < commands.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 30000) <= 0) Fail("time-out");
        if ((p.revents & POLLOUT) && sent < commands.size()) {
            ssize_t n = ::send(gFd, commands.data() + sent, commands.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += (size_t)n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR) Fail("send failed");
        }
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(gFd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) Fail("connection closed");
        bytes += n;
        // Responses end at a line of one "."; lines are found with memchr
        // and only their first bytes looked at.
        gIn.append(buf, (size_t)n);
        size_t pos = 0;
        for (;;) {
            const char* nl = (const char*)std::memchr(gIn.data() + pos, '\n', gIn.size() - pos);
            if (!nl) break;
            size_t end = (size_t)(nl - gIn.data());
            if (!inBody) {
                if (gIn.compare(pos, 3, "+OK") != 0) Fail("RETR refused");
                inBody = true;
            } else if (end - pos == 2 && gIn[pos] == '.' && gIn[pos + 1] == '\r') {
                inBody = false;
                ++done;
            }
            pos = end + 1;
        }
        gIn.erase(0, pos);
    }
    ::fcntl(gFd, F_SETFL, ::fcntl(gFd, F_GETFL) & ~O_NONBLOCK);
    SendAll("QUIT\r\n");
    ReadStatus();
    ::close(gFd);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%ld %lld %.3f\n", done, bytes, secs);
    return 0;
}
