/*
 * Shows a composition draft in address fields, a plain-text editor and an attachment list, and
 * turns the edited widgets back into a draft for storing and sending. The constructor reads
 * colours and spelling settings, builds widgets, actions and menus, then restores view checks,
 * fonts and toolbar layout through LoadSettings. LoadDraft fills the widgets from a draft, and
 * CurrentDraft writes them back into draft_. SaveComposed validates the draft, may spell-check it,
 * stores it through the composition core, shows the re-wrapped body and signals each changed
 * folder node. The flag loading_ stops modification tracking and account handling while code fills
 * the widgets, and closeEvent offers to save while modified_ is set.
 */
#include "ui/compose/ComposeWindow.h"

#include "ui/LiteStatusBar.h"
#include "ui/Persistence.h"
#include "ui/compose/SpellHighlighter.h"

#include "base/DateTime.h"
#include "base/Files.h"
#include "context/AppContext.h"
#include "store/ComposeSettings.h"
#include "context/Options.h"
#include "people/AddressCompletion.h"
#include "platform/SpellChecker.h"
#include "store/AccountFiles.h"
#include "store/MessageTransfer.h"
#include "tasks/TaskSendMail.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QSplitter>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Uses the view's explicit size, so the text need not be null-terminated; S converts back through
// toStdString.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), (qsizetype)s.size()); }
std::string S(const QString& s) { return s.toStdString(); }

// Every option this window reads or writes lives under this section of the options file.
constexpr char kSection[] = "MsgComp";
constexpr char kCaption[] = "Message Composition";

// Falls back to def when no options file is loaded, so the window still opens without one.
bool OptionBool(const char* key, bool def)
{
    return App().Options ? App().Options->ReadBool(kSection, key, def) : def;
}

// Every window's rows hear of the stored message through this.
struct cNodeCollector : cMessageRowObserver {
    // Each node is kept once, in first-seen order, whichever notification reports it; SaveComposed
    // then emits MailboxChanged once per node.
    std::vector<cFolderNode*> Nodes;
    void RowAdded(cFolderNode* n, const cMessage&) override { Add(n); }
    void RowLeaving(cFolderNode* n, int32_t) override { Add(n); }
    void CountsChanged(cFolderNode* n) override { Add(n); }
    void Add(cFolderNode* n)
    {
        // A node reported by both RowAdded and CountsChanged is stored only once.
        if (std::find(Nodes.begin(), Nodes.end(), n) == Nodes.end()) Nodes.push_back(n);
    }
};

}  // namespace

TfrmCompose::TfrmCompose(cFolderTree& tree, QWidget* parent) : QMainWindow(parent), tree_(tree)
{
    // An accepted close deletes the window, so callers must not use the pointer after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("frmCompose");
    setWindowTitle(kCaption);
    setAcceptDrops(true);
    options_ = ComposeOptionsFromOptions();
    const cIniFile* ini = App().Options.get();
    // Each colour takes its option default when no options file is loaded.
    quote1_ = ColourFromInt(ini ? Get(*ini, opt::SingleQuoteColour) : opt::SingleQuoteColour.Default);
    quote2_ = ColourFromInt(ini ? Get(*ini, opt::DoubleQuoteColour) : opt::DoubleQuoteColour.Default);
    signature_ = ColourFromInt(ini ? Get(*ini, opt::SignatureColour) : opt::SignatureColour.Default);

    // The checker exists before LoadSettings, which can switch on live spelling, and before the
    // spell-check action is enabled from its active count.
    speller_ = std::make_unique<cSpellChecker>();
    speller_->LoadSettings(App().Loc.SpellingFile);
    speller_->SetQuoteMarker(options_.QuoteChar);

    BuildLayout();
    CreateActions();
    CreateMenus();
    // Single-shot at 250 ms; when it fires, the focused address field is completed.
    tmrComplete.setSingleShot(true);
    tmrComplete.setInterval(250);
    connect(&tmrComplete, &QTimer::timeout, this, [this] { CompleteFocusedAddress(); });
    autoComplete_ = BuildAutoCompleteList();
    RebuildSignatureMenu();
    for (const auto& a : ListAccounts(true)) cboServers->addItem(Q(a));
    // With no current index, SelectedAccount returns an empty string until a draft or
    // SelectAccount picks an account.
    cboServers->setCurrentIndex(-1);
    LoadSettings();
    Action("mnuTools_SpellCheck")->setEnabled(speller_->ActiveCount() > 0);
    SetPriority(prNormal);
    UpdateLockIndicators();
    // Filling fields during construction fires textChanged and sets modified_, so it is cleared
    // last.
    modified_ = false;
}

