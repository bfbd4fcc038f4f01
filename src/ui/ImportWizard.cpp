/*
 * Builds the import dialog's three tab pages and keeps "Begin" enabled only when the current
 * page's inputs are complete. btnBeginClick runs the chosen import synchronously in the main
 * thread. The import reports status, log lines and progress through callbacks, and those callbacks
 * pump pending events so the window keeps answering. Exit, Esc and closing the window all lead to
 * btnExitClick. While an import runs, btnExitClick only sets flags (stopRequested_,
 * closeAfterRun_); the import's callbacks read them, and btnBeginClick acts on them once the run
 * returns.
 */
#include "ui/ImportWizard.h"

#include "base/Files.h"
#include "context/UserInterface.h"
#include "import/EarlierInstallation.h"
#include "import/OutlookExpressImport.h"
#include "store/AccountFiles.h"
#include "store/Maintenance.h"
#include "store/MessageSettings.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <climits>

namespace {

// Also the caption of the stop question asked in AskStop.
const char kCaption[] = "Quillmoor Import Wizard";
// Written between two log entries, never before the first.
const char kSeparator[] = "=========================";
// A count of characters, not bytes; FirstChars applies it to UTF-8 text.
constexpr int kMaxPasswordChars = 255;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The log shows lines; texts from the import end their lines with CR LF.
QString LogText(const std::string& text)
{
    // The CR LF pairs are replaced before lone CRs, or every pair would become two line breaks;
    // "a\r\nb\rc" becomes "a\nb\nc".
    QString t = Q(text);
    t.replace("\r\n", "\n");
    t.replace('\r', '\n');
    return t;
}

QLabel* Hint(const QString& text, QWidget* parent)
{
    QLabel* l = PlainLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

// A folder line with its "..." picker; indent: set under a radio button.
QHBoxLayout* FolderRow(QLineEdit* edit, QPushButton* picker, int indent = 0)
{
    auto* row = new QHBoxLayout;
    row->addSpacing(indent);
    row->addWidget(edit, 1);
    // The button is only as wide as its "..." text plus 24 pixels, so the line edit (stretch 1)
    // takes the rest of the row.
    picker->setFixedWidth(picker->fontMetrics().horizontalAdvance("...") + 24);
    row->addWidget(picker);
    return row;
}

// At most n characters of UTF-8 text, never cutting one in half.
std::string FirstChars(const std::string& s, int n)
{
    int chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so they stay with the lead byte already
        // counted and are never the cut point.
        if (((unsigned char)s[i] & 0xC0) == 0x80) continue;  // continuation byte
        // Cuts just before the lead byte of character n+1. With "héllo" (h, C3 A9, l, l, o) and n
        // = 2, the cut comes at byte 3 and gives "hé". A text with n characters or fewer is
        // returned whole.
        if (chars == n) return s.substr(0, i);
        ++chars;
    }
    return s;
}

}  // namespace

std::optional<std::string> AskRecordFilePassword(const std::string& recordFile)
{
    // A cancelled prompt is passed on as nullopt; only a typed password is shortened.
    std::optional<std::string> typed = AskMailboxPassword(recordFile);
    if (!typed) return std::nullopt;
    return FirstChars(*typed, kMaxPasswordChars);
}

