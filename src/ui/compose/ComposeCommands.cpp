// TfrmCompose: its commands, menus and tool bar, the inserts, the signature
// menu, the priority and the attachment list.
#include "ui/compose/ComposeWindow.h"

#include "ui/AboutBox.h"
#include "ui/LiteStatusBar.h"
#include "ui/SignatureWindows.h"
#include "ui/compose/SpellDialogs.h"
#include "ui/compose/SpellHighlighter.h"

#include "app/DateLine.h"
#include "app/SystemInfo.h"
#include "base/DateTime.h"
#include "base/Files.h"
#include "base/TextUtils.h"
#include "context/AppContext.h"
#include "context/Options.h"
#include "people/Signatures.h"
#include "platform/SpellChecker.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

namespace {

// Two small helpers convert between QString and UTF-8 std::string, in each direction.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), (qsizetype)s.size()); }
std::string S(const QString& s) { return s.toStdString(); }

// The names are tried in order of preference. If the theme has none of them, the result is an
// empty icon and the action shows only its text.
QIcon ThemeIcon(std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (QIcon::hasThemeIcon(n)) return QIcon::fromTheme(n);
    return {};
}

}  // namespace

// The object name is the key stored in actions_, and the menus and tool bar refer to actions by
// that name. Adding the action to the window keeps its shortcut live even when no visible menu
// holds it.
QAction* TfrmCompose::Act(const QString& name, const QString& caption, const QKeySequence& key,
                          std::function<void()> handler, const QIcon& icon)
{
    auto* a = new QAction(icon, caption, this);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, [handler] { handler(); });
    addAction(a);
    actions_.insert(name, a);
    return a;
}

// QAction toggles its check state before emitting triggered, so each handler reads the new state.
QAction* TfrmCompose::Check(const QString& name, const QString& caption, std::function<void()> handler)
{
    QAction* a = Act(name, caption, {}, std::move(handler));
    a->setCheckable(true);
    return a;
}

