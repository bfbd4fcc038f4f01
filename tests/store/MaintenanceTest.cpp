/*
 * Exercises the steps that tidy up after messages leave the store: deleting a message's attachment
 * files (asked, automatic or kept, chosen by two options), moving files into the home trash with
 * their info records, emptying Trash mailboxes with their confirmation and view callbacks, and the
 * mailbox password prompt. Every fixture derives from cStoreHome, which gives a home folder, the
 * App() options and a scripted Ui() that records the dialogs shown and answers them from what the
 * test queued beforehand. Options are set on the fixture before the step under test runs, because
 * the steps read them when called.
 */
#include "StoreTestUtil.h"

#include "context/Options.h"
#include "base/Files.h"
#include "platform/Trash.h"
#include "store/FolderTree.h"
#include "store/Maintenance.h"
#include "store/Registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// sent lists one file outside the attachments folder by its full path; received lists two files
// inside it, relative to that folder.
struct cAttachmentCase : cStoreHome {
    std::string outside;   // a document attached while composing
    std::string saved1, saved2;
    cMessage sent, received;
    cAttachmentCase()
    {
        outside = Home() + "Documents/report.odt";
        WriteTestFile(outside, "report");
        saved1 = App().Loc.AttachmentsFolder + "2024/a.pdf";
        saved2 = App().Loc.AttachmentsFolder + "b.png";
        WriteTestFile(saved1, "a");
        WriteTestFile(saved2, "b");
        sent = MakeMessage("sent");
        AddAttachmentLine(sent, outside);
        received = MakeMessage("received");
        AddAttachmentLine(received, "2024/a.pdf");
        // The part from the control character on is dropped: the dialog at the KeepAll test offers
        // only saved2 for this entry.
        AddAttachmentLine(received, std::string("b.png\x01") + "cid:img1");
    }
    // v goes to DeleteAttachmentsBehavior; these tests use 0 to ask, 1 to delete without asking
    // and 2 to keep. insideOnly keeps files outside the attachments folder from being pre-selected
    // or deleted automatically.
    void Behaviour(int v, bool insideOnly)
    {
        Set(*App().Options, opt::DeleteAttachmentsBehavior, v);
        Set(*App().Options, opt::DontDeleteOutsideAttachsFolder, insideOnly);
    }
    // Each file that reaches the home trash adds one entry here.
    size_t TrashedFiles() const { return ListDirectory(HomeTrashFolder() + "files").size(); }
};

TEST(DeleteAttachments, AskingShowsNoDialogWhenNothingIsPreselected)
{
    cAttachmentCase c;
    // sent's only file is outside, and insideOnly leaves it unselected, so there is nothing to ask
    // about and no dialog is shown.
    c.Behaviour(0, true);
    DeleteAttachmentsStep(c.sent);
    EXPECT_EQ(c.Ui().Count("delete-attachments"), 0u);
    EXPECT_TRUE(FileExists(c.outside));
}

TEST(DeleteAttachments, KeepAllWithAutomaticTickedKeepsFilesButDeletesFromThenOn)
{
    cAttachmentCase c;
    c.Behaviour(0, true);
    // The first answer is whether to delete, the second is the automatic tick; here the files are
    // kept, but the tick is stored.
    c.Ui().QueueDeleteAttachments(false, true);
    DeleteAttachmentsStep(c.received);
    ASSERT_EQ(c.Ui().Count("delete-attachments"), 1u);
    cDeleteAttachmentsRequest req = c.Ui().LastDeleteAttachments();
    EXPECT_EQ(req.Paths, (std::vector<std::string>{c.saved1, c.saved2}));
    EXPECT_EQ(req.Selected, (std::vector<bool>{true, true}));
    EXPECT_EQ(req.Subject, "received");
    EXPECT_EQ(req.FromName, "Ann Example");
    EXPECT_TRUE(FileExists(c.saved1));
    EXPECT_TRUE(FileExists(c.saved2));
    // Ticking automatic switches the option to 1, so later messages are deleted without a dialog.
    EXPECT_EQ(Get(*App().Options, opt::DeleteAttachmentsBehavior), 1);
}

