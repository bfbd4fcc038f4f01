#pragma once
// The address book: the contact groups on the left, the selected group's
// contacts on the right, with the home and contact details of the focused
// one below. Contacts are dragged onto a group to move them (copied with
// Ctrl held). At most one window exists; it keeps in step with the main
// window through cContactEvents.

#include <QMainWindow>
#include <QPointer>
#include <string>

class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class cGroupList;

class TfrmAddressBook : public QMainWindow {
    Q_OBJECT
public:
    // Creates the window when there is none, shows it and brings it forward.
    static TfrmAddressBook* OpenAddressBook();
    static TfrmAddressBook* Instance();
    ~TfrmAddressBook() override;

    QListWidget* GroupList() const;
    QTreeWidget* lstContacts;
    QPlainTextEdit* memHome;
    QPlainTextEdit* memContact;
    QAction* Action(const QString& name) const;

    std::string SelectedGroup() const;
    std::string SelectedGroupFile() const;
    void ReloadContacts();
    // Copies (copy) or moves the selected contacts to the group of row
    // targetRow: what a drop does.
    void DropContacts(int targetRow, bool copy);
    void DeleteSelectedContacts();
    void ImportContacts(const QString& file);
    void ExportContacts(const QString& file);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TfrmAddressBook();
    void CreateActions();
    void GroupSelected();
    void ContactFocused();
    void GroupEdited(QListWidgetItem* item);
    void ContactEdited(QTreeWidgetItem* item, int column);
    void FocusedContactRow(int row);
    std::string FocusedContact() const;
    QAction* Act(const QString& name, const QString& caption, const QKeySequence& key, void (TfrmAddressBook::*fn)(),
                 const QIcon& icon = {});
    void NewGroup();
    void RenameGroupCmd();
    void DeleteGroupCmd();
    void SendToGroups();
    void NewContact();
    void Properties();
    void SendMail();
    void VisitHomePage();
    void ImportCmd();
    void ExportCmd();

    cGroupList* lstGroups;
    QSplitter* splitter_;
    QString editingGroup_, editingContact_;
    bool loading_ = false;
    bool ownWrite_ = false;
    bool barsMoved_ = false;
    static QPointer<TfrmAddressBook> instance_;
};