// CreateMenus names these actions, so this method has to run first.
void TfrmCompose::CreateActions()
{
    Act("mnuFile_SendNow", "&Send now", QKeySequence("Ctrl+Return"), [this] { SendNow(); }, ThemeIcon({"mail-send"}));
    // This replaces the single shortcut with two, so both Return and the keypad Enter send the
    // message.
    Action("mnuFile_SendNow")->setShortcuts({QKeySequence("Ctrl+Return"), QKeySequence("Ctrl+Enter")});
    Act("mnuFile_SendLater", "&Send later", QKeySequence("Ctrl+L"), [this] { SendLater(); },
        ThemeIcon({"mail-queue", "mail-send-receive", "document-send"}));
    Act("mnuFile_FinishLater", "&Finish later", QKeySequence("Ctrl+Shift+L"), [this] { FinishLater(); });
    Act("mnuFile_Save", "&Save", QKeySequence("Ctrl+S"), [this] { Save(); }, ThemeIcon({"document-save"}));
    Act("mnuFile_Close", "&Close", {}, [this] { close(); }, ThemeIcon({"window-close"}));
    Act("mnuEdit_Undo", "&Undo", {}, [this] { RichEdit->undo(); }, ThemeIcon({"edit-undo"}));
    Act("mnuEdit_Cut", "&Cut", {}, [this] { RichEdit->cut(); }, ThemeIcon({"edit-cut"}));
    Act("mnuEdit_Copy", "&Copy", {}, [this] { RichEdit->copy(); }, ThemeIcon({"edit-copy"}));
    Act("mnuEdit_Paste", "&Paste", {}, [this] { RichEdit->paste(); }, ThemeIcon({"edit-paste"}));
    Act("mnuEdit_PasteQuoted", "Paste &quoted", {}, [this] { PasteQuoted(); });
    Act("mnuEdit_Delete", "&Delete", {}, [this] { RichEdit->textCursor().removeSelectedText(); },
        ThemeIcon({"edit-delete"}));
    Act("mnuEdit_SelectAll", "&Select all", {}, [this] { RichEdit->selectAll(); }, ThemeIcon({"edit-select-all"}));
    Check("mnuView_From", "&From field", [this] { ApplyViewChecks(); });
    Check("mnuView_CC", "&CC", [this] { ApplyViewChecks(); });
    Check("mnuView_BCC", "&BCC", [this] { ApplyViewChecks(); });
    Check("mnuView_LiveSpelling", "&Live spelling", [this] { SetLiveSpelling(Action("mnuView_LiveSpelling")->isChecked()); });
    Check("mnuView_StatusBar", "Status bar", [this] { ApplyViewChecks(); });
    Act("mnuInsert_TextFile", "&Text file...", {}, [this] { InsertTextFile(); });
    Act("mnuInsert_Attachment", "&Attachment...", {}, [this] { InsertAttachment(); }, ThemeIcon({"mail-attachment"}));
    // InsertDate takes a kind: 0 inserts the long date, 1 the long time, and any other value the
    // composed date line.
    Act("mnuInsert_Date", "&Date", {}, [this] { InsertDate(0); });
    Act("mnuInsert_Time", "&Time", {}, [this] { InsertDate(1); });
    Act("mnuInsert_DateTime", "&Date&&time", {}, [this] { InsertDate(2); });
    Act("mnuInsert_ComputerInfo", "&Computer info", {}, [this] { AppendLines({Q(BuildSystemInfoText())}); });
    Act("mnuInsert_Signature", "&Signature...", {}, [this] { popSignatures->popup(QCursor::pos()); },
        ThemeIcon({"insert-text", "format-text-signature"}));
    Act("mnuTools_SpellSettings", "&Spell checker settings", {}, [this] { SpellSettings(); });
    Act("mnuTools_SpellCheck", "&Spell check", QKeySequence(Qt::Key_F7), [this] { RunSpellCheck(true); },
        ThemeIcon({"tools-check-spelling"}));
    Act("mnuTools_Rewrap", "&Rewrap lines", QKeySequence("Ctrl+W"), [this] { Rewrap(); });
    // This action has no handler. AddressKeyReleased reads its check state on every key release.
    Check("mnuTools_AutoComplete", "&Enable auto-complete", [] {});
    Act("mnuTools_ManageSignatures", "&Manage signatures", {}, [this] { ManageSignatures(); });
    Act("mnuTools_AddressBook", "&Address book", {}, [this] {
        ChooseRecipientsFor(nullptr);
    });
    Act("mnuTools_Priority_Low", "&Low", {}, [this] { SetPriority(prLow); });
    Act("mnuTools_Priority_Normal", "Normal", {}, [this] { SetPriority(prNormal); });
    Act("mnuTools_Priority_High", "High", {}, [this] { SetPriority(prHigh); });
    // The three priority actions are checkable but form no exclusive group. SetPriority is what
    // keeps exactly one of them checked.
    for (const char* n : {"mnuTools_Priority_Low", "mnuTools_Priority_Normal", "mnuTools_Priority_High"})
        Action(n)->setCheckable(true);
    Act("mnuHelp_About", "&About...", {}, [this] { ShowAboutBox(this); }, ThemeIcon({"help-about"}));
}

