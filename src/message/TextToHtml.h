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

// colour texts as ColorToHtml makes them
cLineList BodyToHtml(const cMessage& msg, const std::string& depth1, const std::string& depth2,
                     const std::string& signature);
// The same with the three colours of "Options.ini" [Colours].
cLineList BodyToHtmlWithSettings(const cMessage& msg);
cLineList HeadersToHtml(const cMessage& msg);
std::string ImageAttachmentsHtml(const cMessage& msg);
// "#RRGGBB" in double quotes from a colour with red in the low byte.
std::string ColorToHtml(int32_t colour);
// 0 for an unquoted line, 1 for "> x", 2 for ">> x" or "> > x" and deeper.
int QuoteDepth(std::string_view line);
std::string QuotePrefix(std::string_view line, int width);
std::string WrapText(std::string_view text, int width);
std::string WrapTextToSetting(std::string_view text);
bool AutoWrapEnabled();
// "&", "<", ">" and the double quote as entities.
std::string HtmlEscape(std::string_view text);
