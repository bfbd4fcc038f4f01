/*
 * A streambuf that collects bytes in the caller's string until a write would pass limit_. At that
 * point it moves what it holds into a new temporary file and appends every later write there. A
 * failed write records its target in failure_. After that, every write returns 0, so the stream
 * fails.
 */
#include "tasks/MessageSink.h"

#include "base/Files.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

cMessageSink::cMessageSink(std::string& text, size_t expected, size_t limit, std::string folder)
    : text_(text), limit_(limit), folder_(std::move(folder))
{
    text_.reserve(std::min(expected, limit));
}

cMessageSink::~cMessageSink()
{
    if (fd_ >= 0) ::close(fd_);
}

bool cMessageSink::Close()
{
    if (fd_ >= 0 && ::close(fd_) != 0 && failure_.empty()) failure_ = temp_;
    fd_ = -1;
    return failure_.empty();
}

int cMessageSink::overflow(int c)
{
    // EOF is no character to write; not_eof reports success without writing anything.
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char ch = (char)c;
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize cMessageSink::xsputn(const char* s, std::streamsize n)
{
    if (!failure_.empty()) return 0;
    // Example: limit 100, 90 bytes held, a write of 20: 110 passes the limit, so the 90 go to the
    // file first, then the 20.
    if (temp_.empty() && text_.size() + (size_t)n <= limit_) {
        text_.append(s, (size_t)n);
        return n;
    }
    if (temp_.empty()) {
        temp_ = NewTempFileName(folder_);
        // Created empty just now: opened without truncating it again (ext4
        // writes a file truncated to nothing out at its close).
        fd_ = temp_.empty() ? -1 : ::open(temp_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0 || !WriteAllToFd(fd_, text_.data(), text_.size())) return Fail();
        text_ = std::string();
    }
    if (!WriteAllToFd(fd_, s, (size_t)n)) return Fail();
    return n;
}

std::streamsize cMessageSink::Fail()
{
    failure_ = temp_.empty() ? "a temporary file in " + folder_ : temp_;
    return 0;
}
