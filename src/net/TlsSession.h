#pragma once
// cTlsSession: OpenSSL on an already connected, non-blocking socket. The line
// socket (TLiteSocket) uses it as its transport once a connection is
// encrypted; waiting for readiness stays with the socket, which knows the
// time-outs.
//
// Certificates are checked against the system's store (plus an optional
// extra CA file), with the host name, at TLS 1.2 or later. A certificate that
// fails the check is still accepted when its SHA-256 fingerprint is the one
// the account trusts; any other certificate, a changed one included, fails.

#include <string>
#include <sys/types.h>

// What a person needs to decide about a certificate the check refused.
struct cCertificateInfo {
    std::string Reason;       // why the check failed
    std::string Subject, Issuer;
    std::string NotBefore, NotAfter;  // "Jan  1 00:00:00 2030 GMT"
    std::string Fingerprint;  // SHA-256, "AB:CD:..."
};

struct cTlsPolicy {
    std::string HostName;             // checked against the certificate
    std::string TrustedFingerprint;   // accepted whatever the check says
    std::string CAFile;               // more authorities, beside the system's
};

class cTlsSession {
public:
    cTlsSession();
    ~cTlsSession();
    cTlsSession(const cTlsSession&) = delete;
    cTlsSession& operator=(const cTlsSession&) = delete;

    // Outcome of one step. WantRead / WantWrite: wait for the socket to be
    // readable / writable and call again.
    enum eStep { Done, WantRead, WantWrite, Closed, Failed };

    // Prepares the session for fd; false with Error() when OpenSSL refuses.
    bool Begin(int fd, const cTlsPolicy& policy);
    // One handshake step. Done means the connection is encrypted and the
    // certificate was accepted; Failed with CertificateRefused() when it was
    // not.
    eStep Handshake();
    // n > 0 bytes read, or the step that kept it from reading.
    eStep Read(char* buf, size_t size, size_t& n);
    eStep Write(const char* buf, size_t size, size_t& n);
    // Sends the closing alert without waiting for the peer's.
    void Close();

    bool CertificateRefused() const { return refused_; }
    const cCertificateInfo& Certificate() const { return cert_; }
    const std::string& Error() const { return error_; }
    // "TLSv1.3", once the handshake is done.
    std::string Version() const;

private:
    eStep Fail(int rc, const char* what);
    bool CheckPeer();

    struct ssl_ctx_st* ctx_ = nullptr;
    struct ssl_st* ssl_ = nullptr;
    cTlsPolicy policy_;
    cCertificateInfo cert_;
    bool refused_ = false;
    std::string error_;
};
