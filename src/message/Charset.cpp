#include "message/Charset.h"

#include "base/ByteScan.h"
#include "base/TextUtils.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <unordered_map>

namespace {

// The top bit of every byte of a word: a word of ASCII has none of them.
constexpr uint64_t kHighBits = RepeatedByte(0x80);

}  // namespace

bool HasEightBit(std::string_view s)
{
    // Thirty-two bytes at a time: this runs over every text part received,
    // and nearly all of them are plain ASCII.
    const char* p = s.data();
    size_t n = s.size(), i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t w[4];
        std::memcpy(w, p + i, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3]) & kHighBits) return true;
    }
    for (; i < n; ++i)
        if ((unsigned char)p[i] >= 0x80) return true;
    return false;
}

namespace {

// The length of the valid UTF-8 sequence at p (1 to 4), or 0 when the
// bytes there do not start one; bad is then the length of the broken
// sequence (its lead byte and the continuation bytes that still fit).
int Utf8SequenceLength(const unsigned char* p, const unsigned char* e, int& bad)
{
    unsigned char c = *p;
    bad = 1;
    if (c < 0x80) return 1;
    int len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
    else return 0;
    int k = 1;
    for (; k < len && p + k < e && (p[k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (p[k] & 0x3F);
    if (k < len) {
        bad = k;
        return 0;
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;  // overlong or not a character: the lead byte alone is bad
    return len;
}

}  // namespace

std::string RepairUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 16);
    const unsigned char* p = (const unsigned char*)s.data();
    const unsigned char* e = p + s.size();
    while (p < e) {
        int bad;
        int len = Utf8SequenceLength(p, e, bad);
        if (len > 0) {
            out.append((const char*)p, (size_t)len);
            p += len;
        } else {
            out += "\xEF\xBF\xBD";
            p += bad;
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view s)
{
    const unsigned char* p = (const unsigned char*)s.data();
    const unsigned char* e = p + s.size();
    while (p < e) {
        if (e - p >= 8) {
            // ASCII a word at a time.
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            if ((w & kHighBits) == 0) {
                p += 8;
                continue;
            }
        }
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else return false;
        if (e - p < len) return false;
        for (int k = 1; k < len; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += len;
    }
    return true;
}

std::string NormalizeCharset(std::string_view charset)
{
    std::string cs = ToLowerAscii(TrimControls(charset));
    if (cs.size() >= 2 && (cs.front() == '"' || cs.front() == '\'') && cs.back() == cs.front())
        cs = cs.substr(1, cs.size() - 2);
    if (size_t star = cs.find('*'); star != std::string::npos) cs.erase(star);  // RFC 2231 language
    // Names that mailers write and glibc does not know.
    if (cs == "ks_c_5601-1987" || cs == "ks_c_5601") return "cp949";
    if (cs == "x-sjis") return "shift_jis";
    if (cs == "x-gbk") return "gbk";
    if (cs == "utf8") return "utf-8";
    return cs;
}

namespace {

bool IsUtf8Name(const std::string& cs) { return cs == "utf-8" || cs == "us-ascii" || cs == "ascii"; }

// iconv descriptors are costly to open; keep one per charset and thread.
// Charsets beyond the cache's size get a descriptor for one conversion.
struct cIconvCache {
    std::unordered_map<std::string, iconv_t> Map;
    ~cIconvCache()
    {
        for (auto& [name, cd] : Map)
            if (cd != (iconv_t)-1) iconv_close(cd);
    }
};

class cConverter {
public:
    explicit cConverter(const std::string& charset)
    {
        thread_local cIconvCache cache;
        auto it = cache.Map.find(charset);
        if (it != cache.Map.end()) {
            cd_ = it->second;
            if (cd_ != (iconv_t)-1) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            return;
        }
        cd_ = iconv_open("UTF-8", charset.c_str());
        if (cache.Map.size() < 64) cache.Map.emplace(charset, cd_);
        else owned_ = true;
    }
    ~cConverter()
    {
        if (owned_ && cd_ != (iconv_t)-1) iconv_close(cd_);
    }
    cConverter(const cConverter&) = delete;
    cConverter& operator=(const cConverter&) = delete;
    iconv_t Get() const { return cd_; }

private:
    iconv_t cd_ = (iconv_t)-1;
    bool owned_ = false;
};

}  // namespace

bool ConvertToUtf8(std::string_view bytes, std::string_view charset, std::string& out)
{
    std::string cs = NormalizeCharset(charset);
    if (cs.empty()) return false;
    cConverter conv(cs);
    iconv_t cd = conv.Get();
    if (cd == (iconv_t)-1) return false;
    std::string result;
    result.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t used = 0;
    while (inLeft > 0) {
        char* outp = result.data() + used;
        size_t outLeft = result.size() - used;
        size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
        used = result.size() - outLeft;
        if (r != (size_t)-1) break;
        if (errno == E2BIG) {
            result.resize(result.size() * 2);
        } else {
            // An invalid or incomplete sequence: one replacement character
            // per byte, then go on.
            if (result.size() - used < 4) result.resize(result.size() * 2);
            memcpy(result.data() + used, "\xEF\xBF\xBD", 3);
            used += 3;
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Flush a stateful encoding's final shift sequence.
    for (;;) {
        if (result.size() - used < 16) result.resize(result.size() + 16);
        char* outp = result.data() + used;
        size_t outLeft = result.size() - used;
        size_t r = iconv(cd, nullptr, nullptr, &outp, &outLeft);
        used = result.size() - outLeft;
        if (r != (size_t)-1 || errno != E2BIG) break;
    }
    result.resize(used);
    out = std::move(result);
    return true;
}

namespace {

// The conversions below, each true with the text in out when the bytes do
// not already read as they should, false when the bytes are the answer.
bool UndeclaredChanged(std::string_view bytes, std::string& out)
{
    if (!HasEightBit(bytes) || IsValidUtf8(bytes)) return false;
    return ConvertToUtf8(bytes, "windows-1252", out);
}

bool DeclaredChanged(std::string_view bytes, std::string_view charset, std::string& out)
{
    std::string cs = NormalizeCharset(charset);
    if (cs.empty() || !HasEightBit(bytes)) {
        // Seven-bit text is the same in every charset we meet in mail,
        // except the escape-based ones, which iconv must see.
        if (cs.empty() || (cs.rfind("iso-2022", 0) != 0 && cs != "utf-7")) return UndeclaredChanged(bytes, out);
    }
    if (cs == "utf-8") {
        // The declared charset wins: one broken sequence must not turn the
        // rest of a part into mojibake.
        if (IsValidUtf8(bytes)) return false;
        out = RepairUtf8(bytes);
        return true;
    }
    if (IsUtf8Name(cs)) {
        // 8-bit bytes under "us-ascii" are text from a mailer that did not
        // say what it sent: read as undeclared.
        return UndeclaredChanged(bytes, out);
    }
    return ConvertToUtf8(bytes, cs, out);
}

}  // namespace

std::string UndeclaredToUtf8(std::string_view bytes)
{
    std::string out;
    return UndeclaredChanged(bytes, out) ? out : std::string(bytes);
}

std::string DeclaredToUtf8(std::string_view bytes, std::string_view charset)
{
    std::string out;
    return DeclaredChanged(bytes, charset, out) ? out : std::string(bytes);
}

std::string DeclaredToUtf8(std::string&& bytes, std::string_view charset)
{
    std::string out;
    return DeclaredChanged(bytes, charset, out) ? out : std::move(bytes);
}
