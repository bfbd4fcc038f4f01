#pragma once
// Mail of an Outlook Express 5 store into one account: every folder with
// messages becomes a mailbox in the account's folder, named after its
// ".dbx" file, and a folder inside another goes into a folder of that name
// (".FLD"), so the store's folder tree is kept. A folder whose file is named
// like a mailbox of the account (Inbox.dbx) fills that mailbox.
//
// The store is found in the Wine prefix the program runs with: the user's
// registry file (user.reg) names it, in Windows terms, and the Windows path
// is mapped into the prefix.

#include "message/ParseMessage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The store folder, or empty. prefix empty: $WINEPREFIX, else ~/.wine.
std::string FindStoreRoot(const std::string& prefix = {});

// A value of a key in the text of a Wine registry file ("" when missing).
// Keys are written as in the file's section lines, one backslash each:
// "Software\Microsoft\Outlook Express".
std::string WineRegistryValue(const std::string& regText, const std::string& key, const std::string& name);
// A Windows path ("C:\users\ann\...") as a path inside the prefix, each
// component found without regard to case; empty when it cannot be mapped
// (no drive, a ".." component, a drive the prefix does not have).
std::string WindowsPathInPrefix(const std::string& prefix, const std::string& windowsPath);

struct cOe5ImportOptions {
    // How messages are parsed and where their attachments go
    // (ParseSettingsFromOptions in store/MessageSettings.h).
    cParseSettings Parse;
    // Told "Scanning <file>..." for each folder file, then after each
    // message how many of the folder's records were done; false stops.
    std::function<bool(const std::string& status, int64_t done, int64_t total)> Progress;
};

struct cOe5ImportResult {
    size_t Filed = 0;
    size_t Skipped = 0;                  // each has a line in Log
    std::vector<std::string> Mailboxes;  // index files that received messages
    bool Stopped = false;
    std::string Error;                   // the store could not be read at all
    std::vector<std::string> Log;
    bool Ok() const { return Error.empty(); }
};

// Imports every folder of the store at storeFolder into account (whose
// folder must exist). Runs in the main thread: the mailboxes are taken
// through the open-mailbox registry.
cOe5ImportResult ImportOutlookExpress(const std::string& storeFolder, const std::string& account,
                                      const cOe5ImportOptions& options);