TEST(DeleteAttachments, ProceedDeletesTheSelectedToTheTrash)
{
    cAttachmentCase c;
    c.Behaviour(0, false);  // outside files are pre-selected too
    c.Ui().QueueDeleteAttachments(true, false);
    DeleteAttachmentsStep(c.sent);
    // With insideOnly off, the outside file is offered already selected.
    EXPECT_EQ(c.Ui().LastDeleteAttachments().Selected, (std::vector<bool>{true}));
    EXPECT_FALSE(FileExists(c.outside));
    EXPECT_EQ(c.TrashedFiles(), 1u);
    // The option is unchanged, because automatic was not ticked.
    EXPECT_EQ(Get(*App().Options, opt::DeleteAttachmentsBehavior), 0);
    std::string info = ReadTestFile(HomeTrashFolder() + "info/report.odt.trashinfo");
    // The info record keeps the file's original full path; only the prefix is checked, because the
    // deletion date varies.
    EXPECT_NE(info.find("[Trash Info]\nPath=" + c.outside + "\nDeletionDate="), std::string::npos);
}

TEST(DeleteAttachments, AutomaticDeletesOnlyInsideTheAttachmentsFolder)
{
    cAttachmentCase c;
    c.Behaviour(1, true);
    // The outside file is neither asked about nor deleted, even with automatic deletion on.
    DeleteAttachmentsStep(c.sent);
    EXPECT_TRUE(FileExists(c.outside));
    DeleteAttachmentsStep(c.received);
    EXPECT_FALSE(FileExists(c.saved1));
    EXPECT_FALSE(FileExists(c.saved2));
    EXPECT_EQ(c.TrashedFiles(), 2u);
    EXPECT_EQ(c.Ui().Count("delete-attachments"), 0u);
    DeleteAttachmentsStep(c.received);  // already gone: nothing happens
    EXPECT_EQ(c.TrashedFiles(), 2u);
}

TEST(DeleteAttachments, KeepBehaviourKeepsEverything)
{
    cAttachmentCase c;
    c.Behaviour(2, false);
    DeleteAttachmentsStep(c.received);
    EXPECT_TRUE(FileExists(c.saved1));
    // Keeping shows no dialog at all, not even one with nothing selected.
    EXPECT_EQ(c.Ui().Shown().size(), 0u);
}

namespace {

// A received message whose attachment name was decoded with control
// characters: the stored list then holds entries of the sender's choosing.
struct cSmuggledCase : cAttachmentCase {
    // victim and linkTarget lie outside the attachments folder; link is a symlink inside it that
    // points to linkTarget.
    std::string victim, link, linkTarget;
    cMessage smuggled;
    cSmuggledCase()
    {
        victim = Home() + "victim/x.txt";
        WriteTestFile(victim, "precious");
        linkTarget = Home() + "Documents/linked.txt";
        WriteTestFile(linkTarget, "also precious");
        link = App().Loc.AttachmentsFolder + "link.txt";
        EXPECT_EQ(::symlink(linkTarget.c_str(), link.c_str()), 0);
        smuggled = MakeMessage("invoice");
        AddAttachmentLine(smuggled, "2024/a.pdf\x01x");   // "invoice.pdf=01x=0D=0A..." cut at the CR LF
        AddAttachmentLine(smuggled, "../victim/x.txt");   // the line after it
        // The entry starts inside the folder but climbs out of it with "..".
        AddAttachmentLine(smuggled, "2024/../../victim/x.txt");
        AddAttachmentLine(smuggled, outside);              // a full path among received attachments
        AddAttachmentLine(smuggled, "b.png\x02");          // a control character
        AddAttachmentLine(smuggled, "link.txt");           // inside by name, outside in fact
    }
};

}  // namespace

TEST(DeleteAttachments, SmuggledEntriesAreNeverOfferedNorDeleted)
{
    // Each entry must be refused under all four combinations of asking or automatic behaviour and
    // insideOnly.
    for (int behaviour : {0, 1}) {
        for (bool insideOnly : {true, false}) {
            cSmuggledCase c;
            c.Behaviour(behaviour, insideOnly);
            c.Ui().QueueDeleteAttachments(true, false);
            DeleteAttachmentsStep(c.smuggled);
            if (behaviour == 0) {
                ASSERT_EQ(c.Ui().Count("delete-attachments"), 1u);
                cDeleteAttachmentsRequest req = c.Ui().LastDeleteAttachments();
                EXPECT_EQ(req.Paths, (std::vector<std::string>{App().Loc.AttachmentsFolder + "2024/a.pdf", c.link}));
                // Only the first entry, with its text after the control character dropped, and the
                // symlink are offered. The symlink is pre-selected only when insideOnly is off,
                // because its target is outside.
                EXPECT_EQ(req.Selected, (std::vector<bool>{true, !insideOnly}));
            }
            // Streaming the loop values names the failing combination.
            EXPECT_TRUE(FileExists(c.victim)) << behaviour << insideOnly;
            EXPECT_TRUE(FileExists(c.outside));
            EXPECT_TRUE(FileExists(c.linkTarget));
            // saved2 survives because its entry carries a control character and is refused whole.
            EXPECT_TRUE(FileExists(c.saved2));
            // saved1 goes in every combination, through the queued "delete" answer or through
            // automatic deletion.
            EXPECT_FALSE(FileExists(c.saved1));
        }
    }
}