TfrmCompose::~TfrmCompose() = default;

void TfrmCompose::BuildLayout()
{
    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(4, 4, 4, 0);
    auto* grid = new QWidget(central);
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    // Each row is a horizontal box: a label at least 60 px wide and buddied to its field, so its &
    // mnemonic focuses that field; the field takes the stretch, and an optional extra widget sits
    // on the right. The row goes below the grid's existing rows.
    auto row = [&](QWidget*& rowWidget, QLabel* label, QWidget* field, QWidget* extra = nullptr) {
        rowWidget = new QWidget(grid);
        auto* h = new QHBoxLayout(rowWidget);
        h->setContentsMargins(0, 0, 0, 0);
        label->setMinimumWidth(60);
        label->setBuddy(field);
        h->addWidget(label);
        h->addWidget(field, 1);
        if (extra) h->addWidget(extra);
        g->addWidget(rowWidget, g->rowCount(), 0);
    };
    edtFrom = new QLineEdit(grid);
    edtFrom->setObjectName("edtFrom");
    cboServers = new QComboBox(grid);
    cboServers->setObjectName("cboServers");
    cboServers->setMinimumWidth(140);
    row(rowFrom, new QLabel("&From", grid), edtFrom, cboServers);
    // The To and Subject rows are only local; the From, CC and BCC rows are kept in members.
    QWidget* rowTo = nullptr;
    QWidget* rowSubject = nullptr;
    lblTo = new QLabel("T&o", grid);
    edtTo = new QLineEdit(grid);
    row(rowTo, lblTo, edtTo);
    lblCC = new QLabel("&CC", grid);
    edtCC = new QLineEdit(grid);
    row(rowCC, lblCC, edtCC);
    lblBCC = new QLabel("&BCC", grid);
    edtBCC = new QLineEdit(grid);
    row(rowBCC, lblBCC, edtBCC);
    lblSubject = new QLabel("&Subject", grid);
    edtSubject = new QLineEdit(grid);
    row(rowSubject, lblSubject, edtSubject);
    lblTo->setObjectName("lblTo");
    lblCC->setObjectName("lblCC");
    lblBCC->setObjectName("lblBCC");
    edtTo->setObjectName("edtTo");
    edtCC->setObjectName("edtCC");
    edtBCC->setObjectName("edtBCC");
    edtSubject->setObjectName("edtSubject");
    v->addWidget(grid);

    RichEdit = new QTextEdit(central);
    RichEdit->setObjectName("RichEdit");
    // Pasted content arrives as plain text, so all colouring comes from the ToneFormat formats the
    // code applies.
    RichEdit->setAcceptRichText(false);
    RichEdit->setTabChangesFocus(false);
    RichEdit->setLineWrapMode(QTextEdit::WidgetWidth);
    RichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    // The editor's and the attachment list's events pass through this window's eventFilter first.
    RichEdit->installEventFilter(this);
    // With drops off on the editor and its viewport, dragged files reach the window's dropEvent
    // and become attachments instead of being pasted into the text.
    RichEdit->viewport()->setAcceptDrops(false);
    RichEdit->setAcceptDrops(false);
    lstAttachments = new QListWidget(central);
    lstAttachments->setObjectName("lstAttachments");
    lstAttachments->setViewMode(QListView::IconMode);
    lstAttachments->setIconSize(QSize(32, 32));
    lstAttachments->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstAttachments->setMinimumHeight(58);
    lstAttachments->setContextMenuPolicy(Qt::CustomContextMenu);
    lstAttachments->installEventFilter(this);
    Splitter = new QSplitter(Qt::Vertical, central);
    Splitter->setObjectName("Splitter");
    Splitter->addWidget(RichEdit);
    Splitter->addWidget(lstAttachments);
    Splitter->setStretchFactor(0, 1);
    Splitter->setChildrenCollapsible(false);
    lstAttachments->hide();
    v->addWidget(Splitter, 1);

    statusBar_ = new cLiteStatusBar(central);
    statusBar_->setObjectName("StatusBar");
    statusBar_->setFixedHeight(24);
    // The designed widths, widened where this font's bold names do not fit.
    QFont bold = statusBar_->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const char* fits[] = {" CAPS", " NUM", " OVR", " SCROLL", ""};
    const int widths[] = {32, 30, 25, 45, 0};
    // Panels 0 to 3 hold CAPS, NUM, OVR and SCROLL, and panel 4 the editor position text. Each key
    // panel takes the larger of its designed width and its bold text width plus 10 px; if "
    // SCROLL" measured 50 px, 45 would become 60.
    for (int i = 0; i < 5; ++i)
        statusBar_->AddPanel(cLiteStatusPanel::pkFormatted,
                             widths[i] ? std::max(widths[i], fm.horizontalAdvance(fits[i]) + 10) : 0);
    // OVR is set only here; UpdateLockIndicators skips index 2.
    statusBar_->SetPanelText(statusBar_->GetPanel(2), "~~n OVR");
    v->addWidget(statusBar_);
    setCentralWidget(central);

    for (QLineEdit* e : {edtFrom, edtTo, edtCC, edtBCC, edtSubject})
        connect(e, &QLineEdit::textChanged, this, [this] { SetModified(true); });
    // The subject also retitles the window as it is typed.
    connect(edtSubject, &QLineEdit::textChanged, this, [this] { UpdateCaption(); });
    connect(RichEdit, &QTextEdit::textChanged, this, [this] { SetModified(true); });
    connect(RichEdit, &QTextEdit::cursorPositionChanged, this, [this] { UpdateEditorStatus(); });
    connect(RichEdit, &QTextEdit::selectionChanged, this, [this] { UpdateEditorStatus(); });
    connect(RichEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ShowEditorMenu(p); });
    connect(cboServers, &QComboBox::currentIndexChanged, this, [this] {
        // Skipped while loading so that ChooseAccount does not rewrite the draft or From text that
        // LoadDraft is filling in.
        if (!loading_) AccountChosen();
    });
    SetupAddressField(lblTo, edtTo);
    SetupAddressField(lblCC, edtCC);
    SetupAddressField(lblBCC, edtBCC);
    resize(640, 520);
}

