/*
 * Drives the "Tasks progress" window that the task queue reports into, and builds the handle the
 * queue owns in its place. Row states are kept in each row's user data, so the icon, the bold
 * current row and the "[Running]" tag in the saved log all read the same value. Progress calls may
 * arrive from a task thread: they only store into shared atomics and post at most one queued
 * update, which the window's thread applies. The queue talks to cTasksProgressView, which forwards
 * to the window through a guard and, when it is destroyed, saves the window's size, hides the
 * window and deletes it from the event loop.
 */
#include "ui/TasksProgress.h"

#include "context/UserInterface.h"
#include "base/DateTime.h"
#include "base/Files.h"
#include "tasks/TaskQueue.h"
#include "ui/ElidedLabel.h"
#include "ui/IconTheme.h"
#include "ui/Persistence.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <atomic>
#include <climits>

namespace {

// Converts a byte view as UTF-8 with an explicit length, so the view needs no terminating zero.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), (qsizetype)s.size()); }

// The state is read back from a row's Qt::UserRole data, so any value other than running, done or
// error, queued included, gets the clock icon.
QIcon StateIcon(int state)
{
    switch (state) {
    case rsRunning: return ThemeIcon({"media-playback-start", "go-next"});
    case rsDone: return ThemeIcon({"dialog-ok-apply", "emblem-ok", "dialog-ok"});
    case rsError: return ThemeIcon({"dialog-error", "emblem-error", "error"});
    default: return ThemeIcon({"clock", "chronometer", "appointment-soon", "view-history"});
    }
}

// An empty document still has one block, so without the early return an empty pane would give one
// empty line in the saved log instead of none.
std::vector<std::string> DocumentLines(const QPlainTextEdit* edit)
{
    std::vector<std::string> out;
    const QTextDocument* doc = edit->document();
    if (doc->isEmpty()) return out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) out.push_back(b.text().toStdString());
    return out;
}

// A QProgressBar counts in int; byte counts of large downloads do not fit.
int ClampToInt(int64_t v) { return (int)std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, v)); }

}  // namespace

// Max and Pos start at -1, meaning "not reported"; ApplyProgress leaves the bar alone for any
// negative value. Posted is true while a queued update is waiting to be delivered.
struct TfrmTasksProgress::cProgressValues {
    std::atomic<int64_t> Max{-1};
    std::atomic<int64_t> Pos{-1};
    std::atomic<bool> Posted{false};
};

