#pragma once
// An append-only text log of CR LF lines, kept open: "Errors.log" and the
// communication logs of the tasks.

#include <cstdint>
#include <string>

class cLogFile {
public:
    cLogFile() = default;
    ~cLogFile();
    cLogFile(const cLogFile&) = delete;
    cLogFile& operator=(const cLogFile&) = delete;

    // Opens (creating when missing) for writing, positioned at the end.
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    int64_t Size() const;
    bool Truncate();
    bool WriteLine(const std::string& line);  // adds CR LF
    bool WriteRaw(const std::string& text);

private:
    int fd_ = -1;
    std::string path_;
};

// When the log is longer than limit bytes (strictly), empties it and writes
// "Contents flushed on <date-time> after exceeding <size>..." and an empty
// line. Returns true when it trimmed.
bool TrimLogFile(cLogFile& log, int64_t limit);

inline constexpr int64_t kLogSizeLimit = 204800;

// The error log line: "<short date> <short time> An unhandled error has
// occured: '<message>'" (quotes inside the message doubled).
std::string FormatErrorLogLine(double dateTime, const std::string& message);
