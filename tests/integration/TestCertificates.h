#pragma once
// Certificates for the TLS suites, made fresh in a folder: a private
// authority and, signed by it, a good server certificate for localhost and
// 127.0.0.1, one for another host name and one that has expired; plus a
// self-signed one. Nothing here is trusted by the system: the suites point
// an account at the authority (its CA file) or trust a fingerprint.

#include <string>

struct cCertFiles {
    std::string Cert, Key;  // PEM files
    std::string Fingerprint;  // SHA-256, "AB:CD:..."
};

class cTestCertificates {
public:
    // False (with Error()) when OpenSSL could not make or write them.
    bool Make(const std::string& folder);
    const std::string& Error() const { return error_; }

    std::string CaFile;
    cCertFiles Good, WrongHost, Expired, SelfSigned;

private:
    std::string error_;
};
