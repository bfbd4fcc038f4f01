#pragma once
// TfrmPOP3Password: asks for a POP3 password that the account does not
// store, with "Remember this value".

#include "people/Account.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TfrmPOP3Password : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPOP3Password(const cPOP3PasswordRequest& request, QWidget* parent = nullptr);
    QString Value() const;
    bool Remember() const;
    QLineEdit* Edit() const { return edtValue; }
    QCheckBox* RememberBox() const { return chkRemember; }
    QPushButton* OkButton() const { return btnOK; }

private:
    QLineEdit* edtValue;
    QCheckBox* chkRemember;
    QPushButton* btnOK;
};

// Makes the POP3 tasks ask with this dialog.
void InstallPOP3PasswordPrompter();
