/*
 * Edits one mail account's settings on four tabbed pages, or creates an account when the given
 * name is empty. The constructor builds the pages, then fills them either from NewAccountSettings
 * or from the named account's saved settings and extra header lines. LoadFromSettings and
 * SettingsFromControls convert between a cAccountSettings and the controls; certificate values
 * with no control pass through private members unchanged. accept gathers the settings and either
 * creates the account or, for an existing one, optionally renames it through the AllowRename
 * callback and then saves. On any refusal the dialog stays open. The extra header lines are
 * written only when the memo was edited after loading.
 */
#include "ui/AccountDialog.h"

#include "base/TextUtils.h"
#include "context/UserInterface.h"
#include "people/Signatures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Q and S convert between std::string and QString through UTF-8, in both directions.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QLineEdit* Edit(QWidget* parent, const char* name, bool masked = false)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    // Masked edits show placeholder characters instead of the typed text; this is used for the two
    // password fields.
    if (masked) e->setEchoMode(QLineEdit::Password);
    return e;
}

QLineEdit* DigitsEdit(QWidget* parent, const char* name)
{
    QLineEdit* e = Edit(parent, name);
    // The pattern also accepts the empty string, so a port or time-out field can be cleared but
    // never holds letters, signs or blanks.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    // The field is wide enough for seven zeros, plus 16 pixels for frame and padding.
    e->setMaximumWidth(e->fontMetrics().horizontalAdvance("0000000") + 16);
    return e;
}

QLabel* Note(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    QPalette p = l->palette();
    // Borrowing the placeholder colour dims the note in whatever palette is current.
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    l->setPalette(p);
    return l;
}

}  // namespace

