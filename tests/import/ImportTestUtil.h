#pragma once
// Fixture messages and comparisons shared by the import and export suites.

#include "context/AppContext.h"
#include "import/MailImport.h"
#include "store/MessageSettings.h"
#include "message/Message.h"
#include "support/TestHome.h"

#include <string>
#include <vector>

// Import options with the parse settings of the test's home folder.
inline cImportOptions ImportOpts()
{
    cImportOptions o;
    o.Parse = ParseSettingsFromOptions();
    return o;
}

// Every byte value, for attachments that must come back unchanged.
std::string AllBytes();

// Raw messages as other programs send them: plain text with "From " lines
// in its body, text and HTML in UTF-8, and a multipart/mixed with files
// (binary, text, a non-ASCII name, an inline picture with a Content-ID).
std::vector<std::string> FixtureMessages();

// A mailbox path in the test home's Mail folder.
std::string MailboxPath(const std::string& name);

// The stored header lines without the fields an export rebuilds.
std::vector<std::string> KeptHeaderLines(const cMessage& m);
// name -> bytes of each attachment file, with its content id.
struct cAttachmentFile {
    std::string Name;
    std::string Bytes;
    std::string ContentId;
    bool operator==(const cAttachmentFile&) const = default;
};
std::vector<cAttachmentFile> AttachmentFiles(const cMessage& m, const std::string& folder);
