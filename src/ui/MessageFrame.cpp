/*
 * Builds and drives the message pane: a header panel, a bar that offers blocked remote pictures,
 * the message browser and an attachment list, stacked in one vertical layout. A message arrives
 * through ShowMessage or ShowMessageRef, which release the old one and call ShowCurrentMessage.
 * That builds content_ as HTML or plain text, and LoadBody hands it, together with any fetched
 * pictures, to the browser's document and updates the bar. The picture loader fills remoteImages_,
 * and its Finished reloads the body in place. Attachments are refused for opening when
 * IsRunnableFile finds any sign of a program, and are saved by copying through a temporary sibling
 * file.
 */
#include "ui/MessageFrame.h"

#include "context/AppContext.h"
#include "app/DesktopIntegration.h"
#include "context/Options.h"
#include "base/TextUtils.h"
#include "context/UserInterface.h"
#include "message/TextToHtml.h"
#include "platform/Desktop.h"
#include "base/Files.h"
#include "store/FolderTree.h"
#include "store/MessageSettings.h"
#include "ui/ElidedLabel.h"
#include "ui/HtmlBrowser.h"
#include "ui/MessagePrinting.h"
#include "ui/MessageProperties.h"
#include "ui/Persistence.h"
#include "ui/PlainText.h"
#include "ui/RemotePictureLoader.h"
#include "ui/RemotePictureSenders.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QResizeEvent>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), (qsizetype)s.size()); }
std::string S(const QString& s) { return s.toStdString(); }

QLabel* HeaderCaption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// Without a loaded options file, the key's default is used.
int OptionInt(const cIntKey& k) { return App().Options ? Get(*App().Options, k) : k.Default; }
bool OptionBool(const cBoolKey& k) { return App().Options ? Get(*App().Options, k) : k.Default; }

QString LinesText(const cLineList& lines)
{
    // Every line, the last one included, ends in a newline; an empty list gives an empty string.
    std::string all;
    for (const std::string& l : lines) {
        all += l;
        all += '\n';
    }
    return Q(all);
}

}  // namespace

bool IsRunnableFile(const std::string& path, std::string& why)
{
    // The tests run in order: extension, the first 512 bytes, the MIME type, then the execute
    // bits. The first test that fires sets why and returns true. A file that cannot be opened
    // skips only the content test.
    static const char* const programs[] = {".exe", ".com", ".scr", ".pif", ".cpl", ".msi", ".msp", ".dll",
                                           ".jar", ".appimage", ".run", ".bin", ".elf", ".so", ".out", ".deb",
                                           ".rpm", ".snap", ".flatpak", ".flatpakref", ".apk", ".app", ".x86_64"};
    static const char* const scripts[] = {".sh", ".bash", ".zsh", ".csh", ".ksh", ".fish", ".py", ".pyc", ".pyw",
                                          ".pl", ".pm", ".rb", ".php", ".js", ".jse", ".mjs", ".vbs", ".vbe",
                                          ".wsf", ".wsh", ".ps1", ".psm1", ".bat", ".cmd", ".hta", ".lua", ".tcl",
                                          ".command", ".reg", ".lnk", ".url", ".inf", ".applescript"};
    // The extension is compared in lower case, so "SETUP.EXE" matches ".exe".
    const std::string ext = ToLowerAscii(ExtractFileExt(path));
    if (ext == ".desktop" || ext == ".directory") {
        why = "it is a desktop entry, a launcher that runs a command";
        return true;
    }
    for (const char* e : programs)
        if (ext == e) {
            why = "it is a program or installer";
            return true;
        }
    for (const char* e : scripts)
        if (ext == e) {
            why = "it is a script";
            return true;
        }
    // What the file holds counts more than its name.
    QFile f(QString::fromStdString(path));
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray head = f.read(512);
        if (head.startsWith("#!")) {
            why = "it is a script";
            return true;
        }
        // The ELF magic and an MZ start mark a program whatever the file is named.
        if (head.startsWith("\x7f" "ELF") || head.startsWith("MZ")) {
            why = "it is a program";
            return true;
        }
        if (head.contains("[Desktop Entry]")) {
            why = "it is a desktop entry, a launcher that runs a command";
            return true;
        }
    }
    static const char* const runnableTypes[] = {
        "application/x-executable", "application/x-sharedlib", "application/x-pie-executable",
        "application/x-shellscript", "application/x-desktop", "application/x-msdownload",
        "application/x-ms-dos-executable", "application/x-msi", "application/x-python", "text/x-python",
        "text/x-python3", "application/x-perl", "application/x-ruby", "application/javascript",
        "text/javascript", "application/x-java-archive", "application/x-executable-script"};
    // inherits also matches types derived from a listed one, so a subtype of a script type counts
    // as runnable.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
    for (const char* t : runnableTypes)
        if (type.inherits(t)) {
            why = "its type (" + S(type.comment()) + ") is one that runs when opened";
            return true;
        }
    struct stat st {};
    // Any one execute bit on a regular file is enough; directories and other non-regular entries
    // are not counted.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) {
        why = "it is marked as executable";
        return true;
    }
    return false;
}