TfrmImport::TfrmImport(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmImport");
    setWindowTitle(kCaption);
    auto* lay = new QVBoxLayout(this);
    pgcPages = new QTabWidget(this);
    pgcPages->setObjectName("pgcPages");
    // The pages are created before the connects below, which use the widget pointers that these
    // calls fill in.
    tsEarlier = CreateEarlierPage();
    tsOutlookExpress = CreateOutlookExpressPage();
    tsProgress = CreateProgressPage();
    pgcPages->addTab(tsEarlier, "From Quillmoor 3.6x");
    pgcPages->addTab(tsOutlookExpress, "Outlook Express mail");
    pgcPages->addTab(tsProgress, "Progress");
    lay->addWidget(pgcPages, 1);

    auto* buttons = new QDialogButtonBox(this);
    btnBegin = buttons->addButton("&Begin", QDialogButtonBox::ActionRole);
    btnBegin->setObjectName("btnBegin");
    btnBegin->setDefault(true);
    btnExit = buttons->addButton("&Exit", QDialogButtonBox::RejectRole);
    btnExit->setObjectName("btnExit");
    btnExit->setAutoDefault(false);
    lay->addWidget(buttons);
    connect(btnBegin, &QPushButton::clicked, this, &TfrmImport::btnBeginClick);
    connect(btnExit, &QPushButton::clicked, this, &TfrmImport::btnExitClick);

    // Every input that the Begin rule reads triggers it again: the page switch, both folder texts,
    // the three checkboxes and the account.
    connect(pgcPages, &QTabWidget::currentChanged, this, [this] { UpdateBegin(); });
    connect(edtSourceFolder, &QLineEdit::textChanged, this, [this] { UpdateBegin(); });
    connect(edtCustomOEFolder, &QLineEdit::textChanged, this, [this] { UpdateBegin(); });
    for (QCheckBox* c : {chkMail, chkAddressBook, chkSignatures})
        connect(c, &QCheckBox::toggled, this, [this] { UpdateBegin(); });
    connect(cboAccounts, &QComboBox::currentIndexChanged, this, [this] { UpdateBegin(); });
    // Only the custom radio is watched. The two radios share one button group, so choosing the
    // default one also toggles this one off.
    connect(chkCustomOEFolder, &QRadioButton::toggled, this, [this](bool on) {
        edtCustomOEFolder->setEnabled(on);
        btnCustomOEFolder->setEnabled(on);
        UpdateBegin();
    });
    // Sets the starting state before the dialog is first shown.
    UpdateBegin();
    resize(560, 440);
}

QWidget* TfrmImport::CreateEarlierPage()
{
    auto* page = new QWidget;
    page->setObjectName("tsEarlier");
    auto* lay = new QVBoxLayout(page);
    lay->addWidget(new QLabel("Source Folder", page));
    edtSourceFolder = new QLineEdit(page);
    edtSourceFolder->setObjectName("edtSourceFolder");
    btnSourceFolder = new QPushButton("...", page);
    btnSourceFolder->setObjectName("btnSourceFolder");
    lay->addLayout(FolderRow(edtSourceFolder, btnSourceFolder));
    connect(btnSourceFolder, &QPushButton::clicked, this, [this] { ChooseFolder(edtSourceFolder); });

    auto* parts = new QHBoxLayout;
    auto* what = new QVBoxLayout;
    chkMail = new QCheckBox("Mail", page);
    chkMail->setObjectName("chkMail");
    chkAddressBook = new QCheckBox("Address book", page);
    chkAddressBook->setObjectName("chkAddressBook");
    chkSignatures = new QCheckBox("Signatures", page);
    chkSignatures->setObjectName("chkSignatures");
    // All three elements start checked, and copying is the default for attachments.
    for (QCheckBox* c : {chkMail, chkAddressBook, chkSignatures}) {
        c->setChecked(true);
        what->addWidget(c);
    }
    what->addStretch(1);
    parts->addLayout(what);
    auto* how = new QVBoxLayout;
    radMoveAttachments = new QRadioButton("Move attachments to new folder", page);
    radMoveAttachments->setObjectName("radMoveAttachments");
    radCopyAttachments = new QRadioButton("Copy attachments", page);
    radCopyAttachments->setObjectName("radCopyAttachments");
    // These two radios have the same parent, so Qt makes them exclusive without a button group.
    radCopyAttachments->setChecked(true);
    how->addWidget(radMoveAttachments);
    how->addWidget(radCopyAttachments);
    how->addStretch(1);
    parts->addLayout(how);
    parts->addStretch(1);
    lay->addSpacing(6);
    lay->addLayout(parts);
    lay->addSpacing(6);
    lay->addWidget(Hint("• Uncheck any of the 3 elements above if you want to skip them", page));
    lay->addWidget(Hint("• The Source Folder is the directory with the QM36.exe file", page));
    lay->addWidget(Hint("• It is advisable to run this wizard on an empty QM 3.7x setup", page));
    lay->addStretch(1);
    return page;
}

