/*
 * Builds the prompt dialog from a cPromptRequest and reads back the typed value. The request's
 * Caption becomes the window title, Title a bold label, and Description an optional word-wrapped
 * label.
 */
#include "ui/GenericPromptDialog.h"

#include "ui/PlainText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmGenericPromptDialog::TfrmGenericPromptDialog(const cPromptRequest& request, QWidget* parent) : QDialog(parent)
{
    setObjectName("frmGenericPromptDialog");
    setWindowTitle(QString::fromStdString(request.Caption));
    auto* layout = new QVBoxLayout(this);
    auto* title = PlainLabel(QString::fromStdString(request.Title), this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    if (!request.Description.empty()) {
        auto* desc = PlainLabel(QString::fromStdString(request.Description), this);
        desc->setWordWrap(true);
        layout->addWidget(desc);
    }
    edtValue = new QLineEdit(QString::fromStdString(request.Value), this);
    edtValue->setObjectName("edtValue");
    if (request.Masked) edtValue->setEchoMode(QLineEdit::Password);
    layout->addWidget(edtValue);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOK = buttons->button(QDialogButtonBox::Ok);
    btnOK->setObjectName("btnOK");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The lambda is called once right away, so OK starts disabled when the initial Value is empty
    // or all blank, for example "  ". Value() still returns the untrimmed text.
    auto update = [this] { btnOK->setEnabled(!edtValue->text().trimmed().isEmpty()); };
    connect(edtValue, &QLineEdit::textChanged, this, update);
    update();
    setMinimumWidth(360);
}

QString TfrmGenericPromptDialog::Value() const { return edtValue->text(); }
