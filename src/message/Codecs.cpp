/*
 * Converts mail text between wire and display forms. It parses and prints header dates against the
 * local zone, decodes quoted-printable, and checks and repairs UTF-8. It turns declared or
 * undeclared charsets into UTF-8 through iconv descriptors cached per thread, and decodes and
 * builds RFC 2047 encoded words. It maps file names to content types from a lazily loaded
 * mime.types table, encodes and decodes Base64 in slices, and decodes uuencoded streams line by
 * line. State is shared through the zone override, the mutex-guarded MIME table and the
 * thread-local iconv cache. A cBase64Decoder must see Feed before Finish, and a cUUDecoder must
 * see its begin line before any zero-length line.
 */
#include "message/Codecs.h"

#include "base/TextUtils.h"
#include "base/DateTime.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace {

// Index 0 is Sunday, matching the day-of-week arithmetic in FormatMailDate, where day 0 (a
// Saturday) gives index 6.
const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// When set, it replaces the system zone for LocalZoneText, for the default zone in ParseMailDate
// and for the zone printed by FormatMailDate.
std::optional<int> gZoneOverride;  // minutes east of UTC

// Minutes east of UTC now.
int LocalMinutesEast()
{
    if (gZoneOverride) return *gZoneOverride;
    time_t now = time(nullptr);
    struct tm tmv{};
    // tm_gmtoff is in seconds east of UTC and includes daylight saving, so dividing by 60 gives
    // the current offset in minutes.
    localtime_r(&now, &tmv);
    return (int)(tmv.tm_gmtoff / 60);
}

