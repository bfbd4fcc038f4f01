#include "base/CaseFold.h"

#include <array>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <locale.h>
#include <wctype.h>

namespace {

// The lower case of one code point from the C library's Unicode tables
// (the built-in "C.UTF-8" locale, so the result does not depend on the
// person's own locale).
uint32_t LowerOf(uint32_t cp)
{
    static const locale_t utf8 = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
        if (!l) l = ::newlocale(LC_CTYPE_MASK, "C.utf8", (locale_t)0);
        return l;
    }();
    if (!utf8) return cp;
    return (uint32_t)::towlower_l((wint_t)cp, utf8);
}

// Code points below 0x800 (the two-byte sequences: Latin, Greek, Cyrillic,
// Armenian, Hebrew, Arabic) are looked up in a table built once; they are
// the bulk of the non-ASCII letters in mail.
const std::array<uint16_t, 0x800>& TwoByteTable()
{
    static const std::array<uint16_t, 0x800> table = [] {
        std::array<uint16_t, 0x800> t{};
        for (uint32_t cp = 0; cp < 0x800; ++cp) {
            uint32_t l = LowerOf(cp);
            t[cp] = (uint16_t)(l < 0x800 ? l : cp);
        }
        t[0x3C2] = 0x3C3;  // final sigma compares equal to sigma
        return t;
    }();
    return table;
}

// Writes cp at o; returns the bytes written.
size_t PutUtf8(uint32_t cp, char* o)
{
    if (cp < 0x80) {
        o[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        o[0] = (char)(0xC0 | (cp >> 6));
        o[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        o[0] = (char)(0xE0 | (cp >> 12));
        o[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        o[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    o[0] = (char)(0xF0 | (cp >> 18));
    o[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    o[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    o[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

char FoldAscii(unsigned char c) { return (char)(c + (((unsigned)(c - 'A') < 26u) << 5)); }

bool IsCont(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

size_t FoldCaseInto(std::string_view in, std::string& buf)
{
    size_t n = in.size();
    // A folded text is at most half as long again: a few two-byte capitals
    // have three-byte small letters.
    size_t need = n + n / 2 + 8;
    if (buf.size() < need) buf.resize(need);
    const auto* p = (const unsigned char*)in.data();
    char* o = buf.data();
    size_t i = 0, w = 0;
    const auto& table = TwoByteTable();
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    while (i < n) {
        // Eight bytes at a time while they are ASCII (most of any mail):
        // bit 7 of each byte of x + 0x3F is set from 'A' on, of x + 0x25
        // from '[' on, and never carries into the next byte.
        while (i + 8 <= n) {
            uint64_t x;
            std::memcpy(&x, p + i, 8);
            if (x & kHigh) break;
            uint64_t upper = (x + 0x3F3F3F3F3F3F3F3Full) & ~(x + 0x2525252525252525ull) & kHigh;
            x |= upper >> 2;
            std::memcpy(o + w, &x, 8);
            i += 8;
            w += 8;
        }
        if (i >= n) break;
        unsigned char c = p[i];
        if (c < 0x80) {
            o[w++] = FoldAscii(c);
            ++i;
            continue;
        }
        uint32_t cp = 0;
        size_t len = 0;
        if (c >= 0xC2 && c <= 0xDF && i + 1 < n && IsCont(p[i + 1])) {
            cp = ((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF && i + 2 < n && IsCont(p[i + 1]) && IsCont(p[i + 2])) {
            cp = ((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
            len = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) ? 3 : 0;
        } else if (c >= 0xF0 && c <= 0xF4 && i + 3 < n && IsCont(p[i + 1]) && IsCont(p[i + 2]) && IsCont(p[i + 3])) {
            cp = ((c & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
            len = cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
        }
        if (len == 0) {  // not UTF-8: the byte stays
            o[w++] = (char)c;
            ++i;
            continue;
        }
        i += len;
        if (cp == 0xDF || cp == 0x1E9E) {  // sharp s folds to "ss", as its capital form is written
            o[w++] = 's';
            o[w++] = 's';
            continue;
        }
        w += PutUtf8(cp < 0x800 ? table[cp] : LowerOf(cp), o + w);
    }
    return w;
}

void FoldCase(std::string_view in, std::string& out)
{
    out.resize(FoldCaseInto(in, out));
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

uint64_t FoldWord(uint64_t x) { return x | (((x + 0x3F3F3F3F3F3F3F3Full) & ~(x + 0x2525252525252525ull) & kHighBits) >> 2); }

// Which byte of the needle to look for first: the one least frequent in
// ordinary text, so that few places need a closer look.
size_t AnchorOf(std::string_view needle)
{
    static const char kByFrequency[] = " etaoinshrdlcumwfgypbvkjxqz";
    size_t best = 0;
    int bestRank = -1;
    for (size_t i = 0; i < needle.size(); ++i) {
        const char* at = needle[i] ? std::strchr(kByFrequency, needle[i]) : nullptr;
        int rank = at ? (int)(at - kByFrequency) : 100;
        if (rank > bestRank) bestRank = rank, best = i;
    }
    return best;
}

bool MatchesAt(const unsigned char* p, std::string_view needle)
{
    for (size_t k = 0; k < needle.size(); ++k)
        if (FoldAscii(p[k]) != needle[k]) return false;
    return true;
}

// 1: found, 0: not found, -1: the text is not plain ASCII (nothing decided).
int FindAsciiFolded(std::string_view text, std::string_view needle)
{
    size_t n = text.size(), m = needle.size();
    if (m > n) {
        for (unsigned char c : text)
            if (c >= 0x80) return -1;
        return 0;
    }
    const auto* p = (const unsigned char*)text.data();
    size_t anchor = AnchorOf(needle);
    unsigned char a = (unsigned char)needle[anchor];
    uint64_t pattern = kOnes * a;
    // Candidates are positions of the anchor byte from anchor to
    // n - m + anchor; every byte is checked for being ASCII on the way.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & kHighBits) return -1;
        uint64_t v = FoldWord(w) ^ pattern;
        uint64_t hits = (v - kOnes) & ~v & kHighBits;
        while (hits) {
            size_t at = i + (size_t)(__builtin_ctzll(hits) >> 3);
            hits &= hits - 1;
            if (at >= anchor && at - anchor + m <= n && MatchesAt(p + at - anchor, needle)) return 1;
        }
    }
    for (; i < n; ++i) {
        if (p[i] >= 0x80) return -1;
        if ((unsigned char)FoldAscii(p[i]) == a && i >= anchor && i - anchor + m <= n && MatchesAt(p + i - anchor, needle))
            return 1;
    }
    return 0;
}

}  // namespace

bool ContainsFolded(std::string_view text, std::string_view foldedNeedle, std::string& scratch)
{
    if (foldedNeedle.empty()) return false;
    bool asciiNeedle = true;
    for (unsigned char c : foldedNeedle) asciiNeedle = asciiNeedle && c < 0x80;
    if (asciiNeedle) {
        int r = FindAsciiFolded(text, foldedNeedle);
        if (r >= 0) return r == 1;
    }
    size_t len = FoldCaseInto(text, scratch);
    return ::memmem(scratch.data(), len, foldedNeedle.data(), foldedNeedle.size()) != nullptr;
}

std::string FoldCase(std::string_view in)
{
    std::string out;
    FoldCase(in, out);
    return out;
}
