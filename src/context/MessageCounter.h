#pragma once
// The installation-wide message-number counter "PK.dat": the next number to
// give out, 4 bytes little-endian at offset 0, kept open for the whole run.
// Each advance writes the 4 bytes in place, so a crash never reuses a number,
// and reads them first under an exclusive lock (flock), so that processes
// sharing one home folder never hand out the same number.

#include <cstdint>
#include <string>

class cMessageCounter {
public:
    cMessageCounter() = default;
    ~cMessageCounter();
    cMessageCounter(const cMessageCounter&) = delete;
    cMessageCounter& operator=(const cMessageCounter&) = delete;

    // Opens the file (creating it empty when missing). An empty file starts
    // the counter at 1. A file of 1 to 3 bytes is damaged: Open fails with a
    // clear error instead of starting again at 1.
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // The next number as this process last saw it (another process may have
    // taken it since).
    int32_t Current() const { return value_; }
    // Under the lock: reads the next number from the file, takes it for a new
    // message and writes the advanced value. Returns 0 when the file cannot
    // be read or written.
    int32_t Take() { return Take(1); }
    // The same for count consecutive numbers in one step (a compaction
    // numbers a whole mailbox): returns the first of them, or 0 when the
    // file cannot be read or written or the numbers would run past the
    // largest one.
    int32_t Take(int32_t count);
    // Makes the written value durable (fsync).
    bool Sync();

private:
    bool ReadValue(int32_t& v);
    bool Write();
    int fd_ = -1;
    int32_t value_ = 1;
};