// In each name list, an empty string stands for a separator. The menu bar, the editor pop-up and
// the tool bar share the same QAction objects, so enabling or checking one updates every place it
// appears.
void TfrmCompose::CreateMenus()
{
    QMenuBar* bar = menuBar();
    auto add = [&](QMenu* m, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (!*n) m->addSeparator();
            else m->addAction(Action(n));
        }
    };
    add(bar->addMenu("&File"), {"mnuFile_SendNow", "mnuFile_SendLater", "mnuFile_FinishLater", "", "mnuFile_Save", "",
                                "mnuFile_Close"});
    add(bar->addMenu("&Edit"), {"mnuEdit_Undo", "", "mnuEdit_Cut", "mnuEdit_Copy", "mnuEdit_Paste",
                                "mnuEdit_PasteQuoted", "mnuEdit_Delete", "", "mnuEdit_SelectAll"});
    add(bar->addMenu("&View"), {"mnuView_From", "mnuView_CC", "mnuView_BCC", "", "mnuView_LiveSpelling", "",
                                "mnuView_StatusBar"});
    add(bar->addMenu("&Insert"), {"mnuInsert_TextFile", "mnuInsert_Attachment", "", "mnuInsert_Date",
                                  "mnuInsert_Time", "mnuInsert_DateTime", "", "mnuInsert_ComputerInfo",
                                  "mnuInsert_Signature"});
    QMenu* tools = bar->addMenu("&Tools");
    add(tools, {"mnuTools_SpellSettings", "mnuTools_SpellCheck", "", "mnuTools_Rewrap", "mnuTools_AutoComplete", "",
                "mnuTools_ManageSignatures", "mnuTools_AddressBook"});
    QMenu* priority = tools->addMenu("Priority");
    priority->setObjectName("mnuTools_Priority");
    add(priority, {"mnuTools_Priority_Low", "mnuTools_Priority_Normal", "mnuTools_Priority_High"});
    add(bar->addMenu("&Help"), {"mnuHelp_About"});

    // The menu starts with only a separator and the Manage item. RebuildSignatureMenu keeps those
    // two entries last and inserts the signatures above them.
    popSignatures = new QMenu(this);
    popSignatures->setObjectName("popSignatures");
    popSignatures->addSeparator();
    popSignatures->addAction("&Manage signatures...", this, [this] { ManageSignatures(); });
    popEditor = new QMenu(this);
    popEditor->setObjectName("popEditor");
    add(popEditor, {"mnuEdit_Undo", "", "mnuEdit_Cut", "mnuEdit_Copy", "mnuEdit_Paste", "mnuEdit_PasteQuoted",
                    "mnuEdit_Delete", "", "mnuEdit_SelectAll"});
    popAttachment = new QMenu(this);
    popAttachment->setObjectName("popAttachment");
    popAttachment->addAction("&Add...", this, [this] { InsertAttachment(); });
    popAttachment->addAction("&Remove", this, [this] { RemoveSelectedAttachments(); });
    // The requested position is relative to the viewport, so it is mapped from the viewport rather
    // than from the list.
    connect(lstAttachments, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popAttachment->popup(lstAttachments->viewport()->mapToGlobal(p)); });

    toolBar_ = addToolBar("Tool bar");
    toolBar_->setObjectName("tbCompose");
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (const char* n : {"mnuFile_SendNow", "mnuFile_SendLater", "mnuFile_Save", "", "mnuEdit_Cut", "mnuEdit_Copy",
                          "mnuEdit_Paste", "mnuEdit_Undo", "", "mnuInsert_Attachment", "mnuInsert_Signature"}) {
        if (!*n) toolBar_->addSeparator();
        else toolBar_->addAction(Action(n));
    }
    // The split button runs mnuInsert_Signature, which pops the menu up at the cursor, when
    // clicked. Its arrow opens popSignatures directly.
    if (auto* b = qobject_cast<QToolButton*>(toolBar_->widgetForAction(Action("mnuInsert_Signature")))) {
        b->setMenu(popSignatures);
        b->setPopupMode(QToolButton::MenuButtonPopup);
    }
    tbPriority = new QComboBox(toolBar_);
    tbPriority->setObjectName("tbPriority");
    tbPriority->addItems({"Low", "Normal", "High"});
    tbPriority->setToolTip("Priority");
    toolBar_->addWidget(tbPriority);
    // The combo index is passed straight to SetPriority, which writes priority_ back as the index,
    // so the item order must follow the priority values. The activated signal fires only on a user
    // choice, so setCurrentIndex inside SetPriority does not loop back here.
    connect(tbPriority, &QComboBox::activated, this, [this](int i) { SetPriority(i); });
}

// Each of the four view checks re-applies all of them.
void TfrmCompose::ApplyViewChecks()
{
    rowFrom->setVisible(Action("mnuView_From")->isChecked());
    rowCC->setVisible(Action("mnuView_CC")->isChecked());
    rowBCC->setVisible(Action("mnuView_BCC")->isChecked());
    statusBar_->setVisible(Action("mnuView_StatusBar")->isChecked());
}

void TfrmCompose::SetPriority(int priority)
{
    // Out-of-range values are clamped, so 5 becomes prHigh and -1 becomes prLow. The menu checks
    // and the combo are then synced to the result.
    priority_ = std::clamp(priority, (int)prLow, (int)prHigh);
    Action("mnuTools_Priority_Low")->setChecked(priority_ == prLow);
    Action("mnuTools_Priority_Normal")->setChecked(priority_ == prNormal);
    Action("mnuTools_Priority_High")->setChecked(priority_ == prHigh);
    tbPriority->setCurrentIndex(priority_);
}

