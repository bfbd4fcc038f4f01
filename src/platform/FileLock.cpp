/*
 * Opens files under an exclusive flock and moves bytes at fixed offsets with pread and pwrite,
 * retrying short transfers and interrupted calls.
 */
#include "platform/FileLock.h"

#include "base/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int OpenLockedForWriting(const std::string& path, bool create, std::string& error)
{
    // O_CLOEXEC keeps started programs from inheriting the descriptor, and with it the lock.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0) {
        error = "Cannot open file \"" + path + "\". " + LastSystemError();
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first because close may change it.
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            error = "Cannot open file \"" + path + "\". It is in use by another writer.";
        else
            error = "Cannot lock file \"" + path + "\". " + SystemErrorText(err);
        return -1;
    }
    return fd;
}

void CloseLocked(int& fd)
{
    if (fd >= 0) ::close(fd);  // closing the last descriptor releases the lock
    fd = -1;
}

bool WriteAllAt(int fd, const void* data, size_t size, long long offset)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // After a short write the pointer and offset move forward by what was written, and the
        // loop writes the rest.
        ssize_t n = ::pwrite(fd, p, size, (off_t)offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= (size_t)n;
        offset += n;
    }
    return true;
}

bool ReadAllAt(int fd, void* data, size_t size, long long offset)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, (off_t)offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Reaching end of file before size bytes clears errno, so a caller can tell it apart from
        // a read error.
        if (n == 0) {
            errno = 0;
            return false;
        }
        p += n;
        size -= (size_t)n;
        offset += n;
    }
    return true;
}
