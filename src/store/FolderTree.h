#pragma once
// The folder tree: accounts, folders and mailboxes as they lie under the Mail
// folder, as a plain model. The ui shows it; the rest of the program names
// nodes and messages by paths of captions (MessageRef).

#include "message/Message.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum eNodeKind : uint8_t { nkRoot = 0, nkAccount = 1, nkFolder = 2, nkMailbox = 3 };

inline constexpr char kRootCaption[] = "Sorvane Quillmoor";
inline constexpr const char* kSpecialNames[6] = {"", "Inbox", "Unfinished", "Unsent", "Sent", "Trash"};
enum eSpecial : uint8_t { spNone = 0, spInbox = 1, spUnfinished = 2, spUnsent = 3, spSent = 4, spTrash = 5 };

struct cFolderNodeInfo {
    uint8_t NodeKind = nkRoot;
    uint8_t Special = spNone;
    // Root, account, folder: the directory with a trailing "/". Mailbox: its
    // ".idx" path.
    std::string Path;
    int32_t Unread = 0;
    int32_t Total = 0;
    void* SideBarGroup = nullptr;  // the ui's side-bar group of the root and accounts
};

struct cFolderNode {
    std::string Caption;
    cFolderNodeInfo Info;
    cFolderNode* Parent = nullptr;
    std::vector<std::unique_ptr<cFolderNode>> Children;

    int Level() const;  // 0 for the root
};

struct cMailboxStat {
    std::string StatPath;
    int32_t StatUnread = 0;
    int32_t StatTotal = 0;
};

class cFolderTree {
public:
    cFolderNode* Root() const { return root_.get(); }

    // Scans the Mail folder: root mailboxes and folders, then every account
    // with its five special mailboxes first. Counts come from the cached
    // statistics (LoadMailboxStats).
    void BuildFolderTree();
    void Clear() { root_.reset(); }

    cFolderNode* AddNode(cFolderNode* parent, const std::string& path, uint8_t kind, uint8_t special);
    cFolderNode* AddAccountNode(const std::string& account, bool withStatistics);
    void ScanFolder(cFolderNode* node, bool skipSpecials);

    // Statistics cache "MbxStats.dat". A mailbox the cache does not know,
    // or whose index changed after the cache was written (a fetch by the
    // companion program, a crash before the cache was saved), is counted
    // from its file instead.
    bool LoadMailboxStats();
    void ApplyMailboxStats(cFolderNode* mailboxNode) const;
    bool SaveMailboxStats() const;
    const std::vector<cMailboxStat>& Stats() const { return stats_; }

    // Every node in tree order (depth first, the root first).
    std::vector<cFolderNode*> AllNodes() const;

private:
    std::unique_ptr<cFolderNode> root_;
    std::vector<cMailboxStat> stats_;
    int64_t statsTimeNs_ = -1;
};

// The unread and total counts of a mailbox read from its files (0/0 for a
// mailbox that does not exist yet, which is not created). False when it
// exists but cannot be read.
bool CountMailboxFile(const std::string& idxPath, int32_t& unread, int32_t& total);

cFolderNode* FindChild(const cFolderNode* node, std::string_view caption);
cFolderNode* FindSpecialMailbox(const cFolderTree& tree, std::string_view account, std::string_view specialName);
cFolderNode* ContainerOf(cFolderNode* node);
cFolderNode* AccountOrRootOf(cFolderNode* node);
std::string AccountNameOf(cFolderNode* node);
std::string NodePath(const cFolderNode* node);
std::string MakeMessageRef(const cFolderNode* node, int32_t pk);
// Descends from start (the root when null) by captions separated by "/".
cFolderNode* ResolveNodePath(const cFolderTree& tree, std::string_view text, cFolderNode* start = nullptr);
// The node of a message reference and its number (0 when the last part is
// not a number).
cFolderNode* ResolveMessageRef(const cFolderTree& tree, std::string_view ref, int32_t& pk);
// After a folder or mailbox was renamed on disk: every descendant's path
// starts with newPath instead of oldPath.
void RebaseDescendants(cFolderNode* node, const std::string& oldPath, const std::string& newPath);

// How many messages the mailboxes at or below node hold (the tree's counts).
int32_t MessagesBelow(const cFolderNode* node);
// "1 message", "12 messages".
std::string CountOfMessages(int64_t n);

// The name typed into "Add folder"/"Add mailbox" without \ / : * ? " < > |.
std::string CleanNodeName(std::string_view typed);

// "Add folder" and "Add mailbox" on the selected node: ask for the name,
// refuse a duplicate caption in the container, create the directory or the
// empty mailbox, add the node. Returns the new node (null: nothing added).
cFolderNode* AddFolder(cFolderTree& tree, cFolderNode* selected);
cFolderNode* AddMailbox(cFolderTree& tree, cFolderNode* selected);

// Whether the browse-mailboxes dialog may confirm node in the given mode
// (0 any node, 1 mailboxes, 2 mailboxes other than mainSelected).
bool BrowseMailboxesAccepts(int mode, const cFolderNode* node, const cFolderNode* mainSelected);

// Reads a stored message by its reference through the registry. Unless
// quiet, failures are shown in an error box.
bool FetchMessageByRef(const cFolderTree& tree, std::string_view ref, cMessage& out, bool quiet);
