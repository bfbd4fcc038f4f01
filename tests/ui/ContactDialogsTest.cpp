// The contact dialogs driving real widgets: add contact, contact properties
// over every page, and the recipient chooser.

#include "people/Contacts.h"
#include "support/TestHome.h"
#include "ui/BrowseContacts.h"
#include "ui/ContactDialogs.h"
#include "ui/ContactEvents.h"
#include "TasksProgressFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

class ContactDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // Each test starts with a fresh home, a main group holding two contacts written in the order
    // Bob then Ann Lee, and an empty "Friends" group.
    void init()
    {
        home_ = std::make_unique<cTestHome>();
        cContact ann;
        ann.Name = "Ann Lee";
        ann.Email = "ann@example.org";
        cContact bob;
        bob.Name = "Bob";
        bob.Email = "bob@example.org";
        QVERIFY(WriteContacts(GroupFile(kMainGroup), {bob, ann}));
        QVERIFY(AddGroup("Friends"));
    }
    void cleanup() { home_.reset(); }

    void addContactWritesIntoTheChosenGroupAndKeepsAnExistingOne()
    {
        // FileChanged carries the path of the group file that changed. One signal is expected for
        // the one contact added.
        QSignalSpy changed(&cContactEvents::Instance(), &cContactEvents::FileChanged);
        // The dialog preselects the given group. OK is enabled only while the name field holds
        // text, so clearing it disables OK.
        TfrmAddContact dlg("Friends", "Cleo", "", nullptr);
        QCOMPARE(dlg.windowTitle(), QString("Add contact"));
        QCOMPARE(dlg.lstGroups->currentItem()->text(), QString("Friends"));
        dlg.Edit()->clear();
        QVERIFY(!dlg.OkButton()->isEnabled());
        // Surrounding spaces are trimmed, so the stored contact is found under "Cleo".
        dlg.Edit()->setText("  Cleo  ");
        dlg.edtEmail->setText("cleo@example.org");
        Snapshot(&dlg, "add-contact");
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        cContact c;
        ReadContactFromFile(GroupFile("Friends"), "Cleo", false, c);
        QCOMPARE(c.Email, std::string("cleo@example.org"));
        // A newly added contact shows on the contact pane.
        QVERIFY(c.ShowOnContactPane);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toString().toStdString(), GroupFile("Friends"));

        // Under a name the group holds already: refused, the old one kept,
        // the dialog stays open for another name.
        TfrmAddContact again(kMainGroup, "ann lee", "other@example.org", nullptr);
        // Names compare without regard to case, so "ann lee" collides with "Ann Lee". accept()
        // then reports through the Ui recorder, the result is not Accepted, and the stored address
        // is left as it was.
        again.accept();
        QVERIFY(again.result() != QDialog::Accepted);
        QVERIFY(!home_->Ui().LastText().empty());
        ReadContactFromFile(GroupFile(kMainGroup), "Ann Lee", true, c);
        QCOMPARE(c.Email, std::string("ann@example.org"));
    }

    void propertiesShowAndStoreEveryPage()
    {
        cContact full;
        full.Name = "Bob";
        full.Email = "bob@example.org";
        full.HomePhone = "555-1234";
        full.workPager = "77";
        full.Gender = 2;
        // Notes are stored with CR LF pairs. The dialog shows them with plain newlines and writes
        // CR LF back.
        full.Notes = "first line\r\nsecond line";
        full.ShowOnContactPane = false;
        QVERIFY(WriteContact(GroupFile(kMainGroup), full));

        // The title is the contact's name followed by " - Contact properties". The dialog has five
        // pages, opens on the first, and keeps the full name read-only.
        TfrmContactProperties dlg("Bob", GroupFile(kMainGroup));
        QCOMPARE(dlg.windowTitle(), QString("Bob - Contact properties"));
        QCOMPARE(dlg.pages->count(), 5);
        QCOMPARE(dlg.pages->currentIndex(), 0);
        QVERIFY(dlg.edtFullName->isReadOnly());
        QCOMPARE(dlg.Field("HomePhone")->text(), QString("555-1234"));
        QCOMPARE(dlg.Field("workPager")->text(), QString("77"));
        QCOMPARE(dlg.cboGender->currentText(), QString("Female"));
        QCOMPARE(dlg.memNotes->toPlainText(), QString("first line\nsecond line"));
        QVERIFY(!dlg.chkShowOnPane->isChecked());
        // The send and visit buttons follow their boxes.
        QVERIFY(dlg.btnSendMail->isEnabled());
        // Each send or visit button is enabled only while its field holds text. Filling
        // SecondaryEmail enables its button at once.
        QVERIFY(!dlg.btnSendSecondary->isEnabled());
        dlg.Field("SecondaryEmail")->setText("b2@example.org");
        QVERIFY(dlg.btnSendSecondary->isEnabled());
        QVERIFY(!dlg.btnVisitHomePage->isEnabled());
        Snapshot(&dlg, "contact-properties");

        dlg.Field("NickName")->setText("Bobby");
        dlg.Field("HomeCountry")->setText("Freedonia");
        dlg.Field("WorkCompany")->setText("Acme");
        dlg.Field("ICQNumber")->setText("12345");
        dlg.cboGender->setCurrentIndex(1);
        dlg.memNotes->setPlainText("one\ntwo\nthree");
        dlg.chkShowOnPane->setChecked(true);
        dlg.cboSignature->setCurrentText("Formal");
        // accept() writes every page back. HomePhone was not touched, so it keeps its value.
        dlg.accept();
        cContact c;
        ReadContactFromFile(GroupFile(kMainGroup), "Bob", false, c);
        QCOMPARE(c.NickName, std::string("Bobby"));
        QCOMPARE(c.SecondaryEmail, std::string("b2@example.org"));
        QCOMPARE(c.HomeCountry, std::string("Freedonia"));
        QCOMPARE(c.HomePhone, std::string("555-1234"));
        QCOMPARE(c.WorkCompany, std::string("Acme"));
        QCOMPARE(c.ICQNumber, std::string("12345"));
        QCOMPARE(int(c.Gender), 1);
        QCOMPARE(c.Notes, std::string("one\r\ntwo\r\nthree"));
        QVERIFY(c.ShowOnContactPane);
        QCOMPARE(c.UseSignature, std::string("Formal"));
        // The notes stay on one line of the file.
        QVERIFY(ReadTestFile(GroupFile(kMainGroup)).find("Notes=one#13#10two#13#10three") != std::string::npos);
    }

    void recipientTextSplitsAndJoinsUnchanged()
    {
        // The chooser splits the text into destination rows of name and address. The bare address
        // gets an empty name column, and Result joins the rows back into the same text.
        const std::string text = "Ann Lee <ann@example.org>, bob@example.org";
        TfrmBrowseContacts dlg(text);
        QCOMPARE(dlg.windowTitle(), QString("Browse contacts"));
        QTreeWidget* dest = dlg.lstDestination;
        QCOMPARE(dest->topLevelItemCount(), 2);
        QCOMPARE(dest->topLevelItem(0)->text(0), QString("Ann Lee"));
        QCOMPARE(dest->topLevelItem(0)->text(1), QString("ann@example.org"));
        QCOMPARE(dest->topLevelItem(1)->text(0), QString());
        QCOMPARE(dest->topLevelItem(1)->text(1), QString("bob@example.org"));
        QVERIFY(dlg.btnOK->isEnabled());
        QCOMPARE(dlg.Result(), text);
    }

    void addRemoveAndOkFollowTheDestinationList()
    {
        // With empty text there are no destination rows, so OK is disabled. The main group is
        // selected at row 0.
        TfrmBrowseContacts dlg("");
        QVERIFY(!dlg.btnOK->isEnabled());
        QCOMPARE(dlg.lstGroups->currentRow(), 0);
        // Sorted by name.
        QCOMPARE(dlg.lstContacts->topLevelItem(0)->text(0), QString("Ann Lee"));
        // The contact list is sorted by name, so Bob, written first, is row 1. Adding him moves
        // him out of the contact list, leaving one.
        dlg.lstContacts->topLevelItem(1)->setSelected(true);
        dlg.btnAdd->click();
        QVERIFY(dlg.btnOK->isEnabled());
        QCOMPARE(dlg.lstContacts->topLevelItemCount(), 1);
        // Add all appends Ann Lee after Bob, so Result keeps the order of adding, not the name
        // order.
        dlg.btnAddAll->click();
        QCOMPARE(dlg.Result(), std::string("Bob <bob@example.org>, Ann Lee <ann@example.org>"));
        dlg.lstDestination->setCurrentItem(dlg.lstDestination->topLevelItem(0));
        dlg.btnRemove->click();
        QCOMPARE(dlg.Result(), std::string("Ann Lee <ann@example.org>"));
        dlg.btnRemoveAll->click();
        QVERIFY(!dlg.btnOK->isEnabled());
        // Another group lists its own contacts.
        dlg.lstGroups->setCurrentRow(1);
        QCOMPARE(dlg.lstContacts->topLevelItemCount(), 0);
        dlg.lstGroups->setCurrentRow(0);
        dlg.btnAddAll->click();
        Snapshot(&dlg, "browse-contacts");
    }

    // Rows check that blanks and empty pieces are dropped, a comma inside a quoted name does not
    // split, and "address (Name)" rejoins as "Name <address>".
    void splittingTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("joined");
        QTest::newRow("empty") << "" << 0 << "";
        QTest::newRow("blanks and empty pieces") << " a@x.org ,, b@y.org" << 2 << "a@x.org, b@y.org";
        QTest::newRow("comma in a quoted name") << "\"Lee, Ann\" <a@x.org>, b@y.org" << 2
                                                << "\"Lee, Ann\" <a@x.org>, b@y.org";
        QTest::newRow("comment form") << "a@x.org (Ann)" << 1 << "Ann <a@x.org>";
    }
    // Each row splits the text, counts the pieces, then joins the split result and compares it
    // with the expected text.
    void splittingTable()
    {
        QFETCH(QString, text);
        QFETCH(int, rows);
        QFETCH(QString, joined);
        QCOMPARE((int)SplitRecipients(text.toStdString()).size(), rows);
        QCOMPARE(QString::fromStdString(JoinRecipients(SplitRecipients(text.toStdString()))), joined);
    }

private:
    std::unique_ptr<cTestHome> home_;
};

QTEST_MAIN(ContactDialogsTest)
#include "ContactDialogsTest.moc"