// Text always goes at the end of the document, not at the caret. Every line is followed by a
// block, so "Hi" plus lines "a" and "b" gives "Hi", "a", "b" and an empty last line. The format is
// reset to Normal so later typing at the end does not take on the tone.
void TfrmCompose::AppendLines(const QStringList& lines, eTextTone tone)
{
    QTextCursor c(RichEdit->document());
    c.movePosition(QTextCursor::End);
    // The text ends in a line break (an empty last line) or gets one first.
    if (!c.block().text().isEmpty()) c.insertBlock();
    for (const QString& l : lines) {
        c.insertText(l, ToneFormat(tone));
        c.insertBlock();
    }
    c.setCharFormat(ToneFormat(eTextTone::Normal));
}

// Nothing happens when the signature fails to load. With keepCaret set, the editor cursor is set
// back to the one taken before appending. The typing format is reset to Normal in either case.
void TfrmCompose::AppendSignature(const QString& name, bool keepCaret)
{
    std::vector<std::string> lines;
    if (!LoadSignature(S(name), lines)) return;
    const QTextCursor saved = RichEdit->textCursor();
    QStringList q;
    for (const auto& l : lines) q << Q(l);
    AppendLines(q, eTextTone::Signature);
    if (keepCaret) RichEdit->setTextCursor(saved);
    RichEdit->setCurrentCharFormat(ToneFormat(eTextTone::Normal));
}

// Everything except the last two entries (the separator and Manage) is removed: with five actions,
// the first three go. Those actions are freed with deleteLater. New entries are inserted before
// the first survivor. An empty list gets a disabled placeholder instead, and the default signature
// is shown bold and made the menu's default action.
void TfrmCompose::RebuildSignatureMenu()
{
    QList<QAction*> items = popSignatures->actions();
    for (int i = 0; i + 2 < items.size(); ++i) {
        popSignatures->removeAction(items[i]);
        items[i]->deleteLater();
    }
    QAction* before = popSignatures->actions().value(0);
    const std::vector<std::string> names = ListSignatures();
    if (names.empty()) {
        auto* none = new QAction("(no signatures present)", popSignatures);
        none->setEnabled(false);
        popSignatures->insertAction(before, none);
        return;
    }
    const std::string def = GetDefaultSignature();
    for (const auto& n : names) {
        auto* a = new QAction(Q(n), popSignatures);
        if (n == def) {
            QFont f = a->font();
            f.setBold(true);
            a->setFont(f);
            popSignatures->setDefaultAction(a);
        }
        connect(a, &QAction::triggered, this, [this, a] { AppendSignature(a->text().remove('&'), true); });
        popSignatures->insertAction(before, a);
    }
}

void TfrmCompose::ManageSignatures()
{
    // The manager may add, rename or remove signatures: the menu is rebuilt
    // from the stored list once it closes.
    ShowManageSignatures(this);
    RebuildSignatureMenu();
}

// Nothing happens if the dialog is cancelled or the file cannot be read. The file's lines are
// appended at the end of the text.
void TfrmCompose::InsertTextFile()
{
    QString path = QFileDialog::getOpenFileName(this, "Insert text file", {}, "Text files (*.txt);;All files (*)");
    if (path.isEmpty()) return;
    std::string text;
    if (!ReadWholeFile(S(path), text)) return;
    QStringList lines;
    for (const auto& l : SplitLines(text)) lines << Q(l);
    AppendLines(lines);
}

void TfrmCompose::InsertAttachment()
{
    QString path = QFileDialog::getOpenFileName(this, "Attach file", {}, "All files (*)");
    if (!path.isEmpty()) AddAttachment(path);
}

void TfrmCompose::InsertDate(int kind)
{
    const QDateTime now = QDateTime::currentDateTime();
    QString text = kind == 0   ? QLocale().toString(now.date(), QLocale::LongFormat)
                   : kind == 1 ? QLocale().toString(now.time(), QLocale::LongFormat)
                               : Q(ComposeDateLine(NowDateTime(), false));
    AppendLines({text});
}

// An empty clipboard does nothing. Otherwise the clipboard lines are prefixed with
// options_.QuoteChar and appended at the end.
void TfrmCompose::PasteQuoted()
{
    const std::string text = S(QApplication::clipboard()->text());
    if (text.empty()) return;
    QStringList lines;
    for (const auto& l : QuoteLines(text, options_.QuoteChar)) lines << Q(l);
    AppendLines(lines);
}

