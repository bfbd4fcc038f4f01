/*
 * Tests the folder tree built from the mail folder on disk. It covers the order and kind of each
 * node and how captions come from file and directory names. It also covers account listing,
 * resolving paths and message refs, fetching a message through the mailbox registry, the binary
 * statistics cache and when its numbers are used, and adding folders and mailboxes through
 * prompts. Each test runs in a fresh cStoreHome, whose UI double takes queued prompt answers and
 * records the dialogs shown.
 */
#include "StoreTestUtil.h"

#include "base/Files.h"
#include "store/AccountFiles.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "store/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

std::vector<std::string> Captions(const cFolderNode* n)
{
    std::vector<std::string> out;
    for (auto& c : n->Children) out.push_back(c->Caption);
    return out;
}

// An empty file is enough for the tree, which looks only at names and kinds.
void Touch(const std::string& path) { WriteTestFile(path, ""); }

// At the root, mailboxes come first, sorted ignoring case (A before b), then .FLD folders (Z),
// then accounts (Work), and other files are skipped. An account lists its five special mailboxes
// first in a fixed order, even when their files are missing, and then the rest. Only the exact
// name "Inbox" at account level is special, so "inbox" and Projects' Inbox are ordinary.
TEST(FolderTree, OrderOfRootAndAccountChildren)
{
    cStoreHome home;
    const std::string& mail = App().Loc.MailFolder;
    Touch(mail + "b.idx");
    Touch(mail + "A.idx");
    Touch(mail + "notes.txt");
    CreateDir(mail + "Z.FLD");
    Touch(mail + "Z.FLD/Inner.idx");
    CreateDir(mail + "Work");
    Touch(mail + "Work/Inbox.idx");  // special: listed once, first
    Touch(mail + "Work/Trash.idx");
    Touch(mail + "Work/Archive.idx");
    Touch(mail + "Work/inbox.idx");  // letter case differs: an ordinary mailbox
    CreateDir(mail + "Work/Projects.FLD");
    Touch(mail + "Work/Projects.FLD/Inbox.idx");

    cFolderTree tree;
    tree.BuildFolderTree();
    cFolderNode* root = tree.Root();
    EXPECT_EQ(root->Caption, "Sorvane Quillmoor");
    EXPECT_EQ(root->Info.Path, mail);
    EXPECT_EQ(Captions(root), (std::vector<std::string>{"A", "b", "Z", "Work"}));
    EXPECT_EQ(Captions(root->Children[2].get()), (std::vector<std::string>{"Inner"}));
    cFolderNode* work = root->Children[3].get();
    EXPECT_EQ(work->Info.NodeKind, nkAccount);
    EXPECT_EQ(work->Info.Path, mail + "Work/");
    EXPECT_EQ(Captions(work), (std::vector<std::string>{"Inbox", "Unfinished", "Unsent", "Sent", "Trash", "Archive",
                                                         "inbox", "Projects"}));
    EXPECT_EQ(work->Children[4]->Info.Special, spTrash);
    EXPECT_EQ(work->Children[4]->Info.Path, mail + "Work/Trash.idx");
    EXPECT_EQ(work->Children[5]->Info.Special, spNone);
    cFolderNode* projects = work->Children[7].get();
    EXPECT_EQ(projects->Info.NodeKind, nkFolder);
    EXPECT_EQ(projects->Info.Path, mail + "Work/Projects.FLD/");
    ASSERT_EQ(Captions(projects), (std::vector<std::string>{"Inbox"}));
    EXPECT_EQ(projects->Children[0]->Info.Special, spNone);
}

// ".idx" and any dots before it are dropped from the caption ("x..idx" gives "x"), while inner
// dots stay. The node path keeps the real file name.
TEST(FolderTree, MailboxCaptionsDropTheExtensionAndTrailingDots)
{
    cStoreHome home;
    const std::string& mail = App().Loc.MailFolder;
    for (const char* f : {"x..idx", "Notes.2024.idx"}) Touch(mail + f);
    cFolderTree tree;
    tree.BuildFolderTree();
    EXPECT_EQ(Captions(tree.Root()), (std::vector<std::string>{"Notes.2024", "x"}));
    EXPECT_EQ(FindChild(tree.Root(), "x")->Info.Path, mail + "x..idx");
}

