#include "message/EncodedWords.h"

#include "message/Base64.h"
#include "message/Charset.h"
#include "message/QuotedPrintable.h"

#include <algorithm>

namespace {

bool IsBlankText(std::string_view s)
{
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

}  // namespace

namespace {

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
        std::string text = DeclaredToUtf8(pendingBytes, pendingCharset);
        // In an address list a decoded name that holds a comma or another
        // special is quoted, so the list still splits where it should.
        bool insideQuotes = std::count(out.begin(), out.end(), '"') % 2 == 1;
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
        if (charset.empty() || charset.find_first_of(" \t\r\n") != std::string_view::npos) {
            // Not an encoded word: keep "=?" as text and look further.
            flush();
            out.append(text.substr(i, p + 2 - i));
            i = p + 2;
            lastWasWord = false;
            continue;
        }
        if (q1 + 2 >= text.size()) break;
        char enc = (char)toupper((unsigned char)text[q1 + 1]);
        size_t wordStart = q1 + 3;
        size_t end = text.find("?=", wordStart);
        if (end == std::string_view::npos || text[q1 + 2] != '?') break;
        std::string_view literal = text.substr(i, p - i);
        std::string_view word = text.substr(wordStart, end - wordStart);
        if (enc != 'Q' && enc != 'B') {
            flush();
            out.append(text.substr(i, end + 2 - i));
            i = end + 2;
            lastWasWord = false;
            continue;
        }
        std::string decoded = enc == 'Q' ? DecodeQuotedPrintable(word, true) : Base64Decode(word);
        std::string cs = NormalizeCharset(charset);
        if (lastWasWord && IsBlankText(literal)) {
            // Adjacent words: the blank between them is not text, and one
            // character may be split across them, so join their bytes.
            if (!(pending && cs == pendingCharset)) {
                flush();
                pendingCharset = cs;
                pending = true;
            }
        } else {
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
        if (n == 0) n = std::min<size_t>(45, utf8.size() - i);
        if (!out.empty()) out += ' ';
        out += "=?UTF-8?B?" + Base64Encode(std::string_view(utf8).substr(i, n)) + "?=";
        i += n;
    }
    return out;
}
