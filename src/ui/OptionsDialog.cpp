/*
 * A paged settings dialog in which a list on the left picks one of the page widgets held in a
 * stack. The constructor builds the pages, then BindControls ties each control to an ini key
 * through bag_ and LoadAll fills the controls. The startup password and the four fonts are handled
 * outside the plain bindings. Pressing OK first runs location changes through the optional
 * locationChangeHandler, then saves every binding, scrambles the password back and accepts; done
 * stores the active page on any close. The Choose helpers open colour, font and file pickers, and
 * RunFileDialog lets an installed onFileDialog callback drive file dialogs in place of exec.
 */
#include "ui/OptionsDialog.h"

#include "app/DesktopIntegration.h"
#include "base/TextUtils.h"
#include "context/AppContext.h"
#include "context/Options.h"
#include "context/Scramble.h"
#include "store/FolderTree.h"
#include "ui/BrowseMailboxesDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <type_traits>
#include <vector>

namespace {

// Precondition: App().Options must be set, because this dereferences it without a check.
cIniFile& Ini() { return *App().Options; }

// Shows only folders and files the person may run while the "Applications"
// filter is chosen: a program on this system is an executable file, not a
// name ending.
class cExecutableFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // A no-op when the state is unchanged; otherwise the filter re-runs over the listed rows.
    void SetExecutableOnly(bool on)
    {
        if (on == executableOnly_) return;
        executableOnly_ = on;
        invalidateFilter();
    }

protected:
    // Everything passes when the filter is off or the source is not a file system model; otherwise
    // folders stay so the person can navigate, and only executable files are listed.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        if (!executableOnly_) return true;
        auto* fs = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!fs) return true;
        QFileInfo info = fs->fileInfo(fs->index(row, 0, parent));
        return info.isDir() || (info.isFile() && info.isExecutable());
    }

private:
    // Starts on, matching the first name filter, "Applications (*)", that ChooseBrowser sets.
    bool executableOnly_ = true;
};

// A folder as the location boxes show it: below the home folder it is
// written with "$APPDIR", so that a portable installation keeps working
// when it is moved.
QString LocationText(const std::string& folder)
{
    // Example: with ProgramFolder "/opt/app/" and folder "/opt/app/Mail/", the text becomes
    // "$APPDIR/Mail/"; an empty ProgramFolder leaves every folder as it is.
    const std::string& home = App().Loc.ProgramFolder;
    if (!home.empty() && folder.size() >= home.size() && folder.compare(0, home.size(), home) == 0)
        return "$APPDIR/" + QString::fromStdString(folder.substr(home.size()));
    return QString::fromStdString(folder);
}

