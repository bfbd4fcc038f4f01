#pragma once
// Plain-text bodies as simple HTML for the message view: quotation levels
// and the signature in colour, links for web, ftp and mail addresses,
// visible runs of blanks, optionally muted long quotations, and pictures
// among the attachments below the text. Also the header block as HTML and
// the re-wrapping of plain text.

#include "message/Message.h"

#include <cstdint>
#include <string>
#include <string_view>

// What showing a plain body depends on besides the message: filled by the
// caller (RenderSettingsFromOptions in store/MessageSettings.h builds it
// from the options and locations), so rendering reads nothing global.
struct cRenderSettings {
    // Colour texts as ColorToHtml makes them.
    std::string QuoteColour;        // lines quoted once
    std::string DoubleQuoteColour;  // lines quoted twice or more
    std::string SignatureColour;
    bool LimitQuotedLines = false;  // mute a quotation after QuotedLinesLimit lines
    int QuotedLinesLimit = 0;
    int WrapColumn = 0;             // the width text is wrapped to
    bool AutoWrap = false;          // wrap a received body before it is shown
    std::string AttachmentsFolder;  // where attachment entries are relative to
};

cLineList BodyToHtml(const cMessage& msg, const cRenderSettings& settings);
cLineList HeadersToHtml(const cMessage& msg);
// The pictures among the attachments, below the text.
std::string ImageAttachmentsHtml(const cMessage& msg, const std::string& attachmentsFolder);
// "#RRGGBB" in double quotes from a colour with red in the low byte.
std::string ColorToHtml(int32_t colour);
std::string QuotePrefix(std::string_view line, int width);
std::string WrapText(std::string_view text, int width);
// "&", "<", ">" and the double quote as entities.
std::string HtmlEscape(std::string_view text);
