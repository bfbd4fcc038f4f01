#pragma once
// The small contact dialogs the main window, the address book and the
// composition window share: add contact, new group, rename, and the contact
// properties with its five pages.

#include "people/Contacts.h"
#include "ui/GenericPromptDialog.h"

#include <QDialog>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QCheckBox;
class QTabWidget;

class TfrmAddContact : public TfrmGenericPromptDialog {
    Q_OBJECT
public:
    TfrmAddContact(const std::string& group, const std::string& name, const std::string& address,
                   QWidget* parent = nullptr);
    QLineEdit* edtEmail;
    QListWidget* lstGroups;
    void accept() override;  // writes the contact; stays open when it is refused
};

class TfrmContactProperties : public QDialog {
    Q_OBJECT
public:
    TfrmContactProperties(const std::string& name, const std::string& path, QWidget* parent = nullptr);
    QTabWidget* pages;
    QLineEdit* edtFullName;
    QCheckBox* chkShowOnPane;
    QComboBox* cboGender;
    QComboBox* cboAccount;
    QComboBox* cboSignature;
    QPlainTextEdit* memNotes;
    QPushButton* btnSendMail;
    QPushButton* btnSendSecondary;
    QPushButton* btnVisitHomePage;
    // The edit box of a text field, by its key ("NickName", "HomePhone", ...).
    QLineEdit* Field(const char* key) const;
    void accept() override;  // writes the contact

private:
    void SendTo(QLineEdit* box);
    std::string name_, path_;
    std::vector<std::pair<const char*, QLineEdit*>> fields_;
    std::vector<std::pair<QLineEdit*, std::string cContact::*>> members_;
};

bool AddContactDialog(QWidget* parent, const std::string& group, const std::string& name,
                      const std::string& address);
// The new-group prompt, then AddGroup.
void NewGroupDialog(QWidget* parent);
bool ContactPropertiesDialog(QWidget* parent, const std::string& name, const std::string& path);
// The rename dialog: name receives the new name when OK was pressed.
bool PromptNewName(std::string& name);
