/*
 * Runs an OpenSSL client session over a descriptor the caller has already connected. Begin builds
 * the context and connection for fd and sets the host to check. Handshake is then called again
 * after each WantRead or WantWrite until it ends; on completion CheckPeer records the certificate
 * and takes the verdict. Read and Write then move bytes, and Close sends the closing alert. Every
 * step maps OpenSSL's result through Fail, clears the error queue first so its text belongs to
 * that call, and runs under cNoSigPipe.
 */
#include "net/TlsSession.h"

#include "base/TextUtils.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cctype>
#include <csignal>
#include <ctime>
#include <pthread.h>

namespace {

// Drains the thread's whole error queue, joining entries with "; ". It is empty when nothing was
// queued, which Fail uses to tell a hang-up from a real error.
std::string OpenSslErrors()
{
    std::string text;
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty()) text += "; ";
        text += buf;
    }
    return text;
}

std::string BioText(BIO* bio)
{
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // An empty or failed memory BIO gives an empty string.
    return n > 0 ? std::string(data, (size_t)n) : std::string();
}

std::string NameText(X509_NAME* name)
{
    if (!name) return {};
    BIO* bio = BIO_new(BIO_s_mem());
    // One line, RFC 2253 order, UTF-8 kept as it is.
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    std::string s = BioText(bio);
    BIO_free(bio);
    return s;
}

std::string TimeText(const ASN1_TIME* t)
{
    if (!t) return {};
    BIO* bio = BIO_new(BIO_s_mem());
    ASN1_TIME_print(bio, t);
    std::string s = BioText(bio);
    BIO_free(bio);
    return s;
}

// Upper-case and colon-separated: a 32-byte SHA-256 digest gives 64 hex digits and 31 colons, 95
// characters in all.
std::string HexFingerprint(const unsigned char* md, unsigned len)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned i = 0; i < len; ++i) {
        if (i) s += ':';
        s += hex[md[i] >> 4];
        s += hex[md[i] & 15];
    }
    return s;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE once the
// peer has gone, and that would end the whole program. While OpenSSL works,
// the signal is blocked for this thread, and one it raised is taken back so
// that the write only fails, as a plain send with MSG_NOSIGNAL does.
class cNoSigPipe {
public:
    cNoSigPipe()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE already pending before the guard is left alone, so the destructor takes back
        // only one raised while OpenSSL worked.
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~cNoSigPipe()
    {
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec none{0, 0};
                // A zero time-out consumes the pending signal without waiting.
                sigtimedwait(&pipe_, nullptr, &none);
            }
        }
        // Restores the mask the thread had before the guard.
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    cNoSigPipe(const cNoSigPipe&) = delete;
    cNoSigPipe& operator=(const cNoSigPipe&) = delete;

private:
    sigset_t pipe_, old_;
    bool wasPending_ = false;
};

bool IsAddressLiteral(const std::string& host)
{
    // Sixteen bytes hold an IPv6 address, so either family fits.
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

cTlsSession::cTlsSession() = default;

cTlsSession::~cTlsSession()
{
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
}

bool cTlsSession::Begin(int fd, const cTlsPolicy& policy)
{
    policy_ = policy;
    ERR_clear_error();
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) {
        error_ = "Cannot set up TLS: " + OpenSslErrors();
        return false;
    }
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    // SSL_write_ex may then report fewer bytes than asked. A retry after WantWrite may also pass a
    // different pointer to the same data.
    SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A missing system store is not fatal. Its error is cleared so it does not appear in a later
    // message.
    if (SSL_CTX_set_default_verify_paths(ctx_) != 1) ERR_clear_error();
    if (!policy.CAFile.empty() && SSL_CTX_load_verify_locations(ctx_, policy.CAFile.c_str(), nullptr) != 1) {
        error_ = "Cannot read the certificate authorities in " + policy.CAFile + ": " + OpenSslErrors();
        return false;
    }
    // The chain and the name are checked by OpenSSL during the handshake,
    // but the verdict is taken afterwards (CheckPeer): a refused certificate
    // must still be looked at to tell the person what it is, and one the
    // account trusts goes through.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
    ssl_ = SSL_new(ctx_);
    if (!ssl_ || SSL_set_fd(ssl_, fd) != 1) {
        error_ = "Cannot set up TLS: " + OpenSslErrors();
        return false;
    }
    const std::string& host = policy.HostName;
    // An address literal is matched against the certificate's IP entries and gets no server name
    // indication. A host name gets both the indication and a name check.
    if (IsAddressLiteral(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_, host.c_str());
        SSL_set1_host(ssl_, host.c_str());
    }
    return true;
}

