#pragma once
// cMessageSink: where a downloaded message is written. It holds the message
// in memory, where a small one costs less than a temporary file, as long as
// it stays within a limit; past it, the bytes move to a new temporary file
// and the rest follows them there. The size that chose memory is the
// server's word in LIST: a server that understates it must not make the
// download fill the memory.

#include <streambuf>
#include <string>

class cMessageSink : public std::streambuf {
public:
    // Room for expected bytes (at most limit) is reserved in text up front,
    // so that a message is not copied as it grows. A temporary file goes to
    // folder.
    cMessageSink(std::string& text, size_t expected, size_t limit, std::string folder);
    ~cMessageSink() override;
    cMessageSink(const cMessageSink&) = delete;
    cMessageSink& operator=(const cMessageSink&) = delete;

    // The temporary file the message went to (empty: it is all in text).
    // The caller removes it.
    const std::string& Spilled() const { return temp_; }
    // What could not be written (empty when nothing failed).
    const std::string& Failure() const { return failure_; }
    // Closes the temporary file; false when a write failed.
    bool Close();

protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    std::streamsize Fail();

    std::string& text_;
    size_t limit_;
    std::string folder_;
    std::string temp_;
    std::string failure_;
    int fd_ = -1;
};
