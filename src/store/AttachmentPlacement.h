#pragma once
// Where attachments of received mail are saved: the Attachments folder or
// its year / year-and-month sub-folder, a name that no file holds yet, and
// the entry the message records (the path relative to the folder). The
// parser is handed one of these as its attachment sink.

#include "message/AttachmentSink.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// How the Attachments folder is organised ([Options]
// AttachmentsOrganization): everything in the folder itself, or in one
// sub-folder per year, or per year and month.
enum class eAttachmentOrganisation { Flat = 0, ByYear = 1, ByYearAndMonth = 2 };

class cAttachmentPlacement : public cAttachmentSink {
public:
    cAttachmentPlacement(std::string attachmentsFolder, eAttachmentOrganisation organisation);

    // A new empty file in TargetFolder(): see UniqueAttachmentPath.
    std::string NewFile(const std::string& safeName) override;
    // The path relative to the Attachments folder (a path outside it is
    // returned whole).
    std::string EntryFor(const std::string& fullPath) const override;
    std::string Folder() const override { return folder_; }
    std::vector<std::string> TakeFilesMade() override;

    // The folder today's attachments go to; missing folders are created.
    std::string TargetFolder() const;

private:
    std::string folder_;  // with a trailing slash
    eAttachmentOrganisation organisation_;
    std::mutex madeMutex_;
    std::vector<std::string> made_;
};

// Creates a new empty file for name in folder, adding " (k)" before the
// extension while the name is taken; returns its full path. The suffix last
// handed out per name is remembered, so many files of one name cost one
// probe each rather than one per earlier file.
std::string UniqueAttachmentPath(const std::string& folder, const std::string& name);
// How many names UniqueAttachmentPath has tried so far (for tests).
size_t AttachmentNameProbes();
