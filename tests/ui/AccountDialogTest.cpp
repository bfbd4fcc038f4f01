// The account dialog writes every key of the account's settings, keeps
// passwords scrambled, refuses duplicate and unusable names, and the POP3
// password prompt remembers the value only when asked to.

#include "TasksProgressFixture.h"

#include "context/AppContext.h"
#include "base/IniFile.h"
#include "base/Files.h"
#include "store/AccountFiles.h"
#include "support/TestHome.h"
#include "ui/AccountDialog.h"
#include "ui/POP3PasswordDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class AccountDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Each test function gets its own cTestHome, created here and destroyed in cleanup; the name
    // checks below read the messages it records through home_->Ui().
    void init() { home_ = std::make_unique<cTestHome>(); }
    void cleanup() { home_.reset(); }

    // Adds an account, checks the defaults, saves, and reads the settings file back key by key. It
    // then reopens the account to check the round trip, and checks that a second save leaves an
    // unedited extra headers file alone.
    void newAccountWritesEveryKey()
    {
        TfrmAccount dlg("");
        QCOMPARE(dlg.windowTitle(), QString("Add account"));
        QVERIFY(!dlg.btnOK->isEnabled());
        // A new account is encrypted from the first byte, on the secure
        // ports, and keeps passwords off unencrypted connections.
        QCOMPARE(dlg.edtPOP3Port->text(), QString("995"));
        QCOMPARE(dlg.edtSMTPPort->text(), QString("465"));
        QCOMPARE(dlg.cboPOP3Security->currentText(), QString(" SSL/TLS"));
        QCOMPARE(dlg.cboSMTPSecurity->currentText(), QString(" SSL/TLS"));
        QVERIFY(!dlg.chkPOP3AllowPlain->isChecked());
        QVERIFY(!dlg.chkSMTPAllowPlain->isChecked());
        QCOMPARE(dlg.edtPOP3Timeout->text(), QString("15"));
        QVERIFY(dlg.chkPOP3Password->isChecked());
        QCOMPARE(dlg.cboSMTPAuth->currentText(), QString(" None"));
        // "&Import..." only while the main window is first shown.
        dlg.show();
        // The dialog must be shown first, because isVisible is false for every child of a hidden
        // window whatever its own state.
        QVERIFY(!dlg.btnImport->isVisible());
        dlg.SetImportVisible(true);
        QVERIFY(dlg.btnImport->isVisible());

        // Typed key by key as a person would; the later fields are set directly because only the
        // name governs OK.
        QTest::keyClicks(dlg.edtServerName, "Work");
        QVERIFY(dlg.btnOK->isEnabled());
        dlg.edtPOP3Server->setText("pop.example.org");
        dlg.edtSMTPServer->setText("smtp.example.org");
        dlg.edtUserName->setText("ada");
        dlg.edtPassword->setText("s3cret pass");
        dlg.edtName->setText("Ada Brandt");
        dlg.edtEmail->setText("ada@example.org");
        dlg.edtReplyAddress->setText("replies@example.org");
        dlg.edtOrganization->setText("Brandt & Co");
        // This equals the default, so "995" is read back whether or not the field was touched.
        dlg.edtPOP3Port->setText("995");
        dlg.edtSMTPTimeout->clear();  // an emptied field is written empty
        dlg.cboSMTPAuth->setCurrentIndex(2);
        dlg.edtSMTPUserName->setText("ada-smtp");
        dlg.edtSMTPPassword->setText("other");
        dlg.cboSignatureToUse->setCurrentText("Office");
        dlg.chkLeaveMailOnServer->setChecked(true);
        dlg.chkHideWhenComposing->setChecked(true);
        dlg.memExtraHeaders->setPlainText("X-Mailer-Note: hello\nX-Team: blue");
        // A click runs the dialog's checks and save; Accepted means the name passed validation.
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.AccountName(), std::string("Work"));

        const std::string path = AccountFilePath("Work", kSettingsFile);
        QVERIFY(FileExists(path));
        cIniFile ini(path);
        QCOMPARE(ini.ReadString("POP3", "Addr", ""), std::string("pop.example.org"));
        QCOMPARE(ini.ReadString("POP3", "Port", ""), std::string("995"));
        // Default "x" tells an empty value apart from a missing key: only a key written empty
        // gives "".
        QCOMPARE(ini.ReadString("SMTP", "Timeout", "x"), std::string(""));
        QCOMPARE(ini.ReadInteger("SMTP", "Auth", -1), 2);
        // POP3 security was left at its default, " SSL/TLS", which is stored as 1.
        QCOMPARE(ini.ReadInteger("POP3", "Security", -1), 1);
        // The default here is true, so false proves the unchecked box was written rather than the
        // key being absent.
        QCOMPARE(ini.ReadBool("SMTP", "AllowPlainLogin", true), false);
        QCOMPARE(ini.ReadString("User", "Organization", ""), std::string("Brandt & Co"));
        QCOMPARE(ini.ReadString("User", "Signature", ""), std::string("Office"));
        QCOMPARE(ini.ReadBool("Server", "LeaveMailOnServer", false), true);
        // Also read with a true default, so the key must be present and false.
        QCOMPARE(ini.ReadBool("Server", "DoNotCheckMail", true), false);
        QCOMPARE(ini.ReadBool("Server", "HideWhenComposing", false), true);
        // Passwords are never stored in clear.
        const std::string text = ReadTestFile(path);
        QVERIFY(text.find("s3cret pass") == std::string::npos);
        QVERIFY(!ini.ReadString("POP3", "Password", "").empty());
        // Extra headers live in their own file in the account's folder, not in the settings file.
        QVERIFY(ReadTestFile(AccountFilePath("Work", "ExtraHeaders.txt")).find("X-Team: blue") != std::string::npos);

        // Opened again: every control is back, the name cannot change.
        TfrmAccount again("Work");
        QCOMPARE(again.windowTitle(), QString("Account Properties"));
        QVERIFY(!again.edtServerName->isEnabled());
        // Reopening descrambles both stored passwords back into the edits.
        QCOMPARE(again.edtPassword->text(), QString("s3cret pass"));
        QCOMPARE(again.edtSMTPPassword->text(), QString("other"));
        QCOMPARE(again.edtReplyAddress->text(), QString("replies@example.org"));
        QCOMPARE(again.cboSMTPAuth->currentIndex(), 2);
        // The timeout saved empty reloads empty rather than falling back to a default.
        QCOMPARE(again.edtSMTPTimeout->text(), QString());
        QCOMPARE(again.memExtraHeaders->toPlainText(), QString("X-Mailer-Note: hello\nX-Team: blue"));
        QVERIFY(again.chkLeaveMailOnServer->isChecked());
        // Unchecking "Password" disables the field and is written.
        again.chkPOP3Password->setChecked(false);
        QVERIFY(!again.edtPassword->isEnabled());
        // The extra headers file is left alone when the memo was not edited.
        WriteTestFile(AccountFilePath("Work", "ExtraHeaders.txt"), "X-Changed-Elsewhere: 1\r\n");
        QTest::mouseClick(again.btnOK, Qt::LeftButton);
        QCOMPARE(again.result(), int(QDialog::Accepted));
        QCOMPARE(cIniFile(path).ReadBool("POP3", "ServerNeedsAuth", true), false);
        QCOMPARE(ReadTestFile(AccountFilePath("Work", "ExtraHeaders.txt")), std::string("X-Changed-Elsewhere: 1\r\n"));
    }

    // An account saved from cAccountSettings defaults opens with security index 0 and plain login
    // allowed. Choosing a security level moves the port to that level's standard port only when
    // the port shown is already a standard one.
    void securityChoiceProposesTheStandardPort()
    {
        cAccountSettings s;  // an account from before encryption: plain, ports 110 and 25
        s.POP3Addr = "pop.example.org";
        s.SMTPPort = "2525";
        s.SMTPSecurity.TrustedCertificate = std::string(31, 'A') + "B";  // kept, not shown
        QVERIFY(SaveAccountSettings("Old", s));
        TfrmAccount dlg("Old");
        QCOMPARE(dlg.cboPOP3Security->currentIndex(), 0);
        QVERIFY(dlg.chkPOP3AllowPlain->isChecked());
        dlg.Pages()->setCurrentIndex(2);
        Snapshot(&dlg, "account-dialog-security-before");

        // The steps run in order, each starting from the state the previous one left. For example,
        // step two moves POP3 from index 1 to 2, and the port goes from 995 to 110.
        struct {
            QComboBox* choice;
            QLineEdit* port;
            int pick;
            QString expected;
        } steps[] = {
            {dlg.cboPOP3Security, dlg.edtPOP3Port, 1, "995"},  // a standard port follows the choice
            {dlg.cboPOP3Security, dlg.edtPOP3Port, 2, "110"},
            {dlg.cboPOP3Security, dlg.edtPOP3Port, 1, "995"},
            {dlg.cboSMTPSecurity, dlg.edtSMTPPort, 1, "2525"},  // a typed one stays
        };
        for (const auto& st : steps) {
            dlg.show();
            st.choice->setFocus();
            // Picked as a person picks: by keyboard, so "activated" fires.
            while (st.choice->currentIndex() != st.pick)
                QTest::keyClick(st.choice, st.choice->currentIndex() < st.pick ? Qt::Key_Down : Qt::Key_Up);
            QCOMPARE(st.port->text(), st.expected);
        }
        // 25 is a standard port again, so the next choice may replace it. The SMTP combo is still
        // at index 1 from the last step, so one Down gives index 2, which is saved as Security 2
        // with port 587.
        dlg.edtSMTPPort->setText("25");
        dlg.cboSMTPSecurity->setFocus();
        QTest::keyClick(dlg.cboSMTPSecurity, Qt::Key_Down);  // STARTTLS: the submission port
        QCOMPARE(dlg.edtSMTPPort->text(), QString("587"));
        dlg.cboPOP3Auth->setCurrentIndex(1);
        dlg.cboSMTPAuth->setCurrentIndex(3);
        Snapshot(&dlg, "account-dialog-security");
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        // ReadServerSettings returns the ports as integers, so the typed text must have been
        // stored as a number.
        cServerSettings t = ReadServerSettings("Old");
        QCOMPARE(t.POP3Security.Security, 1);
        QCOMPARE(t.POP3Port, 995);
        QCOMPARE(t.SMTPSecurity.Security, 2);
        QCOMPARE(t.SMTPPort, 587);
        QCOMPARE(t.POP3AuthMethod, 1);
        QCOMPARE(t.SMTPAuth, 3);
        QCOMPARE(t.SMTPSecurity.TrustedCertificate, s.SMTPSecurity.TrustedCertificate);
    }

    // Both clashes differ from the existing folders only in case, so the check must ignore case.
    // The last two rows expect exactly one message, but its text is not checked.
    void badNamesAreRefusedAndTheDialogStaysOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("duplicate in another case") << "inbox" << "There is already an item with this name under the root node";
        QTest::newRow("existing account") << "HOME" << "There is already an item with this name under the root node";
        QTest::newRow("dot dot") << ".." << "";
        QTest::newRow("only forbidden characters") << "//**" << "";
    }
    void badNamesAreRefusedAndTheDialogStaysOpen()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // These folders exist beforehand so that "inbox" and "HOME" collide with them.
        CreateDirs(App().Loc.MailFolder + "Inbox");
        CreateDirs(App().Loc.MailFolder + "Home");
        TfrmAccount dlg("");
        dlg.show();
        dlg.edtServerName->setText(name);
        // OK is on for any non-empty name, so the refusal must come from the check run on click,
        // not from the button state.
        QVERIFY(dlg.btnOK->isEnabled());
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        // Exactly one notice of kind "message" is recorded for each refused name.
        QCOMPARE(home_->Ui().Count("message"), size_t(1));
        if (!message.isEmpty()) {
            QCOMPARE(QString::fromStdString(home_->Ui().LastText()), message);
            QCOMPARE(QString::fromStdString(home_->Ui().Shown().back().Title), QString("Duplicate name"));
        }
        // Nothing was created beside what was there.
        QVERIFY(!FileExists(AccountFilePath(name.toStdString(), kSettingsFile)));
        // The dialog is still open after the refusal, so it is closed here before the next row
        // runs.
        dlg.reject();
    }

    // reject discards the typed name, and no folder is made for it.
    void cancelWritesNothing()
    {
        TfrmAccount dlg("");
        dlg.edtServerName->setText("Private");
        dlg.reject();
        QVERIFY(!DirectoryExists(App().Loc.MailFolder + "Private"));
    }

    // Creates an account and installs the prompter, then answers three prompts: once without
    // remembering, once remembering, and once cancelled.
    void passwordPromptRemembersOnlyWhenAsked()
    {
        TfrmAccount setup("");
        setup.edtServerName->setText("Club");
        setup.edtPOP3Server->setText("pop.club.example");
        // accept() saves the account, so the prompts below have settings to load and update.
        setup.accept();
        InstallPOP3PasswordPrompter();

        // Queues a zero-delay timer that runs inside the prompt's modal loop. It checks that OK
        // stays off for empty and all-blank text, then types the value, sets the remember box, and
        // accepts or rejects.
        auto answer = [](const QString& value, bool remember, bool ok) {
            QTimer::singleShot(0, [=] {
                auto* dlg = qobject_cast<TfrmPOP3Password*>(QApplication::activeModalWidget());
                QVERIFY(dlg);
                QCOMPARE(dlg->windowTitle(), QString("POP3 Prompt"));
                QVERIFY(!dlg->OkButton()->isEnabled());
                dlg->Edit()->setText("   ");
                QVERIFY(!dlg->OkButton()->isEnabled());
                dlg->Edit()->setText(value);
                dlg->RememberBox()->setChecked(remember);
                ok ? dlg->accept() : dlg->reject();
            });
        };
        std::string value;
        answer("once", false, true);
        // "once" is returned to the caller, but nothing is stored because remember was off.
        QVERIFY(PromptPOP3Password("Club", value));
        QCOMPARE(value, std::string("once"));
        QCOMPARE(LoadAccountSettings("Club").POP3Password, std::string());

        answer("kept", true, true);
        QVERIFY(PromptPOP3Password("Club", value));
        QCOMPARE(LoadAccountSettings("Club").POP3Password, std::string("kept"));

        // A cancelled prompt returns false and leaves the remembered "kept" in place, even though
        // the box was checked.
        answer("ignored", true, false);
        QVERIFY(!PromptPOP3Password("Club", value));
        QCOMPARE(LoadAccountSettings("Club").POP3Password, std::string("kept"));
        // Clears the prompter so no later code uses this one.
        SetPOP3PasswordPrompter({});
    }

private:
    std::unique_ptr<cTestHome> home_;
};

QTEST_MAIN(AccountDialogTest)
#include "AccountDialogTest.moc"
