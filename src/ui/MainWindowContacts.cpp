/*
 * Free functions that carry out the main window's contact and rule commands through its public
 * accessors. The focused contact is the first column of the contact list's current item. The
 * focused message is the list model's row at the focused row. Every rule command takes its account
 * from the folder selection and shows a notice when none is selected. FollowContactEvents connects
 * the shared contact events object to the group combo box and the contact pane. Each connection
 * uses the window as its context, so it ends when the window goes.
 */
#include "ui/MainWindowContacts.h"

#include "context/UserInterface.h"
#include "message/Message.h"
#include "base/TextUtils.h"
#include "people/Contacts.h"
#include "ui/AddressBook.h"
#include "ui/ContactDialogs.h"
#include "ui/ContactEvents.h"
#include "ui/IconTheme.h"
#include "ui/MainWindow.h"
#include "ui/MessageListModel.h"

#include <QComboBox>
#include <QTreeWidget>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

std::string FocusedContact(TfrmMain& w)
{
    QTreeWidgetItem* it = w.ContactList()->currentItem();
    return it ? S(it->text(0)) : std::string();
}

const cMessage* FocusedMessage(TfrmMain& w) { return w.MessageModel()->Row(w.FocusedRow()); }

std::string RuleAccount(TfrmMain& w)
{
    std::string account = w.SelectedAccount();
    // An empty result means the selection lies outside any account. Every caller stops on it after
    // this notice.
    if (account.empty()) UI().ShowMessage("Select an account first.", "Rules", eIcon::Information);
    return account;
}

}  // namespace

void FollowContactEvents(TfrmMain& w)
{
    cContactEvents& e = cContactEvents::Instance();
    QComboBox* groups = w.ContactGroups();
    QObject::connect(&e, &cContactEvents::GroupAdded, &w, [groups](const QString& name) {
        // Blocking the combo box's signals keeps the new item from setting off its change handlers
        // while it is added.
        QSignalBlocker block(groups);
        groups->addItem(ThemeIcon({"system-users", "user-group-new", "contact-new"}), name);
    });
    QObject::connect(&e, &cContactEvents::GroupDeleted, &w, [groups](const QString& name) {
        int i = groups->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        // Index 0 is never removed or renamed here. The test i <= 0 covers both a name that is not
        // found (-1) and the first entry.
        if (i <= 0) return;
        if (groups->currentIndex() == i) groups->setCurrentIndex(0);  // reloads the pane
        groups->removeItem(i);
    });
    QObject::connect(&e, &cContactEvents::GroupRenamed, &w, [groups](const QString& oldName, const QString& newName) {
        int i = groups->findText(oldName, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (i > 0) groups->setItemText(i, newName);
    });
    // Only a write to the file the pane is showing reloads the pane. Writes to other contact files
    // are ignored.
    QObject::connect(&e, &cContactEvents::FileChanged, &w, [&w](const QString& path) {
        if (S(path) == w.CurrentContactFile()) w.RefreshContactPane();
    });
}

void OpenAddressBookFromMain() { TfrmAddressBook::OpenAddressBook(); }

void AddContactFromPane(TfrmMain& w) { AddContactDialog(&w, w.CurrentContactGroup(), "", ""); }

void AddSenderToAddressBook(TfrmMain& w)
{
    const cMessage* m = FocusedMessage(w);
    if (!m) return;
    cContact c = ContactFromSender(m->FromName(), m->FromAddress());
    AddContactDialog(&w, w.CurrentContactGroup(), c.Name, c.Email);
}

void ContactPaneProperties(TfrmMain& w)
{
    std::string name = FocusedContact(w);
    if (!name.empty()) ContactPropertiesDialog(&w, name, w.CurrentContactFile());
}

void RenameContactInPane(TfrmMain& w)
{
    std::string old = FocusedContact(w), name = old;
    if (old.empty() || !PromptNewName(name)) return;
    // The typed name is trimmed before it is compared, so " Ann " typed for "Ann" changes nothing.
    name = std::string(TrimBlanks(name));
    if (name.empty() || name == old) return;
    std::string path = w.CurrentContactFile();
    // Listeners hear of the rename only when RenameContact reports success.
    if (RenameContact(path, old, name)) cContactEvents::Instance().ContactFileWritten(path);
}

void RuleFromContact(TfrmMain& w, bool outgoing, const cBrowseMailboxFn& browse)
{
    std::string name = FocusedContact(w);
    if (name.empty()) return;
    std::string account = RuleAccount(w);
    if (account.empty()) return;
    cContact c;
    ReadContactFromFile(w.CurrentContactFile(), name, true, c);
    CreateRuleFromContact(&w, account, outgoing, c.Name, c.Email, browse);
}

void RuleFromMessage(TfrmMain& w, bool outgoing, const cBrowseMailboxFn& browse)
{
    const cMessage* m = FocusedMessage(w);
    if (!m) return;
    std::string account = RuleAccount(w);
    if (!account.empty()) CreateRuleFromMessage(&w, account, outgoing, *m, browse);
}

void BlockSenderOfMessage(TfrmMain& w)
{
    const cMessage* m = FocusedMessage(w);
    if (!m) return;
    std::string account(m->Account());
    // The message's own account is used first. The folder selection supplies one only when the
    // message has none, and in that case a missing selection shows the notice.
    if (account.empty()) account = RuleAccount(w);
    if (!account.empty()) CreateBlockSenderRule(account, std::string(m->From()));
}

void ManageRules(TfrmMain& w, bool outgoing, const cBrowseMailboxFn& browse)
{
    std::string account = RuleAccount(w);
    if (!account.empty()) ShowRulesViewer(&w, outgoing, account, browse);
}
