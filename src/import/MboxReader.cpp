#include "import/MboxReader.h"

#include "base/DateTime.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kReadSize = size_t(1) << 16;

std::string_view WithoutLineEnd(std::string_view line)
{
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsEmptyLine(std::string_view line) { return WithoutLineEnd(line).empty(); }

// ">From ", ">>From ", ...: the lines a writer quoted.
bool IsQuotedFrom(std::string_view line)
{
    size_t n = 0;
    while (n < line.size() && line[n] == '>') ++n;
    return n > 0 && line.substr(n, 5) == "From ";
}

}  // namespace

bool IsMboxSeparatorLine(std::string_view line)
{
    if (line.substr(0, 5) != "From ") return false;
    // A time "h:mm" or "hh:mm" and a year of exactly four digits, in any
    // order (ctime puts the year last, some writers put it before the time).
    bool time = false, year = false;
    for (size_t i = 5; i < line.size(); ++i) {
        if (line[i] == ':' && IsDigit(line[i - 1]) && i + 2 < line.size() && IsDigit(line[i + 1]) &&
            IsDigit(line[i + 2]))
            time = true;
        if (IsDigit(line[i]) && !IsDigit(line[i - 1])) {
            size_t j = i;
            while (j < line.size() && IsDigit(line[j])) ++j;
            if (j - i == 4 && line[i - 1] != ':' && (j == line.size() || line[j] != ':')) year = true;
            i = j - 1;
        }
    }
    return time && year;
}

bool MboxSeparatorDate(std::string_view line, double& date)
{
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    int month = 0, day = 0, year = 0, h = -1, mi = 0, sec = 0;
    size_t pos = 5;
    bool senderSeen = false;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == ',')) ++pos;
        size_t end = pos;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != ',') ++end;
        std::string_view tok = line.substr(pos, end - pos);
        pos = end;
        if (tok.empty()) break;
        if (!senderSeen) {
            senderSeen = true;  // the sender may look like anything
            continue;
        }
        if (tok.size() == 3 && !IsDigit(tok[0])) {
            for (int m = 0; m < 12; ++m)
                if (tok.size() == 3 && (tok[0] | 0x20) == kMonths[m][0] && (tok[1] | 0x20) == kMonths[m][1] &&
                    (tok[2] | 0x20) == kMonths[m][2])
                    month = m + 1;
        } else if (tok.find(':') != std::string_view::npos) {
            int a = -1, b = -1, c = 0;
            std::string t(tok);
            if (std::sscanf(t.c_str(), "%d:%d:%d", &a, &b, &c) >= 2) h = a, mi = b, sec = c;
        } else if (IsDigit(tok[0])) {
            int v = 0;
            for (char ch : tok) {
                if (!IsDigit(ch) || v > 100000) break;
                v = v * 10 + (ch - '0');
            }
            if (tok.size() == 4) year = v;
            else if (tok.size() <= 2 && day == 0) day = v;
        }
    }
    if (!month || day < 1 || day > 31 || year < 1900 || year > 9999 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        sec < 0 || sec > 60)
        return false;
    date = EncodeDateTime(year, month, day, h, mi, sec > 59 ? 59 : sec);
    return true;
}

cMboxReader::cMboxReader(FILE* file, int64_t size, int64_t maxMessage)
    : file_(file), size_(size), maxMessage_(maxMessage)
{
    buffer_.resize(kReadSize);
}

bool cMboxReader::ReadLine(std::string_view& line)
{
    carry_.clear();
    for (;;) {
        if (bufPos_ < bufEnd_) {
            const char* start = buffer_.data() + bufPos_;
            const char* nl = (const char*)memchr(start, '\n', bufEnd_ - bufPos_);
            size_t n = nl ? (size_t)(nl - start) + 1 : bufEnd_ - bufPos_;
            if (nl && carry_.empty()) {
                line = std::string_view(start, n);
                bufPos_ += n;
                pos_ += (int64_t)n;
                return true;
            }
            carry_.append(start, n);
            bufPos_ += n;
            pos_ += (int64_t)n;
            if (nl) {
                line = carry_;
                return true;
            }
        }
        if (eof_) break;
        size_t got = fread(buffer_.data(), 1, buffer_.size(), file_);
        bufPos_ = 0;
        bufEnd_ = got;
        if (got == 0) {
            eof_ = true;
            if (ferror(file_)) error_ = std::strerror(errno ? errno : EIO);
        }
    }
    // The last line of a file without a final line end.
    if (carry_.empty()) return false;
    line = carry_;
    return true;
}

void cMboxReader::Append(std::string& message, std::string_view line)
{
    if (tooLarge_) return;
    if ((int64_t)(message.size() + line.size()) > maxMessage_) {
        tooLarge_ = true;
        message.clear();
        message.shrink_to_fit();
        return;
    }
    if (IsQuotedFrom(line)) line.remove_prefix(1);
    message.append(line);
}

bool cMboxReader::Next(std::string& message)
{
    message.clear();
    tooLarge_ = false;
    std::string_view line;
    if (!started_) {
        // Find the first separator; blank lines and any text before it are
        // passed over (the caller learns how much text that was).
        started_ = true;
        bool atLineStart = true;
        while (ReadLine(line)) {
            if (atLineStart && IsMboxSeparatorLine(WithoutLineEnd(line))) {
                pendingSep_.assign(line);
                pendingOffset_ = pos_ - (int64_t)line.size();
                sawSeparator_ = true;
                break;
            }
            if (!IsEmptyLine(line)) skippedLeading_ += (int64_t)line.size();
            atLineStart = !line.empty() && line.back() == '\n';
        }
    }
    if (pendingOffset_ < 0) return false;
    offset_ = pendingOffset_;
    pendingOffset_ = -1;
    separator_.assign(WithoutLineEnd(pendingSep_));

    // One empty line is held back: it belongs to the next separator if one
    // follows it.
    bool heldEmpty = false;
    std::string held;
    while (ReadLine(line)) {
        if (heldEmpty && IsMboxSeparatorLine(WithoutLineEnd(line))) {
            pendingSep_.assign(line);
            pendingOffset_ = pos_ - (int64_t)line.size();
            return true;
        }
        if (heldEmpty) {
            Append(message, held);
            heldEmpty = false;
        }
        if (IsEmptyLine(line)) {
            held.assign(line);
            heldEmpty = true;
            continue;
        }
        Append(message, line);
    }
    // A message cut short by a read error is not handed out: the caller
    // reports the error instead of filing half a message. The empty line
    // that writers put after the last message goes too.
    return error_.empty();
}
