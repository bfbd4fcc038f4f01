/*
 * Renders a plain-text body as a list of HTML lines. BodyToHtml walks the body lines, and each one
 * passes through LineToHtml: FindLinks marks the links, and AppendPlain escapes the text around
 * them. A few flags carried from line to line track an open signature, a "<<" ... ">>" block and
 * the length of the current quotation run; QuoteDepth picks the colour, and QuotePrefix builds the
 * muted line. WrapText also uses QuotePrefix, so a wrapped quotation keeps its marks.
 */
#include "message/TextToHtml.h"

#include "base/Files.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool IsLinkChar(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // The c != 0 test is needed because strchr also finds the string's terminating zero.
    return c != 0 && strchr("#$%&+,-./:=?@\\_~", c) != nullptr;
}

struct cLink {
    // Start and Length are a byte range of the line given to FindLinks.
    size_t Start;
    size_t Length;
    bool Mail;  // an address without "mailto:"
};

// The links of one line of raw text: the first "http://", "https://",
// "ftp://" and "mailto:" word, and, when the line holds no "mailto:", the address around
// its first "@" unless that "@" lies inside a link already.
std::vector<cLink> FindLinks(std::string_view line)
{
    std::vector<cLink> links;
    // Tests whether the half-open range [s, e) meets any link already found.
    auto overlaps = [&](size_t s, size_t e) {
        for (const cLink& l : links)
            if (s < l.Start + l.Length && l.Start < e) return true;
        return false;
    };
    for (const char* prefix : {"http://", "https://", "ftp://", "mailto:"}) {
        // Only the first occurrence of each prefix is linked. Its ":" and "/" are link characters,
        // so the scan from p covers the prefix as well.
        size_t p = line.find(prefix);
        if (p == std::string_view::npos) continue;
        size_t e = p;
        while (e < line.size() && IsLinkChar(line[e])) ++e;
        if (!overlaps(p, e)) links.push_back({p, e - p, false});
    }
    if (line.find("mailto:") == std::string_view::npos) {
        size_t at = line.find('@');
        if (at != std::string_view::npos && !overlaps(at, at + 1)) {
            size_t l = at;
            while (l > 0 && IsLinkChar(line[l - 1]) && line[l - 1] != '@') --l;
            size_t r = at + 1;
            while (r < line.size() && IsLinkChar(line[r]) && line[r] != '@') ++r;
            std::string_view right = line.substr(at + 1, r - at - 1);
            if (l < at && !right.empty() && right.find('.') != std::string_view::npos && !overlaps(l, r))
                links.push_back({l, r - l, true});
        }
    }
    // LineToHtml emits the links left to right, so they must be in order of Start.
    std::sort(links.begin(), links.end(), [](const cLink& a, const cLink& b) { return a.Start < b.Start; });
    return links;
}

// Text as HTML with visible runs of blanks.
void AppendPlain(std::string& out, std::string_view text)
{
    // Every blank becomes "&nbsp;", so runs of blanks survive HTML's collapsing of white space.
    // Double quotes stay as they are, which HtmlEscape would not leave.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case ' ': out += "&nbsp;"; break;
        default: out += c;
        }
    }
}

// Steps 2 to 4 of a line: links, escaped text, blanks, "<br>".
std::string LineToHtml(std::string_view line)
{
    std::string h;
    size_t pos = 0;
    // The links are sorted and do not overlap, so pos never passes l.Start.
    for (const cLink& l : FindLinks(line)) {
        AppendPlain(h, line.substr(pos, l.Start - pos));
        // The same escaped word serves as both the href and the visible text; an address found
        // without "mailto:" gets that prefix on the href only.
        std::string word = HtmlEscape(line.substr(l.Start, l.Length));
        // CR LF, not a blank, between "a" and "href" keeps the tag whole
        // when blanks become "&nbsp;".
        h += "<a\r\nhref=" + std::string(l.Mail ? "mailto:" : "") + word + ">" + word + "</a>";
        pos = l.Start + l.Length;
    }
    AppendPlain(h, line.substr(pos));
    h += "<br>";
    return h;
}

}  // namespace

