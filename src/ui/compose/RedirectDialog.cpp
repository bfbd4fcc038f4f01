/*
 * Builds the redirect dialog: an address field with a "..." chooser, and Send now, Put in unsent
 * and Cancel buttons. Both accepting buttons record in sendNow_ whether to send at once before
 * accepting, and both are enabled only while the trimmed address is not empty. Address returns the
 * trimmed text, so surrounding spaces never reach the caller.
 */
#include "ui/compose/RedirectDialog.h"

#include "ui/compose/ComposeWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmRedirectEmail::TfrmRedirectEmail(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmRedirectEmail");
    setWindowTitle("Redirect email");
    auto* v = new QVBoxLayout(this);
    auto* title = new QLabel("Redirect email", this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    v->addWidget(title);
    v->addWidget(new QLabel("Please enter the address where the email should be redirected", this));
    auto* row = new QHBoxLayout();
    edtAddress = new QLineEdit(this);
    edtAddress->setObjectName("edtAddress");
    auto* browse = new QPushButton("...", this);
    browse->setObjectName("btnChoose");
    browse->setFixedWidth(32);
    row->addWidget(edtAddress, 1);
    row->addWidget(browse);
    v->addLayout(row);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    btnSendNow = new QPushButton("&Send now", this);
    btnPutInUnsent = new QPushButton("&Put in unsent", this);
    auto* cancel = new QPushButton("&Cancel", this);
    btnSendNow->setObjectName("btnSendNow");
    btnPutInUnsent->setObjectName("btnPutInUnsent");
    // As the default button, Send now is pressed by Enter whenever it is enabled.
    btnSendNow->setDefault(true);
    buttons->addWidget(btnSendNow);
    buttons->addWidget(btnPutInUnsent);
    buttons->addWidget(cancel);
    v->addLayout(buttons);
    auto enable = [this] {
        const bool any = !edtAddress->text().trimmed().isEmpty();
        btnSendNow->setEnabled(any);
        btnPutInUnsent->setEnabled(any);
    };
    // Called once so the buttons start disabled; an address of only spaces keeps them disabled.
    enable();
    connect(edtAddress, &QLineEdit::textChanged, this, enable);
    connect(btnSendNow, &QPushButton::clicked, this, [this] {
        // Set before accept so SendNow reports which button closed the dialog; it stays false on
        // Cancel.
        sendNow_ = true;
        accept();
    });
    connect(btnPutInUnsent, &QPushButton::clicked, this, [this] {
        sendNow_ = false;
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this] {
        QString text = edtAddress->text();
        // The chooser starts from the current text, and the field changes only when it is not
        // cancelled.
        if (PickRecipients(this, text)) edtAddress->setText(text);
    });
}

QString TfrmRedirectEmail::Address() const { return edtAddress->text().trimmed(); }
