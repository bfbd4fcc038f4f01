#pragma once
// Reading the message store of Outlook Express 5: "folders.dbx" lists the
// folders, each folder's own ".dbx" file holds its messages. Both are trees
// of nodes whose entries point at data records; a message's text is a chain
// of fixed-size blocks.
//
// These files come from elsewhere and may be damaged or made to harm: every
// offset and length is checked against the file's size before it is used, a
// node, record or block whose own-offset field does not match is passed
// over, a walk never visits a node or block twice (so links that lead back
// do not loop), and nothing is read into memory beyond one record or one
// message's text.

#include <cstdint>
#include <string>
#include <vector>

struct Toe5_FolderInfo {
    int32_t Id = 0;
    int32_t ParentId = 0;
    std::string Name;
    std::string FileName;  // of the folder's ".dbx"; empty for a folder without messages
};

struct Toe5_MessageInfo {
    int64_t RecordOffset = 0;
    uint32_t Flags = 0;
    int64_t TextOffset = 0;
};

// A message whose flags have this bit is not imported.
inline constexpr uint32_t kOe5SkipFlag = 0x800;
// Message texts above this size are not read.
inline constexpr int64_t kOe5MaxText = int64_t(256) << 20;

// The folder records of "folders.dbx" (a record without a file name of type
// 3 or 6 is not one) or the message records of a folder file, in tree order.
// False when the file cannot be opened; a file whose item count is 0 or less
// gives an empty list.
bool ReadDbxFolders(const std::string& path, std::vector<Toe5_FolderInfo>& out);
bool ReadDbxMessages(const std::string& path, std::vector<Toe5_MessageInfo>& out);

// The text whose block chain begins at textOffset; empty when the file
// cannot be read or its item count is 0 or less. The chain ends at a block
// whose own-offset field does not match, at a block seen before and at
// kOe5MaxText.
std::string ReadDbxMessageText(const std::string& path, int64_t textOffset);

// The same over bytes in memory (the fuzz target's way in).
void ReadDbxFoldersFromBytes(const std::string& bytes, std::vector<Toe5_FolderInfo>& out);
void ReadDbxMessagesFromBytes(const std::string& bytes, std::vector<Toe5_MessageInfo>& out);
std::string ReadDbxMessageTextFromBytes(const std::string& bytes, int64_t textOffset);
