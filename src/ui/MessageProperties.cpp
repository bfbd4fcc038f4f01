/*
 * Builds a dialog that shows one message's sender, recipients, subject, and account with its date
 * in selectable elided labels, with the message's raw header lines in a read-only fixed-width box
 * below. The constructor fills every widget once from the cMessage it is given, and nothing
 * refreshes the widgets later. The window size is read from [MsgPropsWindow] Width/Height when
 * options exist and is written back in done(), so closing by the Close button, Escape or the
 * window frame all store the size.
 */
#include "ui/MessageProperties.h"

#include "context/AppContext.h"
#include "ui/ElidedLabel.h"
#include "ui/MessagePrinting.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Uses the view's explicit length, so the text does not need a terminating null.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), (qsizetype)s.size()); }
// The smallest size the dialog is allowed to take, and the size it falls back to when nothing is
// stored.
constexpr int kDesignWidth = 423;
constexpr int kDesignHeight = 409;

// Mouse selection lets the person copy a value out of the label.
QLabel* ValueLabel(const QString& text, QWidget* parent)
{
    auto* l = new cElidedLabel(text, parent);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}
}  // namespace

TfrmMessageProperties::TfrmMessageProperties(const cMessage& msg, QWidget* parent) : QDialog(parent)
{
    setObjectName("frmMessageProperties");
    setWindowTitle("Message properties window");
    auto* lay = new QVBoxLayout(this);
    auto* heading = new QLabel("Message properties", this);
    QFont hf = heading->font();
    hf.setBold(true);
    hf.setPointSizeF(hf.pointSizeF() * 1.2);
    heading->setFont(hf);
    lay->addWidget(heading);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    lblFrom = ValueLabel(Q(msg.From()), this);
    lblTo = ValueLabel(Q(msg.To()), this);
    lblCC = ValueLabel(Q(msg.Cc()), this);
    lblSubject = ValueLabel(Q(msg.Subject()), this);
    lblAccount = ValueLabel(Q(msg.Account()) + " (received on " + FormatMessageDate(msg.Date, true) + ")", this);
    form->addRow("From:", lblFrom);
    form->addRow("To:", lblTo);
    form->addRow("CC:", lblCC);
    form->addRow("Subject:", lblSubject);
    form->addRow("Account:", lblAccount);
    lay->addLayout(form);

    auto* box = new QGroupBox(" Message headers", this);
    auto* boxLay = new QVBoxLayout(box);
    memoHeaders = new QPlainTextEdit(box);
    memoHeaders->setReadOnly(true);
    memoHeaders->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoHeaders->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QStringList lines;
    // Until the message content is loaded the headers box stays empty rather than showing partial
    // lines.
    if (msg.ContentLoaded())
        for (const std::string& l : msg.HeaderLines()) lines << Q(l);
    memoHeaders->setPlainText(lines.join('\n'));
    boxLay->addWidget(memoHeaders);
    lay->addWidget(box, 1);

    // One centred "Close" button, default and cancel at once.
    auto* buttons = new QDialogButtonBox(this);
    buttons->setCenterButtons(true);
    QPushButton* btnClose = buttons->addButton("&Close", QDialogButtonBox::RejectRole);
    btnClose->setObjectName("btnClose");
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    lay->addWidget(buttons);

    setMinimumSize(kDesignWidth, kDesignHeight);
    // Wide enough for the account line with its date.
    const int wanted = lblAccount->sizeHint().width() + 120;
    int w = kDesignWidth, h = kDesignHeight;
    if (App().Options) {
        w = App().Options->ReadInteger("MsgPropsWindow", "Width", kDesignWidth);
        h = App().Options->ReadInteger("MsgPropsWindow", "Height", kDesignHeight);
    }
    // Worked width: stored 300 and a label hint of 600 give wanted 720, capped to 640, so the
    // width is max(300, 423, 640) = 640; the height is just the stored value, floored at 409.
    resize(std::max({w, kDesignWidth, std::min(wanted, 640)}), std::max(h, kDesignHeight));
}

// Every close path (accept, reject, Escape, Close, window frame) reaches done, so the size is
// saved once here.
void TfrmMessageProperties::done(int result)
{
    if (App().Options) {
        App().Options->BeginUpdate();
        App().Options->WriteInteger("MsgPropsWindow", "Height", height());
        App().Options->WriteInteger("MsgPropsWindow", "Width", width());
        App().Options->EndUpdate();
    }
    QDialog::done(result);
}