TfrmAccount::TfrmAccount(const std::string& accountName, QWidget* parent)
    : QDialog(parent), name_(accountName), isNew_(accountName.empty())
{
    setObjectName("frmAccount");
    setWindowTitle(isNew_ ? "Add account" : "Account Properties");
    auto* lay = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    lay->addWidget(pages_, 1);

    // Server
    auto* server = new QWidget;
    auto* sf = new QFormLayout(server);
    sf->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    edtServerName = Edit(server, "edtServerName");
    edtPOP3Server = Edit(server, "edtPOP3Server");
    edtSMTPServer = Edit(server, "edtSMTPServer");
    edtUserName = Edit(server, "edtUserName");
    chkPOP3Password = new QCheckBox("Password", server);
    chkPOP3Password->setObjectName("chkPOP3Password");
    chkPOP3Password->setChecked(true);
    edtPassword = Edit(server, "edtPassword", true);
    sf->addRow("Server &name:", edtServerName);
    sf->addRow(Note("The name under which this server's mailboxes appear in the folder tree.", server));
    sf->addRow("&POP3 Server:", edtPOP3Server);
    sf->addRow("&SMTP Server:", edtSMTPServer);
    sf->addRow("&User name:", edtUserName);
    sf->addRow(chkPOP3Password, edtPassword);
    pages_->addTab(server, "Server");

    // Personal info
    auto* personal = new QWidget;
    auto* pf = new QFormLayout(personal);
    pf->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    edtName = Edit(personal, "edtName");
    edtEmail = Edit(personal, "edtEmail");
    edtReplyAddress = Edit(personal, "edtReplyAddress");
    edtOrganization = Edit(personal, "edtOrganization");
    pf->addRow("&Name:", edtName);
    pf->addRow("&E-mail address:", edtEmail);
    pf->addRow("&Reply address:", edtReplyAddress);
    pf->addRow("&Organization:", edtOrganization);
    pages_->addTab(personal, "Personal info");

    // A "Security" choice proposes its standard port, unless the port field
    // holds one the person typed.
    auto securityChoice = [](QWidget* parent, const char* name, QLineEdit* port, int (*standard)(int)) {
        auto* c = new QComboBox(parent);
        c->setObjectName(name);
        // The item order is the index stored as Security: LoadFromSettings selects by it and
        // SettingsFromControls reads it back, so entries cannot be reordered without changing the
        // saved meaning.
        c->addItems({" None", " SSL/TLS", " STARTTLS"});
        // activated is emitted only for a choice made by the user, so selecting the loaded value
        // in LoadFromSettings never touches the port.
        QObject::connect(c, &QComboBox::activated, port, [c, port, standard](int picked) {
            const QString now = port->text();
            bool wasStandard = now.isEmpty();
            // The port counts as standard when it is empty or equals the standard port of any
            // entry. Only then is it replaced by the picked entry's port; a hand-typed port that
            // matches no entry is left alone.
            for (int i = 0; i < c->count(); ++i) wasStandard |= now == QString::number(standard(i));
            if (wasStandard) port->setText(QString::number(standard(picked)));
        });
        return c;
    };

    // Connection
    auto* connection = new QWidget;
    auto* cl = new QVBoxLayout(connection);
    auto* pop3Box = new QGroupBox("POP3 (incoming mail)", connection);
    auto* p3 = new QFormLayout(pop3Box);
    p3->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    edtPOP3Port = DigitsEdit(pop3Box, "edtPOP3Port");
    edtPOP3Timeout = DigitsEdit(pop3Box, "edtPOP3Timeout");
    cboPOP3Security = securityChoice(pop3Box, "cboPOP3Security", edtPOP3Port, StandardPOP3Port);
    cboPOP3Auth = new QComboBox(pop3Box);
    cboPOP3Auth->setObjectName("cboPOP3Auth");
    // As with security, the index of this list is what is saved as POP3AuthMethod.
    cboPOP3Auth->addItems({" User and password", " APOP", " CRAM-MD5"});
    chkPOP3AllowPlain = new QCheckBox("Allow the password in clear text on an unencrypted connection", pop3Box);
    chkPOP3AllowPlain->setObjectName("chkPOP3AllowPlain");
    p3->addRow("S&ecurity:", cboPOP3Security);
    p3->addRow("P&ort:", edtPOP3Port);
    p3->addRow("&Time-out (seconds):", edtPOP3Timeout);
    p3->addRow("&Log-in:", cboPOP3Auth);
    p3->addRow(chkPOP3AllowPlain);
    cl->addWidget(pop3Box);
    auto* smtpBox = new QGroupBox("SMTP (outgoing mail)", connection);
    auto* sm = new QFormLayout(smtpBox);
    sm->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    edtSMTPPort = DigitsEdit(smtpBox, "edtSMTPPort");
    edtSMTPTimeout = DigitsEdit(smtpBox, "edtSMTPTimeout");
    cboSMTPAuth = new QComboBox(smtpBox);
    cboSMTPAuth->setObjectName("cboSMTPAuth");
    // Four entries, indexes 0 to 3; LoadFromSettings falls back to the first for any saved value
    // outside that range.
    cboSMTPAuth->addItems({" None", " Plain", " Login", " CRAM-MD5"});
    edtSMTPUserName = Edit(smtpBox, "edtSMTPUserName");
    edtSMTPPassword = Edit(smtpBox, "edtSMTPPassword", true);
    cboSMTPSecurity = securityChoice(smtpBox, "cboSMTPSecurity", edtSMTPPort, StandardSMTPPort);
    chkSMTPAllowPlain = new QCheckBox("Allow the password in clear te&xt on an unencrypted connection", smtpBox);
    chkSMTPAllowPlain->setObjectName("chkSMTPAllowPlain");
    sm->addRow("Se&curity:", cboSMTPSecurity);
    sm->addRow("Po&rt:", edtSMTPPort);
    sm->addRow("T&ime-out (seconds):", edtSMTPTimeout);
    sm->addRow("&Authentication:", cboSMTPAuth);
    sm->addRow("User na&me:", edtSMTPUserName);
    sm->addRow("Pass&word:", edtSMTPPassword);
    sm->addRow(chkSMTPAllowPlain);
    cl->addWidget(smtpBox);
    cl->addStretch(1);
    pages_->addTab(connection, "Connection");

    // Functionality
    auto* func = new QWidget;
    auto* fl = new QVBoxLayout(func);
    auto* sigRow = new QFormLayout;
    cboSignatureToUse = new QComboBox(func);
    cboSignatureToUse->setObjectName("cboSignatureToUse");
    // Editable, so a signature name not in the list can be typed; whatever text the box shows is
    // saved as the signature.
    cboSignatureToUse->setEditable(true);
    for (const std::string& n : ListSignatures()) cboSignatureToUse->addItem(Q(n));
    // Starts blank rather than on the first listed signature; LoadFromSettings then puts in the
    // saved name.
    cboSignatureToUse->setCurrentText(QString());
    sigRow->addRow("Si&gnature to use:", cboSignatureToUse);
    fl->addLayout(sigRow);
    chkLeaveMailOnServer = new QCheckBox("&Leave mail on server", func);
    chkLeaveMailOnServer->setObjectName("chkLeaveMailOnServer");
    chkDoNotCheckMail = new QCheckBox("&Do not check mail on this server", func);
    chkDoNotCheckMail->setObjectName("chkDoNotCheckMail");
    chkHideWhenComposing = new QCheckBox("&Hide from list of servers when composing mail", func);
    chkHideWhenComposing->setObjectName("chkHideWhenComposing");
    fl->addWidget(chkLeaveMailOnServer);
    fl->addWidget(chkDoNotCheckMail);
    fl->addWidget(chkHideWhenComposing);
    fl->addWidget(new QLabel("Extra header contents:", func));
    memExtraHeaders = new QPlainTextEdit(func);
    memExtraHeaders->setObjectName("memExtraHeaders");
    memExtraHeaders->setLineWrapMode(QPlainTextEdit::NoWrap);
    memExtraHeaders->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memExtraHeaders->setPlaceholderText("X-Header: value");
    fl->addWidget(memExtraHeaders, 1);
    pages_->addTab(func, "Functionality");

    auto* buttons = new QDialogButtonBox(this);
    buttons_ = buttons;
    // Joins the buttons only when offered: a button box shows every button
    // it holds.
    btnImport = new QPushButton("&Import...", this);
    btnImport->setObjectName("btnImport");
    // Created outside the button box and hidden; SetImportVisible adds it to the box or takes it
    // out.
    btnImport->hide();
    btnOK = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    btnCancel->setObjectName("btnCancel");
    // OK calls this class's accept override, so its checks run before the base QDialog::accept
    // closes the dialog.
    connect(btnOK, &QPushButton::clicked, this, &TfrmAccount::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnImport, &QPushButton::clicked, this, [this] {
        // The dialog is closed as rejected, so nothing is saved, before the signal goes out; a
        // listener finds it already closed.
        reject();
        emit ImportRequested();
    });
    lay->addWidget(buttons);

    // The password edit is enabled exactly while the password check box is ticked.
    connect(chkPOP3Password, &QCheckBox::toggled, edtPassword, &QWidget::setEnabled);
    // The check is for emptiness only: a name of blanks may be typed.
    connect(edtServerName, &QLineEdit::textChanged, this,
            [this](const QString& t) { btnOK->setEnabled(!t.isEmpty()); });

    if (isNew_) {
        LoadFromSettings(NewAccountSettings());
        // A new account starts with OK disabled because its name field is empty; typing a name
        // enables OK.
        btnOK->setEnabled(false);
        edtServerName->setFocus();
    } else {
        edtServerName->setText(Q(name_));
        // The existing name is locked unless AllowRename later supplies a rename callback.
        edtServerName->setEnabled(false);
        LoadFromSettings(LoadAccountSettings(name_));
        std::string extra;
        for (const std::string& l : LoadExtraHeaders(name_)) extra += l + "\n";
        while (!extra.empty() && (unsigned char)extra.back() <= ' ') extra.pop_back();
        memExtraHeaders->setPlainText(Q(extra));
        edtPOP3Server->setFocus();
    }
    // Any change of the memo after loading counts: the file is rewritten
    // only then.
    connect(memExtraHeaders, &QPlainTextEdit::textChanged, this, [this] { extraModified_ = true; });
    // The dialog is at least 460 by 420, and larger when its contents ask for more.
    resize(qMax(sizeHint().width(), 460), qMax(sizeHint().height(), 420));
}