TfraMessage::TfraMessage(QWidget* parent) : QWidget(parent), msg_(std::make_unique<cMessage>(true))
{
    setObjectName("fraMessage");
    setFocusPolicy(Qt::StrongFocus);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    bvlTopLine = new QFrame(this);
    bvlTopLine->setFrameShape(QFrame::HLine);
    bvlTopLine->setFrameShadow(QFrame::Sunken);
    bvlTopLine->hide();
    lay->addWidget(bvlTopLine);

    pnlHeaders = new QFrame(this);
    pnlHeaders->setObjectName("pnlHeaders");
    pnlHeaders->setAutoFillBackground(true);
    pnlHeaders->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(pnlHeaders);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    lblSubject_hdr = HeaderCaption("Subject:", pnlHeaders);
    lblSubject = new cElidedLabel(pnlHeaders);
    lblFrom_hdr = HeaderCaption("From:", pnlHeaders);
    lblFrom = PlainLabel(QString(), pnlHeaders);
    lblTo_hdr = HeaderCaption("To:", pnlHeaders);
    lblTo = new cElidedLabel(pnlHeaders);
    // The header labels take no clicks and no selection.
    for (QLabel* l : {lblSubject, lblFrom, lblTo}) l->setTextInteractionFlags(Qt::NoTextInteraction);
    grid->addWidget(lblSubject_hdr, 0, 0);
    grid->addWidget(lblSubject, 0, 1);
    // "To:" follows the sender on the same line.
    auto* row = new QHBoxLayout;
    // Sender and recipient share row 1. The recipient label has stretch 1, so it takes the width
    // left over and elides into it.
    row->setSpacing(4);
    row->addWidget(lblFrom);
    row->addSpacing(12);
    row->addWidget(lblTo_hdr);
    row->addWidget(lblTo, 1);
    grid->addWidget(lblFrom_hdr, 1, 0);
    grid->addLayout(row, 1, 1);
    grid->setColumnStretch(1, 1);
    lay->addWidget(pnlHeaders);

    // One bar above the body says why pictures are missing and offers them.
    pnlRemotePictures = new QFrame(this);
    // The bar uses its own fixed light background and dark text palette.
    pnlRemotePictures->setObjectName("pnlRemotePictures");
    pnlRemotePictures->setAutoFillBackground(true);
    pnlRemotePictures->setFrameShape(QFrame::StyledPanel);
    {
        QPalette bp = pnlRemotePictures->palette();
        bp.setColor(QPalette::Window, QColor(0xff, 0xf6, 0xd5));
        bp.setColor(QPalette::WindowText, QColor(0x3a, 0x32, 0x1a));
        pnlRemotePictures->setPalette(bp);
    }
    barGrid_ = new QGridLayout(pnlRemotePictures);
    barGrid_->setContentsMargins(8, 3, 6, 3);
    barGrid_->setHorizontalSpacing(6);
    barGrid_->setVerticalSpacing(3);
    barIcon_ = new QLabel(pnlRemotePictures);
    barIcon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    lblRemotePictures = PlainLabel("Remote pictures in this message were not loaded", pnlRemotePictures);
    lblRemotePictures->setObjectName("lblRemotePictures");
    lblRemotePictures->setMinimumWidth(1);  // the bar rearranges instead
    btnLoadPictures = new QPushButton("&Load pictures", pnlRemotePictures);
    btnLoadPictures->setObjectName("btnLoadPictures");
    btnAlwaysLoadPictures = new QPushButton("Always load remote pictures from this &sender", pnlRemotePictures);
    btnAlwaysLoadPictures->setObjectName("btnAlwaysLoadPictures");
    // The bar's buttons take focus by Tab only, not by clicking.
    for (QPushButton* b : {btnLoadPictures, btnAlwaysLoadPictures}) b->setFocusPolicy(Qt::TabFocus);
    // The bar starts in the one-line layout, and the event filter installed next switches it on
    // each resize.
    ArrangePicturesBar(true);
    pnlRemotePictures->installEventFilter(this);
    pnlRemotePictures->hide();
    lay->addWidget(pnlRemotePictures);
    pictureLoader_ = new cRemotePictureLoader(this);
    connect(btnLoadPictures, &QPushButton::clicked, this, &TfraMessage::LoadRemotePictures);
    connect(btnAlwaysLoadPictures, &QPushButton::clicked, this, &TfraMessage::AlwaysLoadRemotePictures);
    connect(pictureLoader_, &cRemotePictureLoader::PictureLoaded, this,
            [this](const QString& url, const QImage& img) { remoteImages_.insert(url, img); });
    connect(pictureLoader_, &cRemotePictureLoader::Finished, this, &TfraMessage::PicturesFinished);

    AttachPaneSplitter = new QSplitter(Qt::Vertical, this);
    AttachPaneSplitter->setChildrenCollapsible(false);
    MsgViewer = new cMessageBrowser(AttachPaneSplitter);
    MsgViewer->setObjectName("MsgViewer");
    MsgViewer->setFrameShape(QFrame::NoFrame);
    MsgViewer->setContextMenuPolicy(Qt::CustomContextMenu);
    MsgViewer->document()->setDocumentMargin(8);
    lstAttachments = new QListWidget(AttachPaneSplitter);
    lstAttachments->setObjectName("lstAttachments");
    lstAttachments->setViewMode(QListView::ListMode);
    lstAttachments->setFlow(QListView::LeftToRight);
    lstAttachments->setWrapping(true);
    lstAttachments->setResizeMode(QListView::Adjust);
    lstAttachments->setSpacing(2);
    lstAttachments->setIconSize(QSize(16, 16));
    lstAttachments->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstAttachments->setSelectionMode(QAbstractItemView::SingleSelection);
    lstAttachments->setMinimumHeight(23);
    lstAttachments->setContextMenuPolicy(Qt::CustomContextMenu);
    AttachPaneSplitter->addWidget(MsgViewer);
    AttachPaneSplitter->addWidget(lstAttachments);
    AttachPaneSplitter->setStretchFactor(0, 1);
    AttachPaneSplitter->setStretchFactor(1, 0);
    // The first split is 400 over 34 pixels; LoadViewSettings may replace it from the stored
    // height.
    AttachPaneSplitter->setSizes({400, 34});
    lstAttachments->hide();
    lay->addWidget(AttachPaneSplitter, 1);
    // Focus given to the pane goes to the browser.
    setFocusProxy(MsgViewer);

    popBody = new QMenu(this);
    popBody->addAction("&Copy to clipboard", this, &TfraMessage::CopySelection);
    popBody->addAction("&Launch as hyperlink", this, &TfraMessage::LaunchSelection);
    popBody->addSeparator();
    popBody->addAction("&Save to disk...", this, &TfraMessage::SaveMessageAsText);
    popBody->addAction("&Print", this, &TfraMessage::PrintMessage);
    popBody->addSeparator();
    popBody->addAction("&Properties", this, &TfraMessage::ShowProperties);

    popAttachments = new QMenu(this);
    // Open is the menu's default action. Like every entry here, it acts on the selected
    // attachment, which is -1 when there is none.
    QAction* open = popAttachments->addAction("&Open", this, [this] { OpenAttachment(SelectedAttachment()); });
    popAttachments->setDefaultAction(open);
    popAttachments->addAction("&Save as...", this, [this] { SaveAttachmentAs(SelectedAttachment()); });
    popAttachments->addAction("Open &attachments folder", this,
                              [this] { OpenAttachmentsFolder(SelectedAttachment()); });

    connect(MsgViewer, &QTextBrowser::anchorClicked, this, &TfraMessage::LinkClicked);
    connect(MsgViewer, &QWidget::customContextMenuRequested, this, &TfraMessage::BodyMenu);
    connect(lstAttachments, &QWidget::customContextMenuRequested, this, &TfraMessage::AttachmentsMenu);
    connect(lstAttachments, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { OpenAttachment(item->data(Qt::UserRole).toInt()); });

    // Called last, because it sets up widgets created above.
    LoadViewSettings();
}