QWidget* TfrmImport::CreateOutlookExpressPage()
{
    auto* page = new QWidget;
    page->setObjectName("tsOutlookExpress");
    auto* lay = new QVBoxLayout(page);
    lay->addWidget(new QLabel("In which account to store emails", page));
    cboAccounts = new QComboBox(page);
    cboAccounts->setObjectName("cboAccounts");
    for (const std::string& a : ListAccounts(false)) cboAccounts->addItem(Q(a));
    // With no accounts the box stays empty, its current index is -1, and Begin stays off on this
    // page.
    if (cboAccounts->count() > 0) cboAccounts->setCurrentIndex(0);
    lay->addWidget(cboAccounts);
    lay->addSpacing(6);

    auto* group = new QButtonGroup(page);
    chkDefaultOEFolder = new QRadioButton("Import from the default Outlook Express folder", page);
    chkDefaultOEFolder->setObjectName("chkDefaultOEFolder");
    chkDefaultOEFolder->setChecked(true);
    group->addButton(chkDefaultOEFolder);
    lay->addWidget(chkDefaultOEFolder);
    // Shows the store found by FindStoreRoot, read-only; it may be empty when none was found.
    edtDefaultOEFolder = new QLineEdit(Q(FindStoreRoot()), page);
    edtDefaultOEFolder->setObjectName("edtDefaultOEFolder");
    edtDefaultOEFolder->setReadOnly(true);
    // The indicator width plus 6 pixels lines the folder fields up under the radio buttons' text.
    const int indent = chkDefaultOEFolder->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) + 6;
    auto* defaultRow = new QHBoxLayout;
    defaultRow->addSpacing(indent);
    defaultRow->addWidget(edtDefaultOEFolder, 1);
    lay->addLayout(defaultRow);

    chkCustomOEFolder = new QRadioButton("Import from a user-defined Outlook Express folder", page);
    chkCustomOEFolder->setObjectName("chkCustomOEFolder");
    group->addButton(chkCustomOEFolder);
    lay->addWidget(chkCustomOEFolder);
    edtCustomOEFolder = new QLineEdit(page);
    edtCustomOEFolder->setObjectName("edtCustomOEFolder");
    // Both stay disabled until the custom radio is chosen; the toggled handler in the constructor
    // switches them.
    edtCustomOEFolder->setEnabled(false);
    btnCustomOEFolder = new QPushButton("...", page);
    btnCustomOEFolder->setObjectName("btnCustomOEFolder");
    btnCustomOEFolder->setEnabled(false);
    lay->addLayout(FolderRow(edtCustomOEFolder, btnCustomOEFolder, indent));
    connect(btnCustomOEFolder, &QPushButton::clicked, this, [this] { ChooseFolder(edtCustomOEFolder); });
    lay->addSpacing(6);
    lay->addWidget(Hint("• You must have an account in QM 3.70 into which to import", page));
    lay->addWidget(Hint("• This will import only emails and not the server settings", page));
    lay->addStretch(1);
    return page;
}

QWidget* TfrmImport::CreateProgressPage()
{
    auto* page = new QWidget;
    page->setObjectName("tsProgress");
    auto* lay = new QVBoxLayout(page);
    lblProgressStatus = new QLabel("(no operation in progress)", page);
    lblProgressStatus->setObjectName("lblProgressStatus");
    lblProgressStatus->setTextFormat(Qt::PlainText);
    // A mailbox's path can be long; the label must not widen the window.
    lblProgressStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lay->addWidget(lblProgressStatus);
    PB = new QProgressBar(page);
    PB->setObjectName("PB");
    PB->setRange(0, 100);
    PB->setValue(0);
    lay->addWidget(PB);
    memProgressMsgs = new QPlainTextEdit(page);
    memProgressMsgs->setObjectName("memProgressMsgs");
    memProgressMsgs->setReadOnly(true);
    memProgressMsgs->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    lay->addWidget(memProgressMsgs, 1);
    return page;
}

void TfrmImport::UpdateBegin()
{
    bool ok = false;
    QWidget* page = pgcPages->currentWidget();
    // Begin is never enabled during an import, whatever page is showing.
    if (running_) {
        ok = false;
    } else if (page == tsEarlier) {
        // Only non-empty text is required here; whether the folder exists is checked when Begin is
        // clicked.
        ok = !edtSourceFolder->text().isEmpty() &&
             (chkMail->isChecked() || chkAddressBook->isChecked() || chkSignatures->isChecked());
    } else if (page == tsOutlookExpress) {
        // The default folder counts only when a store was found: an empty
        // folder would read from the file system's root.
        bool folder = chkDefaultOEFolder->isChecked() ? !edtDefaultOEFolder->text().isEmpty()
                                                      : !edtCustomOEFolder->text().isEmpty();
        // An index of 0 or more means an account is chosen.
        ok = cboAccounts->currentIndex() >= 0 && folder;
    }
    // On the progress page ok stays false, so Begin is disabled there.
    btnBegin->setEnabled(ok);
}

