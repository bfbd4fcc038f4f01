#include "net/LitePOP3.h"

#include "base/ByteScan.h"
#include "base/TextUtils.h"
#include "message/Base64.h"
#include "net/LoginDigest.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

const char* const kMaskedSecret = "********";

bool TLitePOP3::ReadOK(bool ParseStatus, bool Append)
{
    bool ok = ReadResponse(ParseStatus, Append);
    if (!ParseStatus) return ok;
    return ok && statusCode_ == "+OK";
}

bool TLitePOP3::Login(const std::string& UserName, const std::string& Password, bool SendPassword)
{
    if (SendPassword && AuthMethod == kPop3AuthApop) return LoginApop(UserName, Password);
    if (SendPassword && AuthMethod == kPop3AuthCramMd5) return LoginCramMd5(UserName, Password);
    if (SendPassword && !Encrypted() && !AllowPlainLogin) {
        ReportError("The connection is not encrypted and this account does not allow the password to be sent "
                    "in the clear; choose SSL/TLS, STARTTLS, APOP or CRAM-MD5.",
                    etConnect);
        return false;
    }
    WriteLine("USER " + UserName);
    if (!ReadOK(true, false)) return false;
    if (SendPassword) {
        SuspendLogging();
        WriteLine("PASS " + Password);
        LogWrite(std::string("PASS ") + kMaskedSecret);
        ResumeLogging();
        if (!ReadOK(true, false)) return false;
    }
    if (OnLoggedIn) OnLoggedIn(this);
    return true;
}

bool TLitePOP3::GetStat()
{
    WriteLine("STAT");
    if (!ReadOK(true, false)) return false;
    std::string count = statusText_.substr(0, statusText_.find(' '));
    MessageCount = StrToIntSafe(count, -1);
    return MessageCount != -1;
}

bool TLitePOP3::GetUIDLs(std::vector<std::string>& list)
{
    WriteLine("UIDL");
    if (!ReadOK(true, false)) return false;
    list.clear();
    size_t eol = receiveBuffer_.find("\r\n");
    receiveBuffer_.erase(0, eol == std::string::npos ? receiveBuffer_.size() : eol + 2);
    // What is left after the whole lines of a read is an unfinished line;
    // the next read is searched for its end from where the search stopped.
    size_t scanned = 0;
    for (;;) {
        size_t pos = 0;
        for (;;) {
            size_t crlf = receiveBuffer_.find("\r\n", std::max(pos, scanned));
            if (crlf == std::string::npos) break;
            scanned = 0;
            if (receiveBuffer_.compare(pos, std::string::npos, ".\r\n") == 0) break;
            std::string_view line(receiveBuffer_.data() + pos, crlf - pos);
            size_t blank = line.find(' ');
            // The id is everything after the message number, untrimmed.
            list.emplace_back(blank == std::string_view::npos ? line : line.substr(blank + 1));
            pos = crlf + 2;
            if (UIDLFetchProgress) UIDLFetchProgress(this, (int)list.size(), MessageCount);
        }
        receiveBuffer_.erase(0, pos);
        if (receiveBuffer_.size() >= 3 && receiveBuffer_.compare(receiveBuffer_.size() - 3, 3, ".\r\n") == 0)
            return true;
        if (receiveBuffer_.size() > kMaxResponseLine) return LineTooLong();
        // A CR at the end may be the first half of the line end.
        scanned = receiveBuffer_.empty() ? 0 : receiveBuffer_.size() - 1;
        if (!ReadOK(false, true)) return false;
    }
}

namespace {

// Removes the POP3 byte-stuffing from the stream of a multi-line response
// and finds its terminating line, across reads that split it anywhere. The
// line end before the terminating line is not part of the message, so each
// line end is held back until the next line proves the message goes on.
class cDotUnstuffer {
public:
    explicit cDotUnstuffer(std::ostream& out) : out_(out) {}

