#pragma once
// A mailbox out to the formats every other client and server reads: an
// mbox file (mboxrd) or a Maildir folder.
//
// The store keeps a message as its header lines, its plain and HTML texts
// and its attachments as files, so the MIME framing is built anew: the
// stored header lines without their MIME fields, then a text part (or a
// multipart/alternative of text and HTML) in UTF-8, and every attachment
// file in base64 under its file name, all in a multipart/mixed when there
// are attachments. Read, replied and flagged are kept: as Status and
// X-Status fields in an mbox, in the file name's info part in a Maildir.
//
// Nothing half-written is left behind: an mbox is written to a file beside
// the target and renamed into place when done (a stop keeps the messages
// written so far, each complete); a Maildir message is written into "tmp",
// synced, then renamed into "cur".

#include "message/Message.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class cMailbox;

struct cExportOptions {
    std::string AttachmentsFolder;  // where relative attachment entries live
    // Called before the first and after every message; false stops.
    std::function<bool(int64_t done, int64_t total)> Progress;
};

struct cExportResult {
    size_t Written = 0;
    bool Stopped = false;
    std::string Error;              // why the export could not go on
    std::vector<std::string> Log;   // messages and attachments left out, and why
    bool Ok() const { return Error.empty(); }
};

// Writes every live message of box into a new mbox file at path (an
// existing file is refused, never overwritten).
cExportResult ExportMbox(cMailbox& box, const std::string& path, const cExportOptions& options);
// Writes every live message of box into the Maildir at folder (created with
// cur, new and tmp when missing; messages already there stay).
cExportResult ExportMaildir(cMailbox& box, const std::string& folder, const cExportOptions& options);

// The message as MIME text, line by line without line ends. withStatus adds
// the mbox status fields. Attachments that cannot be read are left out and
// each adds a line to log. Throws std::runtime_error when an attachment file
// fails while it is being read.
void WriteMimeMessage(const cMessage& msg, const std::string& attachmentsFolder, bool withStatus,
                      const std::function<void(std::string_view line)>& emit, std::vector<std::string>& log);

// "From sender Thu Jan  1 00:00:00 2024": the separator line for msg.
std::string MboxSeparatorLine(const cMessage& msg);