// Only a directory ending in exactly ".FLD" is a folder; "Old.fld" and "Old.FLD.bak" are accounts.
// Accounts are sorted ignoring case. ListAccounts(true) leaves out an account whose settings set
// HideWhenComposing=1.
TEST(FolderTree, DirectoriesNotEndingInFLDAreAccounts)
{
    cStoreHome home;
    const std::string& mail = App().Loc.MailFolder;
    for (const char* d : {"Old.FLD.bak", "Old.fld", "Real.FLD", "beta", "Alpha"}) CreateDir(mail + d);
    EXPECT_EQ(ListAccounts(), (std::vector<std::string>{"Alpha", "beta", "Old.fld", "Old.FLD.bak"}));
    WriteTestFile(AccountFilePath("beta", "Settings.ini"), "[Server]\r\nHideWhenComposing=1\r\n");
    EXPECT_EQ(ListAccounts(true), (std::vector<std::string>{"Alpha", "Old.fld", "Old.FLD.bak"}));
    // Extra headers are returned with trailing spaces and blank lines removed, and an account
    // without the file gives an empty string.
    WriteTestFile(AccountFilePath("Alpha", "ExtraHeaders.txt"), "X-A: 1\r\nX-B: 2 \r\n\r\n");
    EXPECT_EQ(AccountExtraHeaders("Alpha"), "X-A: 1\r\nX-B: 2");
    EXPECT_EQ(AccountExtraHeaders("beta"), "");
}

TEST(FolderTree, PathsAndReferences)
{
    cStoreHome home;
    const std::string& mail = App().Loc.MailFolder;
    CreateDir(mail + "Work");
    CreateDir(mail + "Work/Lists.FLD");
    Touch(mail + "Work/Lists.FLD/Debian.idx");
    cFolderTree tree;
    tree.BuildFolderTree();
    // Paths resolve ignoring case, while NodePath rebuilds the path from the stored captions.
    cFolderNode* deb = ResolveNodePath(tree, "work/LISTS/debian");
    ASSERT_NE(deb, nullptr);
    EXPECT_EQ(NodePath(deb), "Work/Lists/Debian");
    EXPECT_EQ(MakeMessageRef(deb, 42), "Work/Lists/Debian/42");
    EXPECT_EQ(AccountNameOf(deb), "Work");
    EXPECT_EQ(ContainerOf(deb)->Caption, "Lists");
    EXPECT_EQ(AccountOrRootOf(deb)->Caption, "Work");
    EXPECT_EQ(AccountNameOf(tree.Root()), "");
    EXPECT_EQ(FindSpecialMailbox(tree, "Work", "Sent")->Info.Special, spSent);

    // A ref's last part is read as the PK even when no node is found ("42" gives pk 42). Text that
    // is not a number reads as 0, and the mailbox is still found.
    struct Case {
        const char* ref;
        bool found;
        int32_t pk;
    } cases[] = {
        {"Work/Lists/Debian/42", true, 42}, {"Work/Inbox/7", true, 7},       {"Work/Inbox/seven", true, 0},
        {"Work/Nothing/7", false, 7},       {"", false, 0},                   {"42", false, 42},
    };
    for (auto& c : cases) {
        int32_t pk = -1;
        cFolderNode* n = ResolveMessageRef(tree, c.ref, pk);
        EXPECT_EQ(n != nullptr, c.found) << c.ref;
        EXPECT_EQ(pk, c.pk) << c.ref;
    }
    EXPECT_EQ(ResolveNodePath(tree, ""), nullptr);

    // The folder's own path is set by hand first. RebaseDescendants then replaces the old prefix
    // in each child's path.
    cFolderNode* lists = deb->Parent;
    lists->Info.Path = mail + "Work/Mail.FLD/";
    RebaseDescendants(lists, mail + "Work/Lists.FLD/", mail + "Work/Mail.FLD/");
    EXPECT_EQ(deb->Info.Path, mail + "Work/Mail.FLD/Debian.idx");
}