bool AllDigits(std::string_view s)
{
    // An empty field is not a number, so ReadNumber rejects it rather than reading 0.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool ReadNumber(std::string_view s, int& out)
{
    // At most nine digits, so out * 10 + digit stays below 1,000,000,000 and cannot overflow an
    // int.
    if (!AllDigits(s) || s.size() > 9) return false;
    out = 0;
    for (char c : s) out = out * 10 + (c - '0');
    return true;
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12. ParseMailDate only calls this after finding the month in kMonthNames.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void SetZoneOverrideForTests(int minutesEastOfUtc) { gZoneOverride = minutesEastOfUtc; }
void ClearZoneOverrideForTests() { gZoneOverride.reset(); }

// Renders the offset as RFC 5322 "+hhmm"/"-hhmm", or "GMT" for zero. For example, 90 minutes east
// gives a bias of -90 and then "+0130".
std::string LocalZoneText()
{
    int bias = -LocalMinutesEast();  // UTC minus local
    if (bias == 0) return "GMT";
    int a = std::abs(bias);
    char buf[16];
    snprintf(buf, sizeof buf, "%c%02d%02d", bias < 0 ? '+' : '-', a / 60, a % 60);
    return buf;
}

// Returns the zone's offset as a fraction of a day. Only a five-character "+hhmm" or "-hhmm"
// counts, so names such as "EST", or out-of-range values, count as 0. For example, "-0500" gives
// -300/1440 ≈ -0.2083. With relativeToLocal the local offset is subtracted: a header at +0200 read
// in a +0100 zone gives 1/24.
double ZoneOffset(std::string_view zone, bool relativeToLocal)
{
    std::string_view t = TrimControls(zone).substr(0, 5);
    double offset = 0;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        int h = 0, m = 0;
        if (t.size() == 5 && ReadNumber(t.substr(1, 2), h) && ReadNumber(t.substr(3, 2), m) && h < 24 && m < 60) {
            offset = (h * 60 + m) / 1440.0;
            if (t[0] == '-') offset = -offset;
        }
    }
    // LocalZoneText is parsed back with relativeToLocal false, so this never recurses further.
    // "GMT" yields 0 here.
    if (relativeToLocal) offset -= ZoneOffset(LocalZoneText(), false);
    return offset;
}

// Returns local time in the day-count form of EncodeDateTime, or 0 for any date it cannot read. An
// empty header means now. The day name before the first comma and any comment from the first "("
// on are dropped. For example, "Tue, 3 Jun 2008 9:07:02 +0200 (CEST)" becomes the tokens 3, JUN,
// 2008, 9:07:02, +0200.
double ParseMailDate(std::string_view text)
{
    if (text.empty()) return NowDateTime();
    std::string s(text);
    if (size_t c = s.find(','); c != std::string::npos) s.erase(0, c + 1);
    if (size_t p = s.find('('); p != std::string::npos) s.erase(p);
    s = ToUpperAscii(TrimControls(s));
    ReplaceAll(s, "\xC2\xA0", " ");  // a non-breaking space written in UTF-8

    std::vector<std::string> tok;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\xA0')) ++i;
        size_t b = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\xA0') ++i;
        if (i > b) tok.emplace_back(s.substr(b, i - b));
    }
    // Day, month, year and time are all required; the zone is optional.
    if (tok.size() < 4) return 0;

    // Hour, minute and second from the time token: the hour has one or two
    // digits, minute and second two each; the seconds may be missing and
    // anything after them is ignored.
    int hour = 0, minute = 0, second = 0;
    {
        const std::string& t = tok[3];
        size_t c1 = t.find(':');
        // The colon must follow one or two hour digits. "9:07" gives c1 = 1 and "09:07" gives c1 =
        // 2.
        if (c1 == std::string::npos || c1 == 0 || c1 > 2) return 0;
        if (!ReadNumber(std::string_view(t).substr(0, c1), hour)) return 0;
        if (t.size() < c1 + 3 || !ReadNumber(std::string_view(t).substr(c1 + 1, 2), minute)) return 0;
        size_t rest = c1 + 3;
        // With no seconds, "9:07" ends exactly at rest = 4; anything else after the minutes must
        // be ":ss".
        if (t.size() > rest) {
            if (t[rest] != ':' || t.size() < rest + 3 || !ReadNumber(std::string_view(t).substr(rest + 1, 2), second))
                return 0;
        }
    }
    // A 12-hour suffix sits where the zone would. It is removed so that tok[4], if present, is the
    // zone again.
    if (tok.size() >= 5 && (StartsWith(tok[4], "AM") || StartsWith(tok[4], "PM"))) {
        bool pm = tok[4][1] == 'M' && tok[4][0] == 'P';
        if (hour < 1 || hour > 12) return 0;
        if (pm && hour != 12) hour += 12;  // 12 PM is noon
        if (!pm && hour == 12) hour = 0;   // 12 AM is midnight
        tok.erase(tok.begin() + 4);
    }
    // A missing zone is taken as local, so ZoneOffset relative to local becomes 0 and the wall
    // time is kept as it stands.
    if (tok.size() == 4) tok.push_back(LocalZoneText());

    int day = 0, year = 0, month = 0;
    if (!ReadNumber(tok[0], day)) return 0;
    // Only the first three letters count, so "JUNE" matches too. The comparison ignores case
    // because s was upper-cased while kMonthNames is mixed case.
    std::string mon = tok[1].substr(0, 3);
    for (int m = 0; m < 12; ++m)
        if (EqualsNoCase(mon, kMonthNames[m])) month = m + 1;
    if (month == 0) return 0;
    if (!ReadNumber(tok[2], year)) return 0;
    // Two-digit years are the obsolete form: 00-49 lie in this century and
    // 50-99 in the last; three-digit years count from 1900.
    if (tok[2].size() <= 2) year += year < 50 ? 2000 : 1900;
    else if (tok[2].size() == 3) year += 1900;
    // Checked after the century is added, so 29 Feb is tested against the right year.
    if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return 0;
    if (hour > 23 || minute > 59 || second > 59) return 0;
    double offset = ZoneOffset(tok[4], true);
    // Subtracting the zone-minus-local offset moves the header's wall time into the local zone.
    // For example, 12:00 +0200 read at +0100 becomes 11:00.
    double result = EncodeDateTime(year, month, day, hour, minute, second, 0) - offset;
    return result;
}

// Takes dt as local time, since the zone printed is always the current local one.
std::string FormatMailDate(double dt)
{
    int y, mo, d, h, mi, s, ms;
    // Round to the second first so 09:07:02.9996 does not print as :02.
    double rounded = std::round(dt * 86400.0) / 86400.0;
    DecodeDateTime(rounded, y, mo, d, h, mi, s, ms);
    long long whole = (long long)std::floor(rounded);
    // The double modulo keeps days before the epoch non-negative. For example, whole = -1 gives
    // ((5 % 7) + 7) % 7 = 5, which is Friday.
    int dow = (int)(((whole + 6) % 7 + 7) % 7);  // 1899-12-30 was a Saturday
    char buf[96];
    snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %s", kDayNames[dow], d, kMonthNames[mo - 1], y, h, mi,
             s, LocalZoneText().c_str());
    return buf;
}

