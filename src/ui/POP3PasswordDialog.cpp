/*
 * Shows a modal prompt for one POP3 password described by a cPOP3PasswordRequest: an icon, a bold
 * title, the request text with an optional server line, a masked entry box and a "remember"
 * checkbox above OK and Cancel. OK is enabled only while the box holds something other than
 * blanks. InstallPOP3PasswordPrompter registers a callback through SetPOP3PasswordPrompter that
 * runs this dialog over the active window. On OK, the callback copies the entry and the checkbox
 * into its output arguments and returns true. On Cancel, it returns false and leaves both outputs
 * untouched.
 */
#include "ui/POP3PasswordDialog.h"

#include "ui/IconTheme.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TfrmPOP3Password::TfrmPOP3Password(const cPOP3PasswordRequest& request, QWidget* parent) : QDialog(parent)
{
    setObjectName("frmPOP3Password");
    setWindowTitle(Q(request.Caption));
    auto* grid = new QGridLayout(this);
    auto* picture = new QLabel(this);
    // Tries the icon-theme names in turn and falls back to the style's question icon when the
    // theme has none of them.
    QIcon icon = ThemeIcon({"dialog-password", "security-medium"});
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_MessageBoxQuestion);
    picture->setPixmap(icon.pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop);
    // The picture spans rows 0 to 3 of column 0, beside the title, the text, the entry and the
    // checkbox.
    grid->addWidget(picture, 0, 0, 4, 1);

    auto* title = PlainLabel(Q(request.Title), this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    grid->addWidget(title, 0, 1);
    QString text = Q(request.Text);
    // With an account, for example text "Enter the password" and account "mail", the label reads
    // "Enter the password." followed by a new line and "Server: mail".
    if (!request.Account.empty()) text += ".\nServer: " + Q(request.Account);
    auto* desc = PlainLabel(text, this);
    desc->setWordWrap(true);
    grid->addWidget(desc, 1, 1);
    edtValue = new QLineEdit(this);
    edtValue->setObjectName("edtValue");
    edtValue->setEchoMode(QLineEdit::Password);
    grid->addWidget(edtValue, 2, 1);
    chkRemember = new QCheckBox(Q(request.RememberText), this);
    chkRemember->setObjectName("chkRemember");
    grid->addWidget(chkRemember, 3, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOK = buttons->button(QDialogButtonBox::Ok);
    btnOK->setObjectName("btnOK");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    // A box holding only blanks also disables OK; Value still returns the text untrimmed.
    auto update = [this] { btnOK->setEnabled(!edtValue->text().trimmed().isEmpty()); };
    connect(edtValue, &QLineEdit::textChanged, this, update);
    // Runs once now, so the dialog opens with OK disabled while the box is empty.
    update();
    setMinimumWidth(380);
}

QString TfrmPOP3Password::Value() const { return edtValue->text(); }
bool TfrmPOP3Password::Remember() const { return chkRemember->isChecked(); }

void InstallPOP3PasswordPrompter()
{
    SetPOP3PasswordPrompter([](const cPOP3PasswordRequest& req, std::string& value, bool& remember) {
        TfrmPOP3Password dialog(req, QApplication::activeWindow());
        // Cancel or closing the window returns false without writing value or remember.
        if (dialog.exec() != QDialog::Accepted) return false;
        value = dialog.Value().toStdString();
        remember = dialog.Remember();
        return true;
    });
}