// The editor lines are rewrapped at options_.WrapColumn and the editor is rebuilt with each line's
// tone. The old caret offset is clamped to the last valid position: a caret at 500 in a document
// whose characterCount is 300 lands at 299.
void TfrmCompose::Rewrap()
{
    const int caret = RichEdit->textCursor().position();
    cComposeBody body;
    cLineList lines;
    for (const QString& l : EditorLines()) lines.push_back(S(l));
    body.SetPlain(lines);
    RewrapDraft(body, options_.WrapColumn);
    RichEdit->clear();
    QStringList out;
    QTextCursor c(RichEdit->document());
    for (const auto& l : body.Lines) {
        c.insertText(Q(l.Text), ToneFormat(l.Tone));
        c.insertBlock();
    }
    c.setCharFormat(ToneFormat(eTextTone::Normal));
    QTextCursor back(RichEdit->document());
    back.setPosition(std::min(caret, RichEdit->document()->characterCount() - 1));
    RichEdit->setTextCursor(back);
}

// Settings are saved only on OK. Spell check is re-enabled only while ActiveCount is above zero,
// and any live highlighting is redone in either case.
void TfrmCompose::SpellSettings()
{
    cSpellSettingsDialog dlg(*speller_, this);
    if (dlg.exec() == QDialog::Accepted) speller_->SaveSettings(App().Loc.SpellingFile);
    Action("mnuTools_SpellCheck")->setEnabled(speller_->ActiveCount() > 0);
    if (highlighter_) highlighter_->rehighlight();
}

// The dialog never opens without an active checker. The completion message appears only when Run
// returns true and endMessage was asked for.
void TfrmCompose::RunSpellCheck(bool endMessage)
{
    if (speller_->ActiveCount() == 0) return;
    cSpellCheckDialog dlg(*speller_, RichEdit, this);
    if (dlg.Run() && endMessage) QMessageBox::information(this, "done", "Spell check is complete");
    if (highlighter_) highlighter_->rehighlight();
}

// Calling this twice with the same value does nothing. Detaching the document before deleteLater
// removes the highlighting at once.
void TfrmCompose::SetLiveSpelling(bool on)
{
    if (on && !highlighter_) highlighter_ = new cSpellHighlighter(*speller_, RichEdit->document());
    if (!on && highlighter_) {
        highlighter_->setDocument(nullptr);
        highlighter_->deleteLater();
        highlighter_ = nullptr;
    }
}

// Without live spelling the fixed editor pop-up is used. Otherwise SpellingMenu builds a fresh
// menu for the word under the click, and WA_DeleteOnClose frees it after use.
void TfrmCompose::ShowEditorMenu(const QPoint& pos)
{
    const QPoint global = RichEdit->viewport()->mapToGlobal(pos);
    if (!highlighter_) {
        popEditor->popup(global);
        return;
    }
    QMenu* menu = SpellingMenu(*speller_, RichEdit, RichEdit->cursorForPosition(pos), popEditor, highlighter_, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global);
}

// The item shows the file name and keeps the full path in Qt::UserRole. Nothing checks for
// duplicates, so adding the same path twice gives two items.
void TfrmCompose::AddAttachment(const QString& path)
{
    auto* item = new QListWidgetItem(QFileIconProvider().icon(QFileInfo(path)), QFileInfo(path).fileName());
    item->setData(Qt::UserRole, path);
    item->setToolTip(path);
    lstAttachments->addItem(item);
    lstAttachments->show();
    SetModified(true);
}

// Walking from the back means takeItem never shifts an index that is still to be visited. The list
// is hidden once it is empty, and the draft is marked modified even when nothing was selected.
void TfrmCompose::RemoveSelectedAttachments()
{
    for (int i = lstAttachments->count() - 1; i >= 0; --i)
        if (lstAttachments->item(i)->isSelected()) delete lstAttachments->takeItem(i);
    lstAttachments->setVisible(lstAttachments->count() > 0);
    SetModified(true);
}

// Returns the full paths in list order.
QStringList TfrmCompose::AttachmentPaths() const
{
    QStringList out;
    for (int i = 0; i < lstAttachments->count(); ++i) out << lstAttachments->item(i)->data(Qt::UserRole).toString();
    return out;
}
