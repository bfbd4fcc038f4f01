/*
 * POSIX helpers for files and paths: existence and size checks, creating and removing folders,
 * whole-file reads, replacing a file through a temporary file and rename, flushing files and
 * folders to disk, splitting path strings, and reserving temporary names. Functions that fail
 * return false, -1 or an empty string and leave errno set, so callers can read it through
 * LastSystemError. The only state shared between calls is the thread-local generator of
 * NewTempFileName.
 */
#include "base/Files.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

// write may take only part of the buffer, so the loop continues from where it stopped. Calls
// interrupted by a signal (EINTR) are retried.
bool WriteAllToFd(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        // A write of nothing for a non-empty buffer would spin here forever.
        if (w <= 0) return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts as a file. PathExists uses
    // lstat, so a dangling link counts as existing there.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

int64_t FileSizeOf(const std::string& path)
{
    struct stat st {};
    // Returns -1 when the path cannot be examined.
    if (::stat(path.c_str(), &st) != 0) return -1;
    return st.st_size;
}

bool CreateDir(const std::string& path)
{
    std::string p = ExcludeTrailingSlash(path);
    if (::mkdir(p.c_str(), 0700) == 0) return true;
    // An existing folder counts as success; an existing file of the same name does not.
    return errno == EEXIST && DirectoryExists(p);
}

bool CreateDirs(const std::string& path)
{
    std::string p = ExcludeTrailingSlash(path);
    // An empty path fails. "/" is kept whole by ExcludeTrailingSlash and exists, so it succeeds.
    if (p.empty() || DirectoryExists(p)) return !p.empty();
    size_t slash = p.rfind('/');
    // Parents are created first: "/a/b/c" creates "/a", then "/a/b", then "/a/b/c". slash > 0
    // stops the recursion at the root.
    if (slash != std::string::npos && slash > 0 && !CreateDirs(p.substr(0, slash))) return false;
    return CreateDir(p);
}

bool CreateEmptyFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool RemoveFile(const std::string& path)
{
    // Callers pass the empty name of a file never made (a message kept in
    // memory); that is no system call.
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

bool RenamePath(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool RemoveTree(const std::string& path)
{
    struct stat st {};
    // lstat means a link to a folder is unlinked, not entered. A path that is already gone counts
    // as removed.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
    bool ok = true;
    // Every entry is attempted even after a failure. rmdir then fails while anything is left, so
    // ok only reports the first cause.
    for (const auto& e : ListDirectory(path)) ok = RemoveTree(IncludeTrailingSlash(path) + e.Name) && ok;
    return ::rmdir(path.c_str()) == 0 && ok;
}

bool ReadWholeFile(const std::string& path, std::string& out)
{
    // out is cleared even when the open fails.
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The reported size only reserves memory. Reading goes on until end of file, so files that
    // report size 0 are still read in full.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve((size_t)st.st_size);
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (r == 0) break;
        out.append(buf, (size_t)r);
    }
    ::close(fd);
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& data, bool sync)
{
    // Readers see either the old file or the whole new one, because rename replaces the name in
    // one step.
    std::string tmp = path + ".new~";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);  // keep the old file's mode
    bool ok = WriteAllToFd(fd, data.data(), data.size());
    if (ok && sync) ok = ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        // errno is saved across the cleanup unlink so the caller sees the failure that mattered.
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return false;
    }
    // Syncing the containing folder makes the rename itself durable. A bare file name gives an
    // empty folder, which SyncDirectory treats as ".".
    if (sync) SyncDirectory(ExtractFilePath(path));
    return true;
}