void TfrmCompose::LoadSettings()
{
    LoadPlacement(this, kSection, true);
    const int listHeight = App().Options ? App().Options->ReadInteger(kSection, "AttachListHeight", 58) : 58;
    // The editor gets at least 100 px and the list at least 58 px; for a 520 px window and a
    // stored height of 40, the sizes are {320, 58}.
    Splitter->setSizes({std::max(100, height() - 200), std::max(58, listHeight)});
    Action("mnuView_StatusBar")->setChecked(OptionBool("ViewStatusBar", true));
    Action("mnuView_From")->setChecked(OptionBool("ViewFrom", true));
    Action("mnuView_CC")->setChecked(OptionBool("ViewCC", true));
    Action("mnuView_BCC")->setChecked(OptionBool("ViewBCC", true));
    Action("mnuTools_AutoComplete")->setChecked(OptionBool("AutoComplete", true));
    ApplyViewChecks();
    // Live spelling is only switched on here, never off, since the window starts without it.
    if (OptionBool("LiveSpelling", false)) {
        Action("mnuView_LiveSpelling")->setChecked(true);
        SetLiveSpelling(true);
    }
    // Both settings start from the widgets' current fonts, which are what gets applied if LoadFont
    // changes nothing.
    cFontSetting window, editor;
    window.Font = font();
    editor.Font = RichEdit->font();
    LoadFont(window, "MainWindowFont");
    LoadFont(editor, "MsgCompFont");
    setFont(window.Font);
    RichEdit->setFont(editor.Font);
    const std::string& tb = App().Loc.CompToolbarFile;
    // The toolbar layout is kept base64-encoded in its own file, separate from the options file.
    if (!tb.empty() && FileExists(tb))
        restoreState(QByteArray::fromBase64(QByteArray::fromStdString(cIniFile(tb).ReadString("Layout", "State", ""))));
    // This snapshot lets SaveSettings write the toolbar file only when the layout has changed
    // since loading.
    loadedToolbarState_ = saveState();
}

