/*
 * Keeps the single process-wide task queue and drives it row by row in the main thread. Enqueue
 * creates the progress window for the first task, appends a row, and starts the queue when no row
 * is running. Each finished task comes back through AdvanceQueue, which resumes the next row. At
 * the end, or after an error, it marks the remaining rows terminated, closes the window when it
 * may, and reports new or sent mail to the tray, the status bar and the sound player. The flags
 * and counters that tasks set are reset only when a window is created, so they cover one window's
 * run. SetTaskHost replaces the host and the queue together.
 */
#include "tasks/TaskQueue.h"

#include "tasks/TaskFetchMail.h"

#include "context/AppContext.h"
#include "context/Options.h"

namespace {

std::unique_ptr<cTaskQueue> gQueue;
cTaskHost* gHost = nullptr;

}  // namespace

cTaskQueue& TaskQueue()
{
    // Callers that may run without a host ask HasTaskQueue first; otherwise this throws.
    if (!gQueue) throw std::logic_error("no task host installed");
    return *gQueue;
}

bool HasTaskQueue() { return gQueue != nullptr; }

void SetTaskHost(cTaskHost* host)
{
    // The old queue is destroyed before the new host is taken, so a queue never outlives the host
    // it was built on.
    gQueue.reset();
    gHost = host;
    if (host) gQueue = std::make_unique<cTaskQueue>(*host);
}

cTaskQueue::~cTaskQueue() = default;

// Both conditions are needed: no current row, and no task thread still counted by LiveTaskThreads.
bool cTaskQueue::Idle() const { return currentRow_ < 0 && LiveTaskThreads() == 0; }

void cTaskQueue::CreateWindow(bool show)
{
    view_ = host_.CreateProgressView();
    rows_.clear();
    currentRow_ = -1;
    // A new window starts a new run; in this file the result flags and counters are reset here and
    // nowhere else.
    QueueError = NewMailArrived = MailSent = ExitAfterTasks = StopAfterPressed = false;
    NewMessageCount = SentMessageCount = 0;
    host_.SetTasksRunning(true);
    host_.SetTray(eTrayState::Running, "Tasks running...");
    if (show && view_) view_->ShowWindow(false);
}

void cTaskQueue::DestroyWindow()
{
    view_.reset();
    // Tasks that never ran go with the window; a running thread keeps its
    // own reference until it has ended.
    rows_.clear();
    currentRow_ = -1;
    host_.SetTasksRunning(false);
}

bool cTaskQueue::Enqueue(const std::shared_ptr<cTask>& task)
{
    if (!view_) CreateWindow(task->ShowProgress);
    // A task is accepted while a row runs or while no error is recorded. An idle queue with
    // QueueError set is a window still showing a failed run, so the task is refused and that
    // window is raised.
    if (currentRow_ >= 0 || !QueueError) {
        rows_.push_back({task, rsQueued, false});
        // ProgressNode is the row index that later SetRowState calls use; rows_ is cleared only
        // when a window is created or destroyed, so the index stays valid for the run.
        task->ProgressNode = (int)rows_.size() - 1;
        if (view_) {
            view_->AddRow(task->GetAccountName(), task->GetProtocolName(), task->GetTaskName());
            view_->SetRowState(task->ProgressNode, rsQueued);
        }
        if (currentRow_ < 0) AdvanceQueue();
        return true;
    }
    if (view_) view_->ShowWindow(true);
    return false;
}

void cTaskQueue::SetRowState(int row, eRowState state)
{
    // Indices outside the current rows are ignored.
    if (row < 0 || row >= (int)rows_.size()) return;
    rows_[row].State = state;
    if (view_) view_->SetRowState(row, state);
}

void cTaskQueue::MarkRestTerminated()
{
    // Only rows after the current one are marked. With currentRow_ at -1 that means every row:
    // three rows and none running marks rows 0 to 2.
    for (int i = currentRow_ + 1; i < (int)rows_.size(); ++i) {
        rows_[i].Terminated = true;
        rows_[i].Task->terminated_ = true;
    }
}

