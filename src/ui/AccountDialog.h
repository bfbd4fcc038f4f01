#pragma once
// TfrmAccount: the settings of one account, or of a new one.

#include <QDialog>

#include <string>

class TfrmAccount : public QDialog {
    Q_OBJECT
public:
    // accountName empty: a new account.
    explicit TfrmAccount(const std::string& accountName, QWidget* parent = nullptr);
    // The account's name after saving.
    std::string AccountName() const { return name_; }

private:
    std::string name_;
};
