/*
 * Builds the warning dialog shown when a server's certificate fails verification. The constructor
 * lays out three parts from top to bottom: a warning icon with an explanation, a form of the
 * certificate's details, and two buttons. The details are server-supplied text, so they are shown
 * as plain, selectable labels. The labels and buttons are public members with object names, so
 * callers can reach them. Accepting the dialog means "trust" and rejecting it means "cancel", so a
 * caller reads the answer from exec().
 */
#include "ui/CertificateDialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Server-supplied text shown as plain text only, selectable for copying,
// and never wrapped: a wrapped label in a form gets the height of one line
// and loses the rest.
QLabel* Value(const std::string& text, QWidget* parent, bool fixed = false)
{
    auto* l = new QLabel(Q(text), parent);
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A fixed-pitch font keeps each column of the fingerprint lined up between its two lines.
    if (fixed) l->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return l;
}

}  // namespace

TfrmCertificate::TfrmCertificate(const cCertificateQuestion& q, QWidget* parent) : QDialog(parent)
{
    setObjectName("frmCertificate");
    setWindowTitle("Certificate not trusted");
    auto* lay = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    // The icon is sized from the style's own message-box metric, so it matches the platform's
    // standard warning dialogs.
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    head->addWidget(icon);
    auto* intro = new QLabel(this);
    // Plain text format, so a server or account name that contains markup is shown literally and
    // not rendered.
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    intro->setText(Q("The certificate of the " + q.Server + " (account \"" + q.Account +
                     "\") could not be verified, so the connection was stopped before anything was sent.\n\n"
                     "Trust it only when you know it is the server's own certificate, for example by comparing "
                     "the fingerprint with the one your provider publishes."));
    head->addWidget(intro, 1);
    lay->addLayout(head);
    lay->addSpacing(6);

    auto* form = new QFormLayout;
    // ExpandingFieldsGrow lets the value labels take all remaining width, because they never wrap.
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    lblReason = Value(q.Reason, this);
    lblReason->setObjectName("lblReason");
    QFont bold = lblReason->font();
    bold.setBold(true);
    lblReason->setFont(bold);
    // Sixteen bytes a line, as fingerprints are usually printed to compare.
    std::string shown = q.Fingerprint;
    // If each byte is written as two hex digits plus a separator, one byte takes three characters,
    // and index 47 is the separator after byte 16. A 32-byte fingerprint of 95 characters
    // therefore becomes two lines of 47.
    if (shown.size() > 48) shown.replace(47, 1, "\n");
    lblFingerprint = Value(shown, this, true);
    lblFingerprint->setObjectName("lblFingerprint");
    form->addRow("Reason:", lblReason);
    form->addRow("Issued to:", Value(q.Subject, this));
    form->addRow("Issued by:", Value(q.Issuer, this));
    form->addRow("Valid from:", Value(q.NotBefore, this));
    form->addRow("Valid until:", Value(q.NotAfter, this));
    form->addRow("SHA-256 fingerprint:", lblFingerprint);
    lay->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    btnTrust = buttons->addButton("&Trust this certificate for this account", QDialogButtonBox::AcceptRole);
    btnTrust->setObjectName("btnTrust");
    btnCancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    btnCancel->setObjectName("btnCancel");
    // Trust is never the default: Enter must not accept a stranger.
    btnCancel->setDefault(true);
    // The focus also starts on Cancel, so pressing Space right away does not trust the certificate
    // either.
    btnCancel->setFocus();
    // Only this button reaches accept(), which is the one result a caller treats as trust.
    connect(btnTrust, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    lay->addWidget(buttons);
    // SetMinimumSize keeps the window at least as large as the layout needs, so the unwrapped
    // labels are never cut off.
    lay->setSizeConstraint(QLayout::SetMinimumSize);
    // The intro text wraps, so it needs a minimum width. Without one, its height would be computed
    // for a narrow column and the dialog would grow very tall.
    intro->setMinimumWidth(460);
}
