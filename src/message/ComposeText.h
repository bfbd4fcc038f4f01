#pragma once
// The text of a message being written, prepared without any window: the
// composition options, the body as coloured lines with a caret line, the
// intro line and quoting of a source message, the recipients of a reply,
// and the cleaning of header values typed by the user.
#include "message/Message.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What composition reads from the options each time it starts (filled by
// store/ComposeSettings.h; the defaults are the options' own).
struct cComposeOptions {
    bool PreserveSenderCC = false;
    bool InsertSignature = true;
    bool ReplyAboveQuote = false;
    bool InsertDateTime = false;
    bool InsertJewishDateTime = false;
    bool ColorQuotedText = true;
    bool QuoteReplies = true;
    bool QuoteForwards = true;
    bool AutoWrap = true;
    bool NumberSubjects = true;  // "Re: x" answered again becomes "Re:[2] x"
    int WrapColumn = 72;
    std::string QuoteChar = "> ";
    std::string IntroLine = " $FROM wrote on $DATE:";
    std::string ReplyPrefix = "Re: ";
    std::string ForwardPrefix = "FW: ";
};
// How the editor shows a line: quotes and signatures in their colours.
enum class eTextTone : uint8_t { Normal, Quote1, Quote2, Signature };

struct cComposeLine {
    std::string Text;
    eTextTone Tone = eTextTone::Normal;
    bool operator==(const cComposeLine&) const = default;
};

// The editor's text as lines, each followed by a line break, so that the
// caret "at the end" stands on the line after the last one (Caret ==
// Lines.size()). The caret is always at the start of its line.
struct cComposeBody {
    std::vector<cComposeLine> Lines;
    size_t Caret = 0;

    // Adds text (split at line breaks; an empty text adds one empty line).
    void Append(std::string_view text, eTextTone tone = eTextTone::Normal);
    size_t End() const { return Lines.size(); }
    cLineList Plain() const;
    // Replaces every line by plain lines (the caret is kept within range).
    void SetPlain(const cLineList& lines);
};

// The intro template with "$FROM", "$TO", "$DATE" and "$NL" replaced in one
// pass: a value inserted is never searched for placeholders again.
std::string ExpandIntroLine(std::string_view pattern, std::string_view from, std::string_view to,
                            std::string_view date);

// The tone of a line that starts with a quote prefix, by its quote depth.
eTextTone QuoteTone(std::string_view line);

// Appends the intro and an empty line, then every source line behind the
// quote prefix (coloured by depth when options say so). Unless the reply
// goes above the quote, an empty line follows and the caret moves below it.
void QuoteOriginal(cComposeBody& body, const cLineList& source, std::string_view intro,
                   const cComposeOptions& options);

// Every line of text (split at line breaks) behind the quote prefix.
cLineList QuoteLines(std::string_view text, std::string_view quoteChar);

// To and CC of a reply. The reply goes to Reply-To when the source has one,
// else to its sender. With all, CC holds the source's To and Cc entries,
// leaving out the own addresses (any case) and every address already named.
void ReplyRecipients(const cMessage& source, bool all, const std::vector<std::string>& ownAddresses,
                     std::string& to, std::string& cc);

// The entries of an address list, split at commas outside quotes and angle
// brackets, trimmed; empty entries left out.
std::vector<std::string> SplitAddressEntries(std::string_view list);

// A header value typed by the user: CR, LF and NUL become blanks, so no
// value can start a header line of its own.
std::string CleanHeaderValue(std::string_view value);

// A stored message readied for a new address (redirect): the header line
// "To: " + the old To becomes "To: " + to, To := to, CC and BCC are emptied,
// the date is now and the message is read; the rest stays as received.
void ReaddressMessage(cMessage& msg, const std::string& to, double now);