int QuoteDepth(std::string_view line)
{
    std::string_view t = line;
    while (!t.empty() && (unsigned char)t.front() <= ' ') t.remove_prefix(1);
    if (t.empty() || t[0] != '>') return 0;
    if (t.size() > 1 && t[1] == '>') return 2;
    if (t.size() > 2 && t[1] == ' ' && t[2] == '>') return 2;
    return 1;
}


std::string HtmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string ColorToHtml(int32_t colour)
{
    uint32_t c = (uint32_t)colour;
    char buf[16];
    // Red is in the low byte, so 0x00FF8000 gives "#0080FF".
    snprintf(buf, sizeof buf, "\"#%02X%02X%02X\"", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return buf;
}

std::string QuotePrefix(std::string_view line, int width)
{
    size_t i = 0;
    // Consumes rounds of ">" followed by blanks until a round takes nothing. ">> > text" gives ">>
    // > ". A prefix reaching the width is returned empty, so wrapping never has only a prefix left
    // to work with.
    for (;;) {
        size_t start = i;
        while (i < line.size() && line[i] == '>') ++i;
        while (i < line.size() && line[i] == ' ') ++i;
        if (i == start) break;
    }
    if ((int)i >= width) return {};
    return std::string(line.substr(0, i));
}

cLineList BodyToHtml(const cMessage& msg, const cRenderSettings& settings)
{
    const std::string& c1 = settings.QuoteColour;
    const std::string& c2 = settings.DoubleQuoteColour;
    const std::string& cs = settings.SignatureColour;
    cLineList out;
    // inSignature runs from a "--" line until a quoted line or the end closes its font. inBlock
    // holds from a "<<" line to its ">>" line. run counts consecutive quoted lines.
    bool inSignature = false, inBlock = false, quoted = false;
    int run = 0;
    bool limit = settings.LimitQuotedLines;
    int n = limit ? settings.QuotedLinesLimit : 0;
    int w = limit ? settings.WrapColumn : 0;

    // Wraps h in the colour for its depth. An open signature font is closed first, so the two
    // fonts never nest.
    auto colorQuoted = [&](std::string& h, std::string_view l) {
        int depth = QuoteDepth(l);
        if (depth == 0) return false;
        h = "<font color=" + (depth == 1 ? c1 : c2) + "> " + h + " </font>";
        if (inSignature) {
            inSignature = false;
            h = "</font> " + h;
        }
        return true;
    };

    out.emplace_back("<html>");
    out.emplace_back("<body>");
    for (const std::string& l : msg.BodyLines()) {
        // A line that trims to "--" opens the signature colour. It is never linked or counted as
        // quoted.
        if (TrimControls(l) == "--") {
            inSignature = true;
            out.push_back("<font color=" + cs + ">--<br>");
            continue;
        }
        std::string h = LineToHtml(l);
        // Inside a "<<" block, lines are not coloured again, and quoted keeps its value from the
        // block's first line, so the whole block counts toward the run.
        if (!inBlock) {
            if (StartsWith(l, "<<")) {
                quoted = true;
                // "<<" is "&lt;&lt;" by now.
                const size_t afterMarks = 8;
                if (h.size() > afterMarks && h[afterMarks] != ' ') h.insert(afterMarks, " ");
                h = "<font color=" + c1 + ">" + h;
                inBlock = true;
            } else {
                quoted = colorQuoted(h, l);
            }
        }
        // With a limit of 3, the first three quoted lines in a row are shown and the fourth
        // becomes its prefix plus "... (muted)". Later ones are dropped until an unquoted line
        // sets run back to 0.
        if (limit) run = quoted ? run + 1 : 0;
        if (!limit || run <= n) {
            out.push_back(h);
        } else if (run == n + 1) {
            std::string h2 = HtmlEscape(QuotePrefix(l, w)) + "... (muted) <br>";
            colorQuoted(h2, l);
            out.push_back(h2);
        }
        // The block ends at a line whose first ">>" is its last two characters.
        if (inBlock && l.size() >= 2 && l.find(">>") == l.size() - 2) {
            out.emplace_back("</font>");
            inBlock = false;
        }
    }
    // A signature that ran to the end still needs its font closed.
    if (inSignature) out.emplace_back("</font>");
    out.push_back(ImageAttachmentsHtml(msg, settings.AttachmentsFolder));
    out.emplace_back("</body>");
    out.emplace_back("</html>");
    return out;
}

cLineList HeadersToHtml(const cMessage& msg)
{
    cLineList out;
    for (const std::string& l : msg.HeaderLines()) {
        // Only a field's own line starts with its name: a folded line (it
        // starts with a blank) may hold ": " anywhere, and a name has no
        // blanks or controls in it.
        size_t p = l.find(": ");
        const bool named = p != std::string::npos && p > 0 &&
                           std::all_of(l.begin(), l.begin() + (std::ptrdiff_t)p,
                                       [](char c) { return (unsigned char)c > 32 && (unsigned char)c < 127 && c != ':'; });
        if (named)
            out.push_back("<b>" + HtmlEscape(l.substr(0, p + 2)) + "</b>" + HtmlEscape(l.substr(p + 2)) + "<br>");
        else
            out.push_back(HtmlEscape(l) + "<br>");
    }
    out.emplace_back("<br>");
    return out;
}

std::string ImageAttachmentsHtml(const cMessage& msg, const std::string& attachmentsFolder)
{
    std::string r;
    // The result stays empty when the content is not loaded, or when no existing attachment file
    // has a picture extension. The opening tag is added only before the first picture.
    if (!msg.ContentLoaded()) return r;
    for (size_t i = 0; i < msg.AttachmentList().size(); ++i) {
        std::string p = AttachmentPath(msg, i, attachmentsFolder);
        if (!FileExists(p)) continue;
        std::string ext = ToLowerAscii(ExtractFileExt(p));
        if (ext != ".jpg" && ext != ".jpeg" && ext != ".gif" && ext != ".bmp" && ext != ".png") continue;
        if (r.empty()) r = "<html><P Align=center>";
        r += "<b>" + HtmlEscape(ExtractFileName(p)) + "</b>&nbsp;(" + FormatByteSize(FileSizeOf(p)) + ")<br>" +
             "<img src=\"" + HtmlEscape(p) + "\"><P align=center>";
    }
    return r;
}

std::string WrapText(std::string_view text, int width)
{
    // Each line longer than the width is cut, and the rest moves on with the line's quote prefix.
    // Because the loop bound is read again after lines are added, carried text is wrapped again
    // when it is still too long.
    std::vector<std::string> lines = SplitLines(text);
    // A width below 2 is taken as 2, so a forced cut at w - 1 keeps at least one character.
    const int w = width < 2 ? 2 : width;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string l = lines[i];
        if ((int)l.size() <= w) continue;
        std::string p = QuotePrefix(l, w);
        std::string carry;
        // Highest break position k (1-based) from W down to length(P) + 1.
        size_t k = 0;
        // With w = 10, "aaaa bbbbbbbb" has a blank at position 5, so k = 5: the line keeps "aaaa "
        // and "bbbbbbbb" is carried. The search never looks inside the prefix.
        for (size_t pos = (size_t)w; pos >= p.size() + 1 && pos >= 1; --pos) {
            char c = l[pos - 1];
            if (c == '\t' || c == ' ' || c == '-' || c == '.' || c == '?') {
                k = pos;
                break;
            }
        }
        if (k > 0) {
            carry = l.substr(k);
            lines[i] = l.substr(0, k);
        } else {
            // No break: cut, but never inside a UTF-8 character.
            size_t cut = (size_t)w - 1;
            while (cut > p.size() + 1 && ((unsigned char)l[cut] & 0xC0) == 0x80) --cut;
            if (cut <= p.size()) cut = p.size() + 1;  // always move at least one character on
            carry = l.substr(cut);
            lines[i] = l.substr(0, cut) + "-";
        }
        // The carried text ends in a blank, so it stays apart from the words it is put in front
        // of.
        if (carry.empty() || carry.back() != ' ') carry += ' ';
        if (i + 1 == lines.size()) {
            lines.push_back(p + carry);
        } else {
            std::string& m = lines[i + 1];
            std::string mp = QuotePrefix(m, w);
            // Carried text joins the next line, after that line's prefix, only when both lines
            // have the same prefix and the next line holds text beyond it. Otherwise it becomes a
            // new line of its own.
            if (mp == p && m.size() > mp.size()) m.insert(p.size(), carry);
            else lines.insert(lines.begin() + (std::ptrdiff_t)i + 1, p + carry);
        }
    }
    return JoinLines(lines);
}
