#include "context/MessageCounter.h"

#include "base/Files.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

cMessageCounter::~cMessageCounter() { Close(); }

bool cMessageCounter::Open(const std::string& path, std::string& error)
{
    Close();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "Cannot open " + path + ": " + LastSystemError();
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = "Cannot read " + path + ": " + LastSystemError();
        ::close(fd);
        return false;
    }
    if (st.st_size == 0) {
        value_ = 1;
    } else if (st.st_size < 4) {
        error = "The message-number file " + path + " is damaged (" + std::to_string(st.st_size) +
                " bytes instead of 4). Restore it from a backup, or remove it only if no mailbox holds any message.";
        ::close(fd);
        return false;
    } else {
        unsigned char b[4];
        if (::pread(fd, b, 4, 0) != 4) {
            error = "Cannot read " + path + ": " + LastSystemError();
            ::close(fd);
            return false;
        }
        value_ = (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
    }
    fd_ = fd;
    return true;
}

void cMessageCounter::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool cMessageCounter::Write()
{
    if (fd_ < 0) return false;
    uint32_t v = (uint32_t)value_;
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)};
    ssize_t w;
    do {
        w = ::pwrite(fd_, b, 4, 0);
    } while (w < 0 && errno == EINTR);
    return w == 4;
}

// The window program and the companion program may run on one home folder,
// each with the file open: the number in memory is only what this process
// saw last. The next number is read and advanced under an exclusive lock, so
// two processes never hand out the same number.
int32_t cMessageCounter::Take(int32_t count)
{
    if (fd_ < 0 || count < 1) return 0;
    while (::flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR) return 0;
    int32_t pk = 0;
    bool ok = ReadValue(pk) && (int64_t)pk + count <= INT32_MAX;
    if (ok) {
        value_ = pk + count;
        if (!Write()) {
            value_ = pk;
            ok = false;
        }
    }
    ::flock(fd_, LOCK_UN);
    return ok ? pk : 0;
}

bool cMessageCounter::ReadValue(int32_t& v)
{
    unsigned char b[4];
    ssize_t n;
    do {
        n = ::pread(fd_, b, 4, 0);
    } while (n < 0 && errno == EINTR);
    if (n == 0) {
        v = 1;  // an empty file starts at 1
        return true;
    }
    if (n != 4) return false;  // cut short since it was opened: never start again at 1
    v = (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
    return true;
}

bool cMessageCounter::Sync() { return fd_ >= 0 && ::fdatasync(fd_) == 0; }