TEST(FolderTree, FetchMessageByRefReadsThroughTheRegistry)
{
    cStoreHome home;
    CreateDir(App().Loc.MailFolder + "Work");
    cFolderTree tree;
    tree.BuildFolderTree();
    cFolderNode* inbox = FindSpecialMailbox(tree, "Work", "Inbox");
    int32_t pk;
    {
        // The mailbox goes out of scope before the fetch, so the fetch must open it again through
        // the registry.
        cMailbox box;
        ASSERT_TRUE(box.LoadFile(inbox->Info.Path));
        cMessage m = MakeMessage("referenced");
        ASSERT_TRUE(box.AddMessage(m, true));
        pk = m.PK;
    }
    cMessage out;
    ASSERT_TRUE(FetchMessageByRef(tree, MakeMessageRef(inbox, pk), out, false));
    EXPECT_EQ(out.Subject(), "referenced");
    // The fetch returns the mailbox it opened, leaving no registry entries.
    EXPECT_EQ(MailboxRegistry().ItemCount(), 0u);  // given back
    // With true, a failed fetch shows nothing; with false it shows "Could not fetch message!".
    EXPECT_FALSE(FetchMessageByRef(tree, MakeMessageRef(inbox, pk + 1), out, true));
    EXPECT_EQ(home.Ui().Count("message"), 0u);
    EXPECT_FALSE(FetchMessageByRef(tree, MakeMessageRef(inbox, pk + 1), out, false));
    EXPECT_EQ(home.Ui().LastText(), "Could not fetch message!");
}

TEST(FolderTree, MailboxStatisticsRoundTrip)
{
    cStoreHome home;
    const std::string& mail = App().Loc.MailFolder;
    CreateDir(mail + "Work");
    Touch(mail + "Root.idx");
    {
        cFolderTree tree;
        tree.BuildFolderTree();
        FindSpecialMailbox(tree, "Work", "Inbox")->Info.Unread = 3;
        FindSpecialMailbox(tree, "Work", "Inbox")->Info.Total = 10;
        FindChild(tree.Root(), "Root")->Info.Total = 5;
        ASSERT_TRUE(tree.SaveMailboxStats());
    }
    // Each record is an int32 length, that many path bytes, int32 unread, int32 total and "\r\n":
    // 4 + len + 10 bytes. For "Root.idx" that gives unread 0 and total 5.
    std::string data = ReadTestFile(App().Loc.MbxStatsFile);
    // First record: "Root.idx" relative to the home folder.
    std::string rel = mail.substr(home.Home().size()) + "Root.idx";
    ASSERT_GE(data.size(), 4 + rel.size() + 10);
    EXPECT_EQ(ReadAt<int32_t>(data, 0), (int32_t)rel.size());
    EXPECT_EQ(data.substr(4, rel.size()), rel);
    EXPECT_EQ(ReadAt<int32_t>(data, 4 + rel.size()), 0);
    EXPECT_EQ(ReadAt<int32_t>(data, 8 + rel.size()), 5);
    EXPECT_EQ(data.substr(12 + rel.size(), 2), "\r\n");
    size_t records = 0;
    for (size_t p = 0; p < data.size(); ++records) p += 4 + (size_t)ReadAt<int32_t>(data, p) + 10;
    // Every mailbox node gets a record, whether or not it was given counts or its file exists.
    EXPECT_EQ(records, 6u);  // one per mailbox node: "Root" and the five of "Work"

    cFolderTree tree;
    ASSERT_TRUE(tree.LoadMailboxStats());
    tree.BuildFolderTree();
    EXPECT_EQ(FindSpecialMailbox(tree, "Work", "Inbox")->Info.Unread, 3);
    EXPECT_EQ(FindSpecialMailbox(tree, "Work", "Inbox")->Info.Total, 10);
    EXPECT_EQ(FindChild(tree.Root(), "Root")->Info.Total, 5);
    EXPECT_EQ(FindSpecialMailbox(tree, "Work", "Sent")->Info.Total, 0);
}