void TfrmAccount::LoadFromSettings(const cAccountSettings& s)
{
    edtPOP3Server->setText(Q(s.POP3Addr));
    edtSMTPServer->setText(Q(s.SMTPAddr));
    edtUserName->setText(Q(s.POP3UserName));
    chkPOP3Password->setChecked(s.ServerNeedsAuth);
    edtPassword->setText(Q(s.POP3Password));
    edtPassword->setEnabled(s.ServerNeedsAuth);
    edtName->setText(Q(s.Name));
    edtEmail->setText(Q(s.Email));
    edtReplyAddress->setText(Q(s.ReplyAddress));
    edtOrganization->setText(Q(s.Organization));
    edtPOP3Port->setText(Q(s.POP3Port));
    edtPOP3Timeout->setText(Q(s.POP3Timeout));
    edtSMTPPort->setText(Q(s.SMTPPort));
    edtSMTPTimeout->setText(Q(s.SMTPTimeout));
    // Any saved authentication value outside 0 to 3 shows as the first entry, None.
    cboSMTPAuth->setCurrentIndex(s.SMTPAuth >= 0 && s.SMTPAuth <= 3 ? s.SMTPAuth : 0);
    cboPOP3Security->setCurrentIndex(s.POP3Security.Security);
    cboSMTPSecurity->setCurrentIndex(s.SMTPSecurity.Security);
    cboPOP3Auth->setCurrentIndex(s.POP3AuthMethod);
    chkPOP3AllowPlain->setChecked(s.POP3Security.AllowPlainLogin);
    chkSMTPAllowPlain->setChecked(s.SMTPSecurity.AllowPlainLogin);
    // Kept in members so that SettingsFromControls can write the certificates back as they were
    // loaded.
    pop3Trusted_ = s.POP3Security.TrustedCertificate;
    smtpTrusted_ = s.SMTPSecurity.TrustedCertificate;
    edtSMTPUserName->setText(Q(s.SMTPUserName));
    edtSMTPPassword->setText(Q(s.SMTPPassword));
    cboSignatureToUse->setCurrentText(Q(s.Signature));
    chkLeaveMailOnServer->setChecked(s.LeaveMailOnServer);
    chkDoNotCheckMail->setChecked(s.DoNotCheckMail);
    chkHideWhenComposing->setChecked(s.HideWhenComposing);
}