    // Takes the next bytes; true once the terminating line was seen.
    bool Feed(const char* d, size_t n)
    {
        size_t i = 0;
        while (i < n && !done_) {
            switch (state_) {
            case kLineStart:
                if (d[i] == '.') {
                    state_ = kDot;
                    ++i;
                } else {
                    StartLine();
                }
                break;
            case kDot:
                if (d[i] == '\r') {
                    state_ = kDotCR;
                    ++i;
                } else {
                    StartLine();
                    // A "." alone before a bare line feed is no terminator
                    // and is kept as it is; any longer line loses its dot.
                    if (d[i] == '\n') buf_ += '.';
                }
                break;
            case kDotCR:
                if (d[i] == '\n') {
                    done_ = true;
                    ++i;
                } else {
                    StartLine();
                    buf_ += '\r';
                }
                break;
            case kInLine: {
                // Lines that do not start with a dot go through as they
                // are, many at a time: up to the line end before the next
                // line that starts with one, or else the chunk's last line
                // end. The line end found is held back, as it may belong
                // to the terminator.
                const char* from = d + i;
                const void* nl = FindBytePair(from, n - i, '\n', '.');
                if (!nl) nl = memrchr(from, '\n', n - i);
                if (!nl) {
                    buf_.append(d + i, n - i);
                    i = n;
                    break;
                }
                size_t j = (const char*)nl - d;
                buf_.append(d + i, j - i);
                if (!buf_.empty() && buf_.back() == '\r') {
                    buf_.pop_back();
                    pendingEol_ = "\r\n";
                } else {
                    pendingEol_ = "\n";
                }
                i = j + 1;
                state_ = kLineStart;
                break;
            }
            }
        }
        Flush();
        used_ = i;
        return done_;
    }

    // How many bytes of the last Feed belonged to the response: after the
    // terminating line, the rest is the next response's.
    size_t Used() const { return used_; }
    int64_t Produced() const { return written_ + (int64_t)buf_.size() + (int64_t)pendingEol_.size(); }

private:
    void StartLine()
    {
        buf_ += pendingEol_;
        pendingEol_.clear();
        state_ = kInLine;
    }

    void Flush()
    {
        // A CR at the very end may be the first half of a line end that the
        // next read completes, so it stays behind until then.
        size_t n = buf_.size();
        if (!done_ && n > 0 && buf_.back() == '\r') --n;
        if (n == 0) return;
        out_.write(buf_.data(), (std::streamsize)n);
        written_ += (int64_t)n;
        buf_.erase(0, n);
    }

    enum { kLineStart, kDot, kDotCR, kInLine } state_ = kLineStart;
    std::ostream& out_;
    std::string buf_;
    std::string pendingEol_;
    int64_t written_ = 0;
    size_t used_ = 0;
    bool done_ = false;
};

}  // namespace

bool TLitePOP3::RetrieveMessage(int MsgNum, bool HeadersOnly, std::ostream& out)
{
    const std::string num = std::to_string(MsgNum);
    WriteLine("LIST " + num);
    if (!ReadOK(true, false)) return false;
    size_t blank = statusText_.find(' ');
    int msgSize = StrToIntSafe(blank == std::string::npos ? std::string() : statusText_.substr(blank + 1), 0);
    if (OnBeforeBody) OnBeforeBody(this, msgSize);

    WriteLine(HeadersOnly ? "TOP " + num + " 0" : "RETR " + num);
    // The message text never reaches the transfer events: the log shows the
    // two markers in its place.
    SuspendLogging();
    LogRead("[Message content follows]");
    if (!ReadOK(true, false)) {
        ResumeLogging();
        return false;
    }
    size_t eol = receiveBuffer_.find("\r\n");
    size_t skip = eol != std::string::npos ? eol + 2 : receiveBuffer_.find('\n') + 1;

    cDotUnstuffer unstuffer(out);
    bool done = unstuffer.Feed(receiveBuffer_.data() + skip, receiveBuffer_.size() - skip);
    while (!done) {
        if (!HeadersOnly && BodyFetchProgress) BodyFetchProgress(this, unstuffer.Produced(), msgSize);
        if (!ReadOK(false, false)) {
            ResumeLogging();
            return false;
        }
        done = unstuffer.Feed(receiveBuffer_.data(), receiveBuffer_.size());
    }
    out.flush();
    LogRead("[Message content received]\r\n");
    ResumeLogging();
    if (!out) return false;  // the output could not be written (disk full)
    if (OnAfterBody) OnAfterBody(this);
    return true;
}

