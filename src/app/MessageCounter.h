#pragma once
// The installation-wide message-number counter "PK.dat": the next number to
// give out, 4 bytes little-endian at offset 0, kept open for the whole run.
// Each advance writes the 4 bytes in place, so a crash never reuses a number.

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

    int32_t Current() const { return value_; }
    // Takes the current number for a new message, advances the counter and
    // writes the new value to the file. Returns 0 when it cannot be written.
    int32_t Take();
    // Makes the written value durable (fsync).
    bool Sync();

private:
    bool Write();
    int fd_ = -1;
    int32_t value_ = 1;
};
