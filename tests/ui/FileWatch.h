#pragma once
// Watches files and folders for opens and reads (inotify), so a test sees
// what was touched on disk, not what the code says it asked for. A watched
// folder also reports each entry inside it by "folder/name".

#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

class cFileWatch {
public:
    cFileWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~cFileWatch()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    cFileWatch(const cFileWatch&) = delete;
    cFileWatch& operator=(const cFileWatch&) = delete;

    bool Watch(std::string path)
    {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const int wd = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
        if (wd < 0) return false;
        paths_[wd] = path;
        return true;
    }

    // Paths opened or read since the last call, in order, without repeats.
    std::vector<std::string> Touched()
    {
        std::vector<std::string> out;
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                // Removed watches (a deleted folder) say so; that is no access.
                if (e->mask & (IN_IGNORED | IN_Q_OVERFLOW)) {
                    at += (ssize_t)sizeof(inotify_event) + e->len;
                    continue;
                }
                std::string path = paths_[e->wd];
                if (e->len > 0) path += "/" + std::string(e->name);
                bool seen = false;
                for (const std::string& p : out) seen = seen || p == path;
                if (!seen) out.push_back(path);
                at += (ssize_t)sizeof(inotify_event) + e->len;
            }
        }
        return out;
    }

private:
    int fd_;
    std::map<int, std::string> paths_;
};
