#pragma once
// A loopback port on which something listens and never accepts: connections
// complete in the backlog and then hear nothing (time-outs, stop buttons).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

struct cSilentServer {
    cSilentServer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, (sockaddr*)&a, sizeof a);
        ::listen(fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd, (sockaddr*)&a, &len);
        port = ntohs(a.sin_port);
    }
    ~cSilentServer() { ::close(fd); }
    cSilentServer(const cSilentServer&) = delete;
    cSilentServer& operator=(const cSilentServer&) = delete;
    int fd = -1, port = 0;
};
