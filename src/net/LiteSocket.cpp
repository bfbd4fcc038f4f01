/*
 * Runs the connection that the POP3 and SMTP clients build on: a TCP connect to a dotted IPv4
 * address or to each resolved address in turn, optional TLS, then line writes and timed response
 * reads. Connect resets the per-connection state, connects, runs the handshake for kSecurityTls,
 * reads the greeting and asks the subclass's IsGreetingOK whether to accept it. After that a
 * subclass calls WriteLine and then ReadResponse or ReadWholeReply, which fill receiveBuffer_,
 * statusCode_ and statusText_. The descriptor fd_ is guarded by fdMutex_ where it is set or
 * closed, and by Abort. Failures go to OnError, and broken_, connected_ and disconnectFired_
 * record what became of the connection.
 */
#include "net/LiteSocket.h"

#include "base/TextUtils.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

const char* const kTimeoutText = "A timeout has occured while reading from socket.";
const char* const kConnectionClosedText = "The connection was closed by the server.";
const char* const kLineTooLongText = "The server sent a line longer than 65536 bytes.";

namespace {

// A readability wait is repeated in slices of this length; the time-out is
// checked between slices, so it is honoured to within one slice.
constexpr int kWaitSliceMs = 800;
// Limit for one WriteLine.
constexpr int kWriteLimitMs = 10000;

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the wall clock cannot shorten or stretch a time-out.
long long MsSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Accepts one to three decimal digits worth 0 to 255, leading zeros included ("010" gives 10); an
// empty part, a sign, a space or "256" fails.
bool ParseOctet(std::string_view part, int& out)
{
    if (part.empty() || part.size() > 3) return false;
    int v = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > 255) return false;
    out = v;
    return true;
}

// Needs exactly four parts: "1.2.3" fails on the third search for a dot. Octets are written as
// they are parsed, so on failure the array may be partly filled.
bool SplitIPv4(const std::string& s, unsigned char octets[4])
{
    std::string_view rest = s;
    for (int i = 0; i < 3; ++i) {
        size_t dot = rest.find('.');
        if (dot == std::string_view::npos) return false;
        int v;
        if (!ParseOctet(rest.substr(0, dot), v)) return false;
        octets[i] = (unsigned char)v;
        rest.remove_prefix(dot + 1);
    }
    int v;
    // The remainder converts as a whole, so a fifth part makes it fail.
    if (!ParseOctet(rest, v)) return false;
    octets[3] = (unsigned char)v;
    return true;
}

}  // namespace

// Only dotted IPv4 counts; an IPv6 literal or a host name gives false.
bool IsIPAddress(const std::string& s)
{
    unsigned char o[4];
    return SplitIPv4(s, o);
}

// Falls back to def when ParseInt64 fails or the value leaves the int range, so "3000000000" gives
// def.
int StrToIntSafe(const std::string& s, int def)
{
    int64_t v;
    if (!ParseInt64(s, v) || v < INT_MIN || v > INT_MAX) return def;
    return (int)v;
}

TLiteSocket::TLiteSocket() = default;

TLiteSocket::~TLiteSocket()
{
    // No events from a dying object: their handlers may already be gone.
    CloseSocket();
}

