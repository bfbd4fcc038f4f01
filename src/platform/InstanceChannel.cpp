/*
 * Implements the single-instance socket. InstanceSocketPath names it; the first start binds it
 * through cInstanceListener::Listen and drains requests with ReadPending. A later start reaches it
 * with ConnectToInstance and SendInstanceLine. The listener records the device and inode of the
 * file it bound so that Close removes only that file.
 */
#include "platform/InstanceChannel.h"

#include "base/Files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path must fit together with its terminating zero, so a path of sizeof sun_path bytes or
    // more is refused.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::string InstanceSocketPath(const std::string& homeFolder, const std::string& fallbackFolder)
{
    // The trailing slash is added before hashing, so "/home/a" and "/home/a/" share one socket
    // name.
    std::string name = "quillmoor-" + Fnv1aHex(IncludeTrailingSlash(homeFolder)) + ".sock";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && DirectoryExists(runtime)) return IncludeTrailingSlash(runtime) + name;
    return IncludeTrailingSlash(fallbackFolder) + name;
}

int ConnectToInstance(const std::string& socketPath)
{
    sockaddr_un addr;
    if (!FillAddress(socketPath, addr)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, (sockaddr*)&addr, sizeof addr) == 0) return fd;
    int err = errno;
    ::close(fd);
    // A refused connection means the file exists with no listener, so the file is removed; other
    // errors leave it in place.
    if (err == ECONNREFUSED) ::unlink(socketPath.c_str());  // nobody listens: stale
    return -1;
}

bool SendInstanceLine(int fd, const std::string& line)
{
    std::string data = line + "\n";
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE.
    bool ok = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) == (ssize_t)data.size();
    ::shutdown(fd, SHUT_WR);
    // Wait briefly for the instance to close its side, so the request has
    // been taken before this process ends.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) > 0) {
        char c;
        (void)::recv(fd, &c, 1, 0);
    }
    ::close(fd);
    return ok;
}

cInstanceListener::~cInstanceListener() { Close(); }

bool cInstanceListener::Listen(const std::string& socketPath, std::string& error)
{
    Close();
    sockaddr_un addr;
    if (!FillAddress(socketPath, addr)) {
        error = "socket path too long: " + socketPath;
        return false;
    }
    // The socket is non-blocking, so accept4 in ReadPending fails once no connection is waiting,
    // and that ends its loop.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = LastSystemError();
        return false;
    }
    // A socket file with a live listener belongs to a start that came first;
    // replacing it would cut that instance off from every later start.
    int probe = ConnectToInstance(socketPath);
    if (probe >= 0) {
        ::close(probe);
        ::close(fd);
        error = "another instance listens on " + socketPath;
        return false;
    }
    ::unlink(socketPath.c_str());
    struct stat st;
    if (::bind(fd, (sockaddr*)&addr, sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
        ::lstat(socketPath.c_str(), &st) != 0) {
        error = LastSystemError();
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = socketPath;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
}

void cInstanceListener::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        // Only our own file: a later instance may have bound the name anew.
        struct stat st;
        if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
    }
    fd_ = -1;
}

std::vector<std::string> cInstanceListener::ReadPending()
{
    std::vector<std::string> lines;
    if (fd_ < 0) return lines;
    for (;;) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) break;
        std::string data;
        char buf[256];
        pollfd p{c, POLLIN, 0};
        // Reads until a newline, 4096 bytes, end of stream or two quiet seconds; only the first
        // line is kept, and data without a newline is dropped.
        while (data.find('\n') == std::string::npos && data.size() < 4096 && ::poll(&p, 1, 2000) > 0) {
            ssize_t r = ::recv(c, buf, sizeof buf, 0);
            if (r <= 0) break;
            data.append(buf, (size_t)r);
        }
        size_t nl = data.find('\n');
        if (nl != std::string::npos) lines.push_back(data.substr(0, nl));
        ::close(c);
    }
    return lines;
}
