#include "base/CaseFold.h"

#include <array>
#include <clocale>
#include <cstdint>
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

void AppendUtf8(uint32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | (cp >> 18));
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

bool IsCont(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

void FoldCase(std::string_view in, std::string& out)
{
    out.resize(in.size());
    const auto* p = (const unsigned char*)in.data();
    size_t n = in.size(), i = 0;
    char* o = out.data();
    // ASCII runs, the usual case, fold in place without branches so that
    // the compiler can vectorise the loop.
    size_t run = 0;
    while (run < n && p[run] < 0x80) ++run;
    for (size_t k = 0; k < run; ++k) {
        unsigned char c = p[k];
        o[k] = (char)(c + (((unsigned)(c - 'A') < 26u) << 5));
    }
    if (run == n) return;
    out.resize(run);
    i = run;
    const auto& table = TwoByteTable();
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out += (char)(c + (((unsigned)(c - 'A') < 26u) << 5));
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
            out += (char)c;
            ++i;
            continue;
        }
        i += len;
        if (cp == 0xDF || cp == 0x1E9E) {  // sharp s folds to "ss", as its capital form is written
            out += "ss";
            continue;
        }
        AppendUtf8(cp < 0x800 ? table[cp] : LowerOf(cp), out);
    }
}

std::string FoldCase(std::string_view in)
{
    std::string out;
    FoldCase(in, out);
    return out;
}