void cTaskQueue::AdvanceQueue()
{
    if (QueueError) {
        MarkRestTerminated();
        PlayEventSound(host_, "MailErrorSound");
        if (view_) view_->SetButtons(false, false, true);
        currentRow_ = -1;
        if (view_) {
            view_->SetCurrentRow(-1);
            // Not the failed task's last step ("Connecting..."), which
            // would read as if it were still trying.
            view_->SetStatus("Stopped after an error (see \"Errors\")");
        }
        host_.SetTray(eTrayState::Error, "Errors during operations");
        host_.SetTrayNewMessageCount(0);
        // With SuppressErrors set, the error window closes at once instead of waiting for the
        // user.
        if (App().Options && Get(*App().Options, opt::SuppressErrors)) CloseWindow();
        return;
    }
    if (currentRow_ >= 0) {
        // StopAfterPressed ends the run even with rows left; MarkRestTerminated below marks those
        // rows.
        if (!StopAfterPressed && currentRow_ + 1 < (int)rows_.size()) {
            ++currentRow_;
            if (view_) view_->SetCurrentRow(currentRow_);
            rows_[currentRow_].Task->Resume();
            return;
        }
        MarkRestTerminated();
        currentRow_ = -1;
        const bool newMail = NewMailArrived;
        const int newCount = NewMessageCount;
        const bool sent = MailSent;
        const int sentCount = SentMessageCount;
        // fetched is worked out before CloseWindow, because DestroyWindow clears rows_.
        bool fetched = false;
        for (const cTaskRow& r : rows_)
            fetched |= r.State == rsDone && dynamic_cast<const cTaskPOP3_FetchMail*>(r.Task.get()) != nullptr;
        CloseWindow();
        if (newMail || host_.TrayNewMessageCount() > 0) {
            // New mail still unread from earlier runs is added in: with 2 already counted and 3
            // new, the tray shows "5 new message(s)".
            int count = host_.TrayNewMessageCount() + newCount;
            host_.SetTrayNewMessageCount(count);
            std::string text = std::to_string(count) + " new message(s)";
            host_.SetTray(eTrayState::NewMail, text);
            host_.SetMainStatus(text);
            PlayEventSound(host_, "NewMailSound");
        } else {
            host_.SetTray(eTrayState::Idle, "");
            if (sent) {
                host_.SetMainStatus(std::to_string(sentCount) + " message(s) sent");
                PlayEventSound(host_, "MailSentSound");
            } else if (fetched) {
                // Said, so that a check that found nothing is not taken
                // for one that never ran.
                host_.SetMainStatus("No new messages");
            }
        }
        return;
    }
    // First start: no row has run yet, so row 0 is resumed; an empty queue stays idle.
    if (rows_.empty()) return;
    currentRow_ = 0;
    if (view_) view_->SetCurrentRow(0);
    rows_[0].Task->Resume();
}

void cTaskQueue::Kill()
{
    if (currentRow_ < 0) return;
    std::shared_ptr<cTask> task = rows_[currentRow_].Task;
    // Stop is disabled at once; "Stop after this task" stays enabled unless it was already
    // pressed.
    if (view_) view_->SetButtons(!StopAfterPressed, false, QueueError);
    task->Kill();
    // Advancing straight after the kill moves on or ends the run according to QueueError and
    // StopAfterPressed.
    AdvanceQueue();
}

void cTaskQueue::StopAfterThisTask()
{
    StopAfterPressed = true;
    if (view_) view_->SetButtons(false, currentRow_ >= 0, QueueError);
}

bool cTaskQueue::CloseWindow()
{
    // Refused while a row runs; with no window it counts as already closed.
    if (currentRow_ >= 0) return false;
    if (!view_) return true;
    const bool exitAfter = ExitAfterTasks;
    DestroyWindow();
    // A run that asked to exit ends the program instead of offering the hang-up.
    if (exitAfter) host_.ExitProgram();
    else host_.HangUpIfWanted();
    return true;
}
