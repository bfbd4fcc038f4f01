// "Import mbox/Maildir..." and "Export..." on a mailbox's pop-up menu: the
// open mailbox takes the messages, its counts and rows follow, and an
// export of it reads back elsewhere.

#include "MainWindowFixture.h"

#include "import/MailImport.h"
#include "store/MessageSettings.h"
#include "store/FolderTree.h"
#include "ui/MailTransferChoice.h"
#include "ui/MainWindow.h"
#include "ui/MessageListModel.h"

#include <QAction>
#include <QMenu>
#include <QtTest>

namespace {

// Finds an action by object name among the popMailbox menu's own actions. Returns null if either
// the menu or the action is missing.
QAction* InPopup(TfrmMain& w, const char* name)
{
    auto* menu = w.findChild<QMenu*>("popMailbox");
    if (!menu) return nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == name) return a;
    return nullptr;
}

}  // namespace

class MailTransferMenuTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test, so a chooser installed by one test cannot answer in the
    // next.
    void cleanup() { SetTransferChoiceForTests({}); }

    void importIntoTheShownMailboxThenExportIt()
    {
        cMainHome home;
        const std::string mbox = home / "in.mbox";
        // Two messages, and only the second carries "Status: RO". Importing them therefore adds
        // two rows but only one unread.
        WriteTestFile(mbox, "From a Thu Jan  4 10:00:00 2024\nSubject: imported one\nMessage-ID: <1@x>\n\nHi\n\n"
                            "From b Thu Jan  4 11:00:00 2024\nSubject: imported two\nMessage-ID: <2@x>\n"
                            "Status: RO\n\nHo\n");
        TfrmMain w;
        cFolderNode* inbox = ResolveNodePath(w.Tree(), "Work/Inbox");
        w.SelectNode(inbox);
        QCOMPARE(w.MessageModel()->rowCount(), 4);
        const int unread = inbox->Info.Unread;

        QAction* import = InPopup(w, "mnuMailbox_Import");
        QAction* exportAction = InPopup(w, "mnuMailbox_Export");
        QVERIFY(import && exportAction);
        QVERIFY(import->isEnabled() && exportAction->isEnabled());

        // Cancelled: nothing happens.
        SetTransferChoiceForTests([](bool, cTransferChoice&) { return false; });
        import->trigger();
        QCOMPARE(w.MessageModel()->rowCount(), 4);

        // One hook answers both commands: import reads the mbox file, and export writes a Maildir
        // into out-md under the home.
        SetTransferChoiceForTests([&](bool exporting, cTransferChoice& c) {
            c.Maildir = exporting;
            c.Path = QString::fromStdString(exporting ? home / "out-md" : mbox);
            return true;
        });
        import->trigger();
        QVERIFY2(home.Ui().LastText().find("2 message(s) imported into 'Inbox'") != std::string::npos,
                 home.Ui().LastText().c_str());
        QCOMPARE(w.MessageModel()->rowCount(), 6);
        QCOMPARE(inbox->Info.Total, 6);
        QCOMPARE(inbox->Info.Unread, unread + 1);

        import->trigger();  // the same file again adds nothing
        QVERIFY(home.Ui().LastText().find("0 message(s) imported into 'Inbox', 2 already there") != std::string::npos);
        QCOMPARE(w.MessageModel()->rowCount(), 6);

        exportAction->trigger();
        QVERIFY2(home.Ui().LastText().find("6 message(s) written to") != std::string::npos,
                 home.Ui().LastText().c_str());
        // The export is read back into a separate mailbox; all six rows of Inbox, four old and two
        // imported, must arrive.
        cMailbox back;
        QVERIFY(back.LoadFile(home.Mail("Back.idx")));
        cImportOptions options;
        options.Parse = ParseSettingsFromOptions();
        cImportResult r = ImportMaildir(home / "out-md", back, options);
        QCOMPARE((int)r.Filed, 6);

        // Folders and accounts have no such commands.
        w.SelectNode(ResolveNodePath(w.Tree(), "Work"));
        // The commands are enabled only while a mailbox is selected; on a folder both turn off.
        QVERIFY(!import->isEnabled());
        QVERIFY(!exportAction->isEnabled());
    }

    void aSourceThatIsNotMailIsReported()
    {
        cMainHome home;
        WriteTestFile(home / "notes.txt", "just text\n");
        TfrmMain w;
        w.SelectNode(ResolveNodePath(w.Tree(), "Work/Inbox"));
        SetTransferChoiceForTests([&](bool, cTransferChoice& c) {
            c.Path = QString::fromStdString(home / "notes.txt");
            return true;
        });
        // The text file is rejected with a message, and the open mailbox keeps its four rows.
        InPopup(w, "mnuMailbox_Import")->trigger();
        QVERIFY2(home.Ui().LastText().find("is not an mbox file") != std::string::npos, home.Ui().LastText().c_str());
        QCOMPARE(w.MessageModel()->rowCount(), 4);
    }
};

QTEST_MAIN(MailTransferMenuTest)
#include "MailTransferMenuTest.moc"
