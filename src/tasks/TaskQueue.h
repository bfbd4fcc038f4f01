#pragma once
// The task queue of the progress window: its rows in order, the running row,
// and the counters that the end-of-queue notification reports. Everything
// here runs in the main thread.

#include "tasks/Task.h"
#include "tasks/TaskHost.h"

#include <memory>
#include <vector>

struct cTaskRow {
    std::shared_ptr<cTask> Task;
    eRowState State = rsQueued;
    bool Terminated = false;  // never to run (the queue stopped before it)
};

class cTaskQueue {
public:
    explicit cTaskQueue(cTaskHost& host) : host_(host) {}
    ~cTaskQueue();
    cTaskQueue(const cTaskQueue&) = delete;
    cTaskQueue& operator=(const cTaskQueue&) = delete;

    cTaskHost& Host() { return host_; }

    // The progress window exists while a queue runs and while it shows the
    // errors of a finished run.
    bool WindowExists() const { return view_ != nullptr; }
    cTaskProgressView* View() { return view_.get(); }

    // Steps 2 to 4 of a task's Start: create the window when needed, then
    // queue the task, or, while an idle window still shows errors, bring it
    // forward and discard the task. False when discarded.
    bool Enqueue(const std::shared_ptr<cTask>& task);
    void AdvanceQueue();
    // "Stop": kills the running task; the error stops the queue.
    void Kill();
    // "&Stop after this task".
    void StopAfterThisTask();
    // The user closes the window: refused (false) while a task runs.
    bool CloseWindow();

    const std::vector<cTaskRow>& Rows() const { return rows_; }
    void SetRowState(int row, eRowState state);
    int CurrentRow() const { return currentRow_; }
    // No row running and no task thread left.
    bool Idle() const;

    bool QueueError = false;
    bool NewMailArrived = false;
    int NewMessageCount = 0;
    bool MailSent = false;
    int SentMessageCount = 0;
    bool ExitAfterTasks = false;
    bool StopAfterPressed = false;

private:
    void CreateWindow(bool show);
    void DestroyWindow();
    void MarkRestTerminated();

    cTaskHost& host_;
    std::unique_ptr<cTaskProgressView> view_;
    std::vector<cTaskRow> rows_;
    int currentRow_ = -1;
};

// The process's queue, bound to the host installed with SetTaskHost.
cTaskQueue& TaskQueue();
bool HasTaskQueue();
// Installs the host (and a fresh queue); nullptr removes both.
void SetTaskHost(cTaskHost* host);
