#pragma once
// TfrmRedirectEmail: asks where a stored message is redirected to, and
// whether it goes out now or waits in "Unsent".
#include <QDialog>

class QLineEdit;
class QPushButton;

class TfrmRedirectEmail : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRedirectEmail(QWidget* parent = nullptr);
    QString Address() const;
    bool SendNow() const { return sendNow_; }
    QLineEdit* AddressField() const { return edtAddress; }
    QPushButton* SendNowButton() const { return btnSendNow; }
    QPushButton* PutInUnsentButton() const { return btnPutInUnsent; }

private:
    QLineEdit* edtAddress;
    QPushButton *btnSendNow, *btnPutInUnsent;
    bool sendNow_ = false;
};
