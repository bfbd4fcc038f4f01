#pragma once
// Turns the raw text of a received message into a full cMessage: header
// fields, the readable body, the HTML part, and every attachment saved as a
// file under the Attachments folder.
//
// The raw text is read into memory once; lines and parts are views into it,
// and attachments are decoded from those views straight into their files in
// small chunks, so a large attachment costs its raw size once and nothing
// is copied per line.

#include "message/Message.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

using cLineViews = std::vector<std::string_view>;

// One MIME part while a message is split.
struct cMimePart {
    cLineViews Lines;
    std::string ContentType;       // lower-cased, without parameters
    std::string PartFileName;      // file name [0x01 "cid:" content-id]
    std::string Disposition;       // lower-cased, without parameters
    std::string TransferEncoding;  // lower-cased
    std::string Charset;           // the charset parameter, as written
    std::shared_ptr<std::string> Storage;  // owns the text of Lines once decoded
};

// Fills a full record from the raw message in the file; saves attachments.
// Throws std::runtime_error when the file cannot be read.
void ParseMessageFile(const std::string& path, cMessage& msg);
// The same from text in memory.
void ParseMessageText(std::string_view raw, cMessage& msg);

// Splits text into line views (CR LF, LF or CR end a line).
cLineViews SplitLineViews(std::string_view text);

// Header lines with folded continuation lines joined to the line they
// continue (the line break removed, the white space kept).
std::vector<std::string> UnfoldHeaderLines(const cLineViews& lines);

// The value of the first header line that begins with key (anywhere=false)
// or contains it (anywhere=true), without regard to case; the white space
// after the key is skipped. Cut before the first ";" unless the key is
// "Subject:".
std::string GetHeaderValue(const std::vector<std::string>& lines, std::string_view key, bool anywhere);
// A parameter of a header value ("boundary", "filename", ...), with RFC 2231
// continuations and charsets; unquoted. Empty when absent.
std::string GetHeaderParameter(const std::vector<std::string>& lines, std::string_view header, std::string_view param);
// Trims blanks and control characters, then removes one pair of double and
// then one pair of single quotes.
std::string Unquote(std::string_view s);

// Reduces a file name from a message to a safe base name: no folder part,
// no "..", no control or reserved characters; "No name" when nothing is left.
std::string SafeAttachmentName(std::string_view name);

// The Attachments folder or its year / year-and-month sub-folder, per
// [Options] AttachmentsOrganization; missing folders are created.
std::string AttachmentsTargetFolder();
// Creates a new empty file for name in the target folder, adding " (k)"
// before the extension while the name is taken; returns its full path.
std::string UniqueAttachmentPath(const std::string& name);
// The path relative to the Attachments folder.
std::string RelativeAttachmentPath(const std::string& fullPath);

// Appends the parts of a multipart body to parts (nested ones too).
void SplitMultipart(const cLineViews& lines, size_t begin, size_t end, const std::string& delimiter,
                    std::vector<cMimePart>& parts, int depth = 0);

// Finds one uuencoded block in lines from start, saves it and removes it;
// false when there is none (or it could not be saved).
bool ExtractUUEAttachment(cMessage& msg, cLineViews& lines, size_t start);
// Decodes the uuencoded block in the file into a new attachment.
bool UUDecodeFileToAttachment(const std::string& sourcePath, std::string& location);