TEST(FolderTree, StatisticsOfAMovedProgramFolderMatchNothing)
{
    cStoreHome home;
    CreateDir(App().Loc.MailFolder + "Work");
    {
        cFolderTree tree;
        tree.BuildFolderTree();
        FindSpecialMailbox(tree, "Work", "Inbox")->Info.Total = 9;
        ASSERT_TRUE(tree.SaveMailboxStats());
    }
    std::string stats = ReadTestFile(App().Loc.MbxStatsFile);
    // Two extra bytes form an incomplete record. Loading ignores them and keeps the five whole
    // records.
    WriteTestFile(App().Loc.MbxStatsFile, stats + std::string("\x05\x00", 2));  // a torn tail is ignored
    // The program moved; the Mail folder stayed where it was.
    std::string oldProgram = App().Loc.ProgramFolder;
    // After ProgramFolder changes, the five records still load but none is applied to a node, so
    // Inbox's saved total of 9 reads as 0.
    App().Loc.ProgramFolder = home.Home() + "moved/";
    cFolderTree tree;
    ASSERT_TRUE(tree.LoadMailboxStats());
    EXPECT_EQ(tree.Stats().size(), 5u);
    tree.BuildFolderTree();
    EXPECT_EQ(FindSpecialMailbox(tree, "Work", "Inbox")->Info.Total, 0);
    // Restored so later tests see the real program folder.
    App().Loc.ProgramFolder = oldProgram;
}

// The cache is trusted only for a mailbox it knows and whose index is not
// newer than the cache: mail filed by the companion program, or by a window
// that ended before it saved the cache, shows at the next start.
TEST(FolderTree, StaleOrUnknownStatisticsAreCountedFromTheMailbox)
{
    namespace fs = std::filesystem;
    cStoreHome home;
    CreateDir(App().Loc.MailFolder + "Work");
    const std::string inbox = AccountFolder("Work") + "Inbox.idx";
    {
        cMailboxHandle h = nullptr;
        ASSERT_TRUE(GetMailboxForFile(inbox, h));
        cMessage read = MakeMessage("read"), unread = MakeMessage("new"), other = MakeMessage("new 2");
        read.Read = 1;
        for (cMessage* m : {&read, &unread, &other}) ASSERT_TRUE(h->AddMessage(*m, true));
        DereferenceMailbox(h);
        // Every mailbox is closed so later trees must count from the file, not from an open
        // handle.
        CloseAllMailboxes();
    }
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    auto saveStats = [](int32_t unread, int32_t total) {
        cFolderTree tree;
        tree.BuildFolderTree();
        FindSpecialMailbox(tree, "Work", "Inbox")->Info.Unread = unread;
        FindSpecialMailbox(tree, "Work", "Inbox")->Info.Total = total;
        return tree.SaveMailboxStats();
    };
    auto loaded = [] {
        auto tree = std::make_unique<cFolderTree>();
        tree->LoadMailboxStats();
        tree->BuildFolderTree();
        return tree;
    };

    // The cache was written before the mailbox changed.
    ASSERT_TRUE(saveStats(0, 0));
    // Backdating the cache makes the Inbox index newer. The cache is then ignored and the file
    // counted: 2 unread of 3, since one message is read.
    fs::last_write_time(App().Loc.MbxStatsFile, past);
    auto tree = loaded();
    EXPECT_EQ(FindSpecialMailbox(*tree, "Work", "Inbox")->Info.Unread, 2);
    EXPECT_EQ(FindSpecialMailbox(*tree, "Work", "Inbox")->Info.Total, 3);

    // A cache newer than the mailbox is used as it is.
    ASSERT_TRUE(saveStats(7, 9));
    // Backdating the index makes the cache newer, so its 9 is used even though the file holds 3.
    fs::last_write_time(inbox, past);
    tree = loaded();
    EXPECT_EQ(FindSpecialMailbox(*tree, "Work", "Inbox")->Info.Total, 9);

    // No cache at all: the mailbox is counted; one not created yet is empty.
    RemoveFile(App().Loc.MbxStatsFile);
    tree = loaded();
    EXPECT_EQ(FindSpecialMailbox(*tree, "Work", "Inbox")->Info.Total, 3);
    EXPECT_EQ(FindSpecialMailbox(*tree, "Work", "Sent")->Info.Total, 0);
    // Counting a special mailbox that has no file gives 0 and does not create the file.
    EXPECT_FALSE(FileExists(AccountFolder("Work") + "Sent.idx"));
}