cTlsSession::eStep cTlsSession::Fail(int rc, const char* what)
{
    int err = SSL_get_error(ssl_, rc);
    // WantRead and WantWrite are not errors: the caller waits on the socket and repeats the same
    // call.
    if (err == SSL_ERROR_WANT_READ) return WantRead;
    if (err == SSL_ERROR_WANT_WRITE) return WantWrite;
    if (err == SSL_ERROR_ZERO_RETURN) return Closed;
    std::string detail = OpenSslErrors();
    // A system-call failure with nothing queued is taken as the peer hanging up.
    if (err == SSL_ERROR_SYSCALL && detail.empty()) return Closed;  // the peer hung up
    error_ = std::string(what) + (detail.empty() ? "" : ": " + detail);
    return Failed;
}

cTlsSession::eStep cTlsSession::Handshake()
{
    cNoSigPipe guard;
    ERR_clear_error();
    int rc = SSL_connect(ssl_);
    if (rc == 1) return CheckPeer() ? Done : Failed;
    eStep s = Fail(rc, "The TLS handshake failed");
    // A close during the handshake is reported as Failed with its own text, so callers see Failed
    // alone when the handshake ends early.
    if (s == Closed) {
        error_ = "The server closed the connection during the TLS handshake.";
        return Failed;
    }
    return s;
}

bool cTlsSession::CheckPeer()
{
    // The get1 call takes a reference, which is released once the fields are copied.
    X509* peer = SSL_get1_peer_certificate(ssl_);
    if (!peer) {
        refused_ = true;
        cert_.Reason = "The server sent no certificate.";
        error_ = cert_.Reason;
        return false;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    // The fingerprint and names are filled for every certificate, accepted or not, so
    // Certificate() can show them.
    X509_digest(peer, EVP_sha256(), md, &len);
    cert_.Fingerprint = HexFingerprint(md, len);
    cert_.Subject = NameText(X509_get_subject_name(peer));
    cert_.Issuer = NameText(X509_get_issuer_name(peer));
    cert_.NotBefore = TimeText(X509_get0_notBefore(peer));
    cert_.NotAfter = TimeText(X509_get0_notAfter(peer));
    X509_free(peer);

    // The verdict is the chain and name check OpenSSL made during the handshake, which
    // SSL_VERIFY_NONE did not let stop it.
    long verdict = SSL_get_verify_result(ssl_);
    if (verdict == X509_V_OK) return true;
    // Reason is set before the fingerprint test, so a certificate accepted by fingerprint still
    // carries why the check failed, while refused_ stays false.
    cert_.Reason = X509_verify_cert_error_string(verdict);
    if (!policy_.TrustedFingerprint.empty() &&
        NormalizeFingerprint(policy_.TrustedFingerprint) == cert_.Fingerprint)
        return true;
    refused_ = true;
    error_ = "The server's certificate was refused (" + cert_.Reason + "); its SHA-256 fingerprint is " +
             cert_.Fingerprint;
    return false;
}

cTlsSession::eStep cTlsSession::Read(char* buf, size_t size, size_t& n)
{
    n = 0;
    cNoSigPipe guard;  // a read may have to write (a key update, an alert)
    ERR_clear_error();
    int rc = SSL_read_ex(ssl_, buf, size, &n);
    if (rc == 1) return Done;
    return Fail(rc, "Read from the TLS connection failed");
}

cTlsSession::eStep cTlsSession::Write(const char* buf, size_t size, size_t& n)
{
    n = 0;
    cNoSigPipe guard;
    ERR_clear_error();
    int rc = SSL_write_ex(ssl_, buf, size, &n);
    if (rc == 1) return Done;
    return Fail(rc, "Write to the TLS connection failed");
}

void cTlsSession::Close()
{
    // Runs only after a finished handshake. The result and any queued error are discarded, and
    // nothing waits for the peer's alert.
    if (ssl_ && SSL_is_init_finished(ssl_)) {
        cNoSigPipe guard;
        ERR_clear_error();
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }
}

std::string cTlsSession::Version() const
{
    // Empty before Begin has created the connection.
    return ssl_ ? SSL_get_version(ssl_) : "";
}
