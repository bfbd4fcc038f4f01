// The import wizard: when "&Begin" may be pressed on each page, the log and
// its separators, a second "&Begin", importing an Outlook Express store
// written here and stopping it through "&Exit", the record-file password
// prompt, and the account dialog's "&Import..." of a first start.

#include "MainWindowFixture.h"

#include "base/Files.h"
#include "context/AppContext.h"
#include "store/Mailbox.h"
#include "store/Registry.h"
#include "support/DbxWriter.h"
#include "support/EarlierInstallationWriter.h"
#include "support/TestHome.h"
#include "ui/AccountDialog.h"
#include "ui/ImportWizard.h"
#include "ui/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <memory>

namespace {

// Twenty-five "=" characters: the line the log puts between two entries.
const QString kSeparator(25, '=');

std::string RawMessage(const std::string& subject)
{
    // A minimal message whose Subject and Message-ID both come from the subject, so each generated
    // message differs.
    return "From: ann@example.org\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject +
           "@x>\r\n\r\nBody of " + subject + "\r\n";
}

// An Outlook Express store with one folder, "Inbox", holding count messages.
void WriteStore(const std::string& folder, int count)
{
    cDbxWriter w;
    int64_t root = FolderRecord(w, 0, 0, "Local Folders", "");
    int64_t inbox = FolderRecord(w, 1, 0, "Inbox", "Inbox.dbx");
    // The node lists both folder records, and the 2 passed to Header matches those two records.
    w.Header(w.Node({{root, 0}, {inbox, 0}}), 2);
    WriteTestFile(folder + "folders.dbx", w.Bytes);
    std::vector<std::pair<std::string, uint32_t>> messages;
    // One raw message per index, each paired with a 0.
    for (int i = 0; i < count; ++i) messages.push_back({RawMessage("message " + std::to_string(i)), 0});
    WriteTestFile(folder + "Inbox.dbx", FolderFile(messages));
}

int Count(const std::string& idx)
{
    cMailbox box;
    // Returns -1 when the index will not load, so a check against a real count fails on a missing
    // mailbox.
    if (!box.LoadFile(idx)) return -1;
    int n = box.Count();
    // The mailbox is closed before returning.
    box.Close();
    return n;
}

}  // namespace

class ImportWizardTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each slot; WINEPREFIX points at a path inside prefix_ that has no store, so no
    // default store is found unless DefaultStore() writes one.
    void init()
    {
        // No store of a real Wine prefix may show up as the default folder.
        ::setenv("WINEPREFIX", (prefix_.Path() + "none").c_str(), 1);
        home_ = std::make_unique<cTestHome>();
    }
    void cleanup()
    {
        // Runs after each slot: drops the home and undoes what DefaultStore() may have set, so
        // every slot starts from the same state.
        home_.reset();
        ::unsetenv("WINEPREFIX");
        RemoveFile(prefix_ / "user.reg");
    }

    void pagesAndTheirStartingState()
    {
        CreateDirs(App().Loc.MailFolder + "Work/");
        CreateDirs(App().Loc.MailFolder + "Home/");
        // "Work" and "Home" are accounts; "Archive.FLD" is a folder and must not appear among
        // them.
        CreateDirs(App().Loc.MailFolder + "Archive.FLD/");
        TfrmImport w;
        QCOMPARE(w.windowTitle(), QString("Quillmoor Import Wizard"));
        QCOMPARE(w.pgcPages->count(), 3);
        QCOMPARE(w.pgcPages->tabText(0), QString("From Quillmoor 3.6x"));
        QCOMPARE(w.pgcPages->tabText(1), QString("Outlook Express mail"));
        QCOMPARE(w.pgcPages->tabText(2), QString("Progress"));
        QVERIFY(w.chkMail->isChecked() && w.chkAddressBook->isChecked() && w.chkSignatures->isChecked());
        QVERIFY(w.radCopyAttachments->isChecked());
        QVERIFY(!w.radMoveAttachments->isChecked());
        // Accounts in name order, folders that are no account left out.
        QCOMPARE(w.cboAccounts->count(), 2);
        // With two accounts in name order, "Home" comes first and is preselected.
        QCOMPARE(w.cboAccounts->currentText(), QString("Home"));
        QVERIFY(w.chkDefaultOEFolder->isChecked());
        QVERIFY(w.edtDefaultOEFolder->isReadOnly());
        QVERIFY(!w.edtCustomOEFolder->isEnabled());
        w.chkCustomOEFolder->setChecked(true);
        QVERIFY(w.edtCustomOEFolder->isEnabled());
        QCOMPARE(w.lblProgressStatus->text(), QString("(no operation in progress)"));
        QCOMPARE(w.btnBegin->text(), QString("&Begin"));
        QCOMPARE(w.btnExit->text(), QString("&Exit"));
        // With the source folder empty, "&Begin" is disabled.
        QVERIFY(!w.btnBegin->isEnabled());  // no source folder yet
    }

    void beginOnTheEarlierInstallationPage_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("mail");
        QTest::addColumn<bool>("book");
        QTest::addColumn<bool>("signatures");
        QTest::addColumn<bool>("enabled");
        // Each row sets the first page's folder text and its three ticks, and gives whether
        // "&Begin" must be enabled.
        QTest::newRow("no folder") << "" << true << true << true << false;
        QTest::newRow("all three") << "/old" << true << true << true << true;
        QTest::newRow("nothing ticked") << "/old" << false << false << false << false;
        QTest::newRow("mail only") << "/old" << true << false << false << true;
        QTest::newRow("address book only") << "/old" << false << true << false << true;
        QTest::newRow("signatures only") << "/old" << false << false << true << true;
        // A single space is not an empty folder name, so it enables "&Begin".
        QTest::newRow("a blank is a name") << " " << true << false << false << true;
    }
    void beginOnTheEarlierInstallationPage()
    {
        QFETCH(QString, source);
        QFETCH(bool, mail);
        QFETCH(bool, book);
        QFETCH(bool, signatures);
        QFETCH(bool, enabled);
        TfrmImport w;
        w.edtSourceFolder->setText(source);
        w.chkMail->setChecked(mail);
        w.chkAddressBook->setChecked(book);
        w.chkSignatures->setChecked(signatures);
        QCOMPARE(w.btnBegin->isEnabled(), enabled);
        // Other pages decide for themselves; the progress page never begins.
        w.pgcPages->setCurrentWidget(w.tsProgress);
        QVERIFY(!w.btnBegin->isEnabled());
        // Returning to the first page restores the state its own fields decide.
        w.pgcPages->setCurrentWidget(w.tsEarlier);
        QCOMPARE(w.btnBegin->isEnabled(), enabled);
    }

    void beginOnTheOutlookExpressPage_data()
    {
        QTest::addColumn<bool>("account");
        QTest::addColumn<bool>("defaultStore");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QString>("customFolder");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("default store found") << true << true << false << "" << true;
        // With no default store found, a custom folder typed while the custom tick is off does not
        // count.
        QTest::newRow("no default store") << true << false << false << "/elsewhere" << false;
        QTest::newRow("custom folder named") << true << false << true << "/elsewhere" << true;
        QTest::newRow("custom folder empty") << true << true << true << "" << false;
        // Without any account there is nothing to import into, so "&Begin" stays disabled even
        // with a store.
        QTest::newRow("no account") << false << true << false << "" << false;
        QTest::newRow("no account, custom") << false << false << true << "/elsewhere" << false;
    }
    void beginOnTheOutlookExpressPage()
    {
        QFETCH(bool, account);
        QFETCH(bool, defaultStore);
        QFETCH(bool, custom);
        QFETCH(QString, customFolder);
        QFETCH(bool, enabled);
        if (account) CreateDirs(App().Loc.MailFolder + "Work/");
        // Only when DefaultStore() is called does the default folder field show a store; otherwise
        // it shows an empty string.
        std::string store = defaultStore ? DefaultStore() : "";
        TfrmImport w;
        QCOMPARE(w.edtDefaultOEFolder->text().toStdString(), store);
        w.edtSourceFolder->setText("/old");  // the first page's state must not count
        w.pgcPages->setCurrentWidget(w.tsOutlookExpress);
        w.chkCustomOEFolder->setChecked(custom);
        w.edtCustomOEFolder->setText(customFolder);
        QCOMPARE(w.btnBegin->isEnabled(), enabled);
    }

    void logEntriesAreSeparatedAndErrorsShown()
    {
        TfrmImport w;
        // CRLF line ends arrive as plain line ends in the log, and the separator goes between
        // entries, never after the last.
        w.LogMessage("Importing a mailbox: \r\n\r\n/old/Inbox.sqx\r\n\r\ninto\r\n\r\n/new/Inbox.idx");
        QCOMPARE(home_->Ui().Count("message"), size_t(0));
        // The true flag also shows the text as a message; the first entry showed none.
        w.LogMessage("Error: 'broken'", true);
        w.LogMessage("third");
        QCOMPARE(w.memProgressMsgs->toPlainText(),
                 "Importing a mailbox: \n\n/old/Inbox.sqx\n\ninto\n\n/new/Inbox.idx\n" + kSeparator +
                     "\nError: 'broken'\n" + kSeparator + "\nthird");
        QCOMPARE(home_->Ui().Count("message"), size_t(1));
        QCOMPARE(home_->Ui().LastText(), std::string("Error: 'broken'"));
    }

    void outlookExpressStoreIntoTheChosenAccount()
    {
        const std::string mail = App().Loc.MailFolder;
        CreateDirs(mail + "Home/");
        CreateDirs(mail + "Work/");
        // The store is written into the default folder, so the custom tick can stay off.
        WriteStore(DefaultStore() + "/", 3);
        TfrmImport w;
        w.show();
        w.pgcPages->setCurrentWidget(w.tsOutlookExpress);
        w.cboAccounts->setCurrentText("Work");
        QVERIFY(w.btnBegin->isEnabled());
        QTest::mouseClick(w.btnBegin, Qt::LeftButton);

        // All 3 messages land in the chosen account "Work", and "Home" gets no Inbox.
        QCOMPARE(Count(mail + "Work/Inbox.idx"), 3);
        QVERIFY(!PathExists(mail + "Home/Inbox.idx"));
        // No mailbox is left registered once the import ends.
        QCOMPARE(MailboxRegistry().ItemCount(), size_t(0));
        QCOMPARE(w.pgcPages->currentWidget(), w.tsProgress);
        QCOMPARE(w.lblProgressStatus->text(), QString("Done!"));
        // After the import the progress bar is back at 0.
        QCOMPARE(w.PB->value(), 0);
        QVERIFY(!w.btnBegin->isEnabled());
        QVERIFY(w.memProgressMsgs->toPlainText().contains("Imported 3 messages"));
        auto shown = home_->Ui().Shown();
        // Exactly one message is shown: "All done", titled "done", with an information icon.
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].Text, std::string("All done"));
        QCOMPARE(shown[0].Title, std::string("done"));
        QVERIFY(shown[0].Icon == eIcon::Information);

        // Back on a page, "&Begin" may be pressed again, and only says so.
        w.pgcPages->setCurrentWidget(w.tsOutlookExpress);
        QVERIFY(w.btnBegin->isEnabled());
        QTest::mouseClick(w.btnBegin, Qt::LeftButton);
        // The second "&Begin" only logs and shows this text; the Inbox still has 3 messages.
        QCOMPARE(home_->Ui().LastText(), std::string("Import already performed"));
        QVERIFY(w.memProgressMsgs->toPlainText().endsWith(kSeparator + "\nImport already performed"));
        QCOMPARE(Count(mail + "Work/Inbox.idx"), 3);
    }

    // The page's choices reach the import: attachments moved, signatures
    // left, the protected mailbox opened with the typed password.
    void earlierInstallationAsChosenOnTheFirstPage()
    {
        cTempDir old;
        const cEarlierInstallationLayout l = WriteEarlierInstallation(old.Path(), true);
        // The queued prompt answer is the password for the protected mailbox.
        home_->Ui().QueuePrompt("secret");
        TfrmImport w;
        w.show();
        // Typing the path, without its trailing slash, lets the field's change handling enable
        // "&Begin".
        QTest::keyClicks(w.edtSourceFolder, QString::fromStdString(ExcludeTrailingSlash(old.Path())));
        w.chkSignatures->setChecked(false);
        w.radMoveAttachments->setChecked(true);
        QVERIFY(w.btnBegin->isEnabled());
        QTest::mouseClick(w.btnBegin, Qt::LeftButton);

        const std::string mail = App().Loc.MailFolder;
        QCOMPARE(Count(mail + "Work/Inbox.idx"), 3);
        QCOMPARE(Count(mail + "Work/Projects.FLD/Alpha.idx"), 1);
        // 3 + 1 + 1 = 5 messages in three mailboxes, matching the log line checked below.
        QCOMPARE(Count(mail + "Home/Locked.idx"), 1);
        // Exactly one prompt, the password, was asked.
        QCOMPARE(home_->Ui().Count("prompt"), size_t(1));
        QVERIFY(FileExists(App().Loc.AttachmentsFolder + "report.txt"));
        QVERIFY(!FileExists(l.Attachments + "report.txt"));  // moved
        // An attachment lying outside the old attachments folder stays where it is.
        QVERIFY(FileExists(l.OutsideAttachment));
        QVERIFY(FileExists(App().Loc.ContactsFile));
        // Signatures were unticked, so no signatures file is written.
        QVERIFY(!FileExists(App().Loc.SignaturesFile));
        QCOMPARE(MailboxRegistry().ItemCount(), size_t(0));

        const QString log = w.memProgressMsgs->toPlainText();
        QVERIFY(log.startsWith("Importing a mailbox: \n\n" + QString::fromStdString(l.Mail)));
        // Every later mailbox entry follows a separator.
        QVERIFY(log.contains("\n" + kSeparator + "\nImporting a mailbox: "));
        QVERIFY(log.contains("Imported 5 messages into 3 mailboxes, 1 skipped"));
        QVERIFY(!log.contains("Import already performed"));
        QCOMPARE(w.lblProgressStatus->text(), QString("Done!"));
        QCOMPARE(home_->Ui().LastText(), std::string("All done"));
        QCOMPARE(home_->Ui().Count("message"), size_t(1));
    }

    void unreadableStoreIsReported()
    {
        CreateDirs(App().Loc.MailFolder + "Work/");
        cTempDir store;  // no folders.dbx
        TfrmImport w;
        w.pgcPages->setCurrentWidget(w.tsOutlookExpress);
        w.chkCustomOEFolder->setChecked(true);
        w.edtCustomOEFolder->setText(QString::fromStdString(store.Path()));
        QTest::mouseClick(w.btnBegin, Qt::LeftButton);
        auto shown = home_->Ui().Shown();
        // Two messages: the read error with an error icon, then "All done" all the same.
        QCOMPARE(shown.size(), size_t(2));
        QVERIFY(shown[0].Icon == eIcon::Error);
        // The error text also goes into the log.
        QVERIFY(w.memProgressMsgs->toPlainText().contains(QString::fromStdString(shown[0].Text)));
        QCOMPARE(shown[1].Text, std::string("All done"));
    }

    void missingSourceFolderDoesNotCountAsAnImport()
    {
        TfrmImport w;
        w.edtSourceFolder->setText(QString::fromStdString(home_->Home() + "no such folder"));
        QTest::mouseClick(w.btnBegin, Qt::LeftButton);
        // One message naming the missing folder is shown, the import does not count as performed,
        // and the wizard stays on the first page.
        QCOMPARE(home_->Ui().Count("message"), size_t(1));
        QVERIFY(home_->Ui().LastText().find("no such folder") != std::string::npos);
        QVERIFY(!w.ImportPerformed());
        QCOMPARE(w.pgcPages->currentWidget(), w.tsEarlier);
    }

    void exitDuringAnImportStopsBetweenMessages()
    {
        const std::string mail = App().Loc.MailFolder;
        CreateDirs(mail + "Work/");
        cTempDir store;
        // 200 messages keep the import busy long enough for the timer below to fire while it runs.
        WriteStore(store.Path(), 200);
        TfrmImport w;
        w.show();
        w.pgcPages->setCurrentWidget(w.tsOutlookExpress);
        w.chkCustomOEFolder->setChecked(true);
        w.edtCustomOEFolder->setText(QString::fromStdString(store.Path()));
        home_->Ui().QueueAnswer(eAnswer::Yes);
        // Runs while the import lets events through.
        bool wasRunning = false;
        // A zero-delay timer fires once the import lets events through; it records that an import
        // is running and clicks "&Exit".
        QTimer::singleShot(0, &w, [&] {
            wasRunning = w.Importing();
            QTest::mouseClick(w.btnExit, Qt::LeftButton);
        });
        QTest::mouseClick(w.btnBegin, Qt::LeftButton);
        QVERIFY(wasRunning);
        // "&Exit" asked once, and the queued "Yes" stopped the import.
        QCOMPARE(home_->Ui().Count("ask"), size_t(1));
        QVERIFY(!w.isVisible());  // closed once the import had stopped
        int filed = Count(mail + "Work/Inbox.idx");
        // Fewer than 200 messages were filed; on failure the count becomes the message.
        QVERIFY2(filed < 200, std::to_string(filed).c_str());
        // Even a stopped import leaves no mailbox registered.
        QCOMPARE(MailboxRegistry().ItemCount(), size_t(0));
        QCOMPARE(home_->Ui().Count("message"), size_t(0));  // no "All done"
    }

    void exitAnsweredNoKeepsImporting()
    {
        CreateDirs(App().Loc.MailFolder + "Work/");
        cTempDir store;
        WriteStore(store.Path(), 20);
        TfrmImport w;
        w.show();
        w.pgcPages->setCurrentWidget(w.tsOutlookExpress);
        w.chkCustomOEFolder->setChecked(true);
        w.edtCustomOEFolder->setText(QString::fromStdString(store.Path()));
        // Answering "No" lets the import go on to all 20 messages and finish normally.
        home_->Ui().QueueAnswer(eAnswer::No);
        QTimer::singleShot(0, &w, [&] { QTest::mouseClick(w.btnExit, Qt::LeftButton); });
        QTest::mouseClick(w.btnBegin, Qt::LeftButton);
        QVERIFY(w.isVisible());
        QCOMPARE(Count(App().Loc.MailFolder + "Work/Inbox.idx"), 20);
        QCOMPARE(home_->Ui().LastText(), std::string("All done"));
        // Afterwards "&Exit" simply closes.
        QTest::mouseClick(w.btnExit, Qt::LeftButton);
        QVERIFY(!w.isVisible());
        // The second "&Exit" closes without asking, so the ask count stays at 1.
        QCOMPARE(home_->Ui().Count("ask"), size_t(1));
    }

    void recordFilePasswordIsCutTo255Characters()
    {
        // 300 characters are cut to 255.
        home_->Ui().QueuePrompt(std::string(300, 'p'));
        QCOMPARE(AskRecordFilePassword("/old/Mail/Work/Inbox.sqx"), std::optional<std::string>(std::string(255, 'p')));
        // Characters, not bytes: a letter of two bytes is never cut in half.
        std::string wide;
        // 256 copies of a two-byte sequence make 512 bytes; keeping 255 characters keeps 510
        // bytes.
        for (int i = 0; i < 256; ++i) wide += "\xC3\xA9";
        home_->Ui().QueuePrompt(wide);
        QCOMPARE(AskRecordFilePassword("/old/Mail/Work/Inbox.sqx"), std::optional<std::string>(wide.substr(0, 510)));
        home_->Ui().QueuePrompt("short");
        QCOMPARE(AskRecordFilePassword("/old/Mail/Work/Inbox.sqx"), std::optional<std::string>("short"));
        // A cancelled prompt yields no password (nullopt).
        home_->Ui().QueuePromptCancel();
        QCOMPARE(AskRecordFilePassword("/old/Mail/Work/Inbox.sqx"), std::nullopt);
    }

    void firstStartOffersTheImportInTheAccountDialog()
    {
        home_.reset();
        // home_ is dropped first so this cMainHome is the only home; the restart flags are cleared
        // so the result below comes from this run.
        cMainHome home(false);
        App().RestartRequested = false;
        App().RestartParameters.clear();
        TfrmMain w;
        bool offered = false;
        QTimer timer;
        // The account dialog opens modally once the window is shown and blocks there, so a 20 ms
        // timer polls for it through activeModalWidget.
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<TfrmAccount*>(QApplication::activeModalWidget());
            if (!dlg) return;
            timer.stop();
            offered = dlg->btnImport->isVisible();
            QTest::mouseClick(dlg->btnImport, Qt::LeftButton);
        });
        timer.start();
        w.show();
        // QTRY_VERIFY waits until "&Import..." has asked for a restart with "-import" and closed
        // the window.
        QTRY_VERIFY(App().RestartRequested);
        QVERIFY(offered);
        QCOMPARE(App().RestartParameters, std::string("-import"));
        QVERIFY(!w.isVisible());
        // Restart state lives in the global App(), so it is reset and home_ rebuilt for cleanup().
        App().RestartRequested = false;
        App().RestartParameters.clear();
        home_ = std::make_unique<cTestHome>();
    }

    void accountDialogOfTheMenuOffersNoImport()
    {
        home_.reset();
        cMainHome home;
        TfrmMain w;
        bool checked = false, offered = true;
        // The zero-delay timer fires inside the dialog's own event loop; if no modal TfrmAccount
        // is found, checked stays false and the test fails.
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<TfrmAccount*>(QApplication::activeModalWidget());
            if (!dlg) return;
            checked = true;
            offered = dlg->btnImport->isVisible();
            dlg->reject();
        });
        w.Action("mnuServer_Add")->trigger();
        QVERIFY(checked);
        QVERIFY(!offered);
        home_ = std::make_unique<cTestHome>();
    }

private:
    // A Wine prefix whose registry names an Outlook Express store folder,
    // made the program's prefix; the folder (without trailing "/").
    std::string DefaultStore()
    {
        // The registry file names the store root on drive C, which lies at drive_c inside prefix_.
        WriteTestFile(prefix_ / "user.reg", "WINE REGISTRY Version 2\n\n"
                                            "[Software\\\\Microsoft\\\\Outlook Express] 1\n"
                                            "\"Store Root\"=\"C:\\\\OE Store\"\n");
        const std::string store = prefix_ / "drive_c/OE Store";
        CreateDirs(store);
        ::setenv("WINEPREFIX", prefix_.Path().c_str(), 1);
        return store;
    }

    // prefix_ lives as long as the test object, while home_ is rebuilt for each slot.
    cTempDir prefix_;
    std::unique_ptr<cTestHome> home_;
};

QTEST_MAIN(ImportWizardTest)
#include "ImportWizardTest.moc"
