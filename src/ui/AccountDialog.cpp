#include "ui/AccountDialog.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

TfrmAccount::TfrmAccount(const std::string& accountName, QWidget* parent)
    : QDialog(parent), name_(accountName) {
    auto* lay = new QVBoxLayout(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);
}
