#pragma once
// Turns the raw text of a received message into a full cMessage: header
// fields, the readable body, the HTML part, and every attachment saved as a
// file where the caller's attachment sink places it.
//
// A message file is mapped, not read: parts are byte ranges of the mapping,
// attachments are decoded from those ranges straight into their files in
// small slices, and the pages already read are given back as the parse
// moves on. Memory therefore follows the largest text part, not the size
// of the message.
//
// A message the parser cannot take (it runs out of memory, or any other
// failure inside) is still produced: its header fields as far as they can
// be read, a body that says so, and its raw source kept as an attachment
// file, so a fetch can file it and go on.

#include "message/AttachmentSink.h"
#include "message/Message.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using cLineViews = std::vector<std::string_view>;

// One MIME part while a message is split.
struct cMimePart {
    std::string_view Body;            // the raw body bytes, still transfer-encoded
    std::vector<std::string> Headers; // the part's header lines, unfolded
    std::string ContentType;          // lower-cased media type, without parameters
    std::string Disposition;          // lower-cased, without parameters
    std::string TransferEncoding;     // lower-cased
    std::string Charset;              // the charset parameter, as written
    std::string FileName;             // decoded, not yet made safe; may be empty
    std::string ContentId;            // without the angle brackets
};

// What parsing depends on besides the text: filled by the caller
// (ParseSettingsFromOptions in store/MessageSettings.h builds it from the
// options and locations), so the parser reads nothing global.
struct cParseSettings {
    // Places every attachment file. Without one, each attachment is
    // reported as a failure and left out.
    std::shared_ptr<cAttachmentSink> Attachments;
    std::string TempFolder;  // where a whole-file decode is written first
    // A failure the parse caught and went on from; nothing is reported
    // when empty.
    std::function<void(const std::string& prefix, const std::string& error)> ReportFailure;
};

// Fills a full record from the raw message in the file; saves attachments.
// Throws std::runtime_error only when the file cannot be read.
void ParseMessageFile(const std::string& path, cMessage& msg, const cParseSettings& settings);
// The same from text in memory (never throws for the text's sake).
void ParseMessageText(std::string_view raw, cMessage& msg, const cParseSettings& settings);

// For tests: called with each part's content type before the part is
// processed; what it throws makes the parse fail there.
void SetParseFaultForTests(std::function<void(const std::string& contentType)> fault);

// Splits text into line views (CR LF, LF or CR end a line).
cLineViews SplitLineViews(std::string_view text);

// Header lines with folded continuation lines joined to the line they
// continue (the line break removed, the white space kept).
std::vector<std::string> UnfoldHeaderLines(const cLineViews& lines);

// Fills the record's fields (subject, addresses, Message-ID, organization,
// priority, date) from unfolded header lines. A missing or unreadable Date
// takes the newest Received line's date, else now.
void ReadHeaderFields(const std::vector<std::string>& hdr, cMessage& msg);

// The value of the first header line that begins with key (anywhere=false)
// or contains it (anywhere=true), without regard to case; the white space
// after the key is skipped. Cut before the first ";" unless the key is
// "Subject:".
std::string GetHeaderValue(const std::vector<std::string>& lines, std::string_view key, bool anywhere);
// A parameter of a header value ("boundary", "filename", ...), with every
// RFC 2231 form (continuations, charsets); a quoted value exactly as
// written inside its quotes. Empty when absent.
std::string GetHeaderParameter(const std::vector<std::string>& lines, std::string_view header, std::string_view param);
// Trims blanks and control characters, then removes one pair of double and
// then one pair of single quotes.
std::string Unquote(std::string_view s);

// Reduces a file name from a message to a safe base name: no folder part,
// no "..", no control or reserved characters; "No name" when nothing is left.
std::string SafeAttachmentName(std::string_view name);
// An attachment line this parser may write: no control characters but the
// one separator before the content id, not absolute, no "..".
bool IsSafeAttachmentEntry(std::string_view line);

// Appends the leaf parts of a multipart body to parts (nested ones too).
// Only a line of "--" + boundary followed by nothing but blanks separates
// parts, and "--" + boundary + "--" so followed closes; the line break
// before a delimiter belongs to it. Without a closing delimiter the last
// part runs to the end. False (nothing added) when no delimiter is found.
bool SplitMultipart(std::string_view body, const std::string& boundary, std::vector<cMimePart>& parts,
                    int depth = 0);

// Finds one uuencoded block in lines from start, saves it and removes it;
// false when there is none (or it could not be saved).
bool ExtractUUEAttachment(cMessage& msg, cLineViews& lines, size_t start, const cParseSettings& settings);
// Decodes the uuencoded block in the file into a new attachment.
bool UUDecodeFileToAttachment(const std::string& sourcePath, std::string& location, const cParseSettings& settings);
