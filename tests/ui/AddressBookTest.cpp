// The address book driving real widgets: groups and their commands, moving
// and copying contacts between groups, renaming, the detail boxes, sending
// to groups, import and export, and the main window's contact pane kept in
// step with it.

#include "MainWindowFixture.h"
#include "TasksProgressFixture.h"

#include "people/Contacts.h"
#include "ui/AddressBook.h"
#include "ui/ContactDialogs.h"
#include "ui/ContactEvents.h"
#include "ui/MessageListModel.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Builds a contact with only a name and an address; the other fields keep cContact's defaults.
cContact Person(const std::string& name, const std::string& email)
{
    cContact c;
    c.Name = name;
    c.Email = email;
    return c;
}

// Returns column 0 of the top-level rows in display order, so comparisons also check the sort
// order.
QStringList Names(QTreeWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0);
    return out;
}

// Returns every row's text, including the main "Contacts" row at index 0.
QStringList Groups(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Sorts a copy of the names, so checks that don't care about the order in the file compare only
// the set of names.
std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

class AddressBookTest : public QObject {
    Q_OBJECT
private slots:
    // Seeds the main group with Ann, Bob and Cy (Cy has no address), and adds empty Friends and
    // Family groups, with Dee in Family. Compose requests are recorded in composed_ instead of
    // opening a window.
    void init()
    {
        home_ = std::make_unique<cMainHome>(false);
        cContact ann = Person("Ann", "ann@example.org");
        ann.HomeAddress = "1 Main Street";
        ann.HomeCountry = "Freedonia";
        ann.HomePage = "https://ann.example.org/";
        QVERIFY(WriteContacts(GroupFile(kMainGroup),
                              {ann, Person("Bob", "bob@example.org"), Person("Cy", "")}));
        QVERIFY(AddGroup("Friends"));
        QVERIFY(AddGroup("Family"));
        QVERIFY(WriteContact(GroupFile("Family"), Person("Dee", "dee@example.org")));
        composed_.clear();
        SetComposeHandler([this](const cComposeRequest& r) { composed_.push_back(r); });
    }
    // The handler is cleared first because it captures this. Every parentless top-level widget,
    // the single address book included, is then deleted before the home is destroyed; QPointer
    // skips any widget that an earlier deletion already removed.
    void cleanup()
    {
        SetComposeHandler({});
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!w->parent()) windows << w;
        for (const QPointer<QWidget>& w : windows) delete w.data();
        home_.reset();
    }

    void groupCommandsAreOffForTheMainList()
    {
        App().Options->WriteInteger("MainWindowFont", "Size", 17);
        TfrmAddressBook* book = TfrmAddressBook::OpenAddressBook();
        // A second open returns the existing window instead of making another.
        QCOMPARE(TfrmAddressBook::OpenAddressBook(), book);  // at most one
        QCOMPARE(book->windowTitle(), QString("Address Book - Quillmoor"));
        QListWidget* groups = book->GroupList();
        QCOMPARE(groups->item(0)->text(), QString("Contacts"));
        QCOMPARE(Groups(groups).mid(1).size(), 2);
        QVERIFY(!book->Action("mnuGroup_Rename")->isEnabled());
        QVERIFY(!book->Action("mnuGroup_Delete")->isEnabled());
        // Row 0 is not editable, so "Contacts" cannot be renamed in place.
        QVERIFY(!(groups->item(0)->flags() & Qt::ItemIsEditable));
        QCOMPARE(book->lstContacts->font().pointSize(), 17);  // the main window's list font
        // Sorted by name, the first row focused.
        QCOMPARE(Names(book->lstContacts), QStringList({"Ann", "Bob", "Cy"}));
        QCOMPARE(book->lstContacts->currentItem()->text(0), QString("Ann"));
        // Picking a real group enables rename and delete and loads that group's contacts.
        groups->setCurrentRow(Groups(groups).indexOf("Family"));
        QVERIFY(book->Action("mnuGroup_Rename")->isEnabled());
        QVERIFY(book->Action("mnuGroup_Delete")->isEnabled());
        QCOMPARE(Names(book->lstContacts), QStringList({"Dee"}));
        Snapshot(book, "address-book");
        // Closing keeps the size for the next opening.
        book->resize(700, 420);
        QVERIFY(book->close());
        // Instance() is polled until it is empty, because the window's teardown may finish after
        // close() returns.
        QTRY_VERIFY(!TfrmAddressBook::Instance());
        book = TfrmAddressBook::OpenAddressBook();
        // The new instance takes the size the closed one saved.
        QCOMPARE(book->size(), QSize(700, 420));
    }

    void detailBoxesAndContactCommandsFollowTheFocusedContact()
    {
        TfrmAddressBook* book = TfrmAddressBook::OpenAddressBook();
        QTreeWidget* list = book->lstContacts;
        // Ann: home address and country but no state, no phone numbers.
        QCOMPARE(book->memHome->toPlainText(), QString("1 Main Street\nFreedonia"));
        // With no phone numbers, the contact box shows the placeholder text exactly as the code
        // spells it.
        QCOMPARE(book->memContact->toPlainText(), QString("(No Contacting Info avaliable)"));
        QVERIFY(book->Action("tbVisitHomePage")->isEnabled());
        // Row 2 is Cy because the list is sorted by name.
        list->setCurrentItem(list->topLevelItem(2));  // Cy: no address, no page
        QCOMPARE(book->memHome->toPlainText(), QString("(No Home Info avaliable)"));
        // Sending is off because Cy has no address; Properties stays on.
        QVERIFY(!book->Action("tbSendMail")->isEnabled());
        QVERIFY(!book->Action("tbVisitHomePage")->isEnabled());
        QVERIFY(book->Action("tbProperties")->isEnabled());
        list->setCurrentItem(list->topLevelItem(1));
        // Bob is focused, so exactly one compose request is made, addressed to his address alone.
        book->Action("tbSendMail")->trigger();
        QCOMPARE(composed_.size(), size_t(1));
        QCOMPARE(composed_[0].To, std::string("bob@example.org"));
    }

    void draggingMovesContactsAndCtrlCopiesThem()
    {
        TfrmAddressBook* book = TfrmAddressBook::OpenAddressBook();
        QListWidget* groups = book->GroupList();
        int friends = Groups(groups).indexOf("Friends");
        QTreeWidget* list = book->lstContacts;
        list->topLevelItem(0)->setSelected(true);
        list->topLevelItem(1)->setSelected(true);
        // The second argument chooses copy; false moves, which leaves only Cy in both the list and
        // the main group's file.
        book->DropContacts(friends, false);
        QCOMPARE(Names(list), QStringList({"Cy"}));
        QCOMPARE(ContactNames(GroupFile(kMainGroup)), std::vector<std::string>({"Cy"}));
        QCOMPARE(Sorted(ContactNames(GroupFile("Friends"))), std::vector<std::string>({"Ann", "Bob"}));
        cContact ann;
        // Ann is read back from Friends to show the whole contact moved, not just its name and
        // address.
        ReadContactFromFile(GroupFile("Friends"), "Ann", false, ann);
        QCOMPARE(ann.HomeCountry, std::string("Freedonia"));  // the whole contact goes

        // Copy back with Ctrl: both groups keep it.
        groups->setCurrentRow(friends);
        list->clearSelection();
        list->topLevelItem(0)->setSelected(true);
        book->DropContacts(0, true);
        QCOMPARE(Names(list), QStringList({"Ann", "Bob"}));
        QCOMPARE(Sorted(ContactNames(GroupFile(kMainGroup))), std::vector<std::string>({"Ann", "Cy"}));
        // Onto its own group: nothing happens.
        book->DropContacts(friends, false);
        QCOMPARE(Names(list), QStringList({"Ann", "Bob"}));
    }

    void aGroupRenamedToATakenNameShowsItsOldName()
    {
        TfrmAddressBook* book = TfrmAddressBook::OpenAddressBook();
        QListWidget* groups = book->GroupList();
        QListWidgetItem* friends = groups->item(Groups(groups).indexOf("Friends"));
        // Editing the row text starts a rename. "FAMILY" matches Family when case is ignored, so a
        // message is shown, the text goes back, and the file stays.
        friends->setText("FAMILY");
        QCOMPARE(home_->Ui().LastText(), std::string("A group with that name already exists!"));
        QCOMPARE(friends->text(), QString("Friends"));
        QVERIFY(FileExists(GroupFile("Friends")));
        // A change of case only is a rename.
        friends->setText("friends");
        QVERIFY(FileExists(GroupFile("friends")));
        QCOMPARE(friends->text(), QString("friends"));
        // The selected group's file follows the new name.
        groups->setCurrentItem(friends);
        QCOMPARE(book->SelectedGroupFile(), GroupFile("friends"));
    }

    void renamingAContactInPlaceRenamesItsSection()
    {
        TfrmAddressBook* book = TfrmAddressBook::OpenAddressBook();
        // Row 1 is Bob; editing its text renames his section in the group file.
        book->lstContacts->topLevelItem(1)->setText(0, "Robert");
        QCOMPARE(Sorted(ContactNames(GroupFile(kMainGroup))), std::vector<std::string>({"Ann", "Cy", "Robert"}));
        // A name the file holds already is refused and the row keeps its name.
        QTreeWidgetItem* cy = book->lstContacts->findItems("Cy", Qt::MatchExactly).first();
        // "ann" matches Ann when case is ignored, so the rename is refused.
        cy->setText(0, "ann");
        QCOMPARE(cy->text(0), QString("Cy"));
        QVERIFY(ContactExists(GroupFile(kMainGroup), "Cy"));
    }

    void sendMailToGroupAddressesEveryContactOfTheSelectedGroups()
    {
        // Friends is rewritten to Eve and Dee while Family also holds Dee. The expected line lists
        // Friends' contacts, then Family's, joined by ", ", and the duplicate is not removed.
        QVERIFY(WriteContacts(GroupFile("Friends"), {Person("Eve", "eve@example.org"), Person("Dee", "dee@example.org")}));
        TfrmAddressBook* book = TfrmAddressBook::OpenAddressBook();
        QListWidget* groups = book->GroupList();
        groups->clearSelection();
        groups->item(Groups(groups).indexOf("Friends"))->setSelected(true);
        groups->item(Groups(groups).indexOf("Family"))->setSelected(true);
        book->Action("mnuGroup_Send")->trigger();
        QCOMPARE(composed_.size(), size_t(1));
        QCOMPARE(composed_[0].To, std::string("eve@example.org, dee@example.org, dee@example.org"));
    }

    void importAddsContactsAndABadFileAddsNothing()
    {
        TfrmAddressBook* book = TfrmAddressBook::OpenAddressBook();
        std::string good = home_->Home() + "good.vcf", bad = home_->Home() + "bad.vcf";
        WriteTestFile(good, "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Zed\r\nEMAIL:zed@example.org\r\nEND:VCARD\r\n");
        WriteTestFile(bad, "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Yan\r\nnot a property\r\nEND:VCARD\r\n");
        book->ImportContacts(QString::fromStdString(bad));
        QVERIFY(home_->Ui().LastText().find("line 4") != std::string::npos);
        QCOMPARE(Names(book->lstContacts), QStringList({"Ann", "Bob", "Cy"}));
        book->ImportContacts(QString::fromStdString(good));
        // Zed sorts after the existing names.
        QCOMPARE(Names(book->lstContacts), QStringList({"Ann", "Bob", "Cy", "Zed"}));
        std::string out = home_->Home() + "out.csv";
        // The export is written as CSV containing Zed's address.
        book->ExportContacts(QString::fromStdString(out));
        QVERIFY(ReadTestFile(out).find("zed@example.org") != std::string::npos);
    }

    void theMainWindowsContactPaneKeepsInStep()
    {
        TfrmMain w;
        TfrmAddressBook* book = TfrmAddressBook::OpenAddressBook();
        QComboBox* paneGroups = w.ContactGroups();
        // A group added anywhere shows in both lists.
        QVERIFY(AddGroup("Club"));
        // The index is greater than 0 because row 0 of the pane's combo is "Contacts".
        QVERIFY(paneGroups->findText("Club") > 0);
        QVERIFY(Groups(book->GroupList()).contains("Club"));
        // Deleting contacts in the address book reloads the pane on that file.
        QCOMPARE(w.ContactList()->topLevelItemCount(), 3);
        book->lstContacts->topLevelItem(0)->setSelected(true);
        // Ann is deleted. The pane reloads to 2 rows, and focus moves to Bob, the row that took
        // her place.
        book->Action("tbDelete")->trigger();
        QCOMPARE(w.ContactList()->topLevelItemCount(), 2);
        QCOMPARE(book->lstContacts->currentItem()->text(0), QString("Bob"));  // the former position
        // Deleting the group the pane shows puts the pane back on "Contacts".
        paneGroups->setCurrentIndex(paneGroups->findText("Family"));
        // The pane now shows Family, whose only contact is Dee.
        QCOMPARE(w.ContactList()->topLevelItemCount(), 1);
        book->GroupList()->setCurrentRow(Groups(book->GroupList()).indexOf("Family"));
        book->Action("mnuGroup_Delete")->trigger();
        QCOMPARE(paneGroups->currentIndex(), 0);
        QCOMPARE(paneGroups->findText("Family"), -1);
        QVERIFY(!Groups(book->GroupList()).contains("Family"));
        // The address book also falls back to row 0 once the group and its file are gone.
        QCOMPARE(book->GroupList()->currentRow(), 0);
        QVERIFY(!FileExists(GroupFile("Family")));
        // The main window opens the same single address book.
        w.Action("tbAddressBook")->trigger();
        QCOMPARE(TfrmAddressBook::Instance(), book);
    }

    void mainWindowContactCommandsUseTheDialogs()
    {
        home_.reset();
        // The home is rebuilt with true. Under it, the tree has a Work/Inbox node holding at least
        // one message, and the main group starts with no contacts.
        home_ = std::make_unique<cMainHome>(true);
        TfrmMain w;
        w.SelectNode(ResolveNodePath(w.Tree(), "Work/Inbox"));
        w.SelectRow(0);
        const cMessage* m = w.MessageModel()->Row(w.FocusedRow());
        QVERIFY(m);
        const std::string sender(m->FromName()), address(m->FromAddress());
        // The timer runs once the add-contact dialog is modal. It checks that the dialog is
        // prefilled with the sender's name and address, then clicks OK.
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<TfrmAddContact*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            QCOMPARE(dlg->Edit()->text().toStdString(), sender);
            QCOMPARE(dlg->edtEmail->text().toStdString(), address);
            dlg->OkButton()->click();
        });
        w.Action("mnuTools_AddSenderToAddressBook")->trigger();
        QVERIFY(ContactExists(GroupFile(kMainGroup), sender));
        // The main group started empty, so the single row is the added sender.
        QCOMPARE(w.ContactList()->topLevelItemCount(), 1);  // the pane shows it at once

        // Rename from the pane: the section and the pane change.
        w.ContactList()->setCurrentItem(w.ContactList()->topLevelItem(0));
        // The queued answer is returned when the rename command prompts for a name.
        home_->Ui().QueuePrompt("Renamed");
        w.Action("mnuContact_Rename")->trigger();
        QVERIFY(ContactExists(GroupFile(kMainGroup), "Renamed"));
        QCOMPARE(w.ContactList()->topLevelItem(0)->text(0), QString("Renamed"));
    }

private:
    std::unique_ptr<cMainHome> home_;
    std::vector<cComposeRequest> composed_;
};

QTEST_MAIN(AddressBookTest)
#include "AddressBookTest.moc"
