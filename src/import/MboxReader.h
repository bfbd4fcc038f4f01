#pragma once
// Splits an mbox file into its messages, one at a time, so that memory
// follows the largest message rather than the file.
//
// A message begins at a "From " line that stands at the start of the file
// or after an empty line and carries a time (hh:mm) and a four-digit year,
// as every mbox writer puts them; a bare "From " line inside a body that a
// careless writer left unquoted therefore stays text. The empty line before
// the next separator belongs to the separator. Content-Length headers are
// never trusted: they are wrong as soon as anybody edited the file.
//
// Quoting: one ">" is taken from every line that reads ">From ", ">>From "
// and so on. That undoes mboxrd quoting exactly, and mboxo quoting for
// every line a writer had to quote (a body line that itself began with
// ">From " cannot be told apart in mboxo, by that format's own fault).
// Line ends (LF or CR LF) are kept as the file has them.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Whether line (without its line end) is a message separator.
bool IsMboxSeparatorLine(std::string_view line);

// The date of a separator line ("From sender Thu Jan  4 10:00:00 2024", the
// year may stand before the time), as days in local time; false when the
// line holds no readable date.
bool MboxSeparatorDate(std::string_view line, double& date);

class cMboxReader {
public:
    // Messages larger than this are skipped (and reported), not read.
    static constexpr int64_t kDefaultMaxMessage = int64_t(512) << 20;

    // Reads from file (not closed here); size is the file's length for
    // progress, or -1 when unknown.
    explicit cMboxReader(FILE* file, int64_t size = -1, int64_t maxMessage = kDefaultMaxMessage);

    // The next message's bytes, without its separator line; false at the end
    // of the file or on a read error (ReadError() then says so).
    bool Next(std::string& message);
    // The last message's separator line, without its line end.
    const std::string& SeparatorLine() const { return separator_; }
    // Where the last message's separator line began (bytes from the start).
    int64_t MessageOffset() const { return offset_; }
    // True when the last message returned was larger than the limit: its
    // text is then empty and only its offset is known.
    bool LastWasTooLarge() const { return tooLarge_; }
    // False until the first separator was seen: text before it is no mail.
    bool SawSeparator() const { return sawSeparator_; }
    // Bytes of text before the first separator (not blank lines) that were
    // passed over.
    int64_t SkippedLeadingBytes() const { return skippedLeading_; }
    int64_t Position() const { return pos_; }
    int64_t Size() const { return size_; }
    const std::string& ReadError() const { return error_; }

private:
    // The next line with its line end; false at the end of the file.
    bool ReadLine(std::string_view& line);
    void Append(std::string& message, std::string_view line);

    FILE* file_;
    int64_t size_;
    int64_t maxMessage_;
    std::string buffer_;
    size_t bufPos_ = 0;
    size_t bufEnd_ = 0;
    std::string carry_;          // a line that runs across two reads
    std::string pendingSep_;     // the separator line that starts the next message
    std::string separator_;
    int64_t pendingOffset_ = -1;
    int64_t pos_ = 0;            // bytes handed out as lines so far
    int64_t offset_ = 0;
    int64_t skippedLeading_ = 0;
    bool eof_ = false;
    bool sawSeparator_ = false;
    bool tooLarge_ = false;
    bool started_ = false;
    std::string error_;
};
