#pragma once
// The window shown when a server's certificate fails the check: why, whose
// it is, who issued it, how long it is valid and its fingerprint, with the
// choice to trust it for this account from now on.

#include "context/UserInterface.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TfrmCertificate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCertificate(const cCertificateQuestion& question, QWidget* parent = nullptr);

    QLabel* lblReason = nullptr;
    QLabel* lblFingerprint = nullptr;
    QPushButton* btnTrust = nullptr;
    QPushButton* btnCancel = nullptr;
};