bool SyncDirectory(const std::string& path)
{
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool SyncFilesAndFolders(const std::vector<std::string>& paths, std::string& failed)
{
    // In groups, so that the descriptors held open stay few.
    constexpr size_t kGroup = 256;
    std::vector<std::string> folders;
    // Each group runs two passes: sync_file_range starts writeback for every file, then fdatasync
    // waits for each one. The disk can therefore work on the whole group at once.
    for (size_t from = 0; from < paths.size(); from += kGroup) {
        const size_t to = std::min(paths.size(), from + kGroup);
        std::vector<int> fds(to - from, -1);
        struct cClose {
            std::vector<int>& fds;
            ~cClose()
            {
                for (int fd : fds)
                    if (fd >= 0) ::close(fd);
            }
        } closer{fds};
        for (size_t i = from; i < to; ++i) {
            int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                // Files that no longer exist are skipped and do not count as failures.
                if (errno == ENOENT) continue;
                failed = paths[i];
                return false;
            }
            fds[i - from] = fd;
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            std::string folder = ExtractFilePath(paths[i]);
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
        }
        for (size_t i = from; i < to; ++i) {
            if (fds[i - from] >= 0 && ::fdatasync(fds[i - from]) != 0) {
                failed = paths[i];
                return false;
            }
        }
    }
    // Folders are synced after all files, once each, so that new names and removals reach the disk
    // too.
    for (const std::string& folder : folders) {
        if (!SyncDirectory(folder)) {
            failed = folder;
            return false;
        }
    }
    return true;
}

bool SyncFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // fdatasync flushes the data and whatever is needed to read it back, not every metadata field.
    bool ok = ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string Fnv1aHex(const std::string& s)
{
    // This is the 64-bit FNV-1a hash, written as 16 lower-case hex digits.
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char buf[17];
    snprintf(buf, sizeof buf, "%016llx", (unsigned long long)h);
    return buf;
}

std::string CurrentBootId()
{
    // Empty when the file cannot be read. The trailing line break is stripped.
    std::string id;
    if (!ReadWholeFile("/proc/sys/kernel/random/boot_id", id)) return {};
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    return id;
}

std::string IncludeTrailingSlash(const std::string& path)
{
    if (!path.empty() && path.back() == '/') return path;
    return path + "/";
}

std::string ExcludeTrailingSlash(const std::string& path)
{
    // Only one slash is removed, and "/" stays as it is.
    if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
    return path;
}

std::string ExtractFilePath(const std::string& path)
{
    size_t slash = path.rfind('/');
    // The trailing slash is kept: "/x/y.txt" gives "/x/". A name without a slash gives "".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& path)
{
    std::string name = ExtractFileName(path);
    // Only the name part is searched, so a dot in a folder is ignored. The dot is included:
    // "a.tar.gz" gives ".gz".
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext)
{
    std::string name = ExtractFileName(path);
    size_t dot = name.rfind('.');
    // "/x/a.txt" with ".bak" gives "/x/a.bak". Without a dot, ext is appended.
    std::string base = dot == std::string::npos ? path : path.substr(0, path.size() - name.size() + dot);
    return base + ext;
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool HasDotDotComponent(std::string_view path)
{
    // b <= size also checks the part after a trailing slash. "a/../b" and ".." are true; "a/..b"
    // is false.
    for (size_t b = 0; b <= path.size();) {
        size_t e = path.find('/', b);
        if (e == std::string_view::npos) e = path.size();
        if (path.substr(b, e - b) == "..") return true;
        b = e + 1;
    }
    return false;
}

std::vector<cDirEntry> ListDirectory(const std::string& path)
{
    std::vector<cDirEntry> out;
    DIR* d = ::opendir(path.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool isDir;
        if (e->d_type == DT_DIR) isDir = true;
        else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) isDir = DirectoryExists(IncludeTrailingSlash(path) + name);
        else isDir = false;
        out.push_back({std::move(name), isDir});
    }
    ::closedir(d);
    return out;
}

std::string NewTempFileName(const std::string& folder)
{
    static thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> dist(0, 9999);
    for (int attempt = 0; attempt < 100000; ++attempt) {
        std::string path = IncludeTrailingSlash(folder) + "Temp" + std::to_string(dist(rng)) + ".tmp";
        // O_EXCL reserves the name by creating an empty file, which the caller then owns. With
        // only 10000 possible names, the search gives up after 100000 tries. Any error other than
        // EEXIST ends it at once with an empty string.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}

std::string SystemErrorText(int err) { return std::strerror(err); }

std::string LastSystemError() { return SystemErrorText(errno); }

std::string ExecutablePath()
{
    char buf[4096];
    // readlink adds no NUL, so one byte of buf is kept free for it.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = 0;
    return buf;
}

std::string ExecutableFolder() { return ExtractFilePath(ExecutablePath()); }
