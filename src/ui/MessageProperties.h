#pragma once
// TfrmMessageProperties: sender, recipients, subject, account and date of one
// message, with its header lines.

#include "message/Message.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;

class TfrmMessageProperties : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMessageProperties(const cMessage& msg, QWidget* parent = nullptr);
    QLabel* AccountLabel() const { return lblAccount; }
    QPlainTextEdit* Headers() const { return memoHeaders; }

protected:
    void done(int result) override;

private:
    QLabel* lblFrom;
    QLabel* lblTo;
    QLabel* lblCC;
    QLabel* lblSubject;
    QLabel* lblAccount;
    QPlainTextEdit* memoHeaders;
};