// The browser's document lets go of the message in the destructor's body, before the msg_ member
// is destroyed.
TfraMessage::~TfraMessage() { MsgViewer->SetMessage(nullptr); }

void TfraMessage::LoadViewSettings()
{
    render_ = RenderSettingsFromOptions();
    scanForLinks_ = OptionBool(opt::ScanForLinks);
    showHtmlPart_ = OptionBool(opt::ShowHTMLPart);
    completeHeaders_ = OptionBool(opt::ShowCompleteHeaders);

    // Each stored colour is an integer turned into a QColor by ColourFromInt.
    auto colourLabel = [](QLabel* l, int bgr) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, ColourFromInt(bgr));
        l->setPalette(p);
    };
    colourLabel(lblSubject, OptionInt(opt::SubjectFieldColour));
    colourLabel(lblFrom, OptionInt(opt::FromFieldColour));
    colourLabel(lblTo, OptionInt(opt::ToFieldColour));
    QPalette hp = pnlHeaders->palette();
    hp.setColor(QPalette::Window, ColourFromInt(OptionInt(opt::HeaderPaneBackground)));
    pnlHeaders->setPalette(hp);
    // With no options file the header panel is shown.
    pnlHeaders->setVisible(App().Options ? App().Options->ReadBool("View", "MsgHeaders", true) : true);

    // The view's font. Without a stored font the desktop's own is used: the
    // historical default face is rarely installed here and would be tiny.
    QFont f = QApplication::font();
    // A stored font counts only when its Name value exists, and the text colour then comes from it
    // too. Otherwise the desktop font and colour 0 are used.
    int colour = 0;
    if (App().Options && App().Options->ValueExists(opt::MsgPreviewFont, "Name")) {
        cFontSetting fs;
        LoadFont(fs, opt::MsgPreviewFont);
        f = fs.Font;
        colour = fs.Colour;
    }
    // baseFont_ keeps the font as it was before the plain-text enlargement.
    baseFont_ = f;
    if (!scanForLinks_) {
        // Plain text is shown in the same face, two points larger.
        if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() + 2);
        // With link scanning off the body is shown as plain text (see ShowCurrentMessage), so the
        // view also asks for a fixed-pitch face.
        f.setStyleHint(QFont::TypeWriter);
    }
    MsgViewer->setFont(f);
    MsgViewer->document()->setDefaultFont(f);

    QPalette vp = MsgViewer->palette();
    vp.setColor(QPalette::Base, ColourFromInt(OptionInt(opt::PreviewPaneBackground)));
    vp.setColor(QPalette::Text, ColourFromInt(colour));
    vp.setColor(QPalette::Link, ColourFromInt(OptionInt(opt::URLColour)));
    vp.setColor(QPalette::LinkVisited, ColourFromInt(OptionInt(opt::URLColour)));
    MsgViewer->setPalette(vp);

    // E.g. a stored height of 48 with current sizes 400 and 34 keeps the total of 434 and splits
    // it 386 over 48. The list never gets less than 23.
    if (App().Options && App().Options->ValueExists("MsgViewerFrame", "AttachPaneHeight")) {
        int h = App().Options->ReadInteger("MsgViewerFrame", "AttachPaneHeight", 48);
        QList<int> sizes = AttachPaneSplitter->sizes();
        int total = std::max(sizes.value(0) + sizes.value(1), h + 100);
        AttachPaneSplitter->setSizes({total - h, std::max(h, 23)});
    }
}