// ---- Quoted-printable ----------------------------------------------------

std::string DecodeQuotedPrintable(std::string_view text, bool underscoreIsSpace)
{
    // Decoding never lengthens the text, so this reservation is enough.
    std::string out;
    out.reserve(text.size());
    size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        // RFC 2047 "Q" words write a space as "_"; DecodeWords passes true for them.
        if (c == '_' && underscoreIsSpace) {
            out += ' ';
        } else if (c == '=') {
            if (i + 1 < n && (text[i + 1] == '\r' || text[i + 1] == '\n')) {
                // Soft line break: "=" CR LF, or a bare "=" LF / "=" CR.
                i += (text[i + 1] == '\r' && i + 2 < n && text[i + 2] == '\n') ? 2 : 1;
            } else if (i + 2 < n) {
                // Two hex digits give one byte, for example "=41" gives 'A'.
                int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
                out += hi >= 0 && lo >= 0 ? (char)(hi * 16 + lo) : '@';
                i += 2;
            } else {
                // An "=" with fewer than two characters after it stops decoding, and those
                // characters are dropped.
                break;
            }
        } else {
            out += c;
        }
    }
    return out;
}

// ---- Character sets ------------------------------------------------------

bool HasEightBit(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80) return true;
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
    // Stops at the first byte that is not a continuation or at the end. For example, E2 82 41
    // gives k = 2, so bad = 2 and the 41 is read next as its own character.
    for (; k < len && p + k < e && (p[k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (p[k] & 0x3F);
    if (k < len) {
        bad = k;
        return 0;
    }
    // An overlong pair such as C0 80 decodes to 0 < 0x80. Only C0 is skipped, and 80 then fails
    // alone as a lead byte, giving two bad units.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;  // overlong or not a character: the lead byte alone is bad
    return len;
}

}  // namespace

// Each broken unit becomes one U+FFFD (three bytes), so C0 80 becomes EF BF BD EF BF BD. Valid
// sequences are copied unchanged.
std::string RepairUtf8(std::string_view s)
{
    std::string out;
    // The 16 extra bytes leave room for a few replacements, which grow the text.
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

// Applies the same rules as Utf8SequenceLength but answers at the first fault. Lead bytes 80 to BF
// and F8 to FF fail at once.
bool IsValidUtf8(std::string_view s)
{
    const unsigned char* p = (const unsigned char*)s.data();
    const unsigned char* e = p + s.size();
    while (p < e) {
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
        // A sequence cut off by the end of the text is invalid.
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

namespace {

// Quotes are removed only when both ends carry the same quote, so "\"ISO-8859-1\"" becomes
// "iso-8859-1". A language suffix after "*" is cut, so "utf-8*en" becomes "utf-8".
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

// Names whose bytes are read as UTF-8 (ASCII being a subset) rather than handed to iconv.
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

// Either borrows the cached descriptor for a charset or, once the cache is full, owns one and
// closes it on destruction.
class cConverter {
public:
    explicit cConverter(const std::string& charset)
    {
        thread_local cIconvCache cache;
        auto it = cache.Map.find(charset);
        if (it != cache.Map.end()) {
            cd_ = it->second;
            // A cached descriptor may keep shift state from its last conversion; this call resets
            // it before reuse.
            if (cd_ != (iconv_t)-1) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            return;
        }
        cd_ = iconv_open("UTF-8", charset.c_str());
        // The first 64 distinct names per thread are kept; the 65th and later get a fresh
        // descriptor for every conversion.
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

// Returns false without touching out when the name is empty or iconv cannot open it. Otherwise it
// returns true even when bytes had to be replaced.
bool ConvertToUtf8(std::string_view bytes, std::string_view charset, std::string& out)
{
    std::string cs = NormalizeCharset(charset);
    if (cs.empty()) return false;
    cConverter conv(cs);
    iconv_t cd = conv.Get();
    if (cd == (iconv_t)-1) return false;
    std::string result;
    // Most charsets need at most twice the bytes in UTF-8; the loop grows the buffer when they
    // need more.
    result.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t used = 0;
    while (inLeft > 0) {
        char* outp = result.data() + used;
        size_t outLeft = result.size() - used;
        size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
        // used is updated before the error checks, so converted output is kept whichever branch
        // follows.
        used = result.size() - outLeft;
        // A result other than (size_t)-1 means all input was consumed.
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
            // Clears any half-built shift state so the byte after the skipped one starts cleanly.
            // An incomplete sequence at the end (EINVAL) becomes one U+FFFD per leftover byte.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Flush a stateful encoding's final shift sequence.
    for (;;) {
        if (result.size() - used < 16) result.resize(result.size() + 16);
        char* outp = result.data() + used;
        size_t outLeft = result.size() - used;
        // Null input asks iconv to write the sequence that returns a stateful encoding to its
        // initial state. The loop grows the buffer by 16 bytes at a time while iconv reports
        // E2BIG.
        size_t r = iconv(cd, nullptr, nullptr, &outp, &outLeft);
        used = result.size() - outLeft;
        if (r != (size_t)-1 || errno != E2BIG) break;
    }
    result.resize(used);
    out = std::move(result);
    return true;
}

// ASCII and valid UTF-8 come back unchanged. Other bytes are read as Windows-1252, or kept as they
// are if iconv lacks that charset.
std::string UndeclaredToUtf8(std::string_view bytes)
{
    if (!HasEightBit(bytes) || IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    if (ConvertToUtf8(bytes, "windows-1252", out)) return out;
    return std::string(bytes);
}

std::string DeclaredToUtf8(std::string_view bytes, std::string_view charset)
{
    std::string cs = NormalizeCharset(charset);
    // Reaching past this test needs a charset name and, unless that name is escape-based, at least
    // one 8-bit byte. For 7-bit text the undeclared path returns the bytes unchanged.
    if (cs.empty() || !HasEightBit(bytes)) {
        // Seven-bit text is the same in every charset we meet in mail,
        // except the escape-based ones, which iconv must see.
        if (cs.empty() || (cs.rfind("iso-2022", 0) != 0 && cs != "utf-7")) return UndeclaredToUtf8(bytes);
    }
    if (cs == "utf-8") {
        // The declared charset wins: one broken sequence must not turn the
        // rest of a part into mojibake.
        return IsValidUtf8(bytes) ? std::string(bytes) : RepairUtf8(bytes);
    }
    // What remains of the UTF-8-like names here is "us-ascii" and "ascii".
    if (IsUtf8Name(cs)) {
        // 8-bit bytes under "us-ascii" are text from a mailer that did not
        // say what it sent: read as undeclared.
        return UndeclaredToUtf8(bytes);
    }
    std::string out;
    // An unknown charset leaves the bytes as they are.
    if (ConvertToUtf8(bytes, cs, out)) return out;
    return std::string(bytes);
}

// ---- Encoded words -------------------------------------------------------

namespace {

// Empty text counts as blank, so two words written back to back are joined like words separated by
// spaces.
bool IsBlankText(std::string_view s)
{
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

}  // namespace

namespace {

// Decodes every "=?charset?Q|B?text?=" word in input. Raw 8-bit bytes are first made UTF-8 as
// undeclared text. Decoded bytes wait in pendingBytes until a different charset, literal text or
// the end arrives, and are only then converted. Malformed words are left as literal text.
std::string DecodeWords(std::string_view input, bool addresses)
{
    std::string src = HasEightBit(input) ? UndeclaredToUtf8(input) : std::string(input);
    std::string_view text(src);
    std::string out;
    std::string pendingCharset, pendingBytes;
    bool pending = false;
    auto flush = [&] {
        if (!pending) {
            pendingBytes.clear();
            return;
        }
        // Converting the joined bytes of adjacent same-charset words at once keeps a multi-byte
        // character split across two words intact.
        std::string text = DeclaredToUtf8(pendingBytes, pendingCharset);
        // In an address list a decoded name that holds a comma or another
        // special is quoted, so the list still splits where it should.
        bool insideQuotes = std::count(out.begin(), out.end(), '"') % 2 == 1;
        // An odd count of quotes already written means the word lies inside a quoted string, where
        // no quoting is added. Otherwise, a decoded "Doe, John" is written as "\"Doe, John\"",
        // with inner quotes and backslashes escaped.
        if (addresses && !insideQuotes && text.find_first_of(",;<>\"") != std::string::npos) {
            std::string q = "\"";
            for (char c : text) {
                if (c == '"' || c == '\\') q += '\\';
                q += c;
            }
            out += q + "\"";
        } else {
            out += text;
        }
        pending = false;
        pendingBytes.clear();
    };
    size_t i = 0;
    bool lastWasWord = false;
    while (i < text.size()) {
        size_t p = text.find("=?", i);
        if (p == std::string_view::npos) break;
        size_t q1 = text.find('?', p + 2);
        if (q1 == std::string_view::npos) break;
        std::string_view charset = text.substr(p + 2, q1 - p - 2);
        // A charset that is empty or holds a blank cannot start a word. Text up to and including
        // "=?" is copied, and scanning resumes after it.
        if (charset.empty() || charset.find_first_of(" \t\r\n") != std::string_view::npos) {
            // Not an encoded word: keep "=?" as text and look further.
            flush();
            out.append(text.substr(i, p + 2 - i));
            i = p + 2;
            lastWasWord = false;
            continue;
        }
        // There is no room for the encoding letter and its closing "?", so the rest is copied as
        // literal text at the end.
        if (q1 + 2 >= text.size()) break;
        char enc = (char)toupper((unsigned char)text[q1 + 1]);
        size_t wordStart = q1 + 3;
        size_t end = text.find("?=", wordStart);
        // With no "?=" after the text, or no "?" after the encoding letter, scanning stops and the
        // remainder is kept literally.
        if (end == std::string_view::npos || text[q1 + 2] != '?') break;
        std::string_view literal = text.substr(i, p - i);
        std::string_view word = text.substr(wordStart, end - wordStart);
        // Encodings other than Q and B are copied whole, undecoded.
        if (enc != 'Q' && enc != 'B') {
            flush();
            out.append(text.substr(i, end + 2 - i));
            i = end + 2;
            lastWasWord = false;
            continue;
        }
        // B text goes through the same tolerant decoder as message bodies, so blanks or padding
        // inside it are skipped.
        std::string decoded = enc == 'Q' ? DecodeQuotedPrintable(word, true) : Base64Decode(word);
        std::string cs = NormalizeCharset(charset);
        // lastWasWord is cleared by every non-word case, so only blanks between two real encoded
        // words are dropped.
        if (lastWasWord && IsBlankText(literal)) {
            // Adjacent words: the blank between them is not text, and one
            // character may be split across them, so join their bytes.
            if (!(pending && cs == pendingCharset)) {
                flush();
                pendingCharset = cs;
                pending = true;
            }
        } else {
            // Literal text between words is copied as it stands (already UTF-8), after the pending
            // word is written.
            flush();
            out.append(literal);
            pendingCharset = cs;
            pending = true;
        }
        pendingBytes += decoded;
        lastWasWord = true;
        i = end + 2;
    }
    flush();
    out.append(text.substr(i));
    // A decoded line break or NUL would end the field wherever the text is
    // written out again (an index record, a header line, an SMTP command).
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

}  // namespace

std::string DecodeEncodedWords(std::string_view text) { return DecodeWords(text, false); }
std::string DecodeEncodedAddresses(std::string_view text) { return DecodeWords(text, true); }

// Text without 8-bit bytes is returned unchanged. Otherwise the whole text becomes one or more
// space-separated B words in UTF-8, with Windows-1252 bytes converted first.
std::string EncodeHeaderWords(std::string_view text)
{
    if (!HasEightBit(text)) return std::string(text);
    std::string utf8 = UndeclaredToUtf8(text);
    std::string out;
    // "=?UTF-8?B?" + 60 characters + "?=" is 72 characters: 45 bytes a word,
    // cut only between whole UTF-8 characters.
    size_t i = 0;
    while (i < utf8.size()) {
        size_t n = std::min<size_t>(45, utf8.size() - i);
        while (n > 0 && i + n < utf8.size() && ((unsigned char)utf8[i + n] & 0xC0) == 0x80) --n;
        // With no lead byte in reach, a full 45-byte slice is taken so the loop always makes
        // progress.
        if (n == 0) n = std::min<size_t>(45, utf8.size() - i);
        if (!out.empty()) out += ' ';
        out += "=?UTF-8?B?" + Base64Encode(std::string_view(utf8).substr(i, n)) + "?=";
        i += n;
    }
    return out;
}

// ---- Content types -------------------------------------------------------

namespace {

// Guards both gMimeFile and gMimeTable: the table is built on first lookup and dropped when the
// file changes.
std::mutex gMimeMutex;
std::string gMimeFile = "/etc/mime.types";
std::unique_ptr<std::unordered_map<std::string, std::string>> gMimeTable;

void LoadMimeTable()
{
    // A missing or unreadable file leaves an empty table, so every lookup falls back to
    // application/octet-stream.
    gMimeTable = std::make_unique<std::unordered_map<std::string, std::string>>();
    std::ifstream in(gMimeFile);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string type, ext;
        // The first token of a line is the type and the rest are extensions up to a "#". Blank
        // lines and comment lines are skipped.
        if (!(ls >> type) || type[0] == '#') continue;
        while (ls >> ext) {
            if (ext[0] == '#') break;
            gMimeTable->emplace(ToLowerAscii(ext), type);  // the first registration wins
        }
    }
}

}  // namespace

void SetMimeTypesFileForTests(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gMimeMutex);
    gMimeFile = path.empty() ? "/etc/mime.types" : path;
    gMimeTable.reset();
}

// Only the part after the last "/" is considered. A name with no dot or ending in a dot gets the
// fallback, and extensions are matched case-insensitively.
std::string ContentTypeForFile(std::string_view path)
{
    size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    const std::string fallback = "application/octet-stream";
    if (dot == std::string_view::npos || dot + 1 >= name.size()) return fallback;
    std::string ext = ToLowerAscii(name.substr(dot + 1));
    std::lock_guard<std::mutex> lock(gMimeMutex);
    // The table is loaded under the lock, so concurrent first lookups load it once.
    if (!gMimeTable) LoadMimeTable();
    auto it = gMimeTable->find(ext);
    return it == gMimeTable->end() || it->second.empty() ? fallback : it->second;
}

// ---- Base64 --------------------------------------------------------------

namespace {

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte to its 6-bit value, or -1 for any byte outside the alphabet (including "="),
// which the decoder skips.
struct cB64Table {
    int8_t v[256];
    cB64Table()
    {
        memset(v, -1, sizeof v);
        for (int i = 0; i < 64; ++i) v[(unsigned char)kB64[i]] = (int8_t)i;
    }
};
// Built during static initialization, before any decoding.
const cB64Table kB64Table;

}  // namespace

// Grows out by the worst case and then shrinks it to what was written. The extra 3 bytes cover a
// group begun in an earlier slice: with three characters carried over, a one-character slice gives
// 1 / 4 * 3 = 0 but writes 3 bytes.
void cBase64Decoder::Feed(std::string_view text, std::string& out)
{
    size_t base = out.size();
    out.resize(base + text.size() / 4 * 3 + 3);
    out.resize(base + Feed(text, out.data() + base));
}

// acc and count are copied to locals and saved back at the end, so a group can span any number of
// Feed calls.
size_t cBase64Decoder::Feed(std::string_view text, char* const outStart)
{
    char* o = outStart;
    uint32_t acc = acc_;
    int count = count_;
    const unsigned char* p = (const unsigned char*)text.data();
    const unsigned char* e = p + text.size();
    while (p < e) {
        // Fast path: four alphabet characters in a row.
        if (count == 0 && e - p >= 4) {
            int a = kB64Table.v[p[0]], b = kB64Table.v[p[1]], c = kB64Table.v[p[2]], d = kB64Table.v[p[3]];
            // A -1 entry makes the OR negative, so the fast path is taken only when all four
            // characters are in the alphabet.
            if ((a | b | c | d) >= 0) {
                uint32_t x = ((uint32_t)a << 18) | ((uint32_t)b << 12) | ((uint32_t)c << 6) | (uint32_t)d;
                o[0] = (char)(x >> 16);
                o[1] = (char)(x >> 8);
                o[2] = (char)x;
                o += 3;
                p += 4;
                continue;
            }
        }
        int v = kB64Table.v[*p++];
        if (v < 0) continue;
        acc = (acc << 6) | (uint32_t)v;
        if (++count == 4) {
            o[0] = (char)(acc >> 16);
            o[1] = (char)(acc >> 8);
            o[2] = (char)acc;
            o += 3;
            acc = 0;
            count = 0;
        }
    }
    acc_ = acc;
    count_ = count;
    return (size_t)(o - outStart);
}

void cBase64Decoder::Finish(std::string& out)
{
    // Two characters carry 12 bits, enough for one byte. Three carry 18 bits, enough for two. A
    // single leftover character (6 bits) gives nothing.
    if (count_ == 2) {
        out += (char)(acc_ >> 4);
    } else if (count_ == 3) {
        out += (char)(acc_ >> 10);
        out += (char)(acc_ >> 2);
    }
    // Resetting makes the decoder ready for a new text.
    acc_ = 0;
    count_ = 0;
}

void Base64DecodeStream(std::istream& source, std::ostream& dest)
{
    cBase64Decoder dec;
    // Decodes 64 KiB at a time, carrying partial groups between reads; Finish writes the last
    // partial group after the source ends.
    std::vector<char> buf(1 << 16);
    std::string out;
    while (source) {
        source.read(buf.data(), (std::streamsize)buf.size());
        std::streamsize got = source.gcount();
        if (got <= 0) break;
        out.clear();
        dec.Feed(std::string_view(buf.data(), (size_t)got), out);
        dest.write(out.data(), (std::streamsize)out.size());
    }
    out.clear();
    dec.Finish(out);
    dest.write(out.data(), (std::streamsize)out.size());
}

std::string Base64Decode(std::string_view text)
{
    cBase64Decoder dec;
    std::string out;
    dec.Feed(text, out);
    dec.Finish(out);
    return out;
}

namespace {

// Each full 3-byte group gives four characters. A 1-byte tail gives two characters and "==", a
// 2-byte tail three characters and "=". For example, 5 bytes give 8 characters.
void EncodeBlock(const unsigned char* p, size_t n, std::string& out)
{
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t x = ((uint32_t)p[i] << 16) | ((uint32_t)p[i + 1] << 8) | p[i + 2];
        out += kB64[x >> 18];
        out += kB64[(x >> 12) & 63];
        out += kB64[(x >> 6) & 63];
        out += kB64[x & 63];
    }
    if (n - i == 1) {
        uint32_t x = (uint32_t)p[i] << 16;
        out += kB64[x >> 18];
        out += kB64[(x >> 12) & 63];
        out += "==";
    } else if (n - i == 2) {
        uint32_t x = ((uint32_t)p[i] << 16) | ((uint32_t)p[i + 1] << 8);
        out += kB64[x >> 18];
        out += kB64[(x >> 12) & 63];
        out += kB64[(x >> 6) & 63];
        out += '=';
    }
}

}  // namespace

std::string Base64Encode(std::string_view bytes)
{
    std::string out;
    // Exactly the encoded length: (n + 2) / 3 groups of four characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    EncodeBlock((const unsigned char*)bytes.data(), bytes.size(), out);
    return out;
}

void EncodeBase64Lines(std::istream& source, const std::function<void(std::string_view)>& emit)
{
    // Read many lines' worth at a time; each 57-byte slice is one line and
    // a short (or empty) last slice ends the text.
    const size_t kLine = 57;
    // 1024 lines of 57 bytes per read, so every slice except the last is a whole line.
    std::vector<char> buf(kLine * 1024);
    std::string line;
    for (;;) {
        source.read(buf.data(), (std::streamsize)buf.size());
        size_t got = (size_t)source.gcount();
        size_t off = 0;
        while (got - off >= kLine) {
            line.clear();
            EncodeBlock((const unsigned char*)buf.data() + off, kLine, line);
            emit(line);
            off += kLine;
        }
        // A short read or a failed stream marks the end, and the remainder, possibly empty, is the
        // last line. A source whose size is a multiple of the buffer needs one more read that
        // returns 0 bytes before this fires.
        if (got < buf.size() || !source) {
            line.clear();
            EncodeBlock((const unsigned char*)buf.data() + off, got - off, line);
            emit(line);
            return;
        }
    }
}

// Ends every line, the empty last one included, with CR LF.
void EncodeBase64Lines(std::istream& source, std::ostream& dest)
{
    EncodeBase64Lines(source, [&](std::string_view line) {
        dest.write(line.data(), (std::streamsize)line.size());
        dest.write("\r\n", 2);
    });
}

// ---- Uuencoding ----------------------------------------------------------

bool cUUDecoder::FeedLine(std::string_view line, std::string& out)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // Only the first 80 characters are read, matching the check in DecodeStream.
    if (line.size() > 80) line = line.substr(0, 80);
    // The first character gives the line's byte count as (c - 32) & 63, so both a space and "`"
    // mean 0.
    int length = line.empty() ? 0 : (((unsigned char)line[0] - 32) & 63);
    // A zero-length line before the begin line throws. After it, the line ends decoding by
    // returning false.
    if (length == 0) {
        if (!begin_) throw EUUError("No begin line");
        return false;
    }
    // The first line containing "begin" opens the data. The file name is everything from column 10
    // on, past "begin" plus a mode of three digits and the blanks around it.
    if (!begin_ && line.find("begin") != std::string_view::npos) {
        begin_ = true;
        name_ = line.size() > 10 ? std::string(line.substr(10)) : std::string();
        return true;
    }
    // Characters past the end of a short line read as 0, so a truncated line still yields its
    // declared byte count.
    auto at = [&](size_t k) -> uint32_t { return k < line.size() ? (((unsigned char)line[k] - 32) & 63) : 0; };
    int remaining = length;
    for (size_t k = 1; remaining > 0; k += 4) {
        uint32_t c1 = at(k), c2 = at(k + 1), c3 = at(k + 2), c4 = at(k + 3);
        char b[3] = {(char)((c1 << 2) | (c2 >> 4)), (char)((c2 << 4) | (c3 >> 2)), (char)((c3 << 6) | c4)};
        // The last group writes only as many bytes as remain of length.
        out.append(b, (size_t)std::min(remaining, 3));
        remaining -= 3;
    }
    return true;
}

// Progress is measured from the stream's current position. If tellg fails, size is 0 and no
// progress is reported.
void TUUCode::DecodeStream(std::istream& source, std::ostream& dest, std::string& fileName)
{
    std::streampos start = source.tellg();
    source.seekg(0, std::ios::end);
    std::streamoff size = start == std::streampos(-1) ? 0 : (std::streamoff)(source.tellg() - start);
    source.clear();
    if (start != std::streampos(-1)) source.seekg(start);
    // An empty source throws before any decoding; the clear afterwards lets the reads start from a
    // good state.
    if (source.peek() == std::char_traits<char>::eof()) throw EUUError("Empty source stream");
    source.clear();

    cUUDecoder dec;
    std::string line, out;
    for (;;) {
        std::streamoff pos = start == std::streampos(-1) ? 0 : (std::streamoff)(source.tellg() - start);
        // A failed read becomes an empty line. FeedLine then throws if no begin line was seen, or
        // ends the loop after one, so a source without a terminating line still stops.
        if (!std::getline(source, line)) line.clear();
        std::string_view view(line);
        while (!view.empty() && view.back() == '\r') view.remove_suffix(1);
        int length = view.empty() ? 0 : (((unsigned char)view[0] - 32) & 63);
        // Classifies the line the way FeedLine will, so progress is reported only for data lines
        // and never for the begin or terminating line.
        bool dataLine = length != 0 && !(!dec.SawBegin() && view.substr(0, 80).find("begin") != std::string_view::npos);
        // The percentage uses the offset before the line: 5000 of 20000 bytes gives 25.
        if (dataLine && OnDecode && size > 0) OnDecode(this, (int)(pos * 100 / size));
        out.clear();
        if (!dec.FeedLine(view, out)) break;
        dest.write(out.data(), (std::streamsize)out.size());
    }
    // Empty when the begin line was 10 characters or shorter.
    fileName = dec.FileName();
}
