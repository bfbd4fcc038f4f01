/*
 * Wraps one POSIX file descriptor opened for appending; lines get CR LF ends, and TrimLogFile
 * empties the file and leaves a note once it passes a size limit.
 */
#include "base/LogFile.h"

#include "base/TextUtils.h"
#include "base/DateTime.h"
#include "base/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

cLogFile::~cLogFile() { Close(); }

bool cLogFile::Open(const std::string& path, std::string& error)
{
    Close();
    // With O_APPEND every write lands at the current end, even after another process has appended;
    // 0600 applies only when the file is created, and O_CLOEXEC keeps the descriptor out of child
    // processes.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "Cannot open " + path + ": " + LastSystemError();
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

void cLogFile::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int64_t cLogFile::Size() const
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

// Because of O_APPEND the next write after truncation lands at offset 0.
bool cLogFile::Truncate() { return fd_ >= 0 && ::ftruncate(fd_, 0) == 0; }

bool cLogFile::WriteRaw(const std::string& text)
{
    if (fd_ < 0) return false;
    return WriteAllToFd(fd_, text);
}

bool cLogFile::WriteLine(const std::string& line) { return WriteRaw(line + "\r\n"); }

bool TrimLogFile(cLogFile& log, int64_t limit)
{
    // With limit 204800, a size of 204800 is kept and 204801 is trimmed; a closed log gives -1 and
    // is never trimmed.
    if (log.Size() <= limit) return false;
    log.Truncate();
    log.WriteLine("Contents flushed on " + FormatShortDateTime(NowDateTime()) + " after exceeding " +
                  FormatByteSize(limit) + "...");
    log.WriteLine("");
    return true;
}

std::string FormatErrorLogLine(double dateTime, const std::string& message)
{
    std::string quoted = message;
    // A message such as it's appears as 'it''s'.
    ReplaceAll(quoted, "'", "''");
    return FormatShortDateTime(dateTime) + " An unhandled error has occured: '" + quoted + "'";
}