void TfrmCompose::SaveSettings()
{
    // Without an options file nothing is written, including placement and toolbar layout.
    if (!App().Options) return;
    cIniFile& ini = *App().Options;
    ini.BeginUpdate();
    ini.WriteBool(kSection, "ViewStatusBar", Action("mnuView_StatusBar")->isChecked());
    ini.WriteBool(kSection, "ViewFrom", Action("mnuView_From")->isChecked());
    ini.WriteBool(kSection, "ViewCC", Action("mnuView_CC")->isChecked());
    ini.WriteBool(kSection, "ViewBCC", Action("mnuView_BCC")->isChecked());
    ini.WriteBool(kSection, "LiveSpelling", Action("mnuView_LiveSpelling")->isChecked());
    ini.WriteBool(kSection, "AutoComplete", Action("mnuTools_AutoComplete")->isChecked());
    // A hidden list's height is not recorded, so the last visible height stays stored.
    if (lstAttachments->isVisible()) ini.WriteInteger(kSection, "AttachListHeight", lstAttachments->height());
    ini.EndUpdate();
    SavePlacement(this, kSection, true);
    const QByteArray state = saveState();
    if (state != loadedToolbarState_ && !App().Loc.CompToolbarFile.empty()) {
        cIniFile tb(App().Loc.CompToolbarFile);
        tb.WriteString("Layout", "State", state.toBase64().toStdString());
    }
}

bool TfrmCompose::HasAccounts() const { return cboServers->count() > 0; }

QTextCharFormat TfrmCompose::ToneFormat(eTextTone tone) const
{
    QTextCharFormat f;
    switch (tone) {
    case eTextTone::Quote1: f.setForeground(quote1_); break;
    case eTextTone::Quote2: f.setForeground(quote2_); break;
    case eTextTone::Signature: f.setForeground(signature_); break;
    // Normal uses the palette's text colour explicitly, so typing after a quote or signature does
    // not keep their colour.
    case eTextTone::Normal: f.setForeground(palette().color(QPalette::Text)); break;
    }
    return f;
}

void TfrmCompose::LoadDraft(const cComposeDraft& d)
{
    // Stops SetModified and the account-change handler from acting while the fields are filled.
    loading_ = true;
    draft_ = d;
    int index = cboServers->findText(Q(d.Account));
    // An account not in the list gives index -1, which leaves no account selected.
    cboServers->setCurrentIndex(index);
    edtFrom->setText(Q(d.From));
    edtTo->setText(Q(d.To));
    edtCC->setText(Q(d.Cc));
    edtBCC->setText(Q(d.Bcc));
    edtSubject->setText(Q(d.Subject));
    RichEdit->clear();
    QTextCursor c(RichEdit->document());
    // Each line is inserted in its tone's colour and followed by a block break, leaving an empty
    // last block; EditorLines drops it, so lines "a","b" read back as ["a","b"], not ["a","b",""].
    for (const auto& line : d.Body.Lines) {
        c.insertText(Q(line.Text), ToneFormat(line.Tone));
        c.insertBlock();
    }
    c.setCharFormat(ToneFormat(eTextTone::Normal));
    // Caret is a block (line) number, matching what CurrentDraft stores.
    QTextCursor caret(RichEdit->document()->findBlockByNumber((int)d.Body.Caret));
    if (caret.isNull()) caret.movePosition(QTextCursor::End);
    RichEdit->setTextCursor(caret);
    RichEdit->setCurrentCharFormat(ToneFormat(eTextTone::Normal));
    lstAttachments->clear();
    draft_.Attachments.clear();
    for (const auto& a : d.Attachments) AddAttachment(Q(a));
    SetPriority(d.Priority);
    // Cleared before focusing, and SetModified(false) comes last so both modified flags end up
    // cleared.
    loading_ = false;
    switch (d.Focus) {
    case eComposeFocus::To: edtTo->setFocus(); break;
    case eComposeFocus::Subject: edtSubject->setFocus(); break;
    case eComposeFocus::Editor: RichEdit->setFocus(); break;
    }
    UpdateCaption();
    UpdateEditorStatus();
    SetModified(false);
}

