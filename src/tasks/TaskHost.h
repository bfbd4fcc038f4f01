#pragma once
// What the mail tasks need from the program around them. Tasks never draw:
// the progress window, the main window's status bar, the notification area,
// sounds and the preview window are reached through these interfaces, which
// the window program implements with Qt and quillmoor-cli on the terminal.
//
// Every call here is made in the main thread, except the progress-bar calls
// of cTaskProgressView (see there).

#include "rules/RuleEngine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Colours of the "Communications" pane.
enum class eLogDirection { Read = 0, Written = 1 };

// Row state images of the task list.
enum eRowState { rsQueued = 0, rsRunning = 1, rsDone = 2, rsError = 3 };

// The progress window "Tasks progress": one instance while a queue exists.
// The queue (TaskQueue.h) owns the state; the view only shows it.
class cTaskProgressView {
public:
    virtual ~cTaskProgressView() = default;
    // Shows the window; with focus it is also brought to the front.
    virtual void ShowWindow(bool focus) = 0;
    // A row " Server", " Type", " Task" appended at the end of the task list.
    virtual void AddRow(const std::string& server, const std::string& type, const std::string& task) = 0;
    virtual void SetRowState(int row, eRowState state) = 0;
    // The running row (drawn bold), or -1; the list is repainted.
    virtual void SetCurrentRow(int row) = 0;
    // The status label; repainted at once.
    virtual void SetStatus(const std::string& text) = 0;
    // One line of the "Communications" pane in the colour of its direction.
    virtual void AppendLog(const std::string& text, eLogDirection direction) = 0;
    // An error block for the "Errors" pane; the window switches to that page
    // and is shown and brought to the front.
    virtual void AppendErrorBlock(const std::vector<std::string>& lines) = 0;
    // "&Stop after this task", "Stop" and "&Save to file...".
    virtual void SetButtons(bool stopAfterTask, bool stop, bool saveToFile) = 0;
    // The progress bar. Called from the task thread without a hand-over (a
    // hand-over per received block would slow a download down); a toolkit
    // that forbids that posts the values to its own thread, without waiting.
    virtual void SetProgressMax(int64_t max) = 0;
    virtual void SetProgressPos(int64_t pos) = 0;
};

enum class eTrayState { Idle, Running, NewMail, Error };

// A message as one session on the server saw it. Numbers change between
// sessions (another client deletes mail), so a later session acts on the
// number only while the message under it is still this one: the same
// unique id, or on a server without ids the same size and header.
struct cServerMessageRef {
    int Number = 0;
    std::string Uidl;          // empty when the server gave no ids
    int64_t Size = -1;         // as LIST reported it; -1 unknown
    std::string HeaderDigest;  // of the TOP n 0 text; empty unknown
    // One word for the command line: "uidl:ID" or "top:SIZE:DIGEST".
    std::string Key() const;
    // Number and the checks from Key(); false when key is not one.
    static bool FromKey(int number, const std::string& key, cServerMessageRef& out);
    bool HasChecks() const { return !Uidl.empty() || (Size >= 0 && !HeaderDigest.empty()); }
};

// One row of the preview window: a message waiting on the server.
struct cPreviewRow {
    int Number = 0;      // the server's message number
    int64_t Size = 0;    // bytes, as LIST reported it
    double Date = 0;
    std::string Subject, FromName, To;
    std::string Uidl, HeaderDigest;  // what later sessions check the number against
    cServerMessageRef Ref() const { return {Number, Uidl, Size, HeaderDigest}; }
};

// What the preview window "Previewing mail on account '...'" shows.
struct cPreviewMailData {
    std::string Account;
    int MessageCount = 0;
    int64_t TotalSize = 0;
    std::vector<cPreviewRow> Rows;  // in retrieval order
};

// The window caption and the statistics line of the preview window.
std::string PreviewCaption(const std::string& account);
std::string PreviewStatsText(int messageCount, int64_t totalSize);

// The main window, the notification area and the sound player as far as the
// tasks use them. The rule actions (cRuleActionsHost) come with it, so the
// fetch and send tasks file mail through the same host.
class cTaskHost : public cRuleActionsHost {
public:
    // A new progress window (not shown yet).
    virtual std::unique_ptr<cTaskProgressView> CreateProgressView() = 0;

    // The main window's offline mode.
    virtual bool WorkingOffline() { return false; }
    virtual void SetWorkingOffline(bool offline) { (void)offline; }
    // The main window's status bar text.
    virtual void SetMainStatus(const std::string& text) { (void)text; }
    // Whether the main window records running tasks (repainting its status bar).
    virtual void SetTasksRunning(bool running) { (void)running; }

    // The notification area: its state and tip (an empty tip means the
    // application title), and its count of unread new messages.
    virtual void SetTray(eTrayState state, const std::string& tip) { (void)state; (void)tip; }
    virtual int TrayNewMessageCount() { return 0; }
    virtual void SetTrayNewMessageCount(int count) { (void)count; }

    // The main window's "Send all unsent messages" (run after a fetch when
    // [Options] SendUnsentAfterFetch is set). The default queues the send
    // tasks itself (SendAllUnsent, TaskSendMail.h).
    virtual void SendAllUnsentMessages();
    // The main window's exit command (after a queue that was started to send
    // and then exit).
    virtual void ExitProgram() {}
    // The dial-up hang-up after the queue's window closed.
    virtual void HangUpIfWanted() {}

    // A stored message's header changed in place (the answered message of a
    // sent reply): its row in the message list follows when shown.
    virtual void MessageModified(cFolderNode* mailbox, int32_t pk) { (void)mailbox; (void)pk; }

    // Opens a preview window with the data of a finished preview task.
    virtual void ShowPreview(const cPreviewMailData& data) = 0;
};

// Plays the event sound configured under Options.ini [Sounds] name
// ("NewMailSound", "MailSentSound", "MailErrorSound"), "$APPDIR" expanded.
void PlayEventSound(cTaskHost& host, const std::string& name);