bool TfraMessage::ShowMessageRef(const cFolderTree& tree, const std::string& messageRef)
{
    // The message is fetched into a new object, so the current one is released only after the
    // fetch succeeds. A failed fetch clears the view instead.
    auto full = std::make_unique<cMessage>(true);
    if (!FetchMessageByRef(tree, messageRef, *full, false)) {
        ClearView();
        return false;
    }
    ReleaseMessage();
    msg_ = std::move(full);
    // storedBody_ keeps the body as stored, before wrapping or header lines are put into it; raw
    // saving uses it.
    storedBody_ = msg_->BodyLines();
    ShowCurrentMessage();
    return true;
}

void TfraMessage::ShowMessage(const cMessage& full)
{
    ReleaseMessage();
    msg_ = std::make_unique<cMessage>(full);
    // A message passed without its content loaded has its content built here, before the body is
    // read.
    if (!msg_->ContentLoaded()) msg_->CreateContent();
    storedBody_ = msg_->BodyLines();
    ShowCurrentMessage();
}

void TfraMessage::ShowCurrentMessage()
{
    cMessage& m = *msg_;
    lblSubject->setText(Q(m.Subject()));
    lblSubject->setToolTip(PlainToolTip(Q(m.Subject())));
    lblFrom->setText(Q(m.From()));
    lblTo->setText(Q(m.To()));
    lblTo->setToolTip(PlainToolTip(Q(m.To())));

    // The document must know the message before any HTML is loaded, or attachment pictures would
    // not resolve.
    MsgViewer->SetMessage(msg_.get());
    MsgViewer->ResetRequests();
    showingHtml_ = UseHtmlPart(m, showHtmlPart_);
    bool asHtml = true;
    QString content;
    if (showingHtml_) {
        content = LinesText(m.HtmlLines());
        if (completeHeaders_) {
            // The header block goes in as the first item of the document.
            QString headers = LinesText(HeadersToHtml(m));
            // E.g. in "<html><body class=x>Hi" the headers go right after the ">" that closes the
            // body tag. With no body tag, or none closed, they go at the very start.
            int body = content.indexOf("<body", 0, Qt::CaseInsensitive);
            int at = body >= 0 ? content.indexOf('>', body) + 1 : 0;
            content.insert(at, headers);
        }
    } else {
        // Wrapping rewrites the message's own body lines, which is why storedBody_ was copied
        // first.
        if (render_.AutoWrap) m.BodyLines() = SplitLines(WrapText(JoinLines(m.BodyLines()), render_.WrapColumn));
        if (completeHeaders_) {
            cLineList& body = m.BodyLines();
            // With link scanning, the header lines go first with one empty line after them.
            // Without it, the headers are joined into a single first entry with no gap.
            if (scanForLinks_) {
                // Turned into HTML below, together with the body.
                body.insert(body.begin(), m.HeaderLines().begin(), m.HeaderLines().end());
                body.insert(body.begin() + (long)m.HeaderLines().size(), std::string());
            } else {
                body.insert(body.begin(), JoinLines(m.HeaderLines()));
            }
        }
        if (scanForLinks_) {
            content = LinesText(BodyToHtml(m, render_));
        } else {
            asHtml = false;
            content = LinesText(m.BodyLines());
        }
    }
    content_ = content;
    contentIsHtml_ = asHtml;
    LoadBody();
    // Each message starts at the top of the body.
    MsgViewer->verticalScrollBar()->setValue(0);

    FillAttachments();
    hasMessage_ = true;
    // A sender on the always-load list gets the blocked pictures fetched at once, unless they were
    // already asked for this message.
    if (!picturesRequested_ && !MsgViewer->MessageDocument()->BlockedRemote().isEmpty() &&
        AlwaysLoadPicturesFrom(std::string(m.FromAddress())))
        LoadRemotePictures();
}

