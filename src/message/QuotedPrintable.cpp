/*
 * Decodes quoted-printable text in one pass into a string reserved to the input's size. An "=" and
 * two hex digits become that byte, and an "=" before a line break joins the lines. With
 * underscoreIsSpace, each "_" becomes a blank, as in encoded header words.
 */
#include "message/QuotedPrintable.h"

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string DecodeQuotedPrintable(std::string_view text, bool underscoreIsSpace)
{
    std::string out;
    out.reserve(text.size());
    size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c == '_' && underscoreIsSpace) {
            out += ' ';
        } else if (c == '=') {
            if (i + 1 < n && (text[i + 1] == '\r' || text[i + 1] == '\n')) {
                // Soft line break: "=" CR LF, or a bare "=" LF / "=" CR.
                i += (text[i + 1] == '\r' && i + 2 < n && text[i + 2] == '\n') ? 2 : 1;
            } else if (i + 2 < n) {
                int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
                // "=4a" gives 4 * 16 + 10 = 74. A pair holding any non-hex digit gives "@"
                // instead. Both characters are consumed either way.
                out += hi >= 0 && lo >= 0 ? (char)(hi * 16 + lo) : '@';
                i += 2;
            } else {
                // An "=" among the last two characters, with no line break after it, ends the
                // output there.
                break;
            }
        } else {
            out += c;
        }
    }
    return out;
}
