/*
 * Builds the window a rule opens to point at a filed message, and the host through which the rule
 * engine reaches windows, sounds and printing. The alert shows the message's subject, sender,
 * recipients and date, the mailbox it was stored in and the rule's own text. It offers to open
 * that mailbox or the message, and either choice then closes the window. cUiRuleActionsHost
 * forwards each rule action to the matching ui helper and creates one self-deleting alert window
 * per alert. PrintMessageUnattended prints to the default printer or, when there is none, writes a
 * PDF into the documents folder.
 */
#include "ui/RuleAlert.h"

#include "app/DesktopIntegration.h"
#include "store/FolderTree.h"
#include "ui/IconTheme.h"
#include "ui/ElidedLabel.h"
#include "ui/MessagePrinting.h"
#include "ui/MessageViewer.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// A string_view need not end in a null, so the length is passed; the text is read as UTF-8.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), (qsizetype)s.size()); }

QIcon MailboxIcon(const cFolderNode* node)
{
    // A null node counts as no special folder and gets the generic mail folder icons. Each case
    // passes several theme names as alternatives.
    switch (node ? node->Info.Special : (uint8_t)spNone) {
    case spInbox: return ThemeIcon({"mail-folder-inbox", "folder-mail", "folder"});
    case spSent: return ThemeIcon({"mail-folder-sent", "folder-mail", "folder"});
    case spUnsent: return ThemeIcon({"mail-folder-outbox", "folder-mail", "folder"});
    case spUnfinished: return ThemeIcon({"folder-documents", "folder-mail", "folder"});
    case spTrash: return ThemeIcon({"user-trash", "folder"});
    default: return ThemeIcon({"folder-mail", "mail-folder-inbox", "folder"});
    }
}

QLabel* Value(const QString& text, QWidget* parent)
{
    // An elided value label whose text can still be selected and copied with the mouse.
    auto* l = new cElidedLabel(text, parent);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

}  // namespace

TfrmRuleAlert::TfrmRuleAlert(const cFolderTree& tree, const cMessage& msg, const std::string& alertText,
                             const std::string& messageRef, cFolderNode* mailbox,
                             std::function<void(cFolderNode*)> selectNode)
    : QWidget(nullptr, Qt::Window), tree_(tree), ref_(messageRef), selectNode_(std::move(selectNode))
{
    setObjectName("frmRuleAlert");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Message filters alert");
    setWindowIcon(AppIcon());
    // The mailbox is kept as a path, not a pointer, and resolved again when the person asks for
    // it.
    mailboxPath_ = mailbox ? NodePath(mailbox) : std::string();

    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setPixmap(ThemeIcon({"mail-mark-important", "dialog-information"}).pixmap(32, 32));
    picture->setAlignment(Qt::AlignTop);
    top->addWidget(picture);
    auto* intro = new QLabel("Your message filters told me to alert you about this e-mail:", this);
    intro->setWordWrap(true);
    QFont bf = intro->font();
    bf.setBold(true);
    intro->setFont(bf);
    top->addWidget(intro, 1);
    lay->addLayout(top);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    lblSubject = Value(Q(msg.Subject()), this);
    lblSubject->setFont(bf);
    lblFrom = Value(Q(msg.From()), this);
    lblTo = Value(Q(msg.To()), this);
    lblDate = Value(FormatMessageDate(msg.Date, false), this);
    form->addRow("Subject:", lblSubject);
    form->addRow("From:", lblFrom);
    form->addRow("To:", lblTo);
    form->addRow("Date:", lblDate);
    auto* stored = new QHBoxLayout;
    auto* boxIcon = new QLabel(this);
    boxIcon->setPixmap(MailboxIcon(mailbox).pixmap(16, 16));
    stored->addWidget(boxIcon);
    lblStoredIn = new QLabel(this);
    lblStoredIn->setTextFormat(Qt::RichText);
    // The path is escaped because the label renders markup. The href is only a tag: activating the
    // link always opens the folder.
    lblStoredIn->setText("<a href=\"folder\">" + Q(mailboxPath_).toHtmlEscaped() + "</a>");
    lblStoredIn->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(lblStoredIn, &QLabel::linkActivated, this, [this] { OpenFolder(); });
    stored->addWidget(lblStoredIn, 1);
    form->addRow("Stored in:", stored);
    lay->addLayout(form);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    lay->addWidget(line);
    lay->addWidget(new QLabel("Additional text:", this));
    lblAlertText = new QLabel(this);
    // The rule's text is shown as plain text, so markup in it is never rendered.
    lblAlertText->setTextFormat(Qt::PlainText);
    lblAlertText->setText(Q(alertText));
    lblAlertText->setWordWrap(true);
    lblAlertText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblAlertText->setMinimumHeight(lblAlertText->fontMetrics().height() * 2);
    lblAlertText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    lay->addWidget(lblAlertText, 1);

    auto* buttons = new QDialogButtonBox(this);
    btnOpenFolder = buttons->addButton("Open &folder", QDialogButtonBox::ActionRole);
    btnOpenMessage = buttons->addButton("Open &message", QDialogButtonBox::ActionRole);
    btnClose = buttons->addButton("&Close", QDialogButtonBox::RejectRole);
    btnClose->setDefault(true);
    connect(btnOpenFolder, &QPushButton::clicked, this, &TfrmRuleAlert::OpenFolder);
    connect(btnOpenMessage, &QPushButton::clicked, this, &TfrmRuleAlert::OpenMessage);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    lay->addWidget(buttons);
    // The width is the size hint held between 500 and 640 pixels; the height is the size hint.
    resize(qBound(500, sizeHint().width(), 640), sizeHint().height());
}