void TfraMessage::LoadBody()
{
    cMessageDocument* doc = MsgViewer->MessageDocument();
    // The pictures go in before the HTML, because SetMessageHtml picks placeholders by what the
    // document already holds.
    doc->SetRemoteImages(remoteImages_);
    if (contentIsHtml_) {
        doc->SetMessageHtml(content_);
    } else {
        MsgViewer->setPlainText(content_);
    }
    UpdatePicturesBar();
}

void TfraMessage::ArrangePicturesBar(bool wide)
{
    barWide_ = wide;
    // All four widgets are taken out and the column stretches reset before they are placed again,
    // so the switch works in either direction.
    for (QWidget* w : {(QWidget*)barIcon_, (QWidget*)lblRemotePictures, (QWidget*)btnLoadPictures,
                       (QWidget*)btnAlwaysLoadPictures})
        barGrid_->removeWidget(w);
    for (int c = 0; c < 4; ++c) barGrid_->setColumnStretch(c, 0);
    barGrid_->addWidget(barIcon_, 0, 0);
    // A narrow pane puts the buttons under the text rather than growing.
    lblRemotePictures->setWordWrap(!wide);
    // Wide: icon, text, then both buttons in one row, with the text stretched. Narrow: the text
    // spans three columns and the buttons sit under it.
    if (wide) {
        barGrid_->addWidget(lblRemotePictures, 0, 1);
        barGrid_->addWidget(btnLoadPictures, 0, 2);
        barGrid_->addWidget(btnAlwaysLoadPictures, 0, 3);
        barGrid_->setColumnStretch(1, 1);
    } else {
        barGrid_->addWidget(lblRemotePictures, 0, 1, 1, 3);
        barGrid_->addWidget(btnLoadPictures, 1, 1);
        barGrid_->addWidget(btnAlwaysLoadPictures, 1, 2);
        barGrid_->setColumnStretch(3, 1);
    }
}

bool TfraMessage::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == pnlRemotePictures && e->type() == QEvent::Resize) {
        const int spacing = barGrid_->horizontalSpacing();
        const QMargins m = barGrid_->contentsMargins();
        // The width one line needs: the margins, the icon, three gaps, the label's full text and
        // both buttons.
        const int oneLine = m.left() + m.right() + barIcon_->sizeHint().width() + 3 * spacing +
                            lblRemotePictures->fontMetrics().horizontalAdvance(lblRemotePictures->text()) +
                            btnLoadPictures->sizeHint().width() + btnAlwaysLoadPictures->sizeHint().width();
        const bool wide = static_cast<QResizeEvent*>(e)->size().width() >= oneLine;
        // The grid is rebuilt only when the mode actually changes.
        if (wide != barWide_) ArrangePicturesBar(wide);
    }
    // The event is always passed on.
    return QWidget::eventFilter(watched, e);
}

void TfraMessage::UpdatePicturesBar()
{
    // Plain text never shows the bar. Once loading was asked for, the bar stays hidden for this
    // message.
    const bool blocked = contentIsHtml_ && !MsgViewer->MessageDocument()->BlockedRemote().isEmpty();
    pnlRemotePictures->setVisible(blocked && !picturesRequested_);
}

void TfraMessage::LoadRemotePictures()
{
    if (!hasMessage_ || !contentIsHtml_) return;
    const QStringList urls = MsgViewer->MessageDocument()->BlockedRemote();
    if (urls.isEmpty()) return;
    // The flag is set before loading, so the bar hides and a later ShowCurrentMessage does not
    // start a second load.
    picturesRequested_ = true;
    UpdatePicturesBar();
    pictureLoader_->Load(urls);
}

void TfraMessage::AlwaysLoadRemotePictures()
{
    if (!hasMessage_) return;
    std::string why;
    // When the sender cannot be remembered, the reason is shown and this message's pictures are
    // still loaded.
    if (!RememberPicturesFrom(std::string(msg_->FromAddress()), why))
        UI().ShowMessage("Remote pictures from this sender cannot be loaded automatically: " + why + ".",
                         "Remote pictures", eIcon::Information);
    LoadRemotePictures();
}

void TfraMessage::PicturesFinished()
{
    if (!hasMessage_ || !contentIsHtml_) return;
    QScrollBar* bar = MsgViewer->verticalScrollBar();
    // The scroll position is kept across the reload.
    const int at = bar->value();
    LoadBody();
    bar->setValue(at);
    emit RemotePicturesLoaded();
}

