// Folder and mailbox commands of the main window: rename, delete (folders to
// the Trash, mailboxes for good), the refusals while another part holds a
// mailbox, new folders and mailboxes, compressing, moving by drag, the side bar.

#include "MainWindowFixture.h"

#include "platform/Trash.h"
#include "store/FolderTree.h"
#include "store/Registry.h"
#include "ui/FolderTreeModel.h"
#include "ui/FolderTreeView.h"
#include "ui/MainWindow.h"
#include "ui/MessageListModel.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMimeData>
#include <QToolBox>
#include <QtTest>

namespace {

// Resolves a slash-separated path such as "Work/Inbox" against the window's tree; the tests read a
// null result as "this node is gone".
cFolderNode* Node(TfrmMain& w, const std::string& path) { return ResolveNodePath(w.Tree(), path); }

// Collects the captions of one side-bar page in display order; if the page is not a QListWidget,
// qobject_cast yields null and the result is an empty list.
QStringList SideBarItems(TfrmMain& w, int group)
{
    QStringList out;
    auto* list = qobject_cast<QListWidget*>(w.SideBar()->widget(group));
    for (int i = 0; list && i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

}  // namespace

// Each slot builds its own cMainHome and TfrmMain, so nothing one slot renames, deletes or moves
// is seen by the next.
class FolderTreeViewTest : public QObject {
    Q_OBJECT
private slots:
    void treeShowsCaptionsCountsAndBoldUnread()
    {
        cMainHome home;
        TfrmMain w;
        cFolderTreeModel* m = w.FolderModel();
        // Row 0, column 0 is the top-level node, and the view must already show it expanded when
        // the window opens.
        QModelIndex root = m->index(0, 0);
        QCOMPARE(root.data().toString(), QString("Sorvane Quillmoor"));
        QVERIFY(w.FolderView()->isExpanded(root));
        w.SelectNode(Node(w, "Work/Inbox"));
        QModelIndex inbox = m->IndexOf(Node(w, "Work/Inbox"));
        // A mailbox row carries two counts, in columns 1 and 2; column 2 holds 4, which is also
        // the row count the message list shows for this mailbox in the compress test.
        QCOMPARE(inbox.siblingAtColumn(1).data().toString(), QString("2"));
        QCOMPARE(inbox.siblingAtColumn(2).data().toString(), QString("4"));
        QVERIFY(inbox.data(Qt::FontRole).value<QFont>().bold());
        // Folders and accounts have no counts.
        QVERIFY(m->IndexOf(Node(w, "Work")).siblingAtColumn(1).data().toString().isEmpty());
        // A folder row shows only its bare name as caption, with nothing appended.
        QCOMPARE(m->IndexOf(Node(w, "Archive")).data().toString(), QString("Archive"));
    }

    void sideBarGroupsFollowTheTree()
    {
        cMainHome home;
        TfrmMain w;
        // Page 0 belongs to the top node and page 1 to "Work"; each page's caption is the caption
        // of its tree node.
        QCOMPARE(w.SideBar()->count(), 2);
        QCOMPARE(w.SideBar()->itemText(0), QString("Sorvane Quillmoor"));
        QCOMPARE(w.SideBar()->itemText(1), QString("Work"));
        // The top page lists mailboxes by their path under it ("Archive/Old") next to the "Work"
        // entry.
        QCOMPARE(SideBarItems(w, 0), QStringList({"Archive/Old", "Work"}));
        // This order is not alphabetical, so the page keeps the mailboxes' own order.
        QCOMPARE(SideBarItems(w, 1), QStringList({"Inbox", "Unfinished", "Unsent", "Sent", "Trash", "Lists"}));
        // A click on a mailbox item selects its node.
        auto* list = qobject_cast<QListWidget*>(w.SideBar()->widget(1));
        // Item 5 is "Lists", the sixth entry; emitting the signal directly needs no shown window.
        emit list->itemClicked(list->item(5));
        QCOMPARE(w.SelectedNode(), Node(w, "Work/Lists"));
    }

    void renamingAMailboxMovesItsFilesAndRefusesWhileHeld()
    {
        cMainHome home;
        TfrmMain w;
        w.SelectNode(Node(w, "Archive/Old"));
        // Another part of the program holds the mailbox (a running task).
        cMailboxHandle held = nullptr;
        // GetMailboxForFile takes a reference on the mailbox; until DereferenceMailbox releases
        // it, the rename must be refused.
        QVERIFY(GetMailboxForFile(home.Mail("Archive.FLD/Old.idx"), held));
        // The queued prompt answer becomes the new name that the rename command asks for.
        home.Ui().QueuePrompt("Older");
        w.Action("mnuMailbox_Rename")->trigger();
        QCOMPARE(home.Ui().LastText(), std::string("Cannot rename mailbox because it is used by another part of the program"));
        QVERIFY(Node(w, "Archive/Old"));
        QVERIFY(FileExists(home.Mail("Archive.FLD/Old.idx")));
        // After a refusal the selection falls back to the top node.
        QCOMPARE(w.SelectedNode(), w.Tree().Root());
        // Releasing the reference lets the second attempt below succeed.
        DereferenceMailbox(held);

        w.SelectNode(Node(w, "Archive/Old"));
        home.Ui().QueuePrompt("Older");
        w.Action("mnuMailbox_Rename")->trigger();
        QVERIFY(Node(w, "Archive/Older"));
        QVERIFY(!FileExists(home.Mail("Archive.FLD/Old.idx")));
        QVERIFY(FileExists(home.Mail("Archive.FLD/Older.idx")));
        // Both the .idx and the .qmx file move to the new name.
        QVERIFY(FileExists(home.Mail("Archive.FLD/Older.qmx")));
        QCOMPARE(w.MessageModel()->rowCount(), 1);  // loaded again under its new name
        // The window title carries the selected mailbox's new name in brackets.
        QCOMPARE(w.windowTitle(), QString("Sorvane Quillmoor - [Older]"));
        QCOMPARE(SideBarItems(w, 0).first(), QString("Archive/Older"));
    }

    void renamingAFolderRebasesItsMailboxes()
    {
        cMainHome home;
        TfrmMain w;
        w.SelectNode(Node(w, "Archive"));
        home.Ui().QueuePrompt("Attic");
        w.Action("mnuFolder_Rename")->trigger();
        cFolderNode* old = Node(w, "Attic/Old");
        QVERIFY(old);
        // A folder lives on disk as a "<name>.FLD" directory, so renaming it changes the stored
        // path of every mailbox below it.
        QCOMPARE(old->Info.Path, home.Mail("Attic.FLD/Old.idx"));
        QVERIFY(DirectoryExists(home.Mail("Attic.FLD")));
        w.SelectNode(old);
        QCOMPARE(w.MessageModel()->rowCount(), 1);
    }

    void deletingAFolderSendsItToTheTrash()
    {
        cMainHome home;
        TfrmMain w;
        w.SelectNode(Node(w, "Archive"));
        home.Ui().QueueAnswer(eAnswer::Yes);
        w.Action("mnuFolder_Delete")->trigger();
        auto shown = home.Ui().Shown();
        // The confirmation counts the messages in the folder; with one message the text uses the
        // singular.
        QCOMPARE(shown.back().Title, std::string("Delete 'Archive'?"));
        QCOMPARE(shown.back().Text,
                 std::string("Are you certain you wish to permanently erase 'Archive' and the 1 message in it?"));
        QVERIFY(!Node(w, "Archive"));
        QVERIFY(!DirectoryExists(home.Mail("Archive.FLD")));
        // The Trash keeps the path relative to the mail folder, "Archive.FLD/Old.idx", under its
        // "files/" directory.
        QVERIFY(FileExists(HomeTrashFolder() + "files/Archive.FLD/Old.idx"));
        QCOMPARE(w.SelectedNode(), w.Tree().Root());
        // The top side-bar page loses "Archive/Old" together with the folder.
        QCOMPARE(SideBarItems(w, 0), QStringList({"Work"}));
    }

    void deletingAMailboxRemovesItsFilesUnlessHeld()
    {
        cMainHome home;
        TfrmMain w;
        w.SelectNode(Node(w, "Work/Lists"));
        cMailboxHandle held = nullptr;
        QVERIFY(GetMailboxForFile(home.Mail("Work/Lists.idx"), held));
        // The "Yes" is queued, yet the held reference must still stop the delete.
        home.Ui().QueueAnswer(eAnswer::Yes);
        w.Action("mnuMailbox_Delete")->trigger();
        QCOMPARE(home.Ui().LastText(), std::string("Cannot delete mailbox because it is used by another part of the program"));
        QVERIFY(Node(w, "Work/Lists"));
        QVERIFY(FileExists(home.Mail("Work/Lists.idx")));
        DereferenceMailbox(held);
        // "No" keeps it.
        w.SelectNode(Node(w, "Work/Lists"));
        // Answering "No" to the confirmation leaves the mailbox and its files in place.
        home.Ui().QueueAnswer(eAnswer::No);
        w.Action("mnuMailbox_Delete")->trigger();
        QVERIFY(Node(w, "Work/Lists"));
        home.Ui().QueueAnswer(eAnswer::Yes);
        w.Action("mnuMailbox_Delete")->trigger();
        QVERIFY(!Node(w, "Work/Lists"));
        QVERIFY(!FileExists(home.Mail("Work/Lists.idx")));
        QVERIFY(!FileExists(home.Mail("Work/Lists.qmx")));
        // After a successful delete the selection moves to the parent "Work", not to the top node.
        QCOMPARE(w.SelectedNode(), Node(w, "Work"));
        QVERIFY(!SideBarItems(w, 1).contains("Lists"));
    }

    void newFolderAndMailboxAppearInTreeAndSideBar()
    {
        cMainHome home;
        TfrmMain w;
        w.SelectNode(Node(w, "Work"));
        home.Ui().QueuePrompt("Projects");
        w.Action("mnuFolder_New")->trigger();
        // The new folder becomes a "Projects.FLD" directory under the selected "Work".
        QVERIFY(DirectoryExists(home.Mail("Work/Projects.FLD")));
        w.SelectNode(Node(w, "Work/Projects"));
        home.Ui().QueuePrompt("Alpha");
        w.Action("mnuMailbox_New")->trigger();
        QVERIFY(FileExists(home.Mail("Work/Projects.FLD/Alpha.idx")));
        // The account's side-bar page names the new mailbox by its path under the account.
        QVERIFY(SideBarItems(w, 1).contains("Projects/Alpha"));
        QVERIFY(w.FolderModel()->IndexOf(Node(w, "Work/Projects/Alpha")).isValid());
    }

    void emptyAndCompressAreRefusedWhileTasksRun()
    {
        cMainHome home;
        TfrmMain w;
        w.SelectNode(Node(w, "Work/Inbox"));
        // With tasks marked as running, emptying and compressing are refused.
        w.SetTasksRunning(true);
        w.Action("mnuMailbox_Empty")->trigger();
        QCOMPARE(home.Ui().LastText(), std::string("Cannot empty mailbox while tasks are running"));
        // Clearing the recorded dialogs makes the count below cover only the next command.
        home.Ui().Clear();
        w.Action("mnuMailbox_CompressAll")->trigger();
        // "Compress all" shows exactly one refusal and then does nothing more.
        QCOMPARE(home.Ui().Count("message"), size_t(1));  // once, then nothing more
        QCOMPARE(home.Ui().LastText(), std::string("You cannot run this command while tasks are running"));
        w.SetTasksRunning(false);
        w.SelectNode(Node(w, "Work/Inbox"));
        w.Action("mnuMailbox_Compress")->trigger();
        QCOMPARE(home.Ui().LastText(), std::string("Mailbox compressed"));
        // Compressing keeps all 4 messages of this mailbox.
        QCOMPARE(w.MessageModel()->rowCount(), 4);
        home.Ui().QueueAnswer(eAnswer::Yes);
        // Queues the answer to the question about attachments that emptying asks, with both flags
        // false.
        home.Ui().QueueDeleteAttachments(false, false);
        w.Action("mnuMailbox_Empty")->trigger();
        QCOMPARE(w.MessageModel()->rowCount(), 0);
        // The node's own Total drops to 0 as well, so the tree's counts follow the emptied
        // mailbox.
        QCOMPARE(Node(w, "Work/Inbox")->Info.Total, 0);
    }

    void compressWhileHeldIsRefused()
    {
        cMainHome home;
        TfrmMain w;
        w.SelectNode(Node(w, "Work/Inbox"));
        cMailboxHandle held = nullptr;
        QVERIFY(GetMailboxForFile(home.Mail("Work/Inbox.idx"), held));
        w.Action("mnuMailbox_Compress")->trigger();
        QCOMPARE(home.Ui().LastText(), std::string("Could not compress mailbox because it is still in use"));
        // As with rename, a refused compress resets the selection to the top node.
        QCOMPARE(w.SelectedNode(), w.Tree().Root());
        DereferenceMailbox(held);
    }

    void draggingAMailboxMovesItToAnotherFolder()
    {
        cMainHome home;
        TfrmMain w;
        // A drop needs a laid-out, visible view, so the window is sized, shown and awaited before
        // any drag.
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.SelectNode(Node(w, "Archive/Old"));
        w.FolderView()->expandAll();
        // A short wait lets the view lay out the expanded rows before drops hit them.
        QTest::qWait(50);
        auto drop = [&](cFolderNode* target) {
            // The drag data is built from the current index, the selected "Archive/Old", and the
            // unique_ptr owns it for the length of one drop.
            std::unique_ptr<QMimeData> data(w.FolderModel()->mimeData({w.FolderView()->currentIndex()}));
            // DragAndDrop reports whether the view accepted the drop on the target's index.
            return DragAndDrop(w.FolderView(), w.FolderModel()->IndexOf(target), data.get(), Qt::MoveAction,
                               Qt::NoModifier);
        };
        // Its own folder refuses the drop.
        QVERIFY(!drop(Node(w, "Archive")));
        // Dropping on "Work/Inbox" files the mailbox into that mailbox's folder, "Work".
        QVERIFY(drop(Node(w, "Work/Inbox")));  // a mailbox stands for its container
        cFolderNode* moved = Node(w, "Work/Old");
        QVERIFY(moved);
        QVERIFY(!Node(w, "Archive/Old"));
        QCOMPARE(moved->Info.Path, home.Mail("Work/Old.idx"));
        QVERIFY(FileExists(home.Mail("Work/Old.qmx")));
        QCOMPARE(w.SelectedNode(), moved);
        QCOMPARE(w.MessageModel()->rowCount(), 1);
        QVERIFY(SideBarItems(w, 1).contains("Old"));
        QVERIFY(!SideBarItems(w, 0).contains("Archive/Old"));
        // While tasks run, nothing moves.
        w.SetTasksRunning(true);
        // The drop is still accepted while tasks run; the refusal comes only as a message and
        // nothing moves.
        QVERIFY(drop(Node(w, "Archive")));
        QCOMPARE(home.Ui().LastText(), std::string("You cannot move mailboxes/folders while tasks are running"));
        QVERIFY(Node(w, "Work/Old"));
        w.SetTasksRunning(false);
    }

    void deletingAnAccountSendsItToTheTrash()
    {
        cMainHome home;
        TfrmMain w;
        w.SelectNode(Node(w, "Work/Inbox"));
        home.Ui().QueueAnswer(eAnswer::Yes);
        w.Action("mnuServer_Delete")->trigger();
        // Unlike the folder dialog, this title ends without a question mark.
        QCOMPARE(home.Ui().Shown().back().Title, std::string("Delete 'Work'"));
        QVERIFY(!Node(w, "Work"));
        QVERIFY(!DirectoryExists(home.Mail("Work")));
        // The whole account directory goes to the Trash, keeping "Work/Inbox.idx" under "files/".
        QVERIFY(FileExists(HomeTrashFolder() + "files/Work/Inbox.idx"));
        // Only the top node's page remains in the side bar.
        QCOMPARE(w.SideBar()->count(), 1);
    }
};

QTEST_MAIN(FolderTreeViewTest)
#include "FolderTreeViewTest.moc"