TEST(FolderTree, AddFolderAndMailbox)
{
    cStoreHome home;
    const std::string& mail = App().Loc.MailFolder;
    CreateDir(mail + "Work");
    cFolderTree tree;
    tree.BuildFolderTree();
    cFolderNode* inbox = FindSpecialMailbox(tree, "Work", "Inbox");

    // "/" and ":" are dropped, giving "abc". A mailbox as the selected node means the new mailbox
    // goes into its container, the account. Both an .idx and a .qmx file are created.
    home.Ui().QueuePrompt("a/b:c");
    cFolderNode* abc = AddMailbox(tree, inbox);  // a mailbox selects its container
    ASSERT_NE(abc, nullptr);
    EXPECT_EQ(abc->Caption, "abc");
    EXPECT_EQ(abc->Parent->Caption, "Work");
    EXPECT_TRUE(FileExists(mail + "Work/abc.idx"));
    EXPECT_TRUE(FileExists(mail + "Work/abc.qmx"));
    EXPECT_EQ(home.Ui().Shown().back().Title, "Add mailbox");

    home.Ui().QueuePrompt("ABC");
    // The name is compared with the existing mailbox "abc" ignoring case and refused, and a
    // "Duplicate name" dialog is shown.
    EXPECT_EQ(AddFolder(tree, inbox), nullptr);
    EXPECT_EQ(home.Ui().LastText(), "A folder having this name already exists there");
    EXPECT_EQ(home.Ui().Shown().back().Title, "Duplicate name");
    home.Ui().QueuePrompt("inbox");
    EXPECT_EQ(AddMailbox(tree, abc), nullptr);
    EXPECT_EQ(home.Ui().LastText(), "A mailbox having this name already exists there");

    // An empty or blank name, a name made only of dropped characters, or a cancelled prompt
    // creates nothing.
    for (const char* nothing : {"", "  ", "*?|"}) {
        home.Ui().QueuePrompt(nothing);
        EXPECT_EQ(AddFolder(tree, inbox), nullptr) << nothing;
    }
    home.Ui().QueuePromptCancel();
    EXPECT_EQ(AddFolder(tree, inbox), nullptr);

    home.Ui().QueuePrompt("Projects");
    // The root's last child is the Work account. The new folder becomes a ".FLD" directory and is
    // appended as its last child.
    cFolderNode* projects = AddFolder(tree, tree.Root()->Children.back().get());
    ASSERT_NE(projects, nullptr);
    EXPECT_EQ(projects->Info.Path, mail + "Work/Projects.FLD/");
    EXPECT_TRUE(DirectoryExists(mail + "Work/Projects.FLD"));
    EXPECT_EQ(projects->Parent->Children.back().get(), projects);

    // Mode 0 accepts a folder and mode 1 refuses one. With a mailbox, mode 1 accepts it when the
    // third argument is the same node, and mode 2 accepts it only when that argument is a
    // different mailbox.
    EXPECT_TRUE(BrowseMailboxesAccepts(0, projects, nullptr));
    EXPECT_FALSE(BrowseMailboxesAccepts(1, projects, nullptr));
    EXPECT_TRUE(BrowseMailboxesAccepts(1, abc, abc));
    EXPECT_FALSE(BrowseMailboxesAccepts(2, abc, abc));
    EXPECT_TRUE(BrowseMailboxesAccepts(2, abc, inbox));
}

}  // namespace
