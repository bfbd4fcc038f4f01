/*
 * Runs a test's server script on a background thread against one accepted loopback connection and
 * keeps the lines the client sent. The constructor binds port 0 so the system picks a free port,
 * then the thread accepts once, runs the script with a cScriptedPeer, closes the peer and copies
 * its Lines under the mutex. Lines() and the destructor both go through Join, so the copy is read
 * only after the thread has ended.
 */
#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

void cScriptedPeer::Send(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL keeps a client that has hung up from raising SIGPIPE; a failed send just
        // drops the rest and the script carries on.
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += (size_t)n;
    }
}

std::string cScriptedPeer::ReadLine()
{
    for (;;) {
        // Buffered bytes may hold several lines: after one recv of "A\r\nB\r\n" the first call
        // returns "A" and the next returns "B" without touching the socket.
        size_t nl = pending_.find("\r\n");
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 2);
            Lines.push_back(line);
            return line;
        }
        char buf[4096];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // A closed or failed socket gives an empty string and records nothing, which is how
        // callers tell it from an empty line, since an empty line is pushed onto Lines.
        if (n <= 0) return {};
        pending_.append(buf, (size_t)n);
    }
}

std::string cScriptedPeer::ReadAll()
{
    // Starts with what ReadLine buffered but never returned, so nothing already received is lost.
    std::string all = pending_;
    pending_.clear();
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) all.append(buf, (size_t)n);
    return all;
}

void cScriptedPeer::Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void cScriptedPeer::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

cScriptedServer::cScriptedServer(Script script, bool ipv6)
{
    listenFd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (ipv6) {
        auto* sa = (sockaddr_in6*)&ss;
        sa->sin6_family = AF_INET6;
        sa->sin6_addr = in6addr_loopback;
        len = sizeof *sa;
    } else {
        auto* sa = (sockaddr_in*)&ss;
        sa->sin_family = AF_INET;
        sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *sa;
    }
    // Any failure leaves listenFd_ at -1, port_ at 0 and no thread started, which Listening()
    // reports.
    if (listenFd_ < 0 || ::bind(listenFd_, (sockaddr*)&ss, len) != 0 || ::listen(listenFd_, 1) != 0) {
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return;
    }
    ::getsockname(listenFd_, (sockaddr*)&ss, &len);
    // getsockname reads back the port the system chose, because ss was zeroed and bind asked for
    // port 0.
    port_ = ntohs(ipv6 ? ((sockaddr_in6*)&ss)->sin6_port : ((sockaddr_in*)&ss)->sin_port);
    thread_ = std::thread([this, script] {
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) return;
        cScriptedPeer peer(fd);
        script(peer);
        peer.Close();
        std::lock_guard<std::mutex> lock(mutex_);
        lines_ = peer.Lines;
    });
}

void cScriptedServer::Join()
{
    if (thread_.joinable() && listenFd_ >= 0) {
        // Unblocks an accept that never got its client.
        ::shutdown(listenFd_, SHUT_RDWR);
        thread_.join();
    }
}

cScriptedServer::~cScriptedServer()
{
    Join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

std::vector<std::string> cScriptedServer::Lines()
{
    Join();
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}