// The TLS session is closed before the descriptor under it. fd_ is closed and reset under the same
// lock Abort takes, so Abort never calls shutdown on a number that has already been closed.
void TLiteSocket::CloseSocket()
{
    if (tls_) {
        tls_->Close();
        tls_.reset();
    }
    std::lock_guard<std::mutex> lock(fdMutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// shutdown leaves the descriptor open, so a read that is waiting on it returns with end of stream
// or an error and reports the peer gone; CloseSocket frees the number later.
void TLiteSocket::Abort()
{
    std::lock_guard<std::mutex> lock(fdMutex_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void TLiteSocket::LogRead(const std::string& text)
{
    if (OnReadFromSocket) OnReadFromSocket(this, text);
}

void TLiteSocket::LogWrite(const std::string& text)
{
    if (OnWriteToSocket) OnWriteToSocket(this, text);
}

void TLiteSocket::ReportError(const std::string& text, ErrorTypes kind)
{
    if (OnError) OnError(this, kind, text);
}

// The socket is non-blocking from the start. On failure err holds the strerror text and the
// descriptor is closed. fd_ is set only once the connect has completed.
bool TLiteSocket::ConnectTo(const sockaddr* addr, unsigned addrlen, std::string& err)
{
    int fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        err = std::strerror(errno);
        return false;
    }
    int rc = ::connect(fd, addr, addrlen);
    if (rc != 0 && errno != EINPROGRESS) {
        err = std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (rc != 0) {
        // The connect is bounded by the read time-out.
        pollfd p{fd, POLLOUT, 0};
        // TimeOut is in seconds; for example 30 gives a poll limit of 30000 ms.
        int limit = TimeOut > 0 ? TimeOut * 1000 : 0;
        int n;
        do {
            n = ::poll(&p, 1, limit);
        } while (n < 0 && errno == EINTR);
        if (n == 0) {
            err = std::strerror(ETIMEDOUT);
            ::close(fd);
            return false;
        }
        int soerr = 0;
        socklen_t len = sizeof soerr;
        // POLLOUT only says the connect has finished; SO_ERROR tells whether it worked.
        if (n < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0 || soerr != 0) {
            // The errno of a failed poll comes first, then the socket's own error, then the errno
            // of a failed getsockopt.
            err = std::strerror(n < 0 ? errno : (soerr ? soerr : errno));
            ::close(fd);
            return false;
        }
    }
    std::lock_guard<std::mutex> lock(fdMutex_);
    fd_ = fd;
    return true;
}

bool TLiteSocket::Connect()
{
    // Each connect starts on a fresh platform socket.
    CloseSocket();
    connected_ = false;
    // Until a socket exists, neither Disconnect nor PeerGone fires OnDisconnect.
    disconnectFired_ = true;
    broken_ = false;
    welcomingMessage_.clear();
    refusedCert_.reset();
    if (OnBeforeConnect) OnBeforeConnect(this);

    const std::string where = Server + ":" + std::to_string(Port);
    std::string err;
    bool ok = false;
    unsigned char o[4];
    if (SplitIPv4(Server, o)) {
        // A dotted address is used as it is, without name resolution.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((uint16_t)Port);
        std::memcpy(&sa.sin_addr, o, 4);
        ok = ConnectTo((const sockaddr*)&sa, sizeof sa, err);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* res = nullptr;
        std::string port = std::to_string(Port);
        // An empty Server fails as an unknown name without a lookup.
        int rc = Server.empty() ? EAI_NONAME : ::getaddrinfo(Server.c_str(), port.c_str(), &hints, &res);
        if (rc != 0) {
            // EAI_SYSTEM puts its detail in errno rather than in the return code.
            err = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
        } else {
            // Stops at the first address that connects; when none does, err holds the failure of
            // the last one tried.
            for (addrinfo* ai = res; ai && !ok; ai = ai->ai_next)
                ok = ConnectTo(ai->ai_addr, ai->ai_addrlen, err);
            ::freeaddrinfo(res);
        }
    }
    if (!ok) {
        ReportError("Cannot connect to " + where + ": " + err, etConnect);
        return false;
    }
    // From here on, the first Disconnect or PeerGone fires OnDisconnect.
    disconnectFired_ = false;

    // With implicit TLS the greeting is read through the session; StartTls has already closed the
    // socket and reported any failure.
    if (Security == kSecurityTls && !StartTls()) return false;
    if (!ReadResponse(true, false)) {
        CloseSocket();
        return false;
    }
    // Keeps the whole first read, which may run past the greeting line.
    welcomingMessage_ = receiveBuffer_;
    if (IsGreetingOK()) {
        connected_ = true;
        if (OnConnect) OnConnect(this);
        return true;
    }
    ReportError(receiveBuffer_, etConnect);
    CloseSocket();
    return false;
}

// OnDisconnecting fires even with no socket. OnDisconnect fires only when a socket was open and
// PeerGone has not already fired it.
void TLiteSocket::Disconnect()
{
    if (OnDisconnecting) OnDisconnecting(this);
    bool hadSocket;
    {
        std::lock_guard<std::mutex> lock(fdMutex_);
        hadSocket = fd_ >= 0;
    }
    CloseSocket();
    connected_ = false;
    if (hadSocket && !disconnectFired_) {
        disconnectFired_ = true;
        if (OnDisconnect) OnDisconnect(this);
    }
}

// A closed connection and a failed read are both reported as etTimeOut. disconnectFired_ keeps
// OnDisconnect to once per connection.
void TLiteSocket::PeerGone(const std::string& text)
{
    broken_ = true;
    ReportError(text, etTimeOut);
    connected_ = false;
    if (!disconnectFired_) {
        disconnectFired_ = true;
        if (OnDisconnect) OnDisconnect(this);
    }
}

// Returns false so that a reader can return its result directly.
bool TLiteSocket::LineTooLong()
{
    broken_ = true;
    ReportError(kLineTooLongText, etTimeOut);
    return false;
}

// Appends up to ReadChunkSize bytes after what is kept, or replaces the buffer when Append is
// false. The buffer is grown first and then cut to the bytes received; every failure cuts it back
// to keep, so the old contents remain. started is shared by every read of one response.
bool TLiteSocket::ReadChunk(bool Append, Clock::time_point started)
{
    if (fd_ < 0) {
        broken_ = true;
        ReportError("Not connected.", etTimeOut);
        return false;
    }
    timedOut_ = false;
    const size_t keep = Append ? receiveBuffer_.size() : 0;
    receiveBuffer_.resize(keep + ReadChunkSize);
    for (;;) {
        // Try first and wait only when nothing is there: a stream of data
        // then costs one call per chunk instead of two. Over TLS, what
        // OpenSSL has already decrypted is taken the same way before any
        // wait, so no record sits unread while the socket looks idle.
        short waitFor = POLLIN;
        if (tls_) {
            size_t got = 0;
            cTlsSession::eStep step = tls_->Read(receiveBuffer_.data() + keep, ReadChunkSize, got);
            if (step == cTlsSession::Done) {
                receiveBuffer_.resize(keep + got);
                return true;
            }
            if (step == cTlsSession::Closed || step == cTlsSession::Failed) {
                receiveBuffer_.resize(keep);
                PeerGone(step == cTlsSession::Closed ? kConnectionClosedText : tls_->Error());
                return false;
            }
            // WantRead keeps POLLIN. WantWrite means the session must send before it can read, so
            // the wait is for writability.
            if (step == cTlsSession::WantWrite) waitFor = POLLOUT;
        } else {
            ssize_t n = ::recv(fd_, receiveBuffer_.data() + keep, ReadChunkSize, 0);
            if (n > 0) {
                receiveBuffer_.resize(keep + (size_t)n);
                return true;
            }
            if (n == 0) {
                receiveBuffer_.resize(keep);
                PeerGone(kConnectionClosedText);
                return false;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                receiveBuffer_.resize(keep);
                PeerGone(std::string("Read from socket failed: ") + std::strerror(errno));
                return false;
            }
        }
        pollfd p{fd_, waitFor, 0};
        // Whether poll saw data or the slice ran out, the loop tries the read again; only a poll
        // error other than EINTR ends it here.
        int r = ::poll(&p, 1, kWaitSliceMs);
        if (r < 0 && errno != EINTR) {
            receiveBuffer_.resize(keep);
            PeerGone(std::string("Read from socket failed: ") + std::strerror(errno));
            return false;
        }
        // Checked after data as well as after an empty slice: a caller that
        // gives a response one start time gets no more than TimeOut for all
        // of it, however the server spreads it out.
        if (MsSince(started) >= (long long)TimeOut * 1000) {
            timedOut_ = true;
            broken_ = true;
            receiveBuffer_.resize(keep);
            ReportError(kTimeoutText, etTimeOut);
            return false;
        }
    }
}

// Only the first line is parsed: up to CR LF, else up to LF, else the whole buffer. "+OK 3 200"
// gives code "+OK"; "250-ok" has no space, so the dash at index 3 gives "250"; "250-SIZE 100"
// first cuts at the space and then at the dash, again giving "250".
void TLiteSocket::ParseStatusLine()
{
    size_t eol = receiveBuffer_.find("\r\n");
    if (eol == std::string::npos) eol = receiveBuffer_.find('\n');
    std::string_view line(receiveBuffer_.data(), eol == std::string::npos ? receiveBuffer_.size() : eol);
    // A "-" separates a code from its text only after the code ("250-SIZE");
    // a leading one belongs to the code ("-ERR").
    size_t sep = line.find(' ');
    if (sep == std::string_view::npos) sep = line.find('-', 1);
    std::string code;
    if (sep != std::string_view::npos) {
        code = std::string(TrimControls(line.substr(0, sep)));
        size_t dash = code.find('-', 1);
        if (dash != std::string::npos) code.resize(dash);
    } else {
        code = std::string(TrimControls(line));
    }
    statusCode_ = code;
    statusText_ = std::string(TrimControls(line.substr(std::min(code.size(), line.size()))));
}

// Without ParseStatus one chunk is taken as it is, statusCode_ is cleared and statusText_ holds
// all of it. Append keeps the earlier buffer in front of the new bytes.
bool TLiteSocket::ReadResponse(bool ParseStatus, bool Append)
{
    // The whole status line must arrive within TimeOut, however the server
    // trickles it.
    const auto started = Clock::now();
    if (!ReadChunk(Append, started)) return false;
    if (ParseStatus) {
        // An incomplete first line is completed by further reads before it
        // is parsed; each read is searched only in its own bytes.
        size_t scanned = 0;
        while (receiveBuffer_.find('\n', scanned) == std::string::npos) {
            // The limit is checked before each further read, so the buffer can pass
            // kMaxResponseLine by up to one chunk.
            if (receiveBuffer_.size() > kMaxResponseLine) return LineTooLong();
            scanned = receiveBuffer_.size();
            if (!ReadChunk(true, started)) return false;
        }
        ParseStatusLine();
    } else {
        statusCode_.clear();
        statusText_ = receiveBuffer_;
    }
    if (loggingEnabled_) LogRead(receiveBuffer_);
    return true;
}

// The buffer always starts empty. For "250-a\r\n250-STARTTLS\r\n250 OK\r\n" the first two lines
// have "-" at index 3 and the third ends the loop. The status is then parsed from the first line.
bool TLiteSocket::ReadWholeReply()
{
    // The reply is complete at a line whose code is not followed by "-". A
    // line that does not look like a reply line at all also ends it, so a
    // stray server cannot make us wait for ever. Lines already seen are not
    // looked at again.
    const auto started = Clock::now();
    if (!ReadChunk(false, started)) return false;
    size_t lineStart = 0;
    for (;;) {
        size_t nl = receiveBuffer_.find('\n', lineStart);
        if (nl == std::string::npos) {
            if (receiveBuffer_.size() > kMaxResponseLine) return LineTooLong();
            if (!ReadChunk(true, started)) return false;
            continue;
        }
        std::string_view line(receiveBuffer_.data() + lineStart, nl - lineStart);
        if (line.size() < 4 || line[3] != '-') break;
        lineStart = nl + 1;
    }
    ParseStatusLine();
    if (loggingEnabled_) LogRead(receiveBuffer_);
    return true;
}

// Keeps writing after short writes until the whole line with its CR LF has gone out or
// kWriteLimitMs has passed. Without a socket nothing is sent and the result is false. The text is
// logged even when the write fails, so callers holding a secret suspend logging and log a masked
// line instead.
bool TLiteSocket::WriteLine(const std::string& text)
{
    std::string line;
    line.reserve(text.size() + 2);
    line += text;
    line += "\r\n";
    size_t sent = 0;
    if (fd_ >= 0) {
        const auto started = Clock::now();
        while (sent < line.size()) {
            short waitFor = POLLOUT;
            if (tls_) {
                size_t n = 0;
                cTlsSession::eStep step = tls_->Write(line.data() + sent, line.size() - sent, n);
                if (step == cTlsSession::Done) {
                    sent += n;
                    continue;
                }
                if (step == cTlsSession::Closed || step == cTlsSession::Failed) {
                    connected_ = false;
                    broken_ = true;
                    break;
                }
                // OpenSSL wants the same bytes offered again after the wait.
                if (step == cTlsSession::WantRead) waitFor = POLLIN;
            } else {
                // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a
                // SIGPIPE signal.
                ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
                if (n > 0) {
                    sent += (size_t)n;
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    connected_ = false;
                    broken_ = true;
                    break;
                }
            }
            // The wait only uses the part of the write limit that is left.
            long long left = kWriteLimitMs - MsSince(started);
            if (left <= 0) break;
            pollfd p{fd_, waitFor, 0};
            if (::poll(&p, 1, (int)left) < 0 && errno != EINTR) break;
        }
    }
    if (sent != line.size()) broken_ = true;
    if (loggingEnabled_) LogWrite(text);
    return sent == line.size();
}

// Reports, closes and returns false, so a caller can write "return FailConnect(...)".
bool TLiteSocket::FailConnect(const std::string& text)
{
    ReportError(text, etConnect);
    CloseSocket();
    connected_ = false;
    return false;
}

// Falls back to Server as HostName when the policy names none. The handshake is polled in slices
// of at most kWaitSliceMs within TimeOut. tls_ is set only after success, so until then reads and
// writes go over the plain socket.
bool TLiteSocket::StartTls()
{
    if (fd_ < 0) return FailConnect("Not connected.");
    cTlsPolicy policy = Tls;
    if (policy.HostName.empty()) policy.HostName = Server;
    auto session = std::make_unique<cTlsSession>();
    if (!session->Begin(fd_, policy)) return FailConnect(session->Error());
    const auto started = Clock::now();
    for (;;) {
        cTlsSession::eStep step = session->Handshake();
        if (step == cTlsSession::Done) break;
        if (step == cTlsSession::Failed && session->CertificateRefused()) {
            // The handshake itself is complete: a certificate the person
            // trusts after seeing it carries this very session on.
            if (OnCertificateRefused && OnCertificateRefused(this, session->Certificate())) break;
            // The refused certificate is kept for the caller; Connect clears it at the start of
            // the next attempt.
            refusedCert_ = std::make_unique<cCertificateInfo>(session->Certificate());
            return FailConnect(session->Error());
        }
        if (step == cTlsSession::Failed || step == cTlsSession::Closed) return FailConnect(session->Error());
        long long left = (long long)TimeOut * 1000 - MsSince(started);
        if (left <= 0) return FailConnect("The TLS handshake timed out.");
        pollfd p{fd_, (short)(step == cTlsSession::WantWrite ? POLLOUT : POLLIN), 0};
        if (::poll(&p, 1, (int)std::min<long long>(left, kWaitSliceMs)) < 0 && errno != EINTR)
            return FailConnect(std::string("The TLS handshake failed: ") + std::strerror(errno));
    }
    tls_ = std::move(session);
    if (loggingEnabled_) LogRead("[TLS established: " + tls_->Version() + "]");
    return true;
}

// After the reply to STARTTLS, any byte past the first line's LF came in the clear before
// encryption. "220 go\r\n" passes, and so does a buffer with no LF at all.
bool TLiteSocket::NothingBeyondReply()
{
    size_t eol = receiveBuffer_.find('\n');
    if (eol == std::string::npos || eol + 1 == receiveBuffer_.size()) return true;
    return FailConnect("The server sent data before the TLS handshake; the connection was closed.");
}

// Gives the bracketed address literal of the local end, as used in HELO and EHLO: "[a.b.c.d]" for
// IPv4, including an IPv4-mapped IPv6 address, and "[IPv6:...]" otherwise. The result is empty
// without a socket, when getsockname fails, or for any other address family.
std::string TLiteSocket::LocalAddressLiteral() const
{
    if (fd_ < 0) return {};
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd_, (sockaddr*)&ss, &len) != 0) return {};
    char buf[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &((sockaddr_in*)&ss)->sin_addr, buf, sizeof buf);
        return std::string("[") + buf + "]";
    }
    if (ss.ss_family == AF_INET6) {
        const in6_addr& a = ((sockaddr_in6*)&ss)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            ::inet_ntop(AF_INET, a.s6_addr + 12, buf, sizeof buf);
            return std::string("[") + buf + "]";
        }
        ::inet_ntop(AF_INET6, &a, buf, sizeof buf);
        return std::string("[IPv6:") + buf + "]";
    }
    return {};
}
