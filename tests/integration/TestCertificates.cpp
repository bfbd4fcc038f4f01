/*
 * Makes a certificate set for TLS tests with OpenSSL: a self-signed P-256 authority, then four
 * server certificates (good, wrong host, expired, self-signed), each written as a PEM certificate
 * and a PEM key in the given folder, with its SHA-256 fingerprint kept. Keys and certificates live
 * in unique_ptrs tied to their OpenSSL free functions. Make stops at the first failure and leaves
 * the reason in error_. File names are appended to folder directly, so folder must end with a
 * slash.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// EVP_EC_gen returns null on failure, which Make checks before using the key.
Key NewKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// Builds one v3 extension from OpenSSL configuration text, with the issuer in the context for
// issuer-dependent values. X509_add_ext stores a copy, so the built extension is freed here; false
// means the text did not parse or the add failed.
bool AddExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// issuer/issuerKey null: self-signed. Validity in days from now.
Cert MakeCert(const char* cn, const char* san, bool ca, long fromDays, long toDays, EVP_PKEY* key, X509* issuer,
              EVP_PKEY* issuerKey)
{
    // Shared across calls, so each certificate made in the process gets a new serial, the first
    // being 2.
    static long serial = 1;
    Cert cert(X509_new(), X509_free);
    // Version value 2 means X.509 v3, which the extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
    // Offsets in seconds from now. fromDays -1 makes a certificate valid since yesterday, and
    // Expired's -30 to -1 gives a period that ended a day ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), toDays * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, (const unsigned char*)"Quillmoor tests", -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char*)cn, -1, -1, 0);
    // With no issuer, the certificate names itself as issuer and signs with its own key.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    // The authority gets critical CA:TRUE and certificate-signing usage. Server certificates get
    // CA:FALSE, signature and key-encipherment usage, and serverAuth below.
    bool ok = AddExt(cert.get(), signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE") &&
              AddExt(cert.get(), signer, NID_subject_key_identifier, "hash") &&
              AddExt(cert.get(), signer, NID_key_usage,
                     ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
    if (ok && !ca) ok = AddExt(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    if (ok && san) ok = AddExt(cert.get(), signer, NID_subject_alt_name, san);
    // Any failed extension or signature returns an empty pointer.
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0) cert.reset();
    return cert;
}

// Writes the certificate when one is given, otherwise the key, unencrypted. A failed write or
// close gives false.
bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(f) == 0 && ok;
}

// Digest bytes as uppercase hex pairs joined by colons. A SHA-256 digest's 32 bytes give 64 digits
// plus 31 colons, 95 characters; buf fits ":%02X" and its terminator.
std::string Fingerprint(X509* cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    X509_digest(cert, EVP_sha256(), md, &len);
    std::string s;
    char buf[4];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(buf, sizeof buf, i ? ":%02X" : "%02X", md[i]);
        s += buf;
    }
    return s;
}

}  // namespace

bool cTestCertificates::Make(const std::string& folder)
{
    // Names for localhost and the loopback address, shared by the good, expired and self-signed
    // certificates.
    const char* kGoodNames = "DNS:localhost,IP:127.0.0.1";
    Key caKey = NewKey();
    if (!caKey) {
        error_ = "cannot make a key";
        return false;
    }
    // The authority is valid from a day ago to 30 days ahead.
    Cert ca = MakeCert("Quillmoor Test Authority", nullptr, true, -1, 30, caKey.get(), nullptr, nullptr);
    CaFile = folder + "ca.pem";
    if (!ca || !WritePem(CaFile, ca.get(), nullptr)) {
        error_ = "cannot make the authority";
        return false;
    }
    // One row per certificate: output slot, file stem, common name, alternative names, validity
    // days, and whether it signs itself instead of being signed by the authority.
    struct {
        cCertFiles* out;
        const char* name;
        const char* cn;
        const char* san;
        long from, to;
        bool selfSigned;
    } kinds[] = {
        {&Good, "good", "localhost", kGoodNames, -1, 30, false},
        {&WrongHost, "wronghost", "wrong.example", "DNS:wrong.example", -1, 30, false},
        {&Expired, "expired", "localhost", kGoodNames, -30, -1, false},
        {&SelfSigned, "selfsigned", "localhost", kGoodNames, -1, 30, true},
    };
    for (auto& k : kinds) {
        Key key = NewKey();
        // A failed key becomes an empty Cert, so the check below reports it under the
        // certificate's name.
        Cert cert = key ? MakeCert(k.cn, k.san, false, k.from, k.to, key.get(), k.selfSigned ? nullptr : ca.get(),
                                   k.selfSigned ? nullptr : caKey.get())
                        : Cert(nullptr, X509_free);
        k.out->Cert = folder + k.name + ".crt";
        k.out->Key = folder + k.name + ".key";
        if (!cert || !WritePem(k.out->Cert, cert.get(), nullptr) || !WritePem(k.out->Key, nullptr, key.get())) {
            error_ = std::string("cannot make the certificate ") + k.name;
            return false;
        }
        k.out->Fingerprint = Fingerprint(cert.get());
    }
    return true;
}