cAccountSettings TfrmAccount::SettingsFromControls() const
{
    cAccountSettings s;
    s.Name = S(edtName->text());
    s.Email = S(edtEmail->text());
    s.ReplyAddress = S(edtReplyAddress->text());
    s.Organization = S(edtOrganization->text());
    s.Signature = S(cboSignatureToUse->currentText());
    s.POP3Addr = S(edtPOP3Server->text());
    s.POP3UserName = S(edtUserName->text());
    s.POP3Password = S(edtPassword->text());
    s.POP3Port = S(edtPOP3Port->text());
    s.POP3Timeout = S(edtPOP3Timeout->text());
    s.ServerNeedsAuth = chkPOP3Password->isChecked();
    s.SMTPAddr = S(edtSMTPServer->text());
    s.SMTPUserName = S(edtSMTPUserName->text());
    s.SMTPPassword = S(edtSMTPPassword->text());
    s.SMTPPort = S(edtSMTPPort->text());
    s.SMTPTimeout = S(edtSMTPTimeout->text());
    s.SMTPAuth = cboSMTPAuth->currentIndex();
    s.POP3AuthMethod = cboPOP3Auth->currentIndex();
    // The braces fill, in order, the security index, the clear-text permission and the kept
    // trusted certificate.
    s.POP3Security = {cboPOP3Security->currentIndex(), chkPOP3AllowPlain->isChecked(), pop3Trusted_};
    s.SMTPSecurity = {cboSMTPSecurity->currentIndex(), chkSMTPAllowPlain->isChecked(), smtpTrusted_};
    s.LeaveMailOnServer = chkLeaveMailOnServer->isChecked();
    s.DoNotCheckMail = chkDoNotCheckMail->isChecked();
    s.HideWhenComposing = chkHideWhenComposing->isChecked();
    return s;
}

