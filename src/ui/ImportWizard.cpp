#include "ui/ImportWizard.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

TfrmImport::TfrmImport(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmImport");
    setWindowTitle("Import");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Import of mail from an earlier installation is not available yet."), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