void TfraMessage::FillAttachments()
{
    lstAttachments->clear();
    // HasAttachments must be exactly 1 for the list to show.
    const bool any = msg_->HasAttachments == 1;
    lstAttachments->setVisible(any);
    if (!any) return;
    QMimeDatabase mimes;
    for (size_t i = 0; i < msg_->AttachmentList().size(); ++i) {
        std::string path = AttachmentPath(*msg_, i, App().Loc.AttachmentsFolder);
        int64_t size = FileSizeOf(path);
        // A negative size shows as 0.
        auto* item = new QListWidgetItem(Q(ExtractFileName(path)) + " (" + Q(FormatByteSize(size < 0 ? 0 : size)) + ")",
                                         lstAttachments);
        QMimeType type = mimes.mimeTypeForFile(Q(path));
        // Icon lookup goes from the type's own theme icon to its generic icon, then to a plain
        // text icon.
        QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (icon.isNull()) icon = QIcon::fromTheme("text-x-generic");
        item->setIcon(icon);
        item->setToolTip(PlainToolTip(Q(path)));
        item->setData(Qt::UserRole, (int)i);
    }
}

void TfraMessage::ClearView()
{
    lblSubject->clear();
    lblFrom->clear();
    lblTo->clear();
    lblSubject->setToolTip({});
    lblTo->setToolTip({});
    ReleaseMessage();
    MsgViewer->clear();
    lstAttachments->clear();
    lstAttachments->hide();
}

void TfraMessage::ReleaseMessage()
{
    // The loader is stopped first, so no picture from the old message lands in the cleared
    // remoteImages_.
    pictureLoader_->Abort();
    remoteImages_.clear();
    picturesRequested_ = false;
    pnlRemotePictures->hide();
    MsgViewer->SetMessage(nullptr);
    // msg_ is never left null: an empty message takes the old one's place.
    msg_ = std::make_unique<cMessage>(true);
    storedBody_.clear();
    hasMessage_ = false;
    showingHtml_ = false;
}

void TfraMessage::ShowHeadersOnce()
{
    // The complete headers are shown for this message only. The flag is on just during the
    // rebuild, so the next rebuild drops them.
    if (completeHeaders_ || !hasMessage_) return;
    completeHeaders_ = true;
    ShowCurrentMessage();
    completeHeaders_ = false;
}

QString TfraMessage::SuggestedTextFileName() const
{
    QString name = Q(msg_->Subject());
    static const QString bad = "\\/:*?\"<>|";
    // E.g. "Re: a/b?" becomes "Re ab".
    for (QChar c : bad) name.remove(c);
    return name;
}

void TfraMessage::SaveMessageAsText()
{
    if (!hasMessage_) return;
    static const QString textFilter = "Text files (*.txt)", rawFilter = "Message files (*.eml)";
    QFileDialog dialog(this, "Save message as");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({textFilter, rawFilter, "All files (*)"});
    dialog.setDefaultSuffix("txt");
    connect(&dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog](const QString& f) { dialog.setDefaultSuffix(f == rawFilter ? "eml" : "txt"); });
    dialog.selectFile(SuggestedTextFileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString file = dialog.selectedFiles().first();
    // The raw form is chosen by its filter, or by a name ending in .eml under any filter.
    if (dialog.selectedNameFilter() == rawFilter || file.endsWith(".eml", Qt::CaseInsensitive))
        SaveMessageAsRawTo(S(file));
    else
        SaveMessageAsTextTo(S(file));
}

QString TfraMessage::BodyText() const
{
    // Saved text uses the HTML part only when the plain body is blank, whatever the view is
    // showing.
    if (UseHtmlPart(*msg_, false))
        return cMessageDocument::HtmlText(*msg_, LinesText(msg_->HtmlLines()));
    return Q(JoinLines(msg_->BodyLines()));
}

namespace {

bool WriteMessageFile(const std::string& path, const std::string& text)
{
    if (WriteFileAtomically(path, text, false)) return true;
    UI().ShowMessage("Could not save the message to \"" + path + "\": " + LastSystemError(), "Error", eIcon::Error);
    return false;
}

// Whether the message's own header says it is one HTML text (no parts).
bool HeadersSayHtml(const cLineList& headers)
{
    for (const std::string& l : headers) {
        // Only the first Content-Type line is checked, case-insensitively, and its value must
        // start with text/html after leading blanks.
        if (l.size() < 13 || ToLowerAscii(l.substr(0, 13)) != "content-type:") continue;
        std::string value = ToLowerAscii(l.substr(13));
        value.erase(0, value.find_first_not_of(" \t"));
        return value.rfind("text/html", 0) == 0;
    }
    return false;
}

}  // namespace

bool TfraMessage::SaveMessageAsTextTo(const std::string& path)
{
    if (!hasMessage_) return false;
    // Headers, one CRLF, then the body text split into lines and joined again.
    return WriteMessageFile(path, JoinLines(msg_->HeaderLines()) + "\r\n" + JoinLines(SplitLines(S(BodyText()))));
}

