// Copy and move through the browse-mailboxes dialog, the operations that
// tasks and rules use to add and move stored messages while the window shows
// them, and the system information text of the about box.

#include "MainWindowFixture.h"

#include "app/SystemInfo.h"
#include "base/TextUtils.h"
#include "store/FolderTree.h"
#include "ui/BrowseMailboxesDialog.h"
#include "ui/FolderTreeView.h"
#include "ui/MainWindow.h"
#include "ui/MessageListView.h"
#include "ui/MessageListModel.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QtTest>

// Each slot builds its own home and main window, so nothing carries over between tests. The counts
// asserted come from the mailboxes that home lays out: the Inbox starts with four messages, two of
// them unread, and the Lists mailbox starts empty.
class MessageListCommandsTest : public QObject {
    Q_OBJECT
private slots:
    // Triggering the copy action opens the modal browse dialog, and trigger() does not return
    // until that dialog closes. So a timer polls every 20 ms for the dialog and drives it from
    // inside the modal loop, while handled stops it from acting again on later ticks.
    void copyToPicksTheTargetInTheBrowseDialog()
    {
        cMainHome home;
        TfrmMain w;
        // The Inbox is the mailbox being shown, so the dialog has to refuse it as a copy target.
        w.SelectNode(ResolveNodePath(w.Tree(), "Work/Inbox"));
        cFolderNode* lists = ResolveNodePath(w.Tree(), "Work/Lists");
        bool rootRefused = false, ownRefused = false, handled = false;
        QTimer poll;
        // The lambda captures by reference. This is sound because it only runs while trigger()
        // below is still on the stack.
        connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<TfrmBrowseMailboxes*>(QApplication::activeModalWidget());
            if (!d || handled) return;
            handled = true;
            rootRefused = !d->OkButton()->isEnabled();  // the root is selected at first
            // Picking the source mailbox must also leave OK disabled.
            d->SelectNode(ResolveNodePath(w.Tree(), "Work/Inbox"));
            ownRefused = !d->OkButton()->isEnabled();
            d->SelectNode(lists);
            // Accepting only when OK is enabled means a refused Lists leaves the copy undone. The
            // count checks below then fail, instead of a copy being forced through.
            if (d->OkButton()->isEnabled()) d->accept();
        });
        poll.start(20);
        // The copy works on the selected row, so row 0 is selected before the action fires.
        w.SelectRow(0);
        w.Action("mnuFile_CopyMessage")->trigger();
        QVERIFY(handled);
        QVERIFY(rootRefused);
        QVERIFY(ownRefused);
        // A copy leaves the source alone: the Lists node and its index file each gain one message,
        // and the Inbox still lists its four rows.
        QCOMPARE(lists->Info.Total, 1);
        QCOMPARE(w.MessageModel()->rowCount(), 4);
        QCOMPARE(MailboxCount(home.Mail("Work/Lists.idx")), 1);
    }

    void addAndMoveKeepListAndCountsInStep()
    {
        cMainHome home;
        // Reading is not marked automatically, so showing the Inbox leaves its unread count at 2
        // and the counts below stay exact.
        App().Options->WriteBool("Options", "MarkMsgRead", false);
        TfrmMain w;
        cFolderNode* inbox = ResolveNodePath(w.Tree(), "Work/Inbox");
        cFolderNode* lists = ResolveNodePath(w.Tree(), "Work/Lists");
        w.SelectNode(inbox);
        // A fetched message arrives in the shown mailbox: a row and the counts.
        cMessage m = MakeListMessage({"Fresh arrival", "zoe", 46000, false});
        // The add fills ref. ResolveMessageRef turns it back into the mailbox node and the stored
        // key, which must equal the PK the add gave m.
        std::string ref;
        QVERIFY(w.AddMessageToMailbox(m, inbox, ref));
        QCOMPARE(w.MessageModel()->rowCount(), 5);
        QCOMPARE(w.MessageModel()->index(0, 0).data().toString(), QString("Fresh arrival"));  // newest first
        QCOMPARE(inbox->Info.Unread, 3);
        int32_t pk = 0;
        QCOMPARE(ResolveMessageRef(w.Tree(), ref, pk), inbox);
        QCOMPARE(pk, m.PK);
        // A rule moves it on: the row goes, the target counts it.
        int32_t newPk = 0;
        // With false the source is not kept, and the message gets a new key in the target. The
        // counts then go Inbox 5 to 4 total and 3 to 2 unread, and Lists 0 to 1 total and 1
        // unread.
        QVERIFY(w.MoveMessageBetweenMailboxes(inbox, lists, pk, false, newPk));
        QVERIFY(newPk != pk);
        QCOMPARE(w.MessageModel()->rowCount(), 4);
        // FindMessageRow gives -1 for a key that is no longer listed.
        QCOMPARE(w.MessageModel()->FindMessageRow(pk), -1);
        QCOMPARE(inbox->Info.Total, 4);
        QCOMPARE(inbox->Info.Unread, 2);
        QCOMPARE(lists->Info.Total, 1);
        QCOMPARE(lists->Info.Unread, 1);
        // Keeping the source copies.
        QVERIFY(w.MoveMessageBetweenMailboxes(lists, inbox, newPk, true, pk));
        QCOMPARE(w.MessageModel()->rowCount(), 5);
        QCOMPARE(lists->Info.Total, 1);
    }

    // Several selected rows at once: copying, moving to the Trash and
    // deleting from the Trash for good keep rows, counts and files in step.
    void batchCommandsKeepListCountsAndFilesInStep()
    {
        cMainHome home;
        App().Options->WriteBool("Options", "MarkMsgRead", false);
        TfrmMain w;
        cFolderNode* inbox = ResolveNodePath(w.Tree(), "Work/Inbox");
        cFolderNode* lists = ResolveNodePath(w.Tree(), "Work/Lists");
        cFolderNode* trash = ResolveNodePath(w.Tree(), "Work/Trash");
        // Each call replaces the selection: it clears first, then adds each given row as a whole
        // row.
        auto select = [&](std::vector<int> rows) {
            QItemSelectionModel* sel = w.MessageView()->selectionModel();
            sel->clearSelection();
            for (int r : rows)
                sel->select(w.MessageModel()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };
        w.SelectNode(inbox);
        QCOMPARE(inbox->Info.Unread, 2);
        select({1, 2});  // the two unread ones, newest first
        // With true the sources are kept. Lists gains both selected messages, and both arrive
        // unread (2 total, 2 unread), while the Inbox keeps its four rows.
        w.CopyOrMoveSelected(lists, true);
        QCOMPARE(lists->Info.Total, 2);
        QCOMPARE(lists->Info.Unread, 2);
        QCOMPARE(inbox->Info.Total, 4);
        QCOMPARE(w.MessageModel()->rowCount(), 4);

        select({0, 1, 2, 3});
        // Deleting outside the Trash moves the messages there. All four rows go, and the Trash
        // counts 4 messages, 2 of them unread, both in its node and in its index file.
        w.Action("tbDelete")->trigger();
        QCOMPARE(w.MessageModel()->rowCount(), 0);
        QCOMPARE(inbox->Info.Total, 0);
        QCOMPARE(inbox->Info.Unread, 0);
        QCOMPARE(trash->Info.Total, 4);
        QCOMPARE(trash->Info.Unread, 2);
        QCOMPARE(MailboxCount(home.Mail("Work/Trash.idx")), 4);

        w.SelectNode(trash);  // lets go of the Inbox's file
        QCOMPARE(MailboxCount(home.Mail("Work/Inbox.idx")), 0);
        QCOMPARE(w.MessageModel()->rowCount(), 4);
        select({0, 2});
        // Deleting inside the Trash removes messages for good. Rows 0 and 2 go, one of them unread
        // by the counts: 4 total and 2 unread become 2 and 1.
        w.Action("tbDelete")->trigger();
        QCOMPARE(w.MessageModel()->rowCount(), 2);
        QCOMPARE(trash->Info.Total, 2);
        QCOMPARE(trash->Info.Unread, 1);
        // The Trash's file is counted only after switching away from it, for the same reason given
        // for the Inbox above.
        w.SelectNode(inbox);
        QCOMPARE(MailboxCount(home.Mail("Work/Trash.idx")), 2);
    }

    void systemInfoTextKeepsItsLayout()
    {
        cMainHome home(false);
        cSystemFacts f;
        f.SystemDir = "/etc/";
        f.LibraryDir = "/usr/lib/";
        f.PlatformName = "Linux";
        f.Release = "6.1.0-18-amd64";
        f.Distribution = "Debian GNU/Linux 12 (bookworm)";
        f.UptimeMs = 7200000.0 * 1000;  // 2,000 hours
        f.Processors = 4;
        std::string text = BuildSystemInfoText(f);
        std::vector<std::string> lines = SplitLines(text);
        QVERIFY(StartsWith(text, "\r\n ==================== System info ==================== \r\n"));
        QCOMPARE(lines[2], std::string("Sorvane Quillmoor version 3.70 beta 1"));
        QCOMPARE(lines[4], std::string("Config Dir:  /etc/"));
        QCOMPARE(lines[5], std::string("Library Dir: /usr/lib/"));
        QCOMPARE(lines[7], std::string("Quillmoor folder locations:"));
        QCOMPARE(lines[8], "App folder:\t" + App().Loc.ProgramFolder);
        QCOMPARE(lines[13], "Temp dir:  \t" + App().Loc.TempFolder);
        QCOMPARE(lines[14], std::string(""));
        QCOMPARE(lines[15], std::string("Platform: Linux"));
        // The release string is split after its second dot: "6.1.0-18-amd64" gives version 6.1 and
        // build 0-18-amd64.
        QCOMPARE(lines[16], std::string("Platform version: 6.1 (build: 0-18-amd64)"));
        QCOMPARE(lines[17], std::string("Additional info: Debian GNU/Linux 12 (bookworm)"));
        QCOMPARE(lines[18], std::string("Computer uptime: 2,000.00 hours."));
        QCOMPARE(lines[19], std::string("Number of processors: 4"));
        // The text ends with an empty line, that is with two CR LF pairs.
        QVERIFY(text.size() > 4 && text.substr(text.size() - 4) == "\r\n\r\n");
        // The live facts fill every line.
        cSystemFacts live = ReadSystemFacts();
        QVERIFY(!live.PlatformName.empty());
        QVERIFY(live.Processors > 0);
        QVERIFY(live.UptimeMs > 0);
    }
};

QTEST_MAIN(MessageListCommandsTest)
#include "MessageListCommandsTest.moc"
