#pragma once
// Where the parser puts the files it takes out of a message. Which folder,
// which name and what the message records for the file are the store's to
// decide (store/AttachmentPlacement.h); the parser only fills the file it
// is handed and keeps the entry it is given.

#include <string>
#include <vector>

class cAttachmentSink {
public:
    virtual ~cAttachmentSink() = default;
    // Creates a new, empty file for a part whose name was already made safe
    // (SafeAttachmentName) and returns its full path. Throws
    // std::runtime_error when no file can be made.
    virtual std::string NewFile(const std::string& safeName) = 0;
    // The attachment entry the message records for a file NewFile made.
    virtual std::string EntryFor(const std::string& fullPath) const = 0;
    // The folder that entries are relative to (with a trailing slash).
    virtual std::string Folder() const = 0;
    // The full paths of the files NewFile made since the last call, for a
    // caller that must make them durable before it relies on them.
    virtual std::vector<std::string> TakeFilesMade() { return {}; }
};