bool TfraMessage::SaveMessageAsRawTo(const std::string& path)
{
    if (!hasMessage_) return false;
    // A single-part HTML message saves its HTML lines. Any other saves storedBody_, the body
    // before wrapping or added headers.
    const cLineList& body =
        HeadersSayHtml(msg_->HeaderLines()) && !msg_->HtmlLines().empty() ? msg_->HtmlLines() : storedBody_;
    return WriteMessageFile(path, JoinLines(msg_->HeaderLines()) + "\r\n" + JoinLines(body));
}

void TfraMessage::PrintMessage()
{
    if (hasMessage_) PrintMessageWithDialog(*msg_, this, &remoteImages_);
}

void TfraMessage::ShowProperties()
{
    if (!hasMessage_) return;
    TfrmMessageProperties dialog(*msg_, this);
    dialog.exec();
}

void TfraMessage::ScrollBody(int pixels)
{
    QScrollBar* bar = MsgViewer->verticalScrollBar();
    bar->setValue(bar->value() + pixels);
}

void TfraMessage::SaveAttachPaneHeight()
{
    if (!App().Options) return;
    int h = AttachPaneSplitter->sizes().value(1);
    if (h > 0) App().Options->WriteInteger("MsgViewerFrame", "AttachPaneHeight", h);
}

std::string TfraMessage::Account() const { return std::string(msg_->Account()); }
std::string TfraMessage::FromName() const { return std::string(msg_->FromName()); }
std::string TfraMessage::FromAddress() const { return std::string(msg_->FromAddress()); }
std::string TfraMessage::From() const { return std::string(msg_->From()); }
// Qt separates paragraphs in selected text with U+2029, and these become newlines.
QString TfraMessage::SelectedText() const { return MsgViewer->textCursor().selectedText().replace(QChar(0x2029), '\n'); }
void TfraMessage::CopySelection() { MsgViewer->copy(); }

void TfraMessage::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // Focus is handed to the browser only while the pane is visible.
    if (isVisible()) MsgViewer->setFocus();
}

void TfraMessage::LinkClicked(const QUrl& url)
{
    const QString u = url.toString();
    const QString scheme = url.scheme().toLower();
    // A mailto link asks for a new message with its address and subject instead of being opened.
    if (scheme == "mailto") {
        cMailtoParts parts = ParseMailtoUrl(S(u));
        emit NewMessageRequested(Q(parts.Address), Q(parts.Subject));
        return;
    }
    // A place inside the message itself.
    if (scheme.isEmpty() && url.path().isEmpty() && url.hasFragment()) {
        // A link that holds only a #fragment scrolls within the body.
        MsgViewer->scrollToAnchor(url.fragment());
        return;
    }
    // Only what a web browser opens: any other kind of link (file:, smb:, a
    // desktop entry ...) would be handed to whatever the desktop runs for
    // it, which could run something from the message.
    if (scheme == "http" || scheme == "https" || scheme == "ftp") {
        OpenLink(S(u));
        emit LinkOpened(u);
        return;
    }
    emit LinkRefused(u);
    // The link shown in the message is cut to 300 characters.
    UI().ShowMessage("This link was not opened: \"" + S(u.left(300)) +
                         "\"\nOnly web (http, https), ftp and mail links are opened from a message.",
                     "Link not opened", eIcon::Information);
}

void TfraMessage::LaunchSelection()
{
    const QString sel = SelectedText().trimmed();
    if (sel.isEmpty()) return;
    const QString lower = sel.toLower();
    // Only web, ftp and mail addresses: a selected file path must not be
    // handed to the desktop, which might run it.
    if (lower.startsWith("http://") || lower.startsWith("https://") || lower.startsWith("ftp://") ||
        lower.startsWith("mailto:")) {
        // Selected text is routed through LinkClicked, so it meets the same scheme checks as a
        // clicked link.
        LinkClicked(QUrl(sel));
    } else if (lower.startsWith("www.")) {
        LinkClicked(QUrl("http://" + sel));
    } else {
        UI().ShowMessage("The selected text is not a web or mail address: \"" + S(sel.left(200)) + "\"",
                         "Launch as hyperlink", eIcon::Information);
    }
}

void TfraMessage::BodyMenu(const QPoint& pos)
{
    if (hasMessage_) popBody->popup(MsgViewer->viewport()->mapToGlobal(pos));
}

void TfraMessage::AttachmentsMenu(const QPoint& pos)
{
    QListWidgetItem* item = lstAttachments->itemAt(pos);
    // The menu opens only over a selected item, so its actions act on that item.
    if (!item || !item->isSelected()) return;
    popAttachments->popup(lstAttachments->viewport()->mapToGlobal(pos));
}

int TfraMessage::SelectedAttachment() const
{
    QListWidgetItem* item = lstAttachments->currentItem();
    // Gives -1 with no selection; AttachmentFullPath turns that into an empty path, which every
    // caller treats as nothing to do.
    if (!item || !item->isSelected()) return -1;
    return item->data(Qt::UserRole).toInt();
}