// The folder a location box names, as a path with a trailing "/".
std::string LocationPath(const QString& text)
{
    // The trailing slash makes "…/Mail" and "…/Mail/" compare equal in ApplyLocationChanges; an
    // empty box stays empty.
    std::string p = ExpandAppDir(text.trimmed().toStdString());
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

// The picker's starting folder: home for an empty box, the folder itself for a directory, and the
// parent folder for a file or for a path that does not exist.
QString DirectoryOf(const QString& path)
{
    if (path.trimmed().isEmpty()) return QDir::homePath();
    QFileInfo info(QString::fromStdString(ExpandAppDir(path.trimmed().toStdString())));
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

}  // namespace

TfrmOptions::TfrmOptions(cFolderTree* tree, AddNodeFn addNode, QWidget* parent)
    : QDialog(parent), tree_(tree), addNode_(std::move(addNode))
{
    setObjectName("frmOptions");
    setWindowTitle("Options");

    lstPages_ = new QListWidget(this);
    lstPages_->setObjectName("lstPages");
    pages_ = new QStackedWidget(this);
    pages_->setObjectName("pgOptions");
    pages_->setAutoFillBackground(true);
    QPalette pal = pages_->palette();
    pal.setColor(QPalette::Window, PageBackdropColour());
    pages_->setPalette(pal);

    BuildGeneralPage();
    BuildMailPage();
    BuildReadingPage();
    BuildComposingPage();
    BuildDisplayPage();
    BuildAttachmentsPage();
    BuildSoundsPage();
    BuildPrintingPage();
    BuildLocationsPage();
    BuildSecurityPage();
    BuildBrowserPage();

    lstPages_->setSpacing(2);
    lstPages_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Computed after every AddPage so sizeHintForColumn sees the widest title; the extra allows
    // for both frame edges plus 16 pixels of room.
    lstPages_->setFixedWidth(lstPages_->sizeHintForColumn(0) + 2 * lstPages_->frameWidth() + 16);
    // The list row drives the stack; SetActivePage sets both directly.
    connect(lstPages_, &QListWidget::currentRowChanged, pages_, &QStackedWidget::setCurrentIndex);

    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* body = new QHBoxLayout;
    body->addWidget(lstPages_);
    body->addWidget(pages_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* v = new QVBoxLayout(this);
    v->addLayout(body, 1);
    v->addLayout(buttons);

    BindControls();
    // The loaded location texts are captured only after LoadAll, so ApplyLocationChanges compares
    // against what was shown, not against an empty box.
    bag_.LoadAll();
    for (cLocationBox& l : locations_) l.Loaded = l.Edit->text();
    const cIniFile& ini = Ini();
    // The password is stored scrambled, so it is unscrambled with the ini's key word here instead
    // of being bound through bag_.
    edtStartupPwd->setText(QString::fromStdString(UnscrambleText(Get(ini, opt::StartupPwd), ScrambleKeyWord(ini))));
    for (int i = 0; i < 4; ++i) ShowFontSample(fontLabels_[i], fonts_[i]);
    // Boxes that only matter with their switch on follow it.
    auto follow = [](QAbstractButton* sw, std::initializer_list<QWidget*> widgets) {
        auto apply = [sw, widgets = std::vector<QWidget*>(widgets)] {
            for (QWidget* w : widgets) w->setEnabled(sw->isChecked());
        };
        QObject::connect(sw, &QAbstractButton::toggled, sw, apply);
        apply();
    };
    follow(chkVerifyMail, {edtVerifyMailInterval});
    follow(chkMarkMsgRead, {edtMarkMsgReadTimeout});
    follow(chkAutoWrapMessage, {edtWrapColumnSize});
    follow(chkHangUpAfterOp, {chkWaitBeforeHangup});
    follow(chkUseUniversalInbox, {edtUniversalInbox, btnUniversalInbox});
    follow(chkPromptStartupPwd, {edtStartupPwd});
    follow(chkUseCustomBrowser, {edtCustomBrowser, btnCustomBrowser});
    follow(optUserCustomFont, {lblPrintingFont, btnPrintingFont});
    // With no folder tree there is nothing to browse, and ChooseUniversalInbox also returns early.
    if (!tree_) btnUniversalInbox->setEnabled(false);

    int page = Get(ini, opt::OptionsActivePage);
    // A stored page outside the range, such as -1, or a value equal to PageCount, falls back to
    // the first page.
    SetActivePage(page >= 0 && page < PageCount() ? page : 0);
    // The dialog is never opened smaller than 640×440.
    resize(sizeHint().expandedTo(QSize(640, 440)));
}

TfrmOptions::~TfrmOptions() = default;

void TfrmOptions::BindControls()
{
    // Text keys bind their UTF-8 default; a numeric key bound to a line edit gets its default as
    // text (10 becomes "10"); other controls get the typed default. The if constexpr keeps
    // QString::number from being compiled for text keys.
    auto b = [this](QObject* c, const auto& key) {
        using K = std::decay_t<decltype(key)>;
        if constexpr (std::is_same_v<K, cTextKey>) bag_.Bind(c, key.Section, QString::fromUtf8(key.Default), key.Key);
        else if (qobject_cast<QLineEdit*>(c)) bag_.Bind(c, key.Section, QString::number(key.Default), key.Key);
        else bag_.Bind(c, key.Section, key.Default, key.Key);
    };
    // [Options]
    b(chkStartInTray, opt::StartInTray);
    b(chkCheckMailUponOpen, opt::CheckMailUponOpen);
    b(chkSelectInboxOfDefaultAccount, opt::SelectInboxOfDefaultAccount);
    b(chkHangUpConnection, opt::HangUpConnection);
    b(chkSendUnsentMail, opt::SendUnsentMail);
    b(chkEmptyTrash, opt::EmptyTrash);
    b(chkSendUnsentAfterFetch, opt::SendUnsentAfterFetch);
    b(chkPromptEmptyTrash, opt::PromptEmptyTrash);
    b(chkMinToTray, opt::MinToTray);
    b(chkShowTrayIcon, opt::ShowTrayIcon);
    b(chkSuppressErrors, opt::SuppressErrors);
    b(chkHangUpAfterOp, opt::HangUpAfterOp);
    b(chkWaitBeforeHangup, opt::WaitBeforeHangup);
    b(cboDoubleClickAction, opt::DoubleClickBehavior);
    b(chkVerifyMail, opt::VerifyMail);
    b(edtVerifyMailInterval, opt::VerifyMailInterval);
    b(chkMarkMsgRead, opt::MarkMsgRead);
    b(edtMarkMsgReadTimeout, opt::MarkMsgReadTimeout);
    b(chkUseHTMLPortion, opt::ShowHTMLPart);
    b(chkScanForLinks, opt::ScanForLinks);
    b(chkShowHeaders, opt::ShowCompleteHeaders);
    b(cboAttachOrganization, opt::AttachmentsOrganization);
    b(grpDeleteAttachmentsBehavior, opt::DeleteAttachmentsBehavior);
    b(chkDontDeleteOutsideAttachsFolder, opt::DontDeleteOutsideAttachsFolder);
    b(chkVerifyDefClient, opt::VerifyDefClient);
    b(chkAddAppID, opt::AddAppID);
    b(chkUseUniversalInbox, opt::UseUniversalInbox);
    b(edtUniversalInbox, opt::UniversalInbox);
    b(chkPromptStartupPwd, opt::PromptStartupPwd);
    // [Colours]
    b(pnlSingleQuote, opt::SingleQuoteColour);
    b(pnlDoubleQuote, opt::DoubleQuoteColour);
    b(pnlLinkColour, opt::URLColour);
    b(pnlMsgBackground, opt::PreviewPaneBackground);
    b(pnlHeaderBackground, opt::HeaderPaneBackground);
    b(SubjectHeaderColour, opt::SubjectFieldColour);
    b(FromHeaderColour, opt::FromFieldColour);
    b(MailToHeaderColour, opt::ToFieldColour);
    // [MainWindow]
    b(chkShowFullName, opt::ShowFullName);
    b(cboAccountColumnPolicy, opt::ShowAccountColumn);
    // [Message]
    b(chkAutoWrapMessage, opt::AutoWrapMessage);
    b(edtWrapColumnSize, opt::WrapColumnSize);
    b(chkInsertDefSig, opt::InsertSignature);
    b(chkInsertDateTime, opt::InsertDateTime);
    b(chkSpellCheckBeforeSend, opt::SpellBeforeSend);
    b(chkColourQuotedText, opt::ColorQuotedText);
    b(chkIncrementSubject, opt::IncrementSubject);
    b(edtIntroLine, opt::IntroLine);
    b(edtReplyPrefix, opt::ReplySubjectPrefix);
    b(edtForwardPrefix, opt::ForwardSubjectPrefix);
    b(edtMsgQuoteChar, opt::QuoteChar);
    b(chkQuoteReplies, opt::QuoteReplies);
    b(chkQuoteForwards, opt::QuoteForwards);
    b(cboSignaturePosition, opt::ReplyAboveQuote);
    // Other sections
    b(edtNewMailSound, opt::NewMailSound);
    b(edtMailSentSound, opt::MailSentSound);
    b(edtMailErrorSound, opt::MailErrorSound);
    b(chkLogPOP3, opt::LogPOP3);
    b(chkLogSMTP, opt::LogSMTP);
    b(chkLogErrors, opt::LogErrors);
    b(optUserCustomFont, opt::PrintUseCustomFont);
    b(edtLeftMargin, opt::PrintLeftMargin);
    b(edtRightMargin, opt::PrintRightMargin);
    b(edtTopMargin, opt::PrintTopMargin);
    b(edtBottomMargin, opt::PrintBottomMargin);
    // The data folders: a missing key means the folder in use.
    const cLocations& loc = App().Loc;
    // Index i here matches inUse[i] below: Mail, Contacts, Temp, Attachments.
    locations_ = {cLocationBox{"Mail", edtMail, {}}, cLocationBox{"Contacts", edtContacts, {}},
                  cLocationBox{"Temp", edtTempFolder, {}}, cLocationBox{"Attachments", edtAttachmentsFolder, {}}};
    const std::string* inUse[4] = {&loc.MailFolder, &loc.ContactsFolder, &loc.TempFolder, &loc.AttachmentsFolder};
    // The default is the folder now in use, shown in $APPDIR form when it lies under the program
    // folder.
    for (int i = 0; i < 4; ++i) bag_.Bind(locations_[i].Edit, "Locations", LocationText(*inUse[i]), locations_[i].Key);
    b(chkUseCustomBrowser, opt::BrowserUseCustom);
    b(edtCustomBrowser, opt::BrowserPath);

    // Fonts: without a stored font the main window and the message view use
    // the desktop's; the composition editor and printing load the stored
    // keys over their own defaults.
    const QFont desktop = QApplication::font();
    // This order fixes the font indices that SetFont and ChooseFont take: 0 main window, 1 message
    // preview, 2 composition, 3 printing.
    const char* sections[4] = {opt::MainWindowFont, opt::MsgPreviewFont, opt::MsgCompFont, opt::PrintingFont};
    for (int i = 0; i < 4; ++i) {
        fonts_[i] = cFontSetting{};
        fonts_[i].Font = desktop;
        if (i >= 2) LoadFont(fonts_[i], sections[i]);
        bag_.AddFont(&fonts_[i], sections[i], true);
    }
}

// ---------------------------------------------------------------- pages

int TfrmOptions::PageCount() const { return pages_->count(); }
int TfrmOptions::ActivePage() const { return pages_->currentIndex(); }
// An out-of-range page gives an empty title.
QString TfrmOptions::PageTitle(int page) const { return lstPages_->item(page) ? lstPages_->item(page)->text() : QString(); }
QWidget* TfrmOptions::Page(int page) const { return pages_->widget(page); }

// Sets the list row and the stack together so they agree even if the row signal does not fire.
void TfrmOptions::SetActivePage(int page)
{
    lstPages_->setCurrentRow(page);
    pages_->setCurrentIndex(page);
}

// Example: the title "&Mail Page" gives the object name "tabMailPage"; the stack takes ownership
// of the page widget.
QWidget* TfrmOptions::AddPage(const QString& title)
{
    auto* page = new QWidget;
    page->setObjectName("tab" + QString(title).remove(' ').remove('&'));
    pages_->addWidget(page);
    lstPages_->addItem(title);
    currentPage_ = page;
    return page;
}

// ---------------------------------------------------------------- OK

void TfrmOptions::ApplyLocationChanges()
{
    // Must run before SaveAll, which writes whatever text each box holds after this loop.
    for (cLocationBox& l : locations_) {
        // An empty box is put back to its loaded text and skipped.
        if (l.Edit->text().trimmed().isEmpty()) {
            // An empty box would put the data at the top of the file system.
            l.Edit->setText(l.Loaded);
            continue;
        }
        std::string oldPath = LocationPath(l.Loaded), newPath = LocationPath(l.Edit->text());
        // Texts that differ only by $APPDIR form or a trailing slash count as unchanged here.
        if (oldPath == newPath) continue;
        // A handler refusal restores the loaded text; without a handler the new folder is kept as
        // typed.
        if (locationChangeHandler && !locationChangeHandler(this, l.Key, oldPath, newPath)) l.Edit->setText(l.Loaded);
    }
}

void TfrmOptions::btnOKClick()
{
    ApplyLocationChanges();
    // Runs after the location pass so that any reverted folder text is what gets saved.
    bag_.SaveAll();
    cIniFile& ini = Ini();
    Set(ini, opt::StartupPwd, ScrambleText(edtStartupPwd->text().toStdString(), ScrambleKeyWord(ini)), false);
    accept();
}

void TfrmOptions::done(int r)
{
    // Stored on OK and on Cancel alike, so the dialog reopens on the last page viewed.
    Set(Ini(), opt::OptionsActivePage, ActivePage());
    QDialog::done(r);
}

// ---------------------------------------------------------------- pickers

QStringList TfrmOptions::SoundFileFilters() { return {"Sound files (*.wav *.ogg *.oga)", "All files (*)"}; }
// ChooseBrowser matches this first entry by its text to switch the executable-only filter on.
QStringList TfrmOptions::ProgramFileFilters() { return {"Applications (*)", "All files (*)"}; }

bool TfrmOptions::RunFileDialog(QFileDialog& dialog, QString& chosen)
{
    // A non-native dialog is required for the proxy model that ChooseBrowser installs.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The callback replaces exec and must leave the dialog accepted for a selection to be read.
    if (onFileDialog) {
        onFileDialog(dialog);
        if (dialog.result() != QDialog::Accepted) return false;
    } else if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    QStringList files = dialog.selectedFiles();
    // On failure, chosen is left untouched.
    if (files.isEmpty()) return false;
    chosen = files.first();
    return true;
}

// Frames carrying a "colour" property act like buttons: a left-button release, Space or Return
// opens the colour picker and consumes the event; everything else passes on.
bool TfrmOptions::eventFilter(QObject* watched, QEvent* event)
{
    auto* panel = qobject_cast<QFrame*>(watched);
    if (panel && panel->property("colour").isValid()) {
        bool click = event->type() == QEvent::MouseButtonRelease &&
                     static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        bool key = event->type() == QEvent::KeyPress &&
                   (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space ||
                    static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return);
        if (click || key) {
            ChooseColour(panel);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmOptions::ChooseColour(QFrame* panel)
{
    QColor c = QColorDialog::getColor(ColourFromInt(cPropertyBag::PanelColour(panel)), this);
    // A cancelled colour dialog returns an invalid colour, so the panel keeps its value.
    if (c.isValid()) cPropertyBag::SetPanelColour(panel, ColourToInt(c));
}

void TfrmOptions::SetFont(int which, const QFont& font)
{
    // An index outside 0–3 is ignored.
    if (which < 0 || which >= 4) return;
    fonts_[which].Font = font;
    ShowFontSample(fontLabels_[which], fonts_[which]);
}

void TfrmOptions::ChooseFont(int which)
{
    bool ok = false;
    QFont f = QFontDialog::getFont(&ok, fonts_[which].Font, this);
    // Cancelling the font dialog leaves the font and its sample unchanged.
    if (ok) SetFont(which, f);
}

void TfrmOptions::ChooseSound(QLineEdit* edit)
{
    QFileDialog d(this, "Sound", DirectoryOf(edit->text()));
    d.setFileMode(QFileDialog::ExistingFile);
    d.setNameFilters(SoundFileFilters());
    QString chosen;
    if (RunFileDialog(d, chosen)) edit->setText(chosen);
}

void TfrmOptions::ChooseFolder(QLineEdit* edit)
{
    QFileDialog d(this, "Please select the folder:", DirectoryOf(edit->text()));
    d.setFileMode(QFileDialog::Directory);
    d.setOption(QFileDialog::ShowDirsOnly, true);
    QString chosen;
    if (!RunFileDialog(d, chosen)) return;
    // The trailing slash is added before the text is converted to $APPDIR form, when the folder
    // lies under the program folder.
    if (!chosen.endsWith('/')) chosen += '/';
    edit->setText(LocationText(chosen.toStdString()));
}

void TfrmOptions::ChooseBrowser()
{
    // An empty box starts the picker in /usr/bin/.
    QFileDialog d(this, "Browser", DirectoryOf(edtCustomBrowser->text().isEmpty() ? "/usr/bin/" : edtCustomBrowser->text()));
    d.setFileMode(QFileDialog::ExistingFile);
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    // The filter is parented to the dialog, so it is freed together with it.
    auto* filter = new cExecutableFilter(&d);
    d.setProxyModel(filter);
    d.setNameFilters(ProgramFileFilters());
    // Choosing "Applications (*)" turns executable-only on; "All files (*)" turns it off.
    connect(&d, &QFileDialog::filterSelected, filter,
            [filter](const QString& f) { filter->SetExecutableOnly(f == ProgramFileFilters().first()); });
    QString chosen;
    if (RunFileDialog(d, chosen)) edtCustomBrowser->setText(chosen);
}

void TfrmOptions::ChooseUniversalInbox()
{
    if (!tree_) return;
    // A null result, from a cancelled browse, leaves the box unchanged.
    if (cFolderNode* n = BrowseMailboxes(this, *tree_, 1, nullptr, addNode_))
        edtUniversalInbox->setText(QString::fromStdString(NodePath(n)));
}