TEST(DeleteAttachments, InsideMeansInsideTheRealFolderLetterCaseIncluded)
{
    // A composed message lists full paths; one that only begins with the
    // folder's name, or names it in another letter case, is outside.
    cAttachmentCase c;
    // upper sits beside the real folder under the name ATTACHMENTS, so its path only resembles a
    // path inside.
    std::string folder = ExcludeTrailingSlash(App().Loc.AttachmentsFolder);
    std::string upper = ExtractFilePath(folder) + "ATTACHMENTS/x.txt";
    WriteTestFile(upper, "x");
    cMessage m = MakeMessage("sent");
    AddAttachmentLine(m, upper);
    AddAttachmentLine(m, c.saved2);
    c.Behaviour(1, true);
    DeleteAttachmentsStep(m);
    // With behaviour 1 and insideOnly, the look-alike survives while saved2, inside the real
    // folder, is trashed.
    EXPECT_TRUE(FileExists(upper));
    EXPECT_FALSE(FileExists(c.saved2));
}

TEST(Trash, SameNameTwiceGetsTwoEntries)
{
    cStoreHome home;
    std::string f = home.Home() + "x/note.txt";
    WriteTestFile(f, "1");
    // A second file with the same name gets note.2.txt rather than overwriting the first entry,
    // and its info record follows the new name.
    EXPECT_EQ(MoveToTrash(f), eTrashResult::Trashed);
    WriteTestFile(f, "2");
    EXPECT_EQ(MoveToTrash(f), eTrashResult::Trashed);
    EXPECT_EQ(ReadTestFile(HomeTrashFolder() + "files/note.txt"), "1");
    EXPECT_EQ(ReadTestFile(HomeTrashFolder() + "files/note.2.txt"), "2");
    EXPECT_TRUE(FileExists(HomeTrashFolder() + "info/note.2.txt.trashinfo"));
    // The file is already gone, so trashing reports Missing instead of failing.
    EXPECT_EQ(MoveToTrash(f), eTrashResult::Missing);
}

TEST(EmptyTrash, ConfirmationAndItsDoNotAskAgain)
{
    cStoreHome home;
    // PromptEmptyTrash is off, so the emptying is confirmed without a dialog.
    EXPECT_TRUE(ConfirmEmptyTrash(3));  // not asked by default
    EXPECT_EQ(home.Ui().Count("empty-trash"), 0u);
    Set(*App().Options, opt::PromptEmptyTrash, true);
    // Answering yes without "don't ask again" leaves the prompt on.
    home.Ui().QueueEmptyTrash(true, false);
    EXPECT_TRUE(ConfirmEmptyTrash(3));
    EXPECT_TRUE(Get(*App().Options, opt::PromptEmptyTrash));
    // Answering no with "don't ask again" ticked refuses this emptying and turns the prompt off,
    // so the next call is confirmed silently and the dialog count stays at 2.
    home.Ui().QueueEmptyTrash(false, true);
    EXPECT_FALSE(ConfirmEmptyTrash(3));
    EXPECT_FALSE(Get(*App().Options, opt::PromptEmptyTrash));
    EXPECT_TRUE(ConfirmEmptyTrash(3));
    EXPECT_EQ(home.Ui().Count("empty-trash"), 2u);
    EXPECT_EQ(home.Ui().Shown().back().Text, "Are you certain you wish to permanently erase the 3 messages in the Trash?");
}

