#pragma once
// Taking over an earlier installation of the program: its mail folder tree
// (record files become mailboxes with an index), its attachments, its
// address book and its signatures, into the current installation's
// locations. Nothing already present is overwritten.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct cEarlierImportChoice {
    std::string SourceFolder;      // the earlier installation's folder
    bool Mail = true;
    bool AddressBook = true;
    bool Signatures = true;
    bool MoveAttachments = false;  // false: copy (never overwriting)
};

// What the import reports; every callback runs in the calling (main) thread.
struct cEarlierImportObserver {
    std::function<void(const std::string& status)> Status;               // "Importing Mail..." etc.
    std::function<void(const std::string& text, bool isError)> Log;      // errors are also shown by the ui
    std::function<void(int64_t position, int64_t maximum)> Progress;
    // Password of a protected old mailbox; nullopt = cancelled. Default: AskMailboxPassword (store/Maintenance.h).
    std::function<std::optional<std::string>(const std::string& recordFile)> AskPassword;
    std::function<bool()> StopRequested;                                 // may be empty
};

struct cEarlierImportResult {
    int64_t Messages = 0, Mailboxes = 0, Skipped = 0, Errors = 0;
    bool Stopped = false;
};

// The old installation's [Locations] (Mail, Attachments, Contacts), "$APPDIR" replaced, trailing "/".
struct cEarlierLocations { std::string Source, Mail, Attachments, Contacts; };
cEarlierLocations ReadEarlierLocations(const std::string& sourceFolder);

// Runs the whole first-page import into the current installation (App() locations). Main thread.
cEarlierImportResult ImportEarlierInstallation(const cEarlierImportChoice& choice, const cEarlierImportObserver& observer);

// The earlier installation's password form ("72,101,..." + offset) to plain text; "" when unreadable.
std::string DecodeEarlierPassword(const std::string& stored);
// Each character's code is its stored number plus this.
inline constexpr int kEarlierPasswordOffset = 13;
