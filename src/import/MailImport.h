#pragma once
// Mail from the formats every other client and server writes: an mbox file
// or a Maildir folder, filed into one mailbox through the message parser.
//
// Both are read one message at a time. A message that cannot be read is
// skipped and logged with its position, and the import goes on; a message
// the mailbox refuses to take stops it (the disk is full or the mailbox is
// damaged: going on would only lose more). Every message filed before a stop
// of any kind is complete, and all of them are synced before the import
// returns.
//
// A message already in the mailbox (the same Message-ID, date and size) is
// not filed again unless duplicates are allowed, so a second run of the same
// import adds nothing.

#include "message/Message.h"
#include "message/ParseMessage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class cMailbox;

struct cImportOptions {
    // How messages are parsed and where their attachments go
    // (ParseSettingsFromOptions in store/MessageSettings.h).
    cParseSettings Parse;
    bool AllowDuplicates = false;
    // Called before the first and after every message with how far the
    // import got (bytes of an mbox file, files of a Maildir) and the whole;
    // false stops the import between two messages.
    std::function<bool(int64_t done, int64_t total)> Progress;
    // Each message filed (header fields; its content released).
    std::function<void(const cMessage& added)> OnAdded;
};

struct cImportResult {
    size_t Filed = 0;
    size_t Duplicates = 0;  // passed over as already in the mailbox
    size_t Skipped = 0;     // could not be read; each has a line in Log
    bool Stopped = false;   // Progress asked to stop
    std::string Error;      // why the import could not go on; empty when it did
    std::vector<std::string> Log;
    bool Ok() const { return Error.empty(); }
};

// From an mbox file (mboxrd or mboxo) into box, which is open for writing.
cImportResult ImportMbox(const std::string& path, cMailbox& box, const cImportOptions& options);
// From a Maildir (the folder that holds "cur" and "new") into box. Flags in
// a file name's info part: S read, R replied, F flagged.
cImportResult ImportMaildir(const std::string& folder, cMailbox& box, const cImportOptions& options);

// The flags of a Maildir file name ("...:2,FRS"); unknown letters are ignored.
struct cMaildirFlags {
    bool Seen = false, Replied = false, Flagged = false;
};
cMaildirFlags MaildirFlagsOf(const std::string& fileName);