QStringList TfrmCompose::EditorLines() const
{
    QString text = RichEdit->toPlainText();
    // An empty editor gives no lines rather than one empty line.
    if (text.isEmpty()) return {};
    QStringList lines = text.split('\n');
    // Only one trailing empty element is dropped, and only when there are others: "a\n" gives
    // ["a"], and "\n" gives [""].
    if (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

// Updates draft_ in place, so draft data with no widget of its own survives, and returns a
// reference to that member, which later calls overwrite.
cComposeDraft& TfrmCompose::CurrentDraft()
{
    draft_.Account = SelectedAccount();
    draft_.From = S(edtFrom->text());
    draft_.To = S(edtTo->text());
    draft_.Cc = S(edtCC->text());
    draft_.Bcc = S(edtBCC->text());
    draft_.Subject = S(edtSubject->text());
    cLineList lines;
    for (const QString& l : EditorLines()) lines.push_back(S(l));
    // The body is stored as plain lines, so the tone colours shown in the editor are not kept.
    draft_.Body.SetPlain(lines);
    draft_.Body.Caret = (size_t)RichEdit->textCursor().blockNumber();
    draft_.Attachments.clear();
    for (const QString& a : AttachmentPaths()) draft_.Attachments.push_back(S(a));
    draft_.Priority = (uint8_t)priority_;
    return draft_;
}

std::string TfrmCompose::SelectedAccount() const
{
    return cboServers->currentIndex() < 0 ? std::string() : S(cboServers->currentText());
}

void TfrmCompose::SelectAccount(const std::string& account)
{
    int index = cboServers->findText(Q(account));
    // An unknown name falls back to the first account when any exist.
    if (index < 0 && cboServers->count() > 0) index = 0;
    cboServers->setCurrentIndex(index);
    // Called directly because setCurrentIndex emits no change signal when the index is already
    // current.
    AccountChosen();
}

void TfrmCompose::AccountChosen()
{
    // The composition core updates draft_ for the account, and the From field shows the result.
    ChooseAccount(draft_, SelectedAccount());
    edtFrom->setText(Q(draft_.From));
}

void TfrmCompose::UpdateCaption()
{
    setWindowTitle(edtSubject->text().isEmpty() ? QString(kCaption) : edtSubject->text());
}

void TfrmCompose::SetModified(bool on)
{
    if (loading_) return;
    modified_ = on;
    // The document's own modified flag is kept in step with modified_.
    RichEdit->document()->setModified(on);
}

bool TfrmCompose::SaveComposed(eSpecial target, bool move, bool sendNow)
{
    cComposeDraft& d = CurrentDraft();
    eComposeField field;
    // When validation fails, focus goes to the field it names; any field other than From or
    // Account sends focus to To.
    if (!ValidateComposition(d, field)) {
        if (field == eComposeField::From) edtFrom->setFocus();
        else if (field == eComposeField::Account) cboServers->setFocus();
        else edtTo->setFocus();
        return false;
    }
    // The check runs before storing, so its corrections go out with the message.
    if (sendNow && App().Options && Get(*App().Options, opt::SpellBeforeSend) && speller_->ActiveCount() > 0) {
        RunSpellCheck(false);
        d = CurrentDraft();
    }
    cNodeCollector nodes;
    // The collector records every folder node the store touches, for the MailboxChanged signals
    // below.
    if (!SaveComposedMessage(tree_, d, options_, target, move, &nodes)) return false;
    // The stored text is the re-wrapped one; the editor shows it so.
    if (options_.AutoWrap) {
        // Replacing the text fires textChanged, and loading_ keeps that from marking the window
        // modified.
        loading_ = true;
        QStringList lines;
        for (const auto& l : d.Body.Lines) lines << Q(l.Text);
        const int caret = RichEdit->textCursor().blockNumber();
        // The editor is rewritten only when wrapping changed the lines, and the caret returns to
        // the same block number if that block still exists.
        if (lines != EditorLines()) {
            RichEdit->clear();
            AppendLines(lines);
            QTextCursor c(RichEdit->document()->findBlockByNumber(caret));
            if (!c.isNull()) RichEdit->setTextCursor(c);
        }
        loading_ = false;
    }
    SetModified(false);
    for (cFolderNode* n : nodes.Nodes) emit MailboxChanged(n);
    // Sending uses the stored message's reference, so what goes out is exactly what was stored.
    if (sendNow) SendStoredMessage(d.Account, d.StoredRef());
    return true;
}

// Stores to Unfinished and keeps the window open; the other three commands below close it only
// after a successful store.
void TfrmCompose::Save() { SaveComposed(spUnfinished, false, false); }

void TfrmCompose::FinishLater()
{
    if (SaveComposed(spUnfinished, false, false)) close();
}

void TfrmCompose::SendLater()
{
    // Unsent is the target, and move is set so a previously stored copy is moved there.
    if (SaveComposed(spUnsent, true, false)) close();
}

void TfrmCompose::SendNow()
{
    if (SaveComposed(spUnsent, true, true)) close();
}

void TfrmCompose::closeEvent(QCloseEvent* event)
{
    if (modified_) {
        auto answer = QMessageBox::question(this, windowTitle(), "The message has been modified, would you like to save?",
                                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Yes stores to Unfinished; Cancel, or a failed store, keeps the window open. No closes
        // without storing.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !SaveComposed(spUnfinished, false, false))) {
            event->ignore();
            return;
        }
    }
    // Settings are written only when the close goes ahead.
    SaveSettings();
    event->accept();
}

void TfrmCompose::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmCompose::dropEvent(QDropEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) AddAttachment(url.toLocalFile());
    event->acceptProposedAction();
}

void TfrmCompose::UpdateEditorStatus()
{
    const QTextCursor c = RichEdit->textCursor();
    const QStringList lines = EditorLines();
    qsizetype chars = 0;
    // Each line counts its length plus 2 for a line break, the last line included: lines "ab" and
    // "c" give 4 + 3 = 7.
    for (const QString& l : lines) chars += l.size() + 2;
    const QString text = QString("~~b %1~~n:~~b%2~~n,~~b %3 ~~nlines, ~~b%4 ~~ncharaters")
                             .arg(c.blockNumber() + 1)
                             .arg(c.positionInBlock() + 1)
                             .arg(lines.size())
                             .arg(chars);
    statusBar_->SetPanelText(statusBar_->GetPanel(4), text);
    // On an empty line with no selection the format returns to Normal, so typing there does not
    // carry on a quote's colour.
    if (c.block().text().isEmpty() && !c.hasSelection()) RichEdit->setCurrentCharFormat(ToneFormat(eTextTone::Normal));
}

void TfrmCompose::UpdateLockIndicators()
{
    // Qt offers no lock-key states, so the panels name the keys without
    // telling whether they are on.
    const char* names[] = {"CAPS", "NUM", nullptr, "SCROLL"};
    // Index 2 (OVR) is left alone; panelTexts_ caches each text, so a panel is set only when its
    // text changes.
    for (int i : {0, 1, 3}) {
        QString text = QString("~~n ") + names[i];
        if (panelTexts_[i] != text) {
            panelTexts_[i] = text;
            statusBar_->SetPanelText(statusBar_->GetPanel(i), text);
        }
    }
}

void TfrmCompose::changeEvent(QEvent* event)
{
    // Refreshed when the window becomes active and on each key press below.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) UpdateLockIndicators();
    QMainWindow::changeEvent(event);
}

void TfrmCompose::keyPressEvent(QKeyEvent* event)
{
    UpdateLockIndicators();
    QMainWindow::keyPressEvent(event);
}
