#pragma once
// TLiteSocket: a small blocking, line-oriented TCP client on which the POP3
// and SMTP clients are built. One thread owns a socket object and calls all
// of its operations; the only thing another thread may touch is `Cancelled`
// and `Abort()`.

#include "net/TlsSession.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Kinds carried by OnError. The mail tasks print the number, so the values
// are visible behaviour.
using ErrorTypes = int;
constexpr ErrorTypes etTimeOut = 0;      // read time-out, closed connection, transport error
constexpr ErrorTypes etConnect = 1;      // connect, greeting or log-in step
constexpr ErrorTypes etTransaction = 8;  // a step of an SMTP mail transaction

// How a connection is protected: the account's "Security" value.
constexpr int kSecurityNone = 0;      // plain text
constexpr int kSecurityTls = 1;       // TLS from the first byte (POP3S, SMTPS)
constexpr int kSecurityStartTls = 2;  // plain greeting, then STLS / STARTTLS

class TLiteSocket;
using TNotifyEvent = std::function<void(TLiteSocket* Sender)>;
using TErrorEvent = std::function<void(TLiteSocket* Sender, ErrorTypes ErrType, const std::string& Text)>;
using TSocketTransferEvent = std::function<void(TLiteSocket* Sender, const std::string& Text)>;

extern const char* const kTimeoutText;        // "A timeout has occured while reading from socket."
extern const char* const kConnectionClosedText;
extern const char* const kLineTooLongText;

// Longest status or reply line taken from a server. Real servers send a few
// hundred bytes at most; anything near this is a server gone wrong.
constexpr size_t kMaxResponseLine = 64 * 1024;

// True for exactly four "."-separated decimal parts of 0..255 each.
bool IsIPAddress(const std::string& s);
// s as a decimal integer, or def when it does not convert.
int StrToIntSafe(const std::string& s, int def);

class TLiteSocket {
public:
    TLiteSocket();
    virtual ~TLiteSocket();
    TLiteSocket(const TLiteSocket&) = delete;
    TLiteSocket& operator=(const TLiteSocket&) = delete;

    // Properties without side effects on assignment.
    std::string Server;
    int Port = 0;
    int TimeOut = 30;                   // seconds without data before a read fails
    std::atomic<bool> Cancelled{false}; // abandons an SMTP body transfer
    int Security = kSecurityNone;
    // Host name (defaults to Server), trusted fingerprint and extra
    // authorities for the certificate check.
    cTlsPolicy Tls;
    // Whether a password may go out in the clear (USER/PASS, AUTH PLAIN and
    // LOGIN) on a connection that is not encrypted.
    bool AllowPlainLogin = true;

    const std::string& WelcomingMessage() const { return welcomingMessage_; }
    bool Connected() const { return connected_; }
    bool Encrypted() const { return tls_ != nullptr; }
    // The certificate of the last handshake when the check refused it, so
    // that the person can be asked to trust it; null otherwise.
    const cCertificateInfo* RefusedCertificate() const { return refusedCert_.get(); }

    TNotifyEvent OnBeforeConnect;
    TNotifyEvent OnConnect;
    TNotifyEvent OnDisconnecting;
    TNotifyEvent OnDisconnect;
    TErrorEvent OnError;
    TSocketTransferEvent OnReadFromSocket;
    TSocketTransferEvent OnWriteToSocket;
    // Asked when the certificate check refuses the server's certificate;
    // true (the person trusts it now) lets the connection go on.
    std::function<bool(TLiteSocket* Sender, const cCertificateInfo& Certificate)> OnCertificateRefused;

    virtual bool ReadResponse(bool ParseStatus, bool Append);
    virtual bool IsGreetingOK() = 0;
    virtual bool Connect();
    virtual void Disconnect();

    // Sends text + CR LF; true only when every byte went out within 10 s.
    bool WriteLine(const std::string& text);

    void SuspendLogging() { loggingEnabled_ = false; }
    void ResumeLogging() { loggingEnabled_ = true; }
    bool LoggingEnabled() const { return loggingEnabled_; }
    void LogRead(const std::string& text);
    void LogWrite(const std::string& text);
    void ReportError(const std::string& text, ErrorTypes kind);

    // Safe from any thread: shuts the connection down so that a read or
    // write pending in the owning thread fails at once. The descriptor itself
    // is closed by the owner (Disconnect or destruction).
    void Abort();

    const std::string& ReceiveBuffer() const { return receiveBuffer_; }
    const std::string& StatusCode() const { return statusCode_; }
    const std::string& StatusText() const { return statusText_; }

    // The local address of the connection as an address literal for HELO and
    // EHLO: "[a.b.c.d]" or "[IPv6:...]"; empty when not connected.
    std::string LocalAddressLiteral() const;

    // True once a read or a write on this connection failed (time-out,
    // closed, over-long line): the conversation is out of step and no
    // further command may be sent on it. A refusal ("-ERR") leaves it false.
    bool Broken() const { return broken_; }

    // Largest single read. Not observable on the wire; a member so that the
    // benchmark can compare sizes. Large enough that a stream of messages
    // costs few system calls; a response is parsed as it arrives either way.
    size_t ReadChunkSize = 64 * 1024;

protected:
    // Reads one chunk (waiting in 800 ms slices until TimeOut seconds after
    // started) into the buffer without parsing or logging. False after
    // OnError.
    bool ReadChunk(bool Append, std::chrono::steady_clock::time_point started);
    bool ReadChunk(bool Append) { return ReadChunk(Append, std::chrono::steady_clock::now()); }
    // Fails the read with kind 0: the server sent more than a line may hold.
    bool LineTooLong();
    // Parses the first line of the buffer into StatusCode / StatusText.
    void ParseStatusLine();
    // Reads an SMTP-style reply to its last line ("ddd text" rather than
    // "ddd-text"), parses its first line and logs it as one text.
    bool ReadWholeReply();
    bool HasSocket() const { return fd_ >= 0; }
    // Runs the TLS handshake on the open connection within TimeOut. False
    // after OnError (kind etConnect), the connection then closed.
    bool StartTls();
    // For the upgrade commands: the server's answer must be all that was
    // read. Bytes behind it were sent before the handshake, in the clear,
    // and must not be taken as if they came through TLS.
    bool NothingBeyondReply();
    // Reports text (etConnect) and closes the connection.
    bool FailConnect(const std::string& text);

    std::string receiveBuffer_;
    std::string statusCode_;
    std::string statusText_;

private:
    void CloseSocket();
    void PeerGone(const std::string& text);
    bool ConnectTo(const struct sockaddr* addr, unsigned addrlen, std::string& err);

    int fd_ = -1;
    std::mutex fdMutex_;  // guards fd_ against Abort from another thread
    bool connected_ = false;
    bool disconnectFired_ = true;
    bool loggingEnabled_ = true;
    bool timedOut_ = false;
    bool broken_ = false;
    std::string welcomingMessage_;
    std::unique_ptr<cTlsSession> tls_;
    std::unique_ptr<cCertificateInfo> refusedCert_;
};
