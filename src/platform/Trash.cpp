#include "platform/Trash.h"

#include "base/Files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string DataHome()
{
    const char* x = std::getenv("XDG_DATA_HOME");
    if (x && *x == '/') return IncludeTrailingSlash(x);
    const char* home = std::getenv("HOME");
    return IncludeTrailingSlash(std::string(home && *home ? home : "/")) + ".local/share/";
}

// Percent-encoding of a path as the trash info file stores it: unreserved
// bytes and "/" stay, everything else becomes %XX.
std::string EncodePath(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~')
            out += (char)c;
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string AbsolutePath(const std::string& path)
{
    if (IsAbsolutePath(path)) return path;
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return path;
    return IncludeTrailingSlash(buf) + path;
}

bool DeviceOf(const std::string& path, dev_t& dev)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    dev = st.st_dev;
    return true;
}

// The highest folder above path that still lies on the same file system.
std::string TopDirOf(const std::string& absPath, dev_t dev)
{
    std::string dir = ExcludeTrailingSlash(ExtractFilePath(absPath));
    while (!dir.empty()) {
        std::string parent = ExcludeTrailingSlash(ExtractFilePath(dir));
        dev_t pd;
        if (parent.empty()) {
            if (DeviceOf("/", pd) && pd == dev) return "/";
            break;
        }
        if (!DeviceOf(parent, pd) || pd != dev) break;
        dir = parent;
    }
    return IncludeTrailingSlash(dir.empty() ? "/" : dir);
}

bool MakePrivateDir(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    return errno == EEXIST && DirectoryExists(path);
}

bool PrepareTrash(const std::string& trash)
{
    return MakePrivateDir(ExcludeTrailingSlash(trash)) && MakePrivateDir(trash + "files") && MakePrivateDir(trash + "info");
}

// Where a file of this device goes, and how its Path= is written (absolute
// for the home trash, relative to the top folder otherwise). Empty when no
// trash can be used.
std::string ChooseTrash(const std::string& absPath, dev_t dev, std::string& storedPath)
{
    std::string home = DataHome();
    CreateDirs(home);
    dev_t hd;
    if (DeviceOf(home, hd) && hd == dev) {
        storedPath = absPath;
        std::string trash = home + "Trash/";
        return PrepareTrash(trash) ? trash : std::string();
    }
    std::string top = TopDirOf(absPath, dev);
    storedPath = absPath.substr(top.size());
    std::string uid = std::to_string(::getuid());
    // An administrator's $topdir/.Trash must be a real folder with the
    // sticky bit; otherwise it is not used.
    struct stat st {};
    std::string shared = top + ".Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        std::string trash = shared + "/" + uid + "/";
        if (PrepareTrash(trash)) return trash;
    }
    std::string trash = top + ".Trash-" + uid + "/";
    return PrepareTrash(trash) ? trash : std::string();
}

std::string DeletionDate()
{
    time_t now = ::time(nullptr);
    struct tm lt {};
    ::localtime_r(&now, &lt);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &lt);
    return buf;
}

}  // namespace

std::string HomeTrashFolder() { return DataHome() + "Trash/"; }

eTrashResult MoveToTrash(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return eTrashResult::Missing;
    std::string abs = AbsolutePath(path);
    std::string stored;
    std::string trash = ChooseTrash(abs, st.st_dev, stored);
    if (!trash.empty()) {
        std::string name = ExtractFileName(ExcludeTrailingSlash(abs));
        std::string base = name;
        std::string ext;
        if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
            base = name.substr(0, dot);
            ext = name.substr(dot);
        }
        std::string info = "[Trash Info]\nPath=" + EncodePath(stored) + "\nDeletionDate=" + DeletionDate() + "\n";
        // The info file is made first with O_EXCL: it reserves the name, so
        // two programs trashing at once never share one.
        for (int n = 1; n < 10000; ++n) {
            std::string candidate = n == 1 ? name : base + "." + std::to_string(n) + ext;
            std::string infoPath = trash + "info/" + candidate + ".trashinfo";
            int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                break;
            }
            bool ok = ::write(fd, info.data(), info.size()) == (ssize_t)info.size();
            ::close(fd);
            if (ok && ::rename(abs.c_str(), (trash + "files/" + candidate).c_str()) == 0) return eTrashResult::Trashed;
            ::unlink(infoPath.c_str());
            break;
        }
    }
    // No trash on that file system: the file is deleted for good.
    if (S_ISDIR(st.st_mode)) return RemoveTree(abs) ? eTrashResult::Deleted : eTrashResult::Failed;
    return ::unlink(abs.c_str()) == 0 ? eTrashResult::Deleted : eTrashResult::Failed;
}
