/*
 * Text helpers working on plain ASCII bytes: trimming, case mapping and comparison, search and
 * replace, integer parsing with hexadecimal prefixes, number and byte-size formatting, mailto
 * splitting, line splitting and joining, and fingerprint normalising.
 */
#include "base/TextUtils.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <clocale>

// Only space and tab count as blanks; CR, LF and other control bytes stay.
std::string_view TrimBlanks(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Drops every byte up to and including space, NUL, CR and LF among them; the unsigned cast keeps
// bytes of 0x80 and above.
std::string_view TrimControls(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (unsigned char)s[b] <= ' ') ++b;
    while (e > b && (unsigned char)s[e - 1] <= ' ') --e;
    return s.substr(b, e - b);
}

// Only A to Z change; UTF-8 bytes pass through untouched.
std::string ToLowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

std::string ToUpperAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return out;
}

static inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool StartsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from)
{
    // An empty needle is found at from while from is within the text, and is not found past its
    // end.
    if (needle.empty()) return from <= hay.size() ? from : std::string_view::npos;
    if (hay.size() < needle.size()) return std::string_view::npos;
    char first = LowerAscii(needle[0]);
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        if (LowerAscii(hay[i]) != first) continue;
        if (EqualsNoCase(hay.substr(i, needle.size()), needle)) return i;
    }
    return std::string_view::npos;
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to)
{
    if (from.empty()) return;
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // Skipping past the inserted text means a replacement that contains from is not scanned
        // again: "a" to "aa" on "aa" gives "aaaa".
        pos += to.size();
    }
}

// Accepts blanks, one sign, then decimal digits or hex after "$" or "0x": "-$10" gives -16. A sign
// or prefix with no digits, as in "-0x", fails, and the value is compared with INT64_MAX after
// each digit.
bool ParseInt64(std::string_view s, int64_t& out)
{
    s = TrimBlanks(s);
    if (s.empty()) return false;
    bool neg = false;
    size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) return false;
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        int d;
        char c = s[i];
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * base + d;
        if (v > (uint64_t)INT64_MAX) return false;
    }
    out = neg ? -(int64_t)v : (int64_t)v;
    return true;
}

bool ParseInt(std::string_view s, int& out)
{
    int64_t v;
    // Values from INT32_MIN to 0xFFFFFFFF pass; those above INT32_MAX wrap, so "$FFFFFFFF" and
    // "4294967295" both give -1.
    if (!ParseInt64(s, v) || v < INT32_MIN || v > 0xFFFFFFFFLL) return false;
    out = (int)(int32_t)(uint32_t)v;  // hexadecimal up to 32 bits wraps, as profile readers do
    if (v <= INT32_MAX) out = (int)v;
    return true;
}

// The absolute value is printed with two decimals and its whole part grouped by threes: in the C
// locale 1234567.891 gives "1,234,567.89".
std::string FormatNumber2(double v)
{
    // Thousands separator and decimal point of the user's numeric locale,
    // "," and "." when the locale names none.
    const lconv* lc = std::localeconv();
    std::string sep = (lc && lc->thousands_sep && *lc->thousands_sep) ? lc->thousands_sep : ",";
    std::string dot = (lc && lc->decimal_point && *lc->decimal_point) ? lc->decimal_point : ".";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v < 0 ? -v : v);
    std::string s(buf);
    size_t point = s.find('.');
    std::string whole = s.substr(0, point), frac = s.substr(point + 1);
    std::string grouped;
    int count = 0;
    for (size_t i = whole.size(); i-- > 0;) {
        grouped.insert(grouped.begin(), whole[i]);
        // A separator follows every third digit counted from the right unless that digit leads:
        // "1234" becomes "1,234", while "123" stays as it is.
        if (++count % 3 == 0 && i > 0) grouped.insert(0, sep);
    }
    return (v < 0 ? "-" : "") + grouped + dot + frac;
}

std::string FormatByteSize(int64_t n)
{
    // 1023 gives "1023 bytes", 1536 gives "1.50 KB", and 2097152 gives "2.00 MB".
    if (n < 1024) return std::to_string(n) + " bytes";
    if (n < 1048576) return FormatNumber2(n / 1024.0) + " KB";
    return FormatNumber2(n / 1048576.0) + " MB";
}

cMailtoParts ParseMailtoUrl(std::string_view text)
{
    if (StartsWith(text, "mailto:")) text.remove_prefix(7);
    std::string rest = ToLowerAscii(text);
    cMailtoParts out;
    size_t q = rest.find("?subject=");
    if (q == std::string::npos) {
        out.Address = rest;
    } else {
        out.Address = rest.substr(0, q);
        out.Subject = rest.substr(q + 9);
    }
    return out;
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(pos));
            break;
        }
        lines.emplace_back(text.substr(pos, end - pos));
        // CR LF, a lone CR and a lone LF each end one line: "a\r\n\nb" gives ["a", "", "b"], and a
        // final break adds no empty line.
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        pos = end + 1;
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    size_t total = 0;
    // Each line, the last included, gets CR LF, so the reserve is exact.
    for (const auto& l : lines) total += l.size() + 2;
    std::string out;
    out.reserve(total);
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

std::string NormalizeFingerprint(std::string_view text)
{
    std::string hex;
    for (char c : text) {
        // Colons, spaces and tabs are dropped, and any other non-hex byte empties the result;
        // exactly 64 hex digits (32 bytes) are required, and the output is upper-case pairs joined
        // by colons, as in "AB:CD:...".
        if (c == ':' || c == ' ' || c == '\t') continue;
        if (!std::isxdigit((unsigned char)c)) return {};
        hex += (char)std::toupper((unsigned char)c);
    }
    if (hex.size() != 64) return {};
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (i) out += ':';
        out += hex.substr(i, 2);
    }
    return out;
}
