/*
 * Asks whether to make the program the default mail client. Yes accepts the dialog and No rejects
 * it. The caller reads DontAskAgain() after exec() to learn whether the question should be shown
 * again.
 */
#include "ui/DefaultClientPrompt.h"

#include "ui/IconTheme.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmDefaultClientPrompt::TfrmDefaultClientPrompt(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmDefaultClientPrompt");
    setWindowTitle("Quillmoor");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel(this);
    // A fixed 48-pixel image of the application icon, aligned to the top of the question row.
    picture->setPixmap(AppIcon().pixmap(48, 48));
    row->addWidget(picture, 0, Qt::AlignTop);
    auto* question = new QLabel(
        "Quillmoor is currently not your default Mail Client. Would you like to register it as the default one?", this);
    // Wrapping keeps the long question inside the 420-pixel minimum width.
    question->setWordWrap(true);
    row->addWidget(question, 1);
    layout->addLayout(row);
    chkDontAsk = new QCheckBox("&Dont ask me this again", this);
    chkDontAsk->setObjectName("chkDontAsk");
    layout->addWidget(chkDontAsk);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* yes = buttons->addButton("&Yes", QDialogButtonBox::AcceptRole);
    buttons->addButton("&No", QDialogButtonBox::RejectRole);
    // Yes is the default, so pressing Enter accepts the dialog.
    yes->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

// This is read after the dialog closes, whichever button was pressed.
bool TfrmDefaultClientPrompt::DontAskAgain() const { return chkDontAsk->isChecked(); }
