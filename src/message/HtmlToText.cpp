/*
 * Turns HTML into plain text in one scan, then tidies the line breaks in a second pass. In the
 * scan, tags and comments are dropped, and block elements become line breaks. Table cells become
 * blanks, and the content of script, style, head and title elements is skipped up to their end
 * tag. Entities are decoded to UTF-8, and runs of white space shrink to one blank that is written
 * only before the next visible character. The second pass keeps at most one empty line in a row
 * and removes line breaks at both ends.
 */
#include "message/HtmlToText.h"

#include "base/TextUtils.h"

#include <cstdint>
#include <cctype>
#include <cstring>

namespace {

// Elements whose end (or start) is a line break in the text.
bool IsBlockTag(std::string_view name)
{
    static const char* const kBlocks[] = {"br",  "p",   "div", "tr",    "li",    "ul",     "ol",         "table",
                                          "h1",  "h2",  "h3",  "h4",    "h5",    "h6",     "blockquote", "pre",
                                          "hr",  "dd",  "dt",  "dl",    "title", "center", "address",    "section",
                                          "article", "header", "footer", "form", "tbody", "thead", "tfoot"};
    // "title" is also a hidden element; only a self-closed "<title/>" reaches this list, since the
    // end tag of an open title is consumed while skipping.
    for (const char* b : kBlocks)
        if (EqualsNoCase(name, b)) return true;
    return false;
}

// Elements whose content is not text for the reader.
bool IsHiddenTag(std::string_view name)
{
    return EqualsNoCase(name, "script") || EqualsNoCase(name, "style") || EqualsNoCase(name, "head") ||
           EqualsNoCase(name, "title");
}

void AppendUtf8(std::string& out, uint32_t cp)
{
    // Zero, values above U+10FFFF and surrogate halves all become U+FFFD; for example, 0xE9 is
    // written as the two bytes C3 A9.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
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

// Decodes the entity at html[i] ("&...;"); returns the characters used, 0
// when it is not an entity (the "&" is then text).
size_t DecodeEntity(std::string_view html, size_t i, std::string& out)
{
    size_t semi = html.find(';', i + 1);
    // The ";" must come within ten characters of the "&", so "&hellip;" (7) is decoded, while a
    // distant ";" leaves the "&" as text.
    if (semi == std::string_view::npos || semi - i > 10) return 0;
    std::string_view name = html.substr(i + 1, semi - i - 1);
    if (name.empty()) return 0;
    if (name[0] == '#') {
        uint32_t cp = 0;
        bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return 0;
        for (char c : digits) {
            int v;
            if (c >= '0' && c <= '9') v = c - '0';
            else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
            else return 0;
            cp = cp * (hex ? 16 : 10) + (uint32_t)v;
            // The value is capped once it exceeds U+10FFFF, so a long run of digits cannot wrap
            // around, and the capped value is written as U+FFFD.
            if (cp > 0x10FFFF) cp = 0x110000;
        }
        AppendUtf8(out, cp);
        return semi - i + 1;
    }
    static const struct {
        const char* Name;
        uint32_t Cp;
    } kNamed[] = {{"amp", '&'},     {"lt", '<'},      {"gt", '>'},      {"quot", '"'},    {"apos", '\''},
                  {"nbsp", 0xA0},   {"copy", 0xA9},   {"reg", 0xAE},    {"trade", 0x2122}, {"hellip", 0x2026},
                  {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
                  {"rdquo", 0x201D}, {"laquo", 0xAB},  {"raquo", 0xBB},  {"euro", 0x20AC}, {"pound", 0xA3},
                  {"bull", 0x2022}, {"middot", 0xB7}, {"deg", 0xB0},    {"eacute", 0xE9}, {"egrave", 0xE8},
                  {"agrave", 0xE0}, {"auml", 0xE4},   {"ouml", 0xF6},   {"uuml", 0xFC},   {"szlig", 0xDF},
                  {"Auml", 0xC4},   {"Ouml", 0xD6},   {"Uuml", 0xDC},   {"ccedil", 0xE7}, {"zwnj", 0x200C}};
    for (const auto& e : kNamed)
        if (name == e.Name) {
            // A non-breaking space is a blank in plain text.
            if (e.Cp == 0xA0) out += ' ';
            else AppendUtf8(out, e.Cp);
            return semi - i + 1;
        }
    return 0;
}

}  // namespace

std::string HtmlToText(std::string_view html)
{
    std::string out;
    out.reserve(html.size() / 2);
    bool pendingBlank = false;  // white space seen since the last word
    std::string hiddenEnd;      // the element whose end we skip to
    auto lineBreak = [&] {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
        pendingBlank = false;
    };
    size_t i = 0, n = html.size();
    while (i < n) {
        char c = html[i];
        // A "<" that opens no tag ("a < b" in careless HTML) is text.
        char after = i + 1 < n ? html[i + 1] : '\0';
        // A "<" followed by anything other than a letter, "/", "!" or "?" is kept as text.
        if (c == '<' && (isalpha((unsigned char)after) || after == '/' || after == '!' || after == '?')) {
            if (html.compare(i, 4, "<!--") == 0) {
                size_t e = html.find("-->", i + 4);
                // A comment with no end swallows the rest of the input.
                i = e == std::string_view::npos ? n : e + 3;
                continue;
            }
            size_t e = html.find('>', i + 1);
            // An unclosed tag ends the scan, so the text after it is dropped.
            if (e == std::string_view::npos) break;  // a cut tag at the end
            std::string_view tag = html.substr(i + 1, e - i - 1);
            i = e + 1;
            bool closing = !tag.empty() && tag[0] == '/';
            if (closing) tag.remove_prefix(1);
            size_t nameEnd = 0;
            while (nameEnd < tag.size() && (isalnum((unsigned char)tag[nameEnd]))) ++nameEnd;
            std::string_view name = tag.substr(0, nameEnd);
            // While inside a hidden element, every tag is skipped until the first end tag with the
            // same name.
            if (!hiddenEnd.empty()) {
                if (closing && EqualsNoCase(name, hiddenEnd)) hiddenEnd.clear();
                continue;
            }
            // A self-closed "<script/>" opens no hidden part.
            if (!closing && IsHiddenTag(name) && (tag.empty() || tag.back() != '/')) {
                hiddenEnd = ToLowerAscii(name);
                continue;
            }
            // Both start and end tags of block elements break the line; cells only ask for a
            // blank, so "<td>a</td><td>b</td>" gives "a b".
            if (IsBlockTag(name)) lineBreak();
            else if (EqualsNoCase(name, "td") || EqualsNoCase(name, "th")) pendingBlank = true;
            continue;
        }
        if (!hiddenEnd.empty()) {
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
            pendingBlank = true;
            ++i;
            continue;
        }
        // No blank is written at the start of a line, since the break already separates the words.
        if (pendingBlank && !out.empty() && out.back() != '\n') out += ' ';
        pendingBlank = false;
        if (c == '&') {
            size_t used = DecodeEntity(html, i, out);
            if (used) {
                i += used;
                continue;
            }
        }
        out += c;
        ++i;
    }
    // At most one empty line in a row, none at either end.
    std::string text;
    text.reserve(out.size());
    int breaks = 0;
    for (char c : out) {
        if (c == '\n') {
            ++breaks;
            continue;
        }
        // One break keeps one line break, and two or more give one empty line; breaks before the
        // first character are dropped, and those at the end are never written, so "\n\nA\n\n\nB\n"
        // becomes "A\n\nB".
        if (breaks && !text.empty()) text.append(breaks > 1 ? "\n\n" : "\n");
        breaks = 0;
        text += c;
    }
    return text;
}