int TfraMessage::AttachmentCount() const { return (int)msg_->AttachmentList().size(); }

std::string TfraMessage::AttachmentFullPath(int index) const
{
    // An index outside the message's list gives an empty path.
    if (index < 0 || index >= AttachmentCount()) return {};
    return AttachmentPath(*msg_, (size_t)index, App().Loc.AttachmentsFolder);
}

void TfraMessage::OpenAttachment(int index)
{
    const std::string path = AttachmentFullPath(index);
    if (path.empty()) return;
    std::string why;
    // A runnable file is never opened; the box offers Save as instead.
    if (IsRunnableFile(path, why)) {
        QMessageBox box(QMessageBox::Warning, "Attachment not opened",
                        "\"" + Q(ExtractFileName(path)) + "\" was not opened: " + Q(why) +
                            ", and opening it could run it on this computer.",
                        QMessageBox::NoButton, this);
        // Plain text format keeps markup in a file name from being rendered.
        box.setTextFormat(Qt::PlainText);
        box.setObjectName("msgAttachmentRefused");
        box.setInformativeText("You can save it to a folder of your choice instead.");
        QPushButton* save = box.addButton("&Save as...", QMessageBox::AcceptRole);
        box.addButton("&Cancel", QMessageBox::RejectRole);
        box.setDefaultButton(save);
        box.exec();
        if (box.clickedButton() == save) SaveAttachmentAs(index);
        return;
    }
    // With no desktop services, nothing is opened.
    if (cDesktopServices* d = Desktop()) d->OpenWithSystem(path);
}

bool TfraMessage::CopyAttachment(const std::string& source, const std::string& target)
{
    std::string data;
    if (!ReadWholeFile(source, data)) return false;
    // A sibling file renamed over the target, so that a failed write leaves
    // what was there; created 0666 so that the umask decides, as for any
    // file the person saves (a private temporary would stay 0600).
    const std::string temp = target + ".part-" + std::to_string(::getpid());
    // E.g. target "/home/x/a.pdf" in process 123 is written first as "/home/x/a.pdf.part-123".
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAllToFd(fd, data);
    // close is checked as well, because a write error can show up only at close.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    // On any failure the partial file is removed, and the target keeps its old contents.
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

namespace {

// The folder "Save as" last saved into, for the rest of the session.
QString gLastSaveFolder;

// "Report (3).pdf" -> "Report.pdf": the number only kept the stored copy
// apart from others of the same name.
QString WithoutUniqueNumber(const QString& name)
{
    // The name needs a non-space before " (n)" and may end in one extension. "Report (3).pdf"
    // gives "Report.pdf", while "(3).pdf" is left unchanged.
    static const QRegularExpression numbered(R"(^(.*\S) \(\d+\)(\.[^.]*)?$)");
    QRegularExpressionMatch m = numbered.match(name);
    return m.hasMatch() ? m.captured(1) + m.captured(2) : name;
}

}  // namespace

QString TfraMessage::SuggestedSavePath(int index) const
{
    const std::string path = AttachmentFullPath(index);
    if (path.empty()) return {};
    QString name = WithoutUniqueNumber(Q(ExtractFileName(path)));
    // A name without an extension gets one guessed from the file's content, unless that content
    // has only the generic default type.
    if (QFileInfo(name).suffix().isEmpty()) {
        QMimeType type = QMimeDatabase().mimeTypeForFile(Q(path), QMimeDatabase::MatchContent);
        QString suffix = type.preferredSuffix();
        if (!suffix.isEmpty() && !type.isDefault()) name += "." + suffix;
    }
    // The folder comes from the last Save as of this session, then Downloads, then the home
    // folder, each used only if it is a folder.
    QString folder = gLastSaveFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    return QDir(folder).filePath(name);
}

void TfraMessage::SaveAttachmentAs(int index)
{
    const std::string path = AttachmentFullPath(index);
    if (path.empty()) return;
    const QString suggestion = SuggestedSavePath(index);
    // ChooseSaveTarget, when set, takes the place of the file dialog.
    QString target = ChooseSaveTarget
                         ? ChooseSaveTarget(suggestion)
                         : QFileDialog::getSaveFileName(this, "Save attachment as", suggestion, "All files (*)");
    if (target.isEmpty()) return;
    // The folder is remembered even when the copy then fails.
    gLastSaveFolder = QFileInfo(target).absolutePath();
    if (!CopyAttachment(path, S(target)))
        UI().ShowMessage("Could not save the attachment as '" + S(target) + "': " + LastSystemError(), "Error",
                         eIcon::Error);
}

void TfraMessage::OpenAttachmentsFolder(int index)
{
    std::string path = AttachmentFullPath(index);
    // With no valid selection, the Attachments folder itself is opened.
    std::string folder = path.empty() ? App().Loc.AttachmentsFolder : ExtractFilePath(path);
    if (cDesktopServices* d = Desktop()) d->OpenWithSystem(folder);
}
