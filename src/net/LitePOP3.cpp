#include "net/LitePOP3.h"

#include "base/TextUtils.h"
#include "message/Base64.h"
#include "net/LoginDigest.h"

#include <algorithm>
#include <cctype>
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
                const void* nl = std::memchr(d + i, '\n', n - i);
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
        return done_;
    }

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

bool TLitePOP3::ReadCapabilities(std::vector<std::string>& caps)
{
    caps.clear();
    WriteLine("CAPA");
    if (!ReadOK(true, false)) return false;
    // The list ends with a line holding only "."; it is short, but may
    // still come in several reads.
    for (;;) {
        size_t end = receiveBuffer_.find("\r\n.\r\n");
        if (end != std::string::npos) {
            size_t eol = receiveBuffer_.find("\r\n");
            for (std::string& line : SplitLines(receiveBuffer_.substr(eol + 2, end - eol - 2)))
            {
                for (char& ch : line) ch = (char)std::toupper((unsigned char)ch);
                caps.push_back(std::move(line));
            }
            return true;
        }
        if (receiveBuffer_.size() > kMaxResponseLine) return LineTooLong();
        if (!ReadOK(false, true)) return false;
    }
}

bool TLitePOP3::StartTlsUpgrade()
{
    std::vector<std::string> caps;
    bool offered = false;
    if (ReadCapabilities(caps))
        for (const std::string& c : caps) offered |= c == "STLS";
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
