// The main window driven as a person would: first start, choosing a mailbox,
// the list, sorting, marking read after the delay, flags, deleting, copying
// by drag, view settings and the unhandled-error handler.

#include "MainWindowFixture.h"

#include "base/LogFile.h"
#include "store/FolderTree.h"
#include "store/Registry.h"
#include "ui/AccountDialog.h"
#include "rules/Rule.h"
#include "store/AccountFiles.h"
#include "base/Files.h"
#include "ui/FolderTreeModel.h"
#include "ui/FolderTreeView.h"
#include "ui/MessageListView.h"
#include "ui/LiteStatusBar.h"
#include "ui/MainWindow.h"
#include "ui/MessageListModel.h"
#include "ui/MessageFrame.h"
#include "ui/QtTaskHost.h"
#include "tasks/TaskQueue.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QLineEdit>
#include <QMimeData>
#include <QtTest>

namespace {

// Display text of one cell of the message list, read through the model.
QString Cell(TfrmMain& w, int row, int col) { return w.MessageModel()->index(row, col).data().toString(); }

void Select(TfrmMain& w, const std::string& path)
{
    // A path is node names joined by '/', such as "Work/Inbox" or "Archive/Old".
    cFolderNode* n = ResolveNodePath(w.Tree(), path);
    QVERIFY2(n, path.c_str());
    w.SelectNode(n);
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartWithoutAccountsOffersANewAccount()
    {
        // false gives a home with no account, so the window has nothing to show and offers one.
        cMainHome home(false);
        TfrmMain w;
        bool offered = false;
        // The modal dialog runs its own loop; look for it from a timer.
        QTimer poll;
        // Every 20 ms the timer looks for an account dialog. One with an empty account name counts
        // as the new-account offer and is rejected, which ends its modal loop.
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<TfrmAccount*>(QApplication::activeModalWidget())) {
                offered = d->AccountName().empty();
                d->reject();
            }
        });
        poll.start(20);
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(offered, 5000);
        // Shown once only: a second show asks nothing.
        offered = false;
        // Hiding and showing the same window must not bring the dialog back. The 200 ms wait gives
        // the poll timer about ten chances to see it.
        w.hide();
        w.show();
        QTest::qWait(200);
        QVERIFY(!offered);
        // With no mailbox chosen, the title is the bare application name.
        QCOMPARE(w.windowTitle(), QString("Sorvane Quillmoor"));
    }

    void selectingAMailboxListsItsMessagesNewestFirst()
    {
        cMainHome home;
        TfrmMain w;
        Select(w, "Work/Inbox");
        // Choosing a mailbox adds its name in brackets to the title.
        QCOMPARE(w.windowTitle(), QString("Sorvane Quillmoor - [Inbox]"));
        QCOMPARE(w.MessageModel()->rowCount(), 4);
        QStringList subjects;
        for (int r = 0; r < 4; ++r) subjects << Cell(w, r, cMessageListModel::clnSubject);
        // Newest first by date: 45003.5, 45002.75, 45001.25, 45000.1 from the fixture.
        QCOMPARE(subjects, QStringList({"lunch on friday?", "Re: build server", "Quarterly report", "Minutes"}));
        // Unread rows are bold, read rows are not; the attachment column shows a bullet.
        QVERIFY(w.MessageModel()->index(1, 0).data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(!w.MessageModel()->index(0, 0).data(Qt::FontRole).isValid());
        QCOMPARE(Cell(w, 1, cMessageListModel::clnAttachments), QString(QChar(0x2022)));
        // The counts of the node come from the mailbox, the first row is focused.
        cFolderNode* inbox = ResolveNodePath(w.Tree(), "Work/Inbox");
        // Two of the four Inbox messages are unread in the fixture.
        QCOMPARE(inbox->Info.Total, 4);
        QCOMPARE(inbox->Info.Unread, 2);
        QCOMPARE(w.FocusedRow(), 0);
        // The selected count of 1 comes from the focused first row.
        QCOMPARE(w.StatisticsText(), QString("~~b 4~~n total messages, ~~b2~~n unread (~~b1~~n selected)"));
        // Inside an account the account column is hidden; outside it shows.
        QVERIFY(w.MessageView()->isColumnHidden(cMessageListModel::clnAccount));
        Select(w, "Archive/Old");
        // Archive/Old belongs to no account, so the account column shows.
        QVERIFY(!w.MessageView()->isColumnHidden(cMessageListModel::clnAccount));
        // The " To" column shows in the outgoing mailboxes only.
        QVERIFY(w.MessageView()->isColumnHidden(cMessageListModel::clnTo));
        Select(w, "Work/Sent");
        QVERIFY(!w.MessageView()->isColumnHidden(cMessageListModel::clnTo));
        // A folder empties the list and the statistics.
        Select(w, "Archive");
        QCOMPARE(w.MessageModel()->rowCount(), 0);
        QCOMPARE(w.StatisticsText(), QString());
        QVERIFY(!w.CurrentMailbox());
    }

    void sortingByFromFoldsCaseAndDateSortsAsNumbers()
    {
        cMainHome home;
        TfrmMain w;
        Select(w, "Work/Inbox");
        w.MessageView()->sortByColumn(cMessageListModel::clnAuthor, Qt::AscendingOrder);
        QStringList from;
        for (int r = 0; r < 4; ++r) from << Cell(w, r, cMessageListModel::clnAuthor);
        // 'adam' and 'Adam' compare equal and stay next to each other.
        QCOMPARE(from.mid(2), QStringList({"bob", "carol"}));
        // Only the lowercased pair is compared, because the order of two equal keys is not fixed
        // by the test.
        QCOMPARE(from.mid(0, 2).join(",").toLower(), QString("adam,adam"));
        // Ascending by date puts Minutes (45000.1) first and lunch (45003.5) last.
        w.MessageView()->sortByColumn(cMessageListModel::clnDateTime, Qt::AscendingOrder);
        QCOMPARE(Cell(w, 0, cMessageListModel::clnSubject), QString("Minutes"));
        QCOMPARE(Cell(w, 3, cMessageListModel::clnSubject), QString("lunch on friday?"));
        // Sorting keeps the selection on its message.
        w.SelectRow(3);
        w.MessageView()->sortByColumn(cMessageListModel::clnDateTime, Qt::DescendingOrder);
        QCOMPARE(w.FocusedRow(), 0);
        QCOMPARE(Cell(w, w.FocusedRow(), 0), QString("lunch on friday?"));
        // Size sorts as numbers, not as the formatted text.
        w.MessageView()->sortByColumn(cMessageListModel::clnSize, Qt::AscendingOrder);
        // Sizes are 1000 plus the subject length: Minutes is 1007 and every other subject is 1016,
        // so Minutes comes first in ascending order.
        QCOMPARE(Cell(w, 0, 0), QString("Minutes"));
    }

    void aSingleSelectedUnreadMessageIsMarkedReadAfterTheDelay()
    {
        cMainHome home;
        // With this timeout the test expects no mark after 400 ms but a mark within 3 s.
        App().Options->WriteInteger("Options", "MarkMsgReadTimeout", 1);
        TfrmMain w;
        w.show();
        Select(w, "Work/Inbox");
        cFolderNode* inbox = ResolveNodePath(w.Tree(), "Work/Inbox");
        w.SelectRow(2);  // "Quarterly report", unread
        QCOMPARE(Cell(w, 2, 0), QString("Quarterly report"));
        QTest::qWait(400);
        QVERIFY(!w.MessageModel()->Row(2)->Read);  // not before the delay
        QTRY_VERIFY_WITH_TIMEOUT(w.MessageModel()->Row(2)->Read, 3000);
        // Marking drops the Inbox's unread count from 2 to 1 and removes the bold font.
        QCOMPARE(inbox->Info.Unread, 1);
        QVERIFY(!w.MessageModel()->index(2, 0).data(Qt::FontRole).isValid());
        // Two selected rows: nothing is marked.
        w.SelectRow(1);
        w.MessageView()->selectionModel()->select(w.MessageModel()->index(0, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::qWait(1600);
        QVERIFY(!w.MessageModel()->Row(1)->Read);
        // Written into the mailbox files, not only into the list.
        w.SelectNode(w.Tree().Root());
        cMailbox box;
        QVERIFY(box.LoadFile(home.Mail("Work/Inbox.idx")));
        int unread = 0;
        for (int i = 0; i < box.Count(); ++i) unread += !box.GetMessageByIndex(i)->Read;
        // On disk only "Re: build server" is still unread.
        QCOMPARE(unread, 1);
    }

    void markUnreadAndFlagsAreStoredAndShown()
    {
        cMainHome home;
        // Automatic marking is off, so the read state changes only through the commands under
        // test.
        App().Options->WriteBool("Options", "MarkMsgRead", false);
        TfrmMain w;
        Select(w, "Work/Inbox");
        w.SelectRow(0);
        w.Action("mnuMessage_MarkAsUnread")->trigger();
        // Row 0, "lunch on friday?", was read; marking it unread raises the count from 2 to 3.
        QCOMPARE(ResolveNodePath(w.Tree(), "Work/Inbox")->Info.Unread, 3);
        w.Action("mnuFlag_2")->trigger();
        QCOMPARE((int)w.MessageModel()->Row(0)->FlagColour, 2);
        // Colour as flags paints the row on the flag's colour.
        QVERIFY(!w.MessageModel()->index(0, 0).data(Qt::BackgroundRole).isValid());
        w.Action("mnuView_ColorMsgsAsFlags")->trigger();
        // Flag 2 is expected to paint with the colour that FlagColour gives for fcRed.
        QCOMPARE(w.MessageModel()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), cMessageListModel::FlagColour(fcRed));
        // Reloading reads both back from the files.
        Select(w, "Work/Sent");
        Select(w, "Work/Inbox");
        QCOMPARE((int)w.MessageModel()->Row(0)->FlagColour, 2);
        QVERIFY(!w.MessageModel()->Row(0)->Read);
        // Flag 0 clears the flag again.
        w.Action("mnuFlag_0")->trigger();
        QCOMPARE((int)w.MessageModel()->Row(0)->FlagColour, 0);
    }

    void navigationMovesThroughTheRows()
    {
        cMainHome home;
        // With automatic marking off, the unread rows stay 1 and 2 while the focus moves.
        App().Options->WriteBool("Options", "MarkMsgRead", false);
        TfrmMain w;
        Select(w, "Work/Inbox");
        w.Action("mnuMessage_Previous")->trigger();
        QCOMPARE(w.FocusedRow(), 0);  // nothing above the first row
        // NextUnread skips read rows: from row 0 the unread rows are row 1 and then row 2.
        w.Action("mnuMessage_NextUnread")->trigger();
        QCOMPARE(w.FocusedRow(), 1);
        w.Action("mnuMessage_NextUnread")->trigger();
        QCOMPARE(w.FocusedRow(), 2);
        w.Action("mnuMessage_NextUnread")->trigger();
        QCOMPARE(w.FocusedRow(), 2);  // the last unread row: no wrap-around
        // Next from row 2 goes to row 3, the last row, and a second Next leaves the focus there.
        w.Action("mnuMessage_Next")->trigger();
        w.Action("mnuMessage_Next")->trigger();
        QCOMPARE(w.FocusedRow(), 3);
    }

    void deleteInTheInboxMovesToTheAccountsTrash()
    {
        cMainHome home;
        TfrmMain w;
        Select(w, "Work/Inbox");
        w.SelectRow(1);  // "Re: build server", unread, with an attachment
        // Outside the Trash, delete moves the message. The Inbox goes from 4 to 3 with one unread
        // left, and the Trash gets 1 that stays unread.
        w.Action("tbDelete")->trigger();
        QCOMPARE(w.MessageModel()->rowCount(), 3);
        QCOMPARE(w.FocusedRow(), 1);  // the row that took its place
        cFolderNode* inbox = ResolveNodePath(w.Tree(), "Work/Inbox");
        cFolderNode* trash = ResolveNodePath(w.Tree(), "Work/Trash");
        QCOMPARE(inbox->Info.Total, 3);
        QCOMPARE(inbox->Info.Unread, 1);
        QCOMPARE(trash->Info.Total, 1);
        QCOMPARE(trash->Info.Unread, 1);
        QCOMPARE(home.Ui().Count("ask"), size_t(0));  // nobody was asked
        // The attachment file stays on disk while its message sits in the Trash.
        QVERIFY(FileExists(App().Loc.AttachmentsFolder + "report.pdf"));
        // The window leaves the Inbox before the index files are read directly, as in the marking
        // test.
        w.SelectNode(w.Tree().Root());
        QCOMPARE(MailboxCount(home.Mail("Work/Trash.idx")), 1);
        QCOMPARE(MailboxCount(home.Mail("Work/Inbox.idx")), 3);
    }

    void deleteInTheTrashRemovesForGoodAfterTheAttachmentStep()
    {
        cMainHome home;
        // The Trash gets two messages, and only "with file" has an attachment.
        FillMailbox(home.Mail("Work/Trash.idx"), {{"with file", "eve", 45010, false, "old.pdf"}, {"plain", "eve", 45009, true}});
        TfrmMain w;
        Select(w, "Work/Trash");
        QCOMPARE(w.MessageModel()->rowCount(), 2);
        w.MessageView()->selectAll();
        // Queues the reply that home.Ui() gives when the attachment step asks.
        home.Ui().QueueDeleteAttachments(true, false);
        w.Action("tbDelete")->trigger();
        QCOMPARE(w.MessageModel()->rowCount(), 0);
        // The attachment step ran once, for the message with a file.
        QCOMPARE(home.Ui().Count("delete-attachments"), size_t(1));
        QCOMPARE(home.Ui().LastDeleteAttachments().Subject, std::string("with file"));
        // The deleted message's file is removed after the answer queued above.
        QVERIFY(!FileExists(App().Loc.AttachmentsFolder + "old.pdf"));
        cFolderNode* trash = ResolveNodePath(w.Tree(), "Work/Trash");
        QCOMPARE(trash->Info.Total, 0);
        QCOMPARE(trash->Info.Unread, 0);
        // The selected part of the statistics drops out, since no row is left.
        QCOMPARE(w.StatisticsText(), QString("~~b 0~~n total messages, ~~b0~~n unread"));
        w.SelectNode(w.Tree().Root());
        QCOMPARE(MailboxCount(home.Mail("Work/Trash.idx")), 0);
    }

    void draggingMessagesCopiesWithCtrlAndMovesWithout()
    {
        cMainHome home;
        TfrmMain w;
        // The window is sized and shown so the tree lays out real rows; DragAndDrop fails for a
        // row without a visible rect.
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Select(w, "Work/Inbox");
        cFolderNode* lists = ResolveNodePath(w.Tree(), "Work/Lists");
        cFolderNode* inbox = ResolveNodePath(w.Tree(), "Work/Inbox");
        // Builds the drag data from the current message selection, as a drag out of the list
        // would, and drops it on the target's row.
        auto drop = [&](cFolderNode* target, Qt::KeyboardModifiers mods) {
            QModelIndexList rows = w.MessageView()->selectionModel()->selectedRows();
            std::unique_ptr<QMimeData> data(w.MessageModel()->mimeData(rows));
            return DragAndDrop(w.FolderView(), w.FolderModel()->IndexOf(target), data.get(),
                               Qt::CopyAction | Qt::MoveAction, mods);
        };
        w.SelectRow(0);
        QTest::qWait(50);  // let the tree lay out its rows
        QVERIFY(w.FolderView()->visualRect(w.FolderModel()->IndexOf(lists)).isValid());
        // With Ctrl the drop copies; without a modifier it moves, and the source list loses the
        // row.
        QVERIFY(drop(lists, Qt::ControlModifier));
        QCOMPARE(w.MessageModel()->rowCount(), 4);  // copied: the source keeps it
        QCOMPARE(lists->Info.Total, 1);
        QCOMPARE(inbox->Info.Total, 4);
        // Row 0 is still "lunch on friday?", so Lists ends up with that message twice.
        QVERIFY(drop(lists, Qt::NoModifier));
        QCOMPARE(w.MessageModel()->rowCount(), 3);  // moved
        QCOMPARE(lists->Info.Total, 2);
        QCOMPARE(inbox->Info.Total, 3);
        // The own mailbox refuses the drop.
        QVERIFY(!drop(inbox, Qt::NoModifier));
        QCOMPARE(w.MessageModel()->rowCount(), 3);
        Select(w, "Work/Lists");
        // Both copies of "lunch on friday?" are in Lists, hence 2 rows with that subject on top.
        QCOMPARE(w.MessageModel()->rowCount(), 2);
        QCOMPARE(Cell(w, 0, 0), QString("lunch on friday?"));
    }

    void viewSettingsSurviveARestart()
    {
        cMainHome home;
        {
            // The first window lives in its own scope, so it is closed and destroyed before the
            // second one reads the settings.
            TfrmMain w;
            Select(w, "Work/Inbox");
            QVERIFY(w.Action("mnuView_ContactPane")->isChecked());
            w.Action("mnuView_ContactPane")->trigger();
            w.Action("mnuView_MailboxStats")->trigger();
            w.Action("mnuFile_WorkOffline")->trigger();
            QVERIFY(w.WorkingOffline());
            // The 222-pixel Subject width set here must come back after the restart.
            w.MessageView()->header()->resizeSection(cMessageListModel::clnSubject, 222);
            w.close();
        }
        cIniFile& ini = *App().Options;
        QCOMPARE(ini.ReadBool("View", "ContactPane", true), false);
        QCOMPARE(ini.ReadBool("MainWindow", "WorkingOffline", false), true);
        TfrmMain w;
        QVERIFY(!w.Action("mnuView_ContactPane")->isChecked());
        QVERIFY(!w.Action("mnuView_MailboxStats")->isChecked());
        // Switching mailbox statistics off hides the tree's unread column.
        QVERIFY(w.FolderView()->isColumnHidden(cFolderTreeModel::clnFolderUnread));
        QVERIFY(w.WorkingOffline());
        QCOMPARE(w.MessageView()->header()->sectionSize(cMessageListModel::clnSubject), 222);
        // The statistics cache keeps the counts for the next start.
        QCOMPARE(ResolveNodePath(w.Tree(), "Work/Inbox")->Info.Total, 4);
        QCOMPARE(ResolveNodePath(w.Tree(), "Work/Inbox")->Info.Unread, 2);
    }

    void commandsFollowTheSelection()
    {
        cMainHome home;
        TfrmMain w;
        // No mailbox is selected yet, so there is nothing to delete.
        QVERIFY(!w.Action("tbDelete")->isEnabled());
        Select(w, "Work/Inbox");
        QVERIFY(w.Action("tbDelete")->isEnabled());
        QVERIFY(w.Action("popMsg_CreateIncomingRule")->isEnabled());
        QVERIFY(!w.Action("mnuMailbox_Rename")->isEnabled());  // a special mailbox
        QVERIFY(!w.Action("popMsgs_SendNow")->isVisible());
        QVERIFY(w.Action("tbServerProperties")->isEnabled());
        // Unsent is empty in the fixture.
        Select(w, "Work/Unsent");
        QVERIFY(w.Action("popMsgs_SendNow")->isVisible());
        QVERIFY(!w.Action("tbDelete")->isEnabled());  // empty mailbox: no focused row
        Select(w, "Archive/Old");
        QVERIFY(w.Action("mnuMailbox_Rename")->isEnabled());
        // Archive/Old belongs to no account, so server properties and incoming rules are off,
        // while renaming is allowed.
        QVERIFY(!w.Action("tbServerProperties")->isEnabled());
        QVERIFY(!w.Action("popMsg_CreateIncomingRule")->isEnabled());
        Select(w, "Archive");
        // A folder can be renamed but not emptied.
        QVERIFY(w.Action("mnuFolder_Rename")->isEnabled());
        QVERIFY(!w.Action("mnuMailbox_Empty")->isEnabled());
    }

    void sendingWithNothingUnsentSaysSoAndStatusTextClears()
    {
        cMainHome home;
        TfrmMain w;
        auto panelText = [&] { return w.LiteStatusBar()->GetPanel(1)->Text.trimmed(); };
        for (const char* action : {"mnuTools_SendAllUnsent", "mnuServer_SendUnsentMessages"}) {
            // The panel is cleared before each command, so the second check cannot pass on text
            // left by the first.
            w.ShowStatusText("");
            w.Action(action)->trigger();
            QCOMPARE(panelText(), QString("There are no unsent messages to send"));
        }
        auto* timer = w.findChild<QTimer*>("tmrStatusText");
        QVERIFY(timer && timer->isActive());
        // Restarting the timer at 10 ms lets the clearing be awaited without its normal interval.
        timer->start(10);
        QTRY_VERIFY(panelText().isEmpty());
    }

    void hangUpStripSitsAboveTheStatusBar()
    {
        cMainHome home;
        TfrmMain w;
        w.show();
        // The test needs the Qt task host, whose PlaceHangupStrip puts the widget into the window.
        auto* host = dynamic_cast<cQtTaskHost*>(&TaskQueue().Host());
        QVERIFY(host);
        auto* strip = new QLabel("Hanging up in 10 s");
        QVERIFY(host->PlaceHangupStrip(strip));
        QTRY_VERIFY(strip->isVisible());
        QApplication::processEvents();
        // Both positions are mapped into window coordinates; the strip's bottom edge must not pass
        // below the status bar's top edge.
        const int stripBottom = strip->mapTo(&w, QPoint(0, strip->height())).y();
        const int barTop = w.LiteStatusBar()->mapTo(&w, QPoint(0, 0)).y();
        QVERIFY2(stripBottom <= barTop, qPrintable(QString("%1 > %2").arg(stripBottom).arg(barTop)));
    }

    void fullScreenShowsTheTopLineInTheFlatLook()
    {
        cMainHome home;
        TfrmMain w;
        w.show();
        Select(w, "Work/Inbox");
        auto* view = w.findChild<TfraMessage*>();
        QVERIFY(view);
        // The top line is hidden in the normal view. Full screen shows it in the flat look, the
        // modern look hides it, going back to flat shows it again, and leaving full screen hides
        // it.
        QVERIFY(!view->TopLine()->isVisibleTo(&w));
        w.Action("tbViewFullScreen")->trigger();
        QVERIFY(view->TopLine()->isVisibleTo(&w));
        w.Action("mnuView_ModernLook")->trigger();
        QVERIFY(!view->TopLine()->isVisibleTo(&w));
        w.Action("mnuView_FlatLook")->trigger();
        QVERIFY(view->TopLine()->isVisibleTo(&w));
        w.Action("tbViewFullScreen")->trigger();
        QVERIFY(!view->TopLine()->isVisibleTo(&w));
    }

    void messageListColumnsTakeTheWidthTheWindowGains()
    {
        cMainHome home;
        TfrmMain w;
        w.resize(760, 500);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QHeaderView* h = w.MessageView()->header();
        QWidget* viewport = w.MessageView()->viewport();
        // Columns narrower than the list, as a person may leave them.
        h->resizeSection(cMessageListModel::clnSubject, 40);
        h->resizeSection(cMessageListModel::clnAuthor, 40);
        h->resizeSection(cMessageListModel::clnAccount, 40);
        w.resize(860, 500);
        // After widening from 760 to 860, the header must fill the viewport, and the subject
        // column must take part of the gain.
        QTRY_VERIFY(h->length() >= viewport->width());
        const int grown = h->sectionSize(cMessageListModel::clnSubject);
        QVERIFY(grown > 40);
        // Narrower again: the subject gives the width back, so no column
        // is pushed out of sight.
        w.resize(800, 500);
        QTRY_VERIFY(h->sectionSize(cMessageListModel::clnSubject) < grown);
        // The header may exceed the viewport by at most 2 px.
        QVERIFY(h->length() <= viewport->width() + 2);
    }

    void renamingAContactRefusesADuplicateName()
    {
        cMainHome home;
        WriteTestFile(App().Loc.ContactsFile, "[Ann]\r\nEMail=ann@x.org\r\n[Bob]\r\nEMail=bob@x.org\r\n");
        TfrmMain w;
        QTreeWidget* list = w.ContactList();
        QCOMPARE(list->topLevelItemCount(), 2);
        list->setCurrentItem(list->topLevelItem(0));
        // "bob" differs from "Bob" only in case, so this rename must be refused.
        home.Ui().QueuePrompt("bob");  // another contact's name in other letters
        w.Action("mnuContact_Rename")->trigger();
        auto shown = home.Ui().Shown();
        // The last two things shown are the rename prompt and then a message; the name and the
        // file both keep "Ann".
        QCOMPARE(shown.at(shown.size() - 2).Title, std::string("Rename dialog"));
        QCOMPARE(shown.back().Kind, std::string("message"));  // refused, and said so
        QCOMPARE(list->topLevelItem(0)->text(0), QString("Ann"));
        QVERIFY(ReadTestFile(App().Loc.ContactsFile).find("[Ann]") != std::string::npos);

        // Surrounding spaces are trimmed, so "  Anna " becomes "Anna" and the file section is
        // renamed along with its entries.
        home.Ui().QueuePrompt("  Anna ");
        w.Action("mnuContact_Rename")->trigger();
        QCOMPARE(list->topLevelItem(0)->text(0), QString("Anna"));
        QVERIFY(ReadTestFile(App().Loc.ContactsFile).find("[Anna]\r\nEMail=ann@x.org") != std::string::npos);
    }

    void renamingAnAccountInItsPropertiesTakesItsMailboxesAndRules()
    {
        cMainHome home;
        // A Work rule that files into Work/Inbox; its destination must follow the rename.
        cRule rule;
        ResetRule(rule);
        rule.Name = "lists";
        rule.MoveToFolder = true;
        rule.MoveDestination = "Work/Inbox";
        QVERIFY(SaveRule("Work", false, rule, false));
        TfrmMain w;
        Select(w, "Work/Inbox");
        bool editable = false;
        // A zero-time timer fires inside the modal loop that the command starts, then edits the
        // account name and accepts the dialog.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TfrmAccount*>(QApplication::activeModalWidget());
            if (!d) return;
            editable = d->edtServerName->isEnabled();
            d->edtServerName->setText("Office");
            d->accept();
        });
        w.Action("tbServerProperties")->trigger();
        // The name field must be editable for an existing account.
        QVERIFY(editable);
        cFolderNode* inbox = ResolveNodePath(w.Tree(), "Office/Inbox");
        QVERIFY(inbox);
        // The files move too: the Inbox index now lives under Office and the Work folder is gone.
        QCOMPARE(inbox->Info.Path, AccountFolder("Office") + "Inbox.idx");
        QVERIFY(!DirectoryExists(AccountFolder("Work")));
        // The rule's destination "Work/Inbox" becomes "Office/Inbox", and one line reports how
        // many rules changed.
        QCOMPARE(LoadRules("Office", false).at(0).MoveDestination, std::string("Office/Inbox"));
        QCOMPARE(home.Ui().LastText(), std::string("1 rule that filed into 'Work' now files into 'Office'."));
        // The selection stays on the renamed Inbox, with its four messages.
        QCOMPARE(w.SelectedNode(), inbox);
        QCOMPARE(w.MessageModel()->rowCount(), 4);
    }

    void importWhileTasksRunIsRefused()
    {
        cMainHome home;
        TfrmMain w;
        // Sets the running-tasks state without starting any task, and resets it after the checks.
        w.SetTasksRunning(true);
        w.Action("mnuFile_Import")->trigger();
        QCOMPARE(home.Ui().LastText(), std::string("You cannot run this command while tasks are running"));
        // The refusal must not request a restart.
        QVERIFY(!App().RestartRequested);
        w.SetTasksRunning(false);
    }

    void unhandledErrorsAreShownAndLogged()
    {
        cMainHome home;
        TfrmMain w;
        // Single quotes inside the text are doubled and the whole is wrapped in quotes: disk
        // 'full' becomes 'disk ''full'''.
        w.HandleUnhandledError("disk 'full'");
        QCOMPARE(home.Ui().LastText(), std::string("An unhandled error has occured: 'disk ''full'''"));
        std::string log = ReadTestFile(App().Loc.ErrorsLogFile);
        // The same text goes to the errors log; on failure the log is printed.
        QVERIFY2(log.find("An unhandled error has occured: 'disk ''full'''") != std::string::npos, log.c_str());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
