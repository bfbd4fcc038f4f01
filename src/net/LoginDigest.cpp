/*
 * Computes the strings sent in the two challenge-response log-ins. CramMd5Answer keys HMAC-MD5
 * with the password over the server's challenge. ApopTimestamp takes the bracketed stamp out of a
 * POP3 greeting, and ApopDigest hashes such a stamp followed by the password. Both digests are
 * rendered by LowerHex.
 */
#include "net/LoginDigest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {

// Two characters per byte, high nibble first: byte 0x3A gives "3a", so n bytes give 2n characters.
std::string LowerHex(const unsigned char* d, unsigned n)
{
    static const char hex[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (unsigned i = 0; i < n; ++i) {
        s += hex[d[i] >> 4];
        s += hex[d[i] & 15];
    }
    return s;
}

}  // namespace

std::string CramMd5Answer(std::string_view user, std::string_view password, std::string_view challenge)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    // HMAC sets len to the MD5 size of 16 bytes, so the answer is the user, one space and 32 hex
    // characters.
    HMAC(EVP_md5(), password.data(), (int)password.size(), (const unsigned char*)challenge.data(), challenge.size(),
         mac, &len);
    return std::string(user) + " " + LowerHex(mac, len);
}

std::string ApopTimestamp(std::string_view greeting)
{
    // Only the first line is searched. When there is no line end, eol is npos and substr keeps the
    // whole view.
    size_t eol = greeting.find_first_of("\r\n");
    greeting = greeting.substr(0, eol);
    size_t open = greeting.find('<');
    if (open == std::string_view::npos) return {};
    size_t close = greeting.find('>', open);
    if (close == std::string_view::npos) return {};
    // From "+OK ready <12.34@host>" this takes "<12.34@host>", brackets included.
    std::string_view stamp = greeting.substr(open, close - open + 1);
    // A message id: something "@" something, and nothing that could end
    // the command line.
    if (stamp.find('@') == std::string_view::npos || stamp.find('<', 1) != std::string_view::npos) return {};
    for (char c : stamp)
        if ((unsigned char)c < 0x21 || c == 0x7f) return {};
    return std::string(stamp);
}

std::string ApopDigest(std::string_view timestamp, std::string_view password)
{
    std::string text;
    text.reserve(timestamp.size() + password.size());
    text += timestamp;
    text += password;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    // EVP_Digest sets len to 16 for MD5, giving 32 hex characters.
    EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr);
    return LowerHex(md, len);
}