void TfrmAccount::SetImportVisible(bool on)
{
    // Adding with a role puts the button inside the box's own layout. Removing takes it out
    // without deleting it, so it can be added again later.
    if (on)
        buttons_->addButton(btnImport, QDialogButtonBox::ActionRole);
    else
        buttons_->removeButton(btnImport);
    btnImport->setVisible(on);
}

void TfrmAccount::accept()
{
    // OK is disabled while the name is empty, but accept can also be reached in other ways, so it
    // refuses here as well, silently.
    if (edtServerName->text().isEmpty()) return;
    const cAccountSettings s = SettingsFromControls();
    std::vector<std::string> extra;
    // A snapshot of the flag, so one decision is used for both the pointer passed to CreateAccount
    // and the later SaveExtraHeaders.
    const bool extraModified = extraModified_;
    if (extraModified) extra = SplitLines(S(memExtraHeaders->toPlainText()));
    if (isNew_) {
        std::string error;
        // The refusal (a duplicate or unusable name) is shown there; the
        // dialog stays open so that the name can be corrected.
        if (!CreateAccount(S(edtServerName->text()), s, extraModified ? &extra : nullptr, error)) {
            edtServerName->setFocus();
            edtServerName->selectAll();
            return;
        }
        // Stores the cleaned form of the typed name, so AccountName returns the name the account
        // was created under.
        name_ = CleanAccountName(S(edtServerName->text()));
    } else {
        const std::string typed = S(edtServerName->text());
        // A rename is tried only with a callback and a changed name. Without a callback the name
        // field is disabled, so the typed text still equals name_.
        if (rename_ && typed != name_) {
            std::string renamed;
            if (!rename_(typed, renamed)) {
                edtServerName->setFocus();
                edtServerName->selectAll();
                return;
            }
            name_ = renamed;
            // The field shows the name the callback returned, which may differ from what was
            // typed.
            edtServerName->setText(Q(name_));
        }
        // If saving fails the dialog stays open, but a rename done just above is not undone.
        if (!SaveAccountSettings(name_, s)) {
            UI().ShowMessage("Could not write the settings of account '" + name_ + "'.", "Error", eIcon::Error);
            return;
        }
        // The header lines are written after the settings succeed, under the account's possibly
        // new name.
        if (extraModified) SaveExtraHeaders(name_, extra);
    }
    QDialog::accept();
}

void TfrmAccount::AllowRename(std::function<bool(const std::string& typed, std::string& renamed)> rename)
{
    rename_ = std::move(rename);
    // For an existing account, the name field is enabled exactly when a callback is set; a new
    // account's field is always enabled.
    if (!isNew_) edtServerName->setEnabled(rename_ != nullptr);
}

bool EditAccount(const std::string& accountName, QWidget* parent, std::string* newName)
{
    TfrmAccount dialog(accountName, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Read before the stack-held dialog is destroyed, so a newly created account reports the
    // cleaned name it was created under.
    if (newName) *newName = dialog.AccountName();
    return true;
}
