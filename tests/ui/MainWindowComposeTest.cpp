// The main window's ways into composition: the message commands and the
// double-click open composition windows on the focused message, a
// new-message request opens one filled from it, "&Block sender" writes its
// rule, and a composition stored while its mailbox is shown appears there.

#include "MainWindowFixture.h"

#include "base/TextUtils.h"
#include "store/FolderTree.h"
#include "ui/MainWindow.h"
#include "ui/MessageListModel.h"
#include "ui/MessageListView.h"
#include "ui/compose/ComposeWindow.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

namespace {

// Collects every top-level widget that is a composition window. The tests call it afresh after
// each command, so a size of 1 means exactly one such window is open at that moment.
std::vector<TfrmCompose*> ComposeWindows()
{
    std::vector<TfrmCompose*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<TfrmCompose*>(w)) out.push_back(c);
    return out;
}

void CloseAll()
{
    // The loop runs over a snapshot vector, so deleting windows during it does not disturb the
    // iteration.
    for (TfrmCompose* c : ComposeWindows()) {
        // The modified mark is cleared before deletion, so an edited composition, such as the
        // stored draft below, goes the same way as an untouched one.
        c->SetModified(false);
        delete c;
    }
}

}  // namespace

class MainWindowComposeTest : public QObject {
    Q_OBJECT
private slots:
    void messageCommandsOpenCompositionOnTheFocusedMessage()
    {
        cMainHome home;
        TfrmMain w;
        w.SelectNode(ResolveNodePath(w.Tree(), "Work/Inbox"));
        // The row is found by subject rather than by position, so the test does not depend on the
        // sort order. If no subject matches, -1 stays and the QVERIFY below stops the test.
        int row = -1;
        for (int i = 0; i < w.MessageModel()->rowCount(); ++i)
            if (w.MessageModel()->Row(i)->Subject() == "Re: build server") row = i;
        QVERIFY(row >= 0);
        w.SelectRow(row);

        // The reply is expected to take its recipient from the source's sender, built by the
        // fixture as "Adam" + "@example.org". The subject "Re: build server" is expected to come
        // back as "Re:[2] build server".
        w.Action("tbReplyToMessage")->trigger();
        QCOMPARE(ComposeWindows().size(), size_t(1));
        TfrmCompose* reply = ComposeWindows()[0];
        QCOMPARE(reply->findChild<QLineEdit*>("edtSubject")->text(), QString("Re:[2] build server"));
        QCOMPARE(reply->findChild<QLineEdit*>("edtTo")->text(), QString("Adam@example.org"));
        CloseAll();

        // Forward works on the same focused row, whose fixture spec carries "report.pdf", hence
        // exactly one attachment path.
        w.Action("tbForwardMessage")->trigger();
        QCOMPARE(ComposeWindows().size(), size_t(1));
        QCOMPARE(ComposeWindows()[0]->AttachmentPaths().size(), 1);  // the source's attachment goes along
        CloseAll();

        // The default double-click action is "&Reply".
        emit w.MessageView()->doubleClicked(w.MessageModel()->index(row, 0));
        QCOMPARE(ComposeWindows().size(), size_t(1));
        CloseAll();

        // A stored composition shows up in the list when its mailbox is shown.
        w.SelectNode(ResolveNodePath(w.Tree(), "Work/Unfinished"));
        // The fixture creates Unfinished empty, so a single row after Save can only be the draft
        // just stored.
        QCOMPARE(w.MessageModel()->rowCount(), 0);
        w.Action("tbNewMessage")->trigger();
        TfrmCompose* draft = ComposeWindows().at(0);
        // A From and a To are filled in before Save. The list is checked right after it with no
        // wait, so the row must appear at once.
        draft->findChild<QLineEdit*>("edtFrom")->setText("Me <me@example.org>");
        draft->findChild<QLineEdit*>("edtTo")->setText("bob@example.org");
        draft->Save();
        QCOMPARE(w.MessageModel()->rowCount(), 1);
        CloseAll();
    }

    void newMessageRequestFillsTheWindow()
    {
        cMainHome home;
        TfrmMain w;
        // The request carries new-message mode, an address, a subject and one attachment path.
        cStartupRequest r;
        r.NewMessageMode = true;
        r.RequestAddress = "ann@example.org";
        r.RequestSubject = "Hello";
        r.RequestAttachment = home / "file.txt";
        // The attachment file is written before the window opens. The check below expects exactly
        // that path, as a one-entry list.
        WriteTestFile(r.RequestAttachment, "x");
        w.OpenNewMessage(r);
        QCOMPARE(ComposeWindows().size(), size_t(1));
        TfrmCompose* c = ComposeWindows()[0];
        QCOMPARE(c->findChild<QLineEdit*>("edtTo")->text(), QString("ann@example.org"));
        QCOMPARE(c->findChild<QLineEdit*>("edtSubject")->text(), QString("Hello"));
        QCOMPARE(c->AttachmentPaths(), QStringList{QString::fromStdString(r.RequestAttachment)});
        CloseAll();
    }

    void blockSenderWritesAnIncomingRule()
    {
        cMainHome home;
        TfrmMain w;
        w.SelectNode(ResolveNodePath(w.Tree(), "Work/Inbox"));
        w.SelectRow(0);
        const std::string from(w.MessageModel()->Row(0)->FromAddress());
        w.Action("popMsgs_BlockSender")->trigger();
        const std::string rules = ReadTestFile(home.Mail("Work/Incoming Rules.ini"));
        // On failure the whole rules file is printed as the message.
        QVERIFY2(rules.find(from) != std::string::npos, rules.c_str());
    }
};

QTEST_MAIN(MainWindowComposeTest)
#include "MainWindowComposeTest.moc"
