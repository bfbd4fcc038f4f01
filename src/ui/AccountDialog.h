#pragma once
// TfrmAccount: the settings of one account ("server"), or of a new one, on
// four pages: server, personal info, connection and functionality.

#include "people/Account.h"

#include <QDialog>

#include <functional>

#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class TfrmAccount : public QDialog {
    Q_OBJECT
public:
    // accountName empty: a new account.
    explicit TfrmAccount(const std::string& accountName, QWidget* parent = nullptr);
    // The account's name (after saving, the name it was created under).
    std::string AccountName() const { return name_; }
    bool IsNewAccount() const { return isNew_; }
    // "&Import..." is offered only while the main window is first shown.
    void SetImportVisible(bool on);
    // Lets the name of an existing account be changed: OK with another
    // name calls rename with the typed name, which renames the account (or
    // refuses with a message, keeping the dialog open) and gives back the
    // name it now has. Without it the name cannot change.
    void AllowRename(std::function<bool(const std::string& typed, std::string& renamed)> rename);

    // The settings as the controls hold them.
    cAccountSettings SettingsFromControls() const;

    // Controls, for tests.
    QTabWidget* Pages() const { return pages_; }
    QLineEdit* edtServerName = nullptr;
    QLineEdit* edtPOP3Server = nullptr;
    QLineEdit* edtSMTPServer = nullptr;
    QLineEdit* edtUserName = nullptr;
    QCheckBox* chkPOP3Password = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLineEdit* edtName = nullptr;
    QLineEdit* edtEmail = nullptr;
    QLineEdit* edtReplyAddress = nullptr;
    QLineEdit* edtOrganization = nullptr;
    QLineEdit* edtPOP3Port = nullptr;
    QLineEdit* edtPOP3Timeout = nullptr;
    QLineEdit* edtSMTPPort = nullptr;
    QLineEdit* edtSMTPTimeout = nullptr;
    QComboBox* cboSMTPAuth = nullptr;
    QComboBox* cboPOP3Security = nullptr;
    QComboBox* cboSMTPSecurity = nullptr;
    QComboBox* cboPOP3Auth = nullptr;
    QCheckBox* chkPOP3AllowPlain = nullptr;
    QCheckBox* chkSMTPAllowPlain = nullptr;
    QLineEdit* edtSMTPUserName = nullptr;
    QLineEdit* edtSMTPPassword = nullptr;
    QComboBox* cboSignatureToUse = nullptr;
    QCheckBox* chkLeaveMailOnServer = nullptr;
    QCheckBox* chkDoNotCheckMail = nullptr;
    QCheckBox* chkHideWhenComposing = nullptr;
    QPlainTextEdit* memExtraHeaders = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnImport = nullptr;

signals:
    void ImportRequested();

public slots:
    void accept() override;

private:
    void LoadFromSettings(const cAccountSettings& s);
    // Trusted certificates are not shown; saving keeps what was loaded.
    std::string pop3Trusted_, smtpTrusted_;
    std::string name_;
    std::function<bool(const std::string&, std::string&)> rename_;
    bool isNew_;
    bool extraModified_ = false;
    QTabWidget* pages_ = nullptr;
    class QDialogButtonBox* buttons_ = nullptr;
};

// Shows the dialog modally; true when saved. newName receives the account's
// name.
bool EditAccount(const std::string& accountName, QWidget* parent, std::string* newName = nullptr);