void TfrmImport::ChooseFolder(QLineEdit* edit)
{
    // The dialog opens at the current text; when it is cancelled it returns an empty name, and the
    // text is left unchanged.
    QString dir = QFileDialog::getExistingDirectory(this, "Please select the folder:", edit->text());
    if (!dir.isEmpty()) edit->setText(dir);
}

void TfrmImport::LogMessage(const std::string& text, bool isError)
{
    QString entry = LogText(text);
    if (!memProgressMsgs->document()->isEmpty()) memProgressMsgs->appendPlainText(kSeparator);
    memProgressMsgs->appendPlainText(entry);
    // Keeps the newest entry in view.
    memProgressMsgs->verticalScrollBar()->setValue(memProgressMsgs->verticalScrollBar()->maximum());
    // The box gets the text as given, while the log gets the line-break-normalised copy.
    if (isError) UI().ShowMessage(text, "Error", eIcon::Error);
}

void TfrmImport::SetStatus(const std::string& text)
{
    lblProgressStatus->setText(Q(text));
    // Forced, so the new status is painted at once, even within the 40 ms throttle.
    Pump(true);
}

void TfrmImport::SetProgress(int64_t position, int64_t maximum)
{
    // Negative values become 0 and the position is held within the maximum.
    if (maximum < 0) maximum = 0;
    if (position < 0) position = 0;
    if (position > maximum) position = maximum;
    // The bar counts in int: large counts are scaled down together.
    while (maximum > INT_MAX) {
        // Both are halved together, so the ratio is kept. Maximum 5,000,000,000 and position
        // 3,000,000,000 become 1,250,000,000 and 750,000,000 after two halvings, which is 60%
        // either way.
        maximum /= 2;
        position /= 2;
    }
    // The range is changed only when it differs. A maximum of 0 becomes a range of 0..1, because
    // 0..0 would turn the bar into a busy indicator.
    if (PB->maximum() != (int)maximum) PB->setRange(0, std::max<int>(1, (int)maximum));
    PB->setValue((int)position);
    Pump(false);
}

void TfrmImport::Pump(bool force)
{
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Unforced calls are throttled to one in 40 ms: calls at 0, 10 and 45 ms pump at 0 and 45.
    // With lastPump_ starting at 0, the first call always pumps.
    if (!force && now - lastPump_ < 40) return;
    lastPump_ = now;
    // Events run nested inside the import, so btnBeginClick and btnExitClick can be entered again
    // from here; the running_ checks handle that.
    QCoreApplication::processEvents();
}

void TfrmImport::btnBeginClick()
{
    // A second click that arrives while events are pumped during an import is ignored.
    if (running_) return;
    // performed_ is never cleared, so each dialog runs at most one import.
    if (performed_) {
        LogMessage("Import already performed", true);
        return;
    }
    QWidget* page = pgcPages->currentWidget();
    // Nothing to run from the progress page.
    if (page != tsEarlier && page != tsOutlookExpress) return;
    // Only the earlier-installation folder is checked here; the Outlook Express import reports its
    // own errors.
    if (page == tsEarlier && !DirectoryExists(S(edtSourceFolder->text()))) {
        LogMessage("The Source Folder does not exist:\r\n" + S(edtSourceFolder->text()), true);
        return;
    }
    // Set before the run starts, so nested events see it: Begin is disabled and Exit asks instead
    // of closing.
    performed_ = true;
    running_ = true;
    stopRequested_ = false;
    UpdateBegin();
    // The option pages stay disabled during the run, so their inputs cannot change while they are
    // in use.
    tsEarlier->setEnabled(false);
    tsOutlookExpress->setEnabled(false);
    pgcPages->setCurrentWidget(tsProgress);
    if (page == tsEarlier)
        RunEarlier();
    else
        RunOutlookExpress();
    // Reached when the run returns, whether it finished or stopped.
    running_ = false;
    if (stopRequested_) {
        SetStatus("Stopped");
        LogMessage("The import was stopped. What was imported before stays.");
    } else {
        SetStatus("Done!");
    }
    PB->setValue(0);
    tsEarlier->setEnabled(true);
    tsOutlookExpress->setEnabled(true);
    // Set directly rather than through UpdateBegin, which would enable Begin again now that
    // running_ is false.
    btnBegin->setEnabled(false);
    // Exit was confirmed during the run; the dialog closes now and skips the "All done" box.
    if (closeAfterRun_) {
        done(QDialog::Rejected);
        return;
    }
    // The success box appears only after a run that was not stopped.
    if (!stopRequested_) UI().ShowMessage("All done", "done", eIcon::Information);
}

