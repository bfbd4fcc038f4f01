#pragma once
// TfrmTasksProgress, the "Tasks progress" window in which the task queue
// lives: the queued tasks with their states, the running task's status and
// progress, the coloured communication log, the error pane, the stop
// buttons and the saving of all of it to a text file.
//
// The queue owns its view through the handle that CreateTasksProgressView
// returns, never the window itself: the queue may close the window from
// inside one of the window's own button handlers (a "Stop" that ends the
// run with errors suppressed), so the window is only hidden there and
// deleted once control is back in the event loop.

#include "tasks/TaskHost.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTreeWidget;

class TfrmTasksProgress : public QWidget, public cTaskProgressView {
    Q_OBJECT
public:
    explicit TfrmTasksProgress(QWidget* parent = nullptr);
    ~TfrmTasksProgress() override;

    // cTaskProgressView, all in the window's thread except the progress
    // calls, which any thread may make (see ApplyProgress).
    void ShowWindow(bool focus) override;
    void AddRow(const std::string& server, const std::string& type, const std::string& task) override;
    void SetRowState(int row, eRowState state) override;
    void SetCurrentRow(int row) override;
    void SetStatus(const std::string& text) override;
    void AppendLog(const std::string& text, eLogDirection direction) override;
    void AppendErrorBlock(const std::vector<std::string>& lines) override;
    void SetButtons(bool stopAfterTask, bool stop, bool saveToFile) override;
    void SetProgressMax(int64_t max) override;
    void SetProgressPos(int64_t pos) override;

    // The colours of the "Communications" pane.
    static QColor LogColour(eLogDirection direction);

    // What "&Save to file..." writes, one item per line.
    std::vector<std::string> LogFileLines() const;
    bool SaveLogToFile(const std::string& path);
    // Asks for the file to save the log in; empty when cancelled. Replaced
    // by tests.
    std::function<std::string()> ChooseSaveFile;
    // Asked when the person closes the window; false refuses (a task runs).
    // The queue's view sets it; without it the window simply closes.
    std::function<bool()> CloseRequested;

    // Characters the communication pane holds before it starts afresh.
    void SetLogLimit(int chars) { logLimit_ = chars; }

    void btnStopClick();
    void btnKillTaskClick();
    void btnSaveToFileClick();

    // controls
    QLabel* Label1 = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* pb = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* tabTasks = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* tabErrors = nullptr;
    QTreeWidget* lstTasks = nullptr;
    QPlainTextEdit* edtLog = nullptr;
    QPlainTextEdit* edtErrors = nullptr;
    QPushButton* btnSaveToFile = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnKillTask = nullptr;
    // Closes the window once no task runs any more (after an error it stays
    // open for the person to read).
    QPushButton* btnClose = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Progress values written by the task thread and shown by the window's
    // thread; at most one hand-over is pending at a time, so a download
    // that reports every block does not flood the event queue.
    struct cProgressValues;
    void PostProgress();
    void ApplyProgress();

    std::shared_ptr<cProgressValues> progress_;
    // Made once here: copying a guard is safe from another thread, making
    // one from a raw pointer there is not.
    QPointer<TfrmTasksProgress> self_;
    int currentRow_ = -1;
    int logLimit_ = 4 * 1024 * 1024;
};

// The queue's view over a new progress window (not shown yet). Destroying
// the view saves the window's size under "TasksWindow", hides it and deletes
// it later.
std::unique_ptr<cTaskProgressView> CreateTasksProgressView();
// The window of the view (tests, screenshots); null for other views.
TfrmTasksProgress* TasksProgressWindow(cTaskProgressView* view);