void TfrmRuleAlert::OpenFolder()
{
    // Looked up again: the tree may have changed since the alert opened.
    cFolderNode* node = mailboxPath_.empty() ? nullptr : ResolveNodePath(tree_, mailboxPath_);
    // When the path no longer resolves, or no selection callback was given, the window just
    // closes.
    if (node && selectNode_) selectNode_(node);
    close();
}

void TfrmRuleAlert::OpenMessage()
{
    OpenMessageViewer(tree_, ref_);
    close();
}

cUiRuleActionsHost::cUiRuleActionsHost(const cFolderTree& tree, cChanged changed, cSelect selectNode)
    : tree_(tree), changed_(std::move(changed)), select_(std::move(selectNode))
{
}

void cUiRuleActionsHost::MailboxChanged(cFolderNode* mailbox, const cMessage& header, bool added)
{
    if (changed_) changed_(mailbox, header, added);
}

void cUiRuleActionsHost::PlaySound(const std::string& fileName) { PlayConfiguredSound(fileName, true); }

void cUiRuleActionsHost::OpenViewer(const std::string& messageRef) { OpenMessageViewer(tree_, messageRef); }

void cUiRuleActionsHost::ShowRuleAlert(const cMessage& msg, const std::string& alertText,
                                       const std::string& messageRef, cFolderNode* mailbox)
{
    // Each alert gets the selection callback, so that "Open folder" can show the mailbox in the
    // main tree.
    auto* w = new TfrmRuleAlert(tree_, msg, alertText, messageRef, mailbox, select_);
    lastAlert_ = w;
    // Clears lastAlert_ only if it still points at this window, so closing an older alert leaves a
    // newer one tracked.
    QObject::connect(w, &QObject::destroyed, [this, w] {
        if (lastAlert_ == w) lastAlert_ = nullptr;
    });
    w->show();
}

void cUiRuleActionsHost::PrintMessage(const cMessage& msg) { PrintMessageUnattended(msg); }

std::string PrintMessageUnattended(const cMessage& msg)
{
    QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (!info.isNull()) {
        QPrinter printer(info, QPrinter::HighResolution);
        // Returns the printer's name on success, and an empty string when printing failed.
        return PrintMessageTo(msg, printer) ? info.printerName().toStdString() : std::string();
    }
    // No printer on this machine: the page goes to a PDF file the person can
    // find and print later.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home directory when no documents folder is known, and creates the folder
    // if it is missing.
    if (folder.isEmpty()) folder = QDir::homePath();
    QDir().mkpath(folder);
    QString base = Q(msg.Subject());
    // Removes characters that common file systems forbid in names; for example, "Re: a/b?" becomes
    // "Re ab".
    for (QChar c : QString("\\/:*?\"<>|")) base.remove(c);
    base = base.trimmed();
    // A subject that is empty after cleaning becomes "Message".
    if (base.isEmpty()) base = "Message";
    QString path = folder + "/" + base + ".pdf";
    // An existing file is never overwritten: if "Re ab.pdf" exists, "Re ab (2).pdf" is tried, then
    // "(3)" and so on.
    for (int i = 2; QFileInfo::exists(path); ++i) path = folder + "/" + base + QString(" (%1).pdf").arg(i);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return PrintMessageTo(msg, printer) ? path.toStdString() : std::string();
}