void TfrmImport::RunEarlier()
{
    cEarlierImportChoice choice;
    choice.SourceFolder = S(edtSourceFolder->text());
    choice.Mail = chkMail->isChecked();
    choice.AddressBook = chkAddressBook->isChecked();
    choice.Signatures = chkSignatures->isChecked();
    choice.MoveAttachments = radMoveAttachments->isChecked();
    cEarlierImportObserver observer;
    observer.Status = [this](const std::string& s) { SetStatus(s); };
    observer.Log = [this](const std::string& text, bool isError) { LogMessage(text, isError); };
    observer.Progress = [this](int64_t position, int64_t maximum) { SetProgress(position, maximum); };
    // Typed passwords are cut to 255 characters.
    observer.AskPassword = [](const std::string& file) { return AskRecordFilePassword(file); };
    // Each stop check also pumps events (throttled), so an Exit click can set stopRequested_
    // before it is read.
    observer.StopRequested = [this] {
        Pump(false);
        return stopRequested_;
    };
    cEarlierImportResult r = ImportEarlierInstallation(choice, observer);
    // The counts are about mail, so no summary is logged when mail was skipped.
    if (!choice.Mail) return;
    std::string summary = "Imported " + std::to_string(r.Messages) + " messages into " +
                          std::to_string(r.Mailboxes) + " mailboxes";
    // The skipped and error parts are added only when non-zero, as in "Imported 120 messages into
    // 4 mailboxes, 2 skipped".
    if (r.Skipped > 0) summary += ", " + std::to_string(r.Skipped) + " skipped";
    if (r.Errors > 0) summary += ", " + std::to_string(r.Errors) + " errors";
    LogMessage(summary);
}

void TfrmImport::RunOutlookExpress()
{
    std::string account = S(cboAccounts->currentText());
    // The folder comes from whichever radio is chosen; UpdateBegin already required it to be
    // non-empty.
    std::string store = S(chkDefaultOEFolder->isChecked() ? edtDefaultOEFolder->text() : edtCustomOEFolder->text());
    store = IncludeTrailingSlash(store);
    SetStatus("Importing Outlook Express mail...");
    cOe5ImportOptions options;
    options.Parse = ParseSettingsFromOptions();
    options.Progress = [this](const std::string& status, int64_t done, int64_t total) {
        // The status is shown only when a step starts (done == 0), not at every message.
        if (done == 0) SetStatus(status);
        SetProgress(done, total);
        // Returns false once a stop has been asked.
        return !stopRequested_;
    };
    cOe5ImportResult r = ImportOutlookExpress(store, account, options);
    // On failure only the error is logged and shown; no summary follows.
    if (!r.Ok()) {
        LogMessage(r.Error, true);
        return;
    }
    for (const std::string& line : r.Log) LogMessage(line);
    LogMessage("Imported " + std::to_string(r.Filed) + " messages into " + std::to_string(r.Mailboxes.size()) +
               " mailboxes of the account '" + account + "'");
}

bool TfrmImport::AskStop()
{
    eAnswer a = UI().Ask("Stop the import? What was imported so far stays.", kCaption, eButtons::YesNo,
                         eIcon::Question);
    // A refusal, or no import running, leaves everything as it was.
    if (a != eAnswer::Yes || !running_) return false;
    stopRequested_ = true;
    return true;
}

void TfrmImport::btnExitClick()
{
    if (running_) {
        // While running, Exit never closes at once; btnBeginClick closes the dialog after the run
        // returns.
        if (AskStop()) closeAfterRun_ = true;
        return;
    }
    done(QDialog::Rejected);
}

// Esc and the dialog's own reject path take the same route as the Exit button.
void TfrmImport::reject() { btnExitClick(); }

void TfrmImport::closeEvent(QCloseEvent* event)
{
    if (running_) {
        // Closing during an import is refused and treated as a click on Exit.
        event->ignore();
        btnExitClick();
        return;
    }
    QDialog::closeEvent(event);
}
