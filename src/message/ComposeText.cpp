/*
 * Builds the text of a message being written as a list of toned lines with a caret line, apart
 * from any window. It fills that body from plain text, from an intro template and from quoted
 * source lines. It also derives the To and CC of a reply from a source message by splitting and
 * comparing address lists. Its other functions blank out line breaks in typed header values and
 * rewrite a stored message's To line for sending it on to a new address.
 */
#include "message/ComposeText.h"

#include "base/TextUtils.h"
#include "message/TextToHtml.h"

#include <algorithm>
#include <set>

void cComposeBody::Append(std::string_view text, eTextTone tone)
{
    cLineList pieces = SplitLines(text);
    // When splitting gives no piece, one empty line is still added, so each call adds at least one
    // line.
    if (pieces.empty()) pieces.emplace_back();
    for (auto& p : pieces) Lines.push_back({std::move(p), tone});
}

cLineList cComposeBody::Plain() const
{
    cLineList out;
    out.reserve(Lines.size());
    for (const auto& l : Lines) out.push_back(l.Text);
    return out;
}

void cComposeBody::SetPlain(const cLineList& lines)
{
    Lines.clear();
    for (const auto& l : lines) Lines.push_back({l, eTextTone::Normal});
    // Every line is replaced, so a caret past the new end is pulled back: a caret of 10 over 4 new
    // lines becomes 4, the position after the last line.
    Caret = std::min(Caret, Lines.size());
}

std::string ExpandIntroLine(std::string_view pattern, std::string_view from, std::string_view to,
                            std::string_view date)
{
    struct cPlaceholder {
        std::string_view Name, Value;
    };
    // A "$" that starts none of these names is copied as a plain character, so "$X" stays "$X" in
    // the result.
    const cPlaceholder table[] = {{"$FROM", from}, {"$TO", to}, {"$DATE", date}, {"$NL", "\r\n"}};
    std::string out;
    size_t i = 0;
    while (i < pattern.size()) {
        bool replaced = false;
        if (pattern[i] == '$')
            for (const auto& p : table)
                if (pattern.substr(i, p.Name.size()) == p.Name) {
                    out += p.Value;
                    i += p.Name.size();
                    replaced = true;
                    break;
                }
        // With pattern " $FROM wrote on $DATE:", from "a@b" and date "d", the result is " a@b
        // wrote on d:".
        if (!replaced) out += pattern[i++];
    }
    return out;
}

eTextTone QuoteTone(std::string_view line)
{
    // Depths other than 1 and 2, including 0 and 3 or more, get the normal tone.
    switch (QuoteDepth(line)) {
    case 1: return eTextTone::Quote1;
    case 2: return eTextTone::Quote2;
    default: return eTextTone::Normal;
    }
}

void QuoteOriginal(cComposeBody& body, const cLineList& source, std::string_view intro,
                   const cComposeOptions& options)
{
    body.Append(std::string(intro) + "\r\n");
    body.Lines.push_back({});  // the item's own line break leaves an empty line
    for (const auto& l : source) {
        std::string q = options.QuoteChar + l;
        // The tone is taken from the line after the prefix is added, so the depth counted includes
        // that prefix.
        eTextTone tone = options.ColorQuotedText ? QuoteTone(q) : eTextTone::Normal;
        body.Lines.push_back({std::move(q), tone});
    }
    // When the reply goes above the quote, the caret keeps whatever position it had before the
    // quote was added.
    if (!options.ReplyAboveQuote) {
        body.Lines.push_back({});
        body.Caret = body.End();
    }
}

cLineList QuoteLines(std::string_view text, std::string_view quoteChar)
{
    cLineList out = SplitLines(text);
    // Empty lines get the prefix as well.
    for (auto& l : out) l.insert(0, quoteChar);
    return out;
}

std::vector<std::string> SplitAddressEntries(std::string_view list)
{
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    int angle = 0;
    auto flush = [&] {
        std::string t(TrimBlanks(cur));
        if (!t.empty()) out.push_back(std::move(t));
        cur.clear();
    };
    for (size_t i = 0; i < list.size(); ++i) {
        char c = list[i];
        // Inside quotes a backslash and the character after it are copied together, so an escaped
        // quote does not end the quoted part.
        if (c == '\\' && quoted && i + 1 < list.size()) {
            cur += c;
            cur += list[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '<') ++angle;
        else if (!quoted && c == '>' && angle > 0) --angle;
        // "\"Doe, J\" <j@x>, k@y" gives the two entries "\"Doe, J\" <j@x>" and "k@y", because the
        // first comma is inside quotes.
        if (c == ',' && !quoted && angle == 0) flush();
        else cur += c;
    }
    // The last entry has no comma after it; a trailing comma only gives an empty entry, which is
    // dropped.
    flush();
    return out;
}

void ReplyRecipients(const cMessage& source, bool all, const std::vector<std::string>& ownAddresses,
                     std::string& to, std::string& cc)
{
    std::string primary(TrimBlanks(source.ReplyTo()));
    if (primary.empty()) primary = std::string(source.FromAddress());
    to = primary;
    cc.clear();
    if (!all) return;
    std::set<std::string> seen;
    // Own addresses and those of the To are marked as seen in lower case, so they never appear in
    // CC, whatever their case.
    for (const auto& a : ownAddresses) seen.insert(ToLowerAscii(a));
    for (const auto& e : SplitAddressEntries(primary)) seen.insert(ToLowerAscii(FromAddressOf(e)));
    std::string list = std::string(source.To());
    if (!source.Cc().empty()) list += "," + std::string(source.Cc());
    for (const auto& e : SplitAddressEntries(list)) {
        std::string key = ToLowerAscii(FromAddressOf(e));
        // Entries with no address are skipped, and an address named twice in To and Cc is added
        // once, as it was first written.
        if (key.empty() || !seen.insert(key).second) continue;
        if (!cc.empty()) cc += ", ";
        cc += e;
    }
}

std::string CleanHeaderValue(std::string_view value)
{
    std::string out(value);
    // Each of these characters is replaced one for one, so the length stays the same.
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

void ReaddressMessage(cMessage& msg, const std::string& to, double now)
{
    const std::string oldLine = "To: " + std::string(msg.To());
    // Only the first header line exactly equal to "To: " plus the old To is rewritten; if none
    // matches, the header lines stay as they are while the To value still changes.
    for (auto& line : msg.HeaderLines())
        if (line == oldLine) {
            line = "To: " + to;
            break;
        }
    msg.SetTo(to);
    msg.Date = now;
    msg.SetCc("");
    msg.SetBcc("");
    msg.Read = 1;
}