// progress_ is shared so that a queued update still has its values if the window is deleted before
// the update runs.
TfrmTasksProgress::TfrmTasksProgress(QWidget* parent)
    : QWidget(parent, Qt::Window), progress_(std::make_shared<cProgressValues>())
{
    // The guard is built here, on the window's thread, and is only copied later by PostProgress,
    // which may run on a task thread.
    self_ = this;
    setObjectName("frmTasksProgress");
    setWindowTitle("Tasks progress");
    setWindowIcon(ThemeIcon({"mail-receive", "mail-send-receive", "view-refresh"}));

    auto* lay = new QVBoxLayout(this);
    Label1 = new QLabel("Running tasks in queue...", this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    lay->addWidget(Label1);
    lblStatus = new cElidedLabel("< no operation >", this);
    lblStatus->setObjectName("lblStatus");
    lay->addWidget(lblStatus);
    pb = new QProgressBar(this);
    pb->setRange(0, 100);
    pb->setValue(0);
    lay->addWidget(pb);

    // The three pages are created without a parent; addTab below gives them to the tab widget.
    PageControl = new QTabWidget(this);
    tabTasks = new QWidget;
    TabSheet1 = new QWidget;
    tabErrors = new QWidget;

    lstTasks = new QTreeWidget(tabTasks);
    lstTasks->setObjectName("lstTasks");
    lstTasks->setHeaderLabels({" Server", " Type", " Task"});
    lstTasks->setRootIsDecorated(false);
    lstTasks->setUniformRowHeights(true);
    lstTasks->setSelectionMode(QAbstractItemView::NoSelection);
    lstTasks->setFocusPolicy(Qt::NoFocus);
    lstTasks->header()->setStretchLastSection(true);
    lstTasks->setColumnWidth(0, 200);
    lstTasks->setColumnWidth(1, 70);
    (new QVBoxLayout(tabTasks))->addWidget(lstTasks);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    edtLog = new QPlainTextEdit(TabSheet1);
    edtLog->setObjectName("edtLog");
    edtLog->setReadOnly(true);
    edtLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    edtLog->setFont(fixed);
    // The two traffic colours are dark: keep them on a light page whatever
    // the desktop's colour scheme.
    QPalette logPalette = edtLog->palette();
    logPalette.setColor(QPalette::Base, Qt::white);
    logPalette.setColor(QPalette::Text, Qt::black);
    edtLog->setPalette(logPalette);
    (new QVBoxLayout(TabSheet1))->addWidget(edtLog);

    edtErrors = new QPlainTextEdit(tabErrors);
    edtErrors->setObjectName("edtErrors");
    edtErrors->setReadOnly(true);
    edtErrors->setLineWrapMode(QPlainTextEdit::NoWrap);
    edtErrors->setFont(fixed);
    (new QVBoxLayout(tabErrors))->addWidget(edtErrors);

    PageControl->addTab(tabTasks, "Tasks");
    PageControl->addTab(TabSheet1, "Communications");
    PageControl->addTab(tabErrors, "Errors");
    lay->addWidget(PageControl, 1);

    auto* buttons = new QHBoxLayout;
    btnSaveToFile = new QPushButton(ThemeIcon({"document-save"}), "&Save to file...", this);
    // Stays disabled until an error block arrives or SetButtons enables it.
    btnSaveToFile->setEnabled(false);
    btnStop = new QPushButton("&Stop after this task", this);
    btnKillTask = new QPushButton(ThemeIcon({"process-stop", "media-playback-stop"}), "Stop", this);
    btnKillTask->setDefault(true);
    btnClose = new QPushButton(ThemeIcon({"window-close", "dialog-close"}), "&Close", this);
    btnClose->setObjectName("btnClose");
    // Disabled until SetButtons reports that no stop is possible, which is when nothing runs.
    btnClose->setEnabled(false);
    buttons->addWidget(btnSaveToFile);
    buttons->addStretch(1);
    buttons->addWidget(btnStop);
    buttons->addWidget(btnKillTask);
    buttons->addWidget(btnClose);
    lay->addLayout(buttons);

    connect(btnStop, &QPushButton::clicked, this, &TfrmTasksProgress::btnStopClick);
    connect(btnKillTask, &QPushButton::clicked, this, &TfrmTasksProgress::btnKillTaskClick);
    connect(btnSaveToFile, &QPushButton::clicked, this, &TfrmTasksProgress::btnSaveToFileClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    // Returns an empty path when the dialog is cancelled or nothing is selected;
    // btnSaveToFileClick treats empty as "do nothing".
    ChooseSaveFile = [this]() -> std::string {
        QFileDialog dlg(this, "Save log to file");
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setNameFilters({"Text files (*.txt)", "All files (*.*)"});
        dlg.setDefaultSuffix("txt");
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::string();
        return dlg.selectedFiles().first().toStdString();
    };

    resize(580, 420);
    LoadPlacement(this, "TasksWindow", true);
}

TfrmTasksProgress::~TfrmTasksProgress() = default;

// ---------------------------------------------------------------- the view

void TfrmTasksProgress::ShowWindow(bool focus)
{
    // A window that a background check opens must not take the keyboard
    // from whatever the person is typing in.
    setAttribute(Qt::WA_ShowWithoutActivating, !focus);
    const QWidget* anchor = nullptr;
    // Only a window that is not visible yet is placed; a window already on screen keeps wherever
    // the person moved it.
    const bool placing = !isVisible();
    if (placing) {
        // Over the main window, and wholly on the screen that holds it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmMain" && w->isVisible()) anchor = w;
        KeepOnScreen(this, anchor, anchor != nullptr);
    }
    if (isMinimized()) showNormal();
    else show();
    // Once shown the frame is known; its width is kept on the screen too.
    if (placing) KeepOnScreen(this, anchor);
    if (focus) {
        raise();
        activateWindow();
    }
}

// A new row always starts as queued; later states arrive by index through SetRowState.
void TfrmTasksProgress::AddRow(const std::string& server, const std::string& type, const std::string& task)
{
    auto* item = new QTreeWidgetItem(lstTasks, {Q(server), Q(type), Q(task)});
    item->setData(0, Qt::UserRole, (int)rsQueued);
    item->setIcon(0, StateIcon(rsQueued));
}

// An index outside the list is ignored, because topLevelItem returns null for it.
void TfrmTasksProgress::SetRowState(int row, eRowState state)
{
    QTreeWidgetItem* item = lstTasks->topLevelItem(row);
    if (!item) return;
    item->setData(0, Qt::UserRole, (int)state);
    item->setIcon(0, StateIcon(state));
}

// Any row index outside the list, -1 included, leaves no row bold.
void TfrmTasksProgress::SetCurrentRow(int row)
{
    currentRow_ = row;
    if (row < 0) {
        // The run is over: the last task's progress means nothing now, and
        // a hand-over still on its way must not bring it back.
        progress_->Max = -1;
        // Negative values make ApplyProgress skip both fields, so an update posted before this
        // point cannot restore the old bar.
        progress_->Pos = -1;
        pb->reset();
    }
    for (int i = 0; i < lstTasks->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lstTasks->topLevelItem(i);
        for (int c = 0; c < lstTasks->columnCount(); ++c) {
            QFont f = item->font(c);
            f.setBold(i == row);
            item->setFont(c, f);
        }
    }
    // With a negative row topLevelItem gives null, so the list does not scroll.
    if (QTreeWidgetItem* item = lstTasks->topLevelItem(row)) lstTasks->scrollToItem(item);
    lstTasks->viewport()->update();
}

void TfrmTasksProgress::SetStatus(const std::string& text)
{
    // lblStatus is always made as a cElidedLabel in the constructor, which is what makes this cast
    // hold. repaint then draws the label at once instead of waiting for the event loop.
    static_cast<cElidedLabel*>(lblStatus)->SetFullText(Q(text));
    lblStatus->repaint();
}

QColor TfrmTasksProgress::LogColour(eLogDirection direction)
{
    // Received text is green, anything else is blue; both colours are dark, which is why the
    // pane's palette is forced to a light background.
    return direction == eLogDirection::Read ? QColor(0, 128, 0) : QColor(0, 0, 255);
}

void TfrmTasksProgress::AppendLog(const std::string& text, eLogDirection direction)
{
    // A received chunk ends with its own line break; the pane starts every
    // entry on a line of its own anyway.
    QString t = Q(text);
    // Example: "+OK ready\r\n" becomes "+OK ready"; the line break comes back from insertBlock
    // when the next entry is added.
    t.remove('\r');
    if (t.endsWith('\n')) t.chop(1);
    QTextDocument* doc = edtLog->document();
    // A pane without bounds would grow with every downloaded message; once
    // full it starts afresh (the log file, when kept, has everything).
    if (doc->characterCount() + t.size() > logLimit_) edtLog->clear();
    QScrollBar* bar = edtLog->verticalScrollBar();
    // This is measured before the insertion, so the pane follows new text only when the person was
    // already at the bottom and stays put when they scrolled up to read.
    const bool atEnd = bar->value() >= bar->maximum();
    QTextCharFormat fmt;
    fmt.setForeground(LogColour(direction));
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    // No block is inserted into an empty pane, so the first entry sits on the first line without a
    // blank line above it.
    if (!doc->isEmpty()) c.insertBlock();
    c.insertText(t, fmt);
    if (atEnd) bar->setValue(bar->maximum());
}

// Each error block also switches to the Errors page and shows the window with focus, even when the
// window was opened without focus.
void TfrmTasksProgress::AppendErrorBlock(const std::vector<std::string>& lines)
{
    for (const std::string& l : lines) edtErrors->appendPlainText(Q(l));
    btnSaveToFile->setEnabled(true);
    PageControl->setCurrentWidget(tabErrors);
    ShowWindow(true);
}

void TfrmTasksProgress::SetButtons(bool stopAfterTask, bool stop, bool saveToFile)
{
    btnStop->setEnabled(stopAfterTask);
    btnKillTask->setEnabled(stop);
    btnSaveToFile->setEnabled(saveToFile);
    // Close is the opposite of Stop: while a task can still be stopped, the window cannot be
    // closed from its button.
    btnClose->setEnabled(!stop);
}

void TfrmTasksProgress::SetProgressMax(int64_t max)
{
    progress_->Max = max;
    PostProgress();
}

void TfrmTasksProgress::SetProgressPos(int64_t pos)
{
    progress_->Pos = pos;
    PostProgress();
}

void TfrmTasksProgress::PostProgress()
{
    // exchange returns the old flag. When an update is already pending, only the new value is
    // stored. Example: positions 10, 20 and 30 reported before delivery post a single event, which
    // shows 30.
    if (progress_->Posted.exchange(true)) return;
    // Posted to the application object, which outlives every window; the
    // window itself may be gone by the time the event is delivered.
    std::shared_ptr<cProgressValues> values = progress_;
    QPointer<TfrmTasksProgress> self = self_;
    QMetaObject::invokeMethod(
        qApp,
        [values, self] {
            // The flag is cleared before the values are read, so a value written while
            // ApplyProgress runs posts a fresh update instead of being lost.
            values->Posted = false;
            if (self) self->ApplyProgress();
        },
        Qt::QueuedConnection);
}

// Runs on the window's thread only, through the lambda PostProgress queued.
void TfrmTasksProgress::ApplyProgress()
{
    int64_t max = progress_->Max.load();
    int64_t pos = progress_->Pos.load();
    if (max >= 0) pb->setMaximum(ClampToInt(max));
    // QProgressBar ignores a value outside its range, so the position is capped at the maximum.
    // Example: with a maximum of 1000, a position of 1200 shows as 1000 (full).
    if (pos >= 0) pb->setValue(ClampToInt(std::min<int64_t>(pos, pb->maximum())));
}

// ---------------------------------------------------------------- buttons

void TfrmTasksProgress::btnStopClick()
{
    // The button is disabled before the queue is told, so a second click cannot repeat the
    // request.
    btnStop->setEnabled(false);
    if (HasTaskQueue()) TaskQueue().StopAfterThisTask();
}

void TfrmTasksProgress::btnKillTaskClick()
{
    btnKillTask->setEnabled(false);
    if (HasTaskQueue()) TaskQueue().Kill();
}

void TfrmTasksProgress::btnSaveToFileClick()
{
    std::string path = ChooseSaveFile ? ChooseSaveFile() : std::string();
    if (path.empty()) return;
    // ShowFailure is reached only when the writing fails; a cancelled dialog has already returned
    // above.
    if (!SaveLogToFile(path)) ShowFailure("In TfrmTasksProgress.btnSaveToFileClick (): ", "Could not write " + path);
}

std::vector<std::string> TfrmTasksProgress::LogFileLines() const
{
    // Four sections, each after an empty line: the task rows tab-separated, the communication
    // pane, the error pane, and a closing line with the time of saving.
    std::vector<std::string> out{"Running tasks:"};
    for (int i = 0; i < lstTasks->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lstTasks->topLevelItem(i);
        std::string line = item->text(0).toStdString() + "\t" + item->text(1).toStdString() + "\t" +
                           item->text(2).toStdString();
        if (item->data(0, Qt::UserRole).toInt() == rsRunning) line += " [Running]";
        out.push_back(line);
    }
    out.emplace_back();
    out.emplace_back("Communications log:");
    for (std::string& l : DocumentLines(edtLog)) out.push_back(std::move(l));
    out.emplace_back();
    out.emplace_back("Errors log:");
    for (std::string& l : DocumentLines(edtErrors)) out.push_back(std::move(l));
    out.emplace_back();
    out.push_back("End of log file (" + FormatShortDateTime(NowDateTime()) + ")");
    return out;
}

bool TfrmTasksProgress::SaveLogToFile(const std::string& path)
{
    std::string text;
    // Every line, the last one too, ends with "\n".
    for (const std::string& l : LogFileLines()) text += l + "\n";
    return WriteFileAtomically(path, text, false);
}

void TfrmTasksProgress::closeEvent(QCloseEvent* event)
{
    // Without a CloseRequested callback the window simply closes; with one, false keeps it open.
    if (CloseRequested && !CloseRequested()) {
        event->ignore();
        return;
    }
    event->accept();
}

// ---------------------------------------------------------------- the queue's view

namespace {

// Forwards to the window; see the header for why the queue does not own the
// window directly.
class cTasksProgressView : public cTaskProgressView {
public:
    // The window has no parent, so it is a top-level window whose lifetime the view controls.
    cTasksProgressView() : window_(new TfrmTasksProgress)
    {
        // Closing is refused only while a queue exists and that queue's CloseWindow says no.
        window_->CloseRequested = [] { return !HasTaskQueue() || TaskQueue().CloseWindow(); };
    }
    ~cTasksProgressView() override
    {
        if (!window_) return;
        // Cleared first, so that nothing done during teardown can ask a queue that may already be
        // going away.
        window_->CloseRequested = nullptr;
        SavePlacement(window_, "TasksWindow", true);
        window_->hide();
        // deleteLater defers the deletion to the event loop, so this is fine even when the queue
        // drops the view inside one of the window's own button handlers.
        window_->deleteLater();
    }
    TfrmTasksProgress* Window() const { return window_; }

    void ShowWindow(bool focus) override
    {
        // Each forwarding call checks the guard, so calls made after the window was deleted some
        // other way do nothing.
        if (window_) window_->ShowWindow(focus);
    }
    void AddRow(const std::string& s, const std::string& type, const std::string& task) override
    {
        if (window_) window_->AddRow(s, type, task);
    }
    void SetRowState(int row, eRowState state) override
    {
        if (window_) window_->SetRowState(row, state);
    }
    void SetCurrentRow(int row) override
    {
        if (window_) window_->SetCurrentRow(row);
    }
    void SetStatus(const std::string& text) override
    {
        if (window_) window_->SetStatus(text);
    }
    void AppendLog(const std::string& text, eLogDirection d) override
    {
        if (window_) window_->AppendLog(text, d);
    }
    void AppendErrorBlock(const std::vector<std::string>& lines) override
    {
        if (window_) window_->AppendErrorBlock(lines);
    }
    void SetButtons(bool a, bool b, bool c) override
    {
        if (window_) window_->SetButtons(a, b, c);
    }
    // Task thread: raw_ never changes and the window is deleted only after
    // this view, which the queue keeps while a task can still call here.
    void SetProgressMax(int64_t max) override { raw_->SetProgressMax(max); }
    void SetProgressPos(int64_t pos) override { raw_->SetProgressPos(pos); }

private:
    QPointer<TfrmTasksProgress> window_;
    // Initialised after window_ because it is declared after it, so it holds the same window as a
    // plain pointer, which the task thread uses without touching the guard.
    TfrmTasksProgress* raw_ = window_.data();
};

}  // namespace

std::unique_ptr<cTaskProgressView> CreateTasksProgressView() { return std::make_unique<cTasksProgressView>(); }

TfrmTasksProgress* TasksProgressWindow(cTaskProgressView* view)
{
    // The view is either the wrapper made above, whose window is returned, or a window used
    // directly as a view; for any other view both casts give null.
    if (auto* v = dynamic_cast<cTasksProgressView*>(view)) return v->Window();
    return dynamic_cast<TfrmTasksProgress*>(view);
}