bool TLitePOP3::GetSize(int MsgNum, int64_t& Size)
{
    WriteLine("LIST " + std::to_string(MsgNum));
    if (!ReadOK(true, false)) return false;
    size_t blank = statusText_.find(' ');
    Size = StrToIntSafe(blank == std::string::npos ? std::string() : statusText_.substr(blank + 1), -1);
    return Size >= 0;
}

bool TLitePOP3::DeleteMessage(int MsgNum)
{
    WriteLine("DELE " + std::to_string(MsgNum));
    return ReadOK(true, false);
}

bool TLitePOP3::Quit()
{
    WriteLine("QUIT");
    return ReadOK(true, false);
}

bool TLitePOP3::ReadListing(const std::function<void(std::string_view)>& fn)
{
    size_t eol = receiveBuffer_.find('\n');
    size_t pos = eol == std::string::npos ? receiveBuffer_.size() : eol + 1;
    size_t scanned = pos;
    for (;;) {
        size_t nl = receiveBuffer_.find('\n', scanned);
        if (nl == std::string::npos) {
            receiveBuffer_.erase(0, pos);
            pos = 0;
            if (receiveBuffer_.size() > kMaxResponseLine) return LineTooLong();
            scanned = receiveBuffer_.size();
            if (!ReadOK(false, true)) return false;
            continue;
        }
        std::string_view line(receiveBuffer_.data() + pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = scanned = nl + 1;
        if (line == ".") {
            receiveBuffer_.erase(0, pos);
            return true;
        }
        if (!line.empty() && line.front() == '.') line.remove_prefix(1);
        fn(line);
    }
}

bool TLitePOP3::GetCapabilities(std::vector<std::string>& caps)
{
    caps.clear();
    WriteLine("CAPA");
    if (!ReadOK(true, false)) return false;
    // A real list has a dozen lines; a server that sends thousands is not
    // given the memory for them.
    return ReadListing([&](std::string_view line) {
        if (caps.size() < 256) caps.emplace_back(line);
    });
}

bool TLitePOP3::HasCapability(const std::vector<std::string>& caps, const std::string& keyword)
{
    for (const std::string& line : caps)
        if (EqualsNoCase(std::string_view(line).substr(0, line.find(' ')), keyword)) return true;
    return false;
}

bool TLitePOP3::GetSizes(std::vector<int64_t>& sizes)
{
    sizes.clear();
    WriteLine("LIST");
    if (!ReadOK(true, false)) return false;
    return ReadListing([&](std::string_view line) {
        size_t blank = line.find(' ');
        if (blank == std::string_view::npos) return;
        std::string_view rest = line.substr(blank + 1);
        int64_t n = 0, size = 0;
        if (!ParseInt64(line.substr(0, blank), n) ||
            !ParseInt64(rest.substr(0, rest.find(' ')), size))
            return;
        // Numbers the last STAT did not announce are not ours to size, and
        // would let a server claim any amount of memory.
        if (n < 1 || n > MessageCount || size < 0) return;
        if ((size_t)n > sizes.size()) sizes.resize((size_t)n, -1);
        sizes[(size_t)n - 1] = size;
    });
}

bool TLitePOP3::SendRetrieves(const std::vector<int>& MsgNums)
{
    if (MsgNums.empty()) return true;
    // With nothing outstanding, anything carried over was not asked for.
    if (ahead_ == 0) carried_.clear();
    ahead_ += (int)MsgNums.size();
    std::string lines;
    for (int n : MsgNums) {
        if (!lines.empty()) lines += "\r\n";
        lines += "RETR " + std::to_string(n);
    }
    return WriteLine(lines);
}

bool TLitePOP3::SendDelete(int MsgNum)
{
    if (ahead_ == 0) carried_.clear();
    ++ahead_;
    return WriteLine("DELE " + std::to_string(MsgNum));
}

bool TLitePOP3::ReadStatusAhead()
{
    if (ahead_ > 0) --ahead_;
    const auto started = std::chrono::steady_clock::now();
    receiveBuffer_.swap(carried_);
    carried_.clear();
    size_t scanned = 0;
    while (receiveBuffer_.find('\n', scanned) == std::string::npos) {
        if (receiveBuffer_.size() > kMaxResponseLine) return LineTooLong();
        scanned = receiveBuffer_.size();
        if (!ReadChunk(true, started)) return false;
    }
    ParseStatusLine();
    return true;
}

bool TLitePOP3::ReadRetrieved(int64_t MsgSize, std::ostream& out)
{
    const int msgSize = (int)std::clamp<int64_t>(MsgSize, 0, INT_MAX);
    if (OnBeforeBody) OnBeforeBody(this, msgSize);
    // As in RetrieveMessage, the log shows markers in place of the text.
    SuspendLogging();
    LogRead("[Message content follows]");
    if (!ReadStatusAhead()) {
        ResumeLogging();
        return false;
    }
    const size_t skip = receiveBuffer_.find('\n') + 1;
    if (statusCode_ != "+OK") {
        // A refusal is one line; what follows answers the next command.
        carried_.assign(receiveBuffer_, skip);
        receiveBuffer_.resize(skip);
        ResumeLogging();
        return false;
    }
    cDotUnstuffer unstuffer(out);
    bool done = unstuffer.Feed(receiveBuffer_.data() + skip, receiveBuffer_.size() - skip);
    size_t used = skip + unstuffer.Used();
    while (!done) {
        if (BodyFetchProgress) BodyFetchProgress(this, unstuffer.Produced(), msgSize);
        if (!ReadChunk(false)) {
            ResumeLogging();
            return false;
        }
        done = unstuffer.Feed(receiveBuffer_.data(), receiveBuffer_.size());
        used = unstuffer.Used();
    }
    carried_.assign(receiveBuffer_, used);
    out.flush();
    LogRead("[Message content received]\r\n");
    ResumeLogging();
    if (!out) return false;
    if (OnAfterBody) OnAfterBody(this);
    return true;
}

bool TLitePOP3::ReadDeleted()
{
    if (!ReadStatusAhead()) return false;
    const size_t skip = receiveBuffer_.find('\n') + 1;
    carried_.assign(receiveBuffer_, skip);
    receiveBuffer_.resize(skip);
    if (LoggingEnabled()) LogRead(receiveBuffer_);
    return statusCode_ == "+OK";
}

bool TLitePOP3::StartTlsUpgrade()
{
    std::vector<std::string> caps;
    const bool offered = GetCapabilities(caps) && HasCapability(caps, "STLS");
    if (Broken()) return false;
    if (!offered)
        return FailConnect("The server does not offer STLS, so the connection cannot be encrypted; nothing was "
                           "sent in the clear.");
    WriteLine("STLS");
    if (!ReadOK(true, false))
        return Broken() ? false : FailConnect("The server refused STLS: " + std::string(TrimControls(receiveBuffer_)));
    if (!NothingBeyondReply()) return false;
    return StartTls();
}

bool TLitePOP3::Connect()
{
    if (!TLiteSocket::Connect()) return false;
    if (Security == kSecurityStartTls && !StartTlsUpgrade()) {
        Disconnect();
        return false;
    }
    return true;
}

bool TLitePOP3::LoginApop(const std::string& UserName, const std::string& Password)
{
    std::string stamp = ApopTimestamp(WelcomingMessage());
    if (stamp.empty()) {
        ReportError("The server does not offer APOP (its greeting holds no timestamp).", etConnect);
        return false;
    }
    SuspendLogging();
    WriteLine("APOP " + UserName + " " + ApopDigest(stamp, Password));
    LogWrite("APOP " + UserName + " " + kMaskedSecret);
    ResumeLogging();
    if (!ReadOK(true, false)) return false;
    if (OnLoggedIn) OnLoggedIn(this);
    return true;
}

bool TLitePOP3::LoginCramMd5(const std::string& UserName, const std::string& Password)
{
    WriteLine("AUTH CRAM-MD5");
    if (!ReadResponse(true, false)) return false;
    if (statusCode_ != "+") {
        ReportError("The server does not offer CRAM-MD5: " + std::string(TrimControls(receiveBuffer_)), etConnect);
        return false;
    }
    std::string challenge = Base64Decode(statusText_);
    SuspendLogging();
    WriteLine(Base64Encode(CramMd5Answer(UserName, Password, challenge)));
    LogWrite(kMaskedSecret);
    ResumeLogging();
    if (!ReadOK(true, false)) return false;
    if (OnLoggedIn) OnLoggedIn(this);
    return true;
}