// Work and Home each get a Trash mailbox holding one message that lists t.bin. Behaviour 1 lets
// emptying delete that attachment without a dialog.
struct cTrashCase : cStoreHome {
    cFolderTree tree;
    cFolderNode* trash = nullptr;
    std::string attachment;
    cTrashCase()
    {
        CreateDir(App().Loc.MailFolder + "Work");
        CreateDir(App().Loc.MailFolder + "Home");
        tree.BuildFolderTree();
        trash = FindSpecialMailbox(tree, "Work", "Trash");
        attachment = App().Loc.AttachmentsFolder + "t.bin";
        WriteTestFile(attachment, "t");
        Set(*App().Options, opt::DeleteAttachmentsBehavior, 1);
        for (cFolderNode* n : {trash, FindSpecialMailbox(tree, "Home", "Trash")}) {
            cMailbox box;
            EXPECT_TRUE(box.LoadFile(n->Info.Path));
            cMessage m = MakeMessage("deleted");
            AddAttachmentLine(m, "t.bin");
            EXPECT_TRUE(box.AddMessage(m, true));
            // The counts are set here so the test can see emptying reset them.
            n->Info.Unread = n->Info.Total = 1;
        }
    }
};

TEST(EmptyTrash, NotSelectedTrashIsTruncatedAndCountsReset)
{
    cTrashCase c;
    int changed = 0;
    cEmptyTrashView view;
    view.IsSelected = [](cFolderNode*) { return false; };
    view.NodeChanged = [&](cFolderNode*) { ++changed; };
    // The Trash is not selected, so its data and .qmx files are cut to zero length, its counts are
    // reset and NodeChanged fires once. Everything it opened through the registry is released
    // again.
    ASSERT_TRUE(EmptyTrash(c.trash, &view));
    EXPECT_EQ(FileSizeOf(c.trash->Info.Path), 0);
    EXPECT_EQ(FileSizeOf(ChangeFileExt(c.trash->Info.Path, ".qmx")), 0);
    EXPECT_EQ(c.trash->Info.Unread, 0);
    EXPECT_EQ(c.trash->Info.Total, 0);
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(FileExists(c.attachment));  // the delete-attachments step ran
    EXPECT_EQ(MailboxRegistry().ItemCount(), 0u);
}

TEST(EmptyTrash, AnotherHolderKeepsTheMessages)
{
    cTrashCase c;
    cMailboxHandle held = nullptr;
    // The extra registry reference makes EmptyTrash fail before it truncates anything, so the
    // message and the counts stay.
    ASSERT_TRUE(GetMailboxForFile(c.trash->Info.Path, held));
    EXPECT_FALSE(EmptyTrash(c.trash));
    EXPECT_NE(c.Ui().LastText().find("In CreateEmptyMailbox (): '"), std::string::npos);
    EXPECT_EQ(held->Count(), 1);
    EXPECT_EQ(c.trash->Info.Total, 1);
    // Releases the reference so the fixture can close the mailbox.
    DereferenceMailbox(held);
}

TEST(EmptyTrash, SelectedMailboxIsReleasedAndReloaded)
{
    cTrashCase c;
    cMailboxHandle shown = nullptr;
    ASSERT_TRUE(GetMailboxForFile(c.trash->Info.Path, shown));
    std::vector<std::string> calls;
    cEmptyTrashView view;
    view.IsSelected = [&](cFolderNode* n) { return n == c.trash; };
    view.ReleaseSelected = [&] {
        calls.push_back("release");
        DereferenceMailbox(shown);
    };
    view.ReloadSelected = [&] { calls.push_back("reload"); };
    ASSERT_TRUE(EmptyTrash(c.trash, &view));
    EXPECT_EQ(calls, (std::vector<std::string>{"release", "reload"}));
    EXPECT_EQ(FileSizeOf(c.trash->Info.Path), 0);
}

TEST(EmptyTrash, AllAccounts)
{
    cTrashCase c;
    // Both accounts' Trash mailboxes are emptied in one call.
    EmptyAllTrash(c.tree);
    EXPECT_EQ(FileSizeOf(c.trash->Info.Path), 0);
    EXPECT_EQ(FileSizeOf(FindSpecialMailbox(c.tree, "Home", "Trash")->Info.Path), 0);
}

TEST(MailboxPassword, PromptTextsAndAnswers)
{
    cStoreHome home;
    home.Ui().QueuePrompt("secret");
    // The title names the mailbox by its file name without the extension; cancelling gives nullopt
    // rather than an empty password.
    EXPECT_EQ(AskMailboxPassword("/old/Mail/Inbox.sqx"), std::optional<std::string>("secret"));
    EXPECT_EQ(home.Ui().Shown().back().Text, "Folder protection");
    EXPECT_EQ(home.Ui().Shown().back().Title, "Password for 'Inbox'");
    home.Ui().QueuePromptCancel();
    EXPECT_EQ(AskMailboxPassword("/old/Mail/Inbox.sqx"), std::nullopt);
}

}  // namespace
