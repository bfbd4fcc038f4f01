/*
 * Builds and queries the tree shown for the Mail folder. The root holds that folder's own ".idx"
 * mailboxes and ".FLD" folders, and each account node holds its special mailboxes followed by its
 * other mailboxes and folders. Each node is owned by its parent's Children, and the root by the
 * tree. Unread and total counts come from the "MbxStats.dat" cache when it is no older than the
 * mailbox file, and otherwise from opening the mailbox, so LoadMailboxStats should run before
 * BuildFolderTree. Slash-joined captions such as "Acc/Inbox" name nodes, and with "/pk" appended
 * they also name messages.
 */
#include "store/FolderTree.h"

#include "context/AppContext.h"
#include "base/TextUtils.h"
#include "context/UserInterface.h"
#include "base/Files.h"
#include "store/AccountFiles.h"
#include "store/Mailbox.h"
#include "store/Registry.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <sys/stat.h>

namespace {

bool LessNoCase(const std::string& a, const std::string& b)
{
    std::string la = ToLowerAscii(a), lb = ToLowerAscii(b);
    return la != lb ? la < lb : a < b;
}

std::string StripExt(const std::string& name, const std::string& ext)
{
    return name.substr(0, name.size() - ext.size());
}

// Nanoseconds since the epoch; -1 when missing.
int64_t ModifiedNs(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return (int64_t)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

void Collect(cFolderNode* node, std::vector<cFolderNode*>& out)
{
    out.push_back(node);
    for (auto& c : node->Children) Collect(c.get(), out);
}

}  // namespace

int cFolderNode::Level() const
{
    int n = 0;
    for (const cFolderNode* p = Parent; p; p = p->Parent) ++n;
    return n;
}

// A null parent makes the new node the root and destroys any previous tree, so all earlier node
// pointers become invalid.
cFolderNode* cFolderTree::AddNode(cFolderNode* parent, const std::string& path, uint8_t kind, uint8_t special)
{
    auto node = std::make_unique<cFolderNode>();
    node->Info.NodeKind = kind;
    node->Info.Special = special;
    node->Info.Path = path;
    std::string name = ExtractFileName(ExcludeTrailingSlash(path));
    switch (kind) {
    case nkRoot: node->Caption = kRootCaption; break;
    case nkAccount: node->Caption = name; break;
    case nkFolder: node->Caption = StripExt(name, ".FLD"); break;
    default: {
        node->Caption = ExtractFileExt(name) == ".idx" ? StripExt(name, ".idx") : name;
        // "x..idx" is the mailbox "x": a caption never ends in a dot.
        size_t end = node->Caption.find_last_not_of('.');
        // A name made only of dots has no other character, so it keeps its dots.
        if (end != std::string::npos) node->Caption.resize(end + 1);
        break;
    }
    }
    cFolderNode* raw = node.get();
    if (!parent) {
        root_ = std::move(node);
        return raw;
    }
    node->Parent = parent;
    parent->Children.push_back(std::move(node));
    return raw;
}

cFolderNode* cFolderTree::AddAccountNode(const std::string& account, bool withStatistics)
{
    cFolderNode* acc = AddNode(root_.get(), AccountFolder(account), nkAccount, spNone);
    // Adds the special mailboxes from spInbox through spTrash in that order, with paths built from
    // kSpecialNames, whether or not their files exist.
    for (uint8_t s = spInbox; s <= spTrash; ++s) {
        cFolderNode* mb = AddNode(acc, acc->Info.Path + kSpecialNames[s] + ".idx", nkMailbox, s);
        if (withStatistics) ApplyMailboxStats(mb);
    }
    return acc;
}

void cFolderTree::ScanFolder(cFolderNode* node, bool skipSpecials)
{
    std::vector<std::string> mailboxes, folders;
    for (const auto& e : ListDirectory(node->Info.Path)) {
        std::string ext = ExtractFileExt(e.Name);
        if (e.IsDir) {
            if (ext == ".FLD") folders.push_back(e.Name);
            continue;
        }
        if (ext != ".idx") continue;
        // Skips account mailboxes that AddAccountNode has already added, so none is listed twice.
        // The match is case-sensitive.
        if (skipSpecials) {
            bool special = false;
            for (uint8_t s = spInbox; s <= spTrash; ++s) special |= e.Name == std::string(kSpecialNames[s]) + ".idx";
            if (special) continue;
        }
        mailboxes.push_back(e.Name);
    }
    std::sort(mailboxes.begin(), mailboxes.end(), LessNoCase);
    std::sort(folders.begin(), folders.end(), LessNoCase);
    // Mailboxes come before folders, each group sorted without regard to case. Each folder is
    // scanned recursively, and the special names are not skipped inside it.
    for (auto& m : mailboxes) ApplyMailboxStats(AddNode(node, node->Info.Path + m, nkMailbox, spNone));
    for (auto& f : folders) ScanFolder(AddNode(node, node->Info.Path + f + "/", nkFolder, spNone), false);
}

void cFolderTree::BuildFolderTree()
{
    root_.reset();
    AddNode(nullptr, App().Loc.MailFolder, nkRoot, spNone);
    // At the root, only ".FLD" directories become folders, so account directories appear only
    // through the loop below.
    ScanFolder(root_.get(), false);
    for (const auto& account : ListAccounts(false)) ScanFolder(AddAccountNode(account, true), true);
}

std::vector<cFolderNode*> cFolderTree::AllNodes() const
{
    std::vector<cFolderNode*> out;
    if (root_) Collect(root_.get(), out);
    return out;
}

// "MbxStats.dat": per mailbox a 32-bit path length, the path relative to the
// program folder, the unread and total counts and CR LF. A mailbox outside
// the program folder keeps its full path, which reads back unchanged.
bool cFolderTree::LoadMailboxStats()
{
    stats_.clear();
    statsTimeNs_ = ModifiedNs(App().Loc.MbxStatsFile);
    std::string data;
    if (!ReadWholeFile(App().Loc.MbxStatsFile, data)) return false;
    const std::string& home = App().Loc.ProgramFolder;
    size_t p = 0;
    while (p + 4 <= data.size()) {
        int32_t len;
        std::memcpy(&len, data.data() + p, 4);
        // Each record takes 4 + len + 10 bytes: two 4-byte counts and CR LF. For example, a
        // 16-byte path gives a 30-byte record. A negative or overrunning length stops the read,
        // but the records already read are kept and the result is still true.
        if (len < 0 || p + 4 + (size_t)len + 10 > data.size()) break;
        cMailboxStat s;
        std::string stored = data.substr(p + 4, (size_t)len);
        s.StatPath = IsAbsolutePath(stored) ? stored : home + stored;
        std::memcpy(&s.StatUnread, data.data() + p + 4 + len, 4);
        std::memcpy(&s.StatTotal, data.data() + p + 8 + len, 4);
        // Grows the capacity 100 records at a time rather than letting it double.
        if (stats_.size() == stats_.capacity()) stats_.reserve(stats_.size() + 100);
        stats_.push_back(std::move(s));
        p += 4 + (size_t)len + 10;
    }
    return true;
}

void cFolderTree::ApplyMailboxStats(cFolderNode* node) const
{
    const std::string& path = node->Info.Path;
    // Uses cached counts only when the mailbox file is no newer than the stats file. A missing
    // mailbox reads as -1 and so also uses the cache. The entry is found by a linear,
    // case-insensitive search over every cached path.
    if (statsTimeNs_ >= 0 && ModifiedNs(path) <= statsTimeNs_)
        for (const auto& s : stats_)
            if (EqualsNoCase(s.StatPath, path)) {
                node->Info.Unread = s.StatUnread;
                node->Info.Total = s.StatTotal;
                return;
            }
    int32_t unread = 0, total = 0;
    // When the mailbox cannot be opened, the node keeps whatever counts it already had.
    if (CountMailboxFile(path, unread, total)) {
        node->Info.Unread = unread;
        node->Info.Total = total;
    }
}

bool CountMailboxFile(const std::string& idxPath, int32_t& unread, int32_t& total)
{
    unread = total = 0;
    // A missing file counts as an empty mailbox and is not an error.
    if (!FileExists(idxPath)) return true;
    cMailbox box;
    if (!box.OpenForReading(idxPath)) return false;
    total = box.Count();
    for (int i = 0; i < total; ++i)
        if (const cMessage* m = box.GetMessageByIndex(i); m && !m->Read) ++unread;
    return true;
}

bool cFolderTree::SaveMailboxStats() const
{
    const std::string& home = App().Loc.ProgramFolder;
    std::string out;
    for (cFolderNode* n : AllNodes()) {
        if (n->Info.NodeKind != nkMailbox) continue;
        std::string path = n->Info.Path;
        // Stores the path relative to the program folder, which mirrors how LoadMailboxStats
        // prefixes the program folder back onto relative paths.
        if (StartsWith(path, home)) path = path.substr(home.size());
        int32_t len = (int32_t)path.size();
        out.append(reinterpret_cast<const char*>(&len), 4);
        out += path;
        out.append(reinterpret_cast<const char*>(&n->Info.Unread), 4);
        out.append(reinterpret_cast<const char*>(&n->Info.Total), 4);
        out += "\r\n";
    }
    return WriteFileAtomically(App().Loc.MbxStatsFile, out, false);
}

cFolderNode* FindChild(const cFolderNode* node, std::string_view caption)
{
    if (!node) return nullptr;
    for (auto& c : node->Children)
        if (EqualsNoCase(c->Caption, caption)) return c.get();
    return nullptr;
}

cFolderNode* FindSpecialMailbox(const cFolderTree& tree, std::string_view account, std::string_view specialName)
{
    return FindChild(FindChild(tree.Root(), account), specialName);
}

cFolderNode* ContainerOf(cFolderNode* node)
{
    while (node && node->Info.NodeKind == nkMailbox) node = node->Parent;
    return node;
}

cFolderNode* AccountOrRootOf(cFolderNode* node)
{
    while (node && node->Info.NodeKind != nkAccount && node->Info.NodeKind != nkRoot) node = node->Parent;
    return node;
}

std::string AccountNameOf(cFolderNode* node)
{
    cFolderNode* a = AccountOrRootOf(node);
    return a && a->Info.NodeKind == nkAccount ? a->Caption : std::string();
}

std::string NodePath(const cFolderNode* node)
{
    std::string path;
    // Leaves out the root's caption, so the root itself yields "" and an account's Inbox yields
    // "Acc/Inbox".
    for (; node && node->Parent; node = node->Parent) path = path.empty() ? node->Caption : node->Caption + "/" + path;
    return path;
}

std::string MakeMessageRef(const cFolderNode* node, int32_t pk) { return NodePath(node) + "/" + std::to_string(pk); }

// Walks from start, or from the root, one '/'-separated part at a time, matching captions
// case-insensitively. Any part that matches no child gives nullptr. An empty part, as in "a//b",
// looks for a child with an empty caption.
cFolderNode* ResolveNodePath(const cFolderTree& tree, std::string_view text, cFolderNode* start)
{
    if (text.empty()) return nullptr;
    cFolderNode* node = start ? start : tree.Root();
    size_t b = 0;
    while (node) {
        size_t e = text.find('/', b);
        node = FindChild(node, text.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
        if (e == std::string_view::npos) break;
        b = e + 1;
    }
    return node;
}

cFolderNode* ResolveMessageRef(const cFolderTree& tree, std::string_view ref, int32_t& pk)
{
    size_t slash = ref.rfind('/');
    // For "Acc/Inbox/42", pk is 42 and the node is "Acc/Inbox". Text without a slash still sets pk
    // but returns nullptr, and a number that does not parse gives a pk of 0.
    std::string_view num = slash == std::string_view::npos ? ref : ref.substr(slash + 1);
    int v;
    pk = ParseInt(num, v) ? v : 0;
    return slash == std::string_view::npos ? nullptr : ResolveNodePath(tree, ref.substr(0, slash));
}

void RebaseDescendants(cFolderNode* node, const std::string& oldPath, const std::string& newPath)
{
    for (auto& c : node->Children) {
        // Rewrites every descendant whose path begins with oldPath, at any depth. The node passed
        // in keeps its own path.
        if (StartsWith(c->Info.Path, oldPath)) c->Info.Path = newPath + c->Info.Path.substr(oldPath.size());
        RebaseDescendants(c.get(), oldPath, newPath);
    }
}

int32_t MessagesBelow(const cFolderNode* node)
{
    if (!node) return 0;
    // Negative totals count as zero. The sum is kept in 64 bits and capped at INT32_MAX, so a very
    // large tree cannot overflow the result.
    int64_t n = node->Info.NodeKind == nkMailbox ? std::max(0, node->Info.Total) : 0;
    for (const auto& c : node->Children) n += MessagesBelow(c.get());
    return (int32_t)std::min<int64_t>(n, INT32_MAX);
}

// For example, 1 gives "1 message" and 0 gives "0 messages".
std::string CountOfMessages(int64_t n) { return std::to_string(n) + (n == 1 ? " message" : " messages"); }

std::string CleanNodeName(std::string_view typed)
{
    std::string out;
    for (char c : typed)
        if (!std::strchr("\\/:*?\"<>|", c) || c == '\0') out += c;
    return out;
}

namespace {

cFolderNode* AddContainerChild(cFolderTree& tree, cFolderNode* selected, bool mailbox)
{
    if (!selected) return nullptr;
    cPromptRequest req;
    req.Caption = req.Title = mailbox ? "Add mailbox" : "Add folder";
    req.Description = mailbox ? "Write the name of the new mailbox in the textbox below"
                              : "Please enter the name of the new folder";
    std::string typed;
    if (!UI().Prompt(req, typed)) return nullptr;
    std::string name(TrimBlanks(CleanNodeName(typed)));
    if (name.empty()) return nullptr;
    // When a mailbox is selected, the new entry is added beside it in the mailbox's parent.
    cFolderNode* parent = ContainerOf(selected);
    // The duplicate check compares case-insensitively against every child, so a mailbox and a
    // folder cannot share a caption.
    if (FindChild(parent, name)) {
        UI().ShowMessage(mailbox ? "A mailbox having this name already exists there"
                                 : "A folder having this name already exists there",
                         "Duplicate name", eIcon::Warning);
        return nullptr;
    }
    if (mailbox) {
        std::string path = parent->Info.Path + name + ".idx";
        if (!CreateEmptyMailbox(path)) return nullptr;
        return tree.AddNode(parent, path, nkMailbox, spNone);
    }
    std::string path = parent->Info.Path + name + ".FLD";
    CreateDir(path);  // a folder that cannot be made is still shown, as it always was
    return tree.AddNode(parent, path + "/", nkFolder, spNone);
}

}  // namespace

cFolderNode* AddFolder(cFolderTree& tree, cFolderNode* selected) { return AddContainerChild(tree, selected, false); }
cFolderNode* AddMailbox(cFolderTree& tree, cFolderNode* selected) { return AddContainerChild(tree, selected, true); }

// Mode 0 accepts any node, mode 1 accepts only mailboxes, and mode 2 accepts mailboxes other than
// the one selected in the main view. Any other mode accepts nothing.
bool BrowseMailboxesAccepts(int mode, const cFolderNode* node, const cFolderNode* mainSelected)
{
    if (!node) return false;
    switch (mode) {
    case 0: return true;
    case 1: return node->Info.NodeKind == nkMailbox;
    case 2: return node->Info.NodeKind == nkMailbox && node != mainSelected;
    default: return false;
    }
}

bool FetchMessageByRef(const cFolderTree& tree, std::string_view ref, cMessage& out, bool quiet)
{
    int32_t pk = 0;
    cFolderNode* node = ResolveMessageRef(tree, ref, pk);
    if (!node || node->Info.NodeKind != nkMailbox) {
        if (!quiet) UI().ShowMessage("Could not fetch message!", "Error", eIcon::Error);
        return false;
    }
    cMailboxHandle box = nullptr;
    if (!GetMailboxForFile(node->Info.Path, box)) {
        if (!quiet)
            UI().ShowMessage("Could not obtain mailbox for file '" + node->Info.Path + "'!", "Error", eIcon::Error);
        return false;
    }
    bool ok = box->GetFullMessage(pk, out);
    // Releases the mailbox handle whether or not the fetch succeeded.
    DereferenceMailbox(box);
    if (!ok && !quiet) UI().ShowMessage("Could not fetch message!", "Error", eIcon::Error);
    return ok;
}
