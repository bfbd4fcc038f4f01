#pragma once
// cTask: one conversation with a mail server, run in a thread of its own.
// The queue (cTaskQueue) runs its tasks one at a time, in order; a task hands
// everything that touches windows, mailboxes and the registry to the main
// thread. Steps whose outcome it needs it waits for (Sync); what it only
// reports (status texts, log lines) it posts and goes on (Post). Both kinds
// run in the order the task handed them over.
//
// A task object is shared: the queue's row and the running thread each hold
// it, so it lives until both have let go. Terminate ends the thread by
// throwing cTaskTerminated, which the thread's entry catches: nothing of the
// task runs after it.

#include "base/LogFile.h"
#include "net/LiteSocket.h"
#include "people/Account.h"
#include "rules/Rule.h"
#include "tasks/TaskHost.h"

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class cMailbox;
class cTaskQueue;

// Unwinds a task thread from Terminate to its entry.
struct cTaskTerminated {};

// "'text'" with single quotes inside doubled: how error texts are quoted.
std::string QuotedError(const std::string& text);

class cTask : public std::enable_shared_from_this<cTask> {
public:
    cTask() = default;
    virtual ~cTask();
    cTask(const cTask&) = delete;
    cTask& operator=(const cTask&) = delete;

    // Main thread.
    void SetAccount(const std::string& account, bool showProgress);
    // The offline question, then queueing. False when the task was discarded.
    virtual bool Start();

    virtual std::string GetAccountName() const { return AccountName; }
    virtual std::string GetProtocolName() const = 0;
    virtual std::string GetTaskName() const = 0;

    bool HasError() const { return ErrorOccurred.load(); }
    bool IsTerminated() const { return terminated_.load(); }

protected:
    virtual std::unique_ptr<TLiteSocket> CreateSocket() = 0;
    virtual void HookSocketEvents();
    // The task's work. The base part reads the settings and connects; it
    // returns only when connected. Every override ends with Terminate.
    virtual void BeginOperations();
    virtual bool ReadServerSettings();

    // Task thread. Status texts and log lines are posted (the task goes on
    // at once); errors and row states wait for the main thread.
    void SetStatus(const std::string& text);
    void LogTraffic(const std::string& text, eLogDirection direction);
    void ReportTaskError(const std::string& text);
    void SetRowState(eRowState state);
    // Task thread, no hand-over (see cTaskProgressView).
    void SetProgress(int64_t value);
    void SetProgressMax(int64_t value);
    void LoadRules(bool outgoing);
    [[noreturn]] void Terminate();

    // Main thread only (inside a hand-over): the task's open mailbox for a
    // mailbox file, opened through the registry once per task.
    cMailbox* GetMailbox(const std::string& path);

    // Hands fn to the main thread and waits. A task that was killed runs
    // no further steps there: fn is skipped and the result is false.
    bool Sync(const std::function<void()>& fn);
    // Hands fn to the main thread without waiting, for what the task only
    // reports. It runs there in order with the task's other steps, and is
    // skipped when the task has been killed or has ended by then, so fn may
    // use the task's members. Whatever else it needs it must hold by value.
    // promptly: the task is going to wait for the outcome (see cMainThread).
    void Post(std::function<void()> fn, bool promptly = false);
    // Ends the task when it was killed meanwhile.
    void CheckKilled();

    cTaskHost& Host();
    cTaskQueue& Queue();

    std::string AccountName;
    bool ShowProgress = false;
    bool WorkingOffline = false;
    int ProgressNode = -1;  // the task's row in the queue
    std::unique_ptr<TLiteSocket> Socket;
    bool LogToFile = false;
    cLogFile LogFile;
    std::vector<std::pair<std::string, cMailbox*>> OpenMailboxes;
    cRuleList Rules;
    std::atomic<bool> ErrorOccurred{false};
    cServerSettings Settings;  // the account's "Settings.ini", read once

private:
    friend class cTaskQueue;
    void Resume();     // starts the thread (main thread)
    void Execute();    // the thread's body
    void Cleanup();    // main thread: mailboxes, log, connection
    void Kill();       // main thread: the "Stop" button
    void AbortSocket();

    std::atomic<bool> terminated_{false};
    std::mutex socketMutex_;  // Socket against Kill from the main thread
};

// cTaskPOP3: a POP3 conversation that logs in after connecting.
class cTaskPOP3 : public cTask {
public:
    std::string GetProtocolName() const override { return "POP3"; }
    std::string GetTaskName() const override { return ""; }

protected:
    std::unique_ptr<TLiteSocket> CreateSocket() override;
    bool ReadServerSettings() override;
    void BeginOperations() override;
    class TLitePOP3& Pop();

    std::string UserName, Password;
    bool LeaveMailOnServer = false;
    bool ServerNeedsAuth = true;

    // Retrieves message n (or its header) into a new temporary file and
    // parses it into msg in the main thread; the file is removed whatever
    // happens. Ends the task on failure.
    void RetrieveAndParse(int n, bool headersOnly, class cMessage& msg);
    void RetrieveAndParse(int n, bool headersOnly, class cMessage& msg, std::string& headerDigest);
    // The first half of it: message n into a new temporary file, whose
    // path is returned. Ends the task (the file removed) on failure.
    std::string RetrieveToTempFile(int n, bool headersOnly);
    // The same, but a failure returns an empty path (the file removed, a
    // file that could not be written reported) and leaves ending the task
    // to the caller.
    std::string TryRetrieveToTempFile(int n, bool headersOnly);
    // As TryRetrieveToTempFile, for the oldest command sent ahead, a RETR
    // of a message of the given size.
    std::string TryReadRetrievedToTempFile(int64_t size);
    // Reports that a downloaded message could not be written to what
    // (a temporary file), unless the task was stopped.
    void ReportUnwritableDownload(const std::string& what);
    // True when the last command failed because the server refused it
    // ("-ERR"): the conversation is still in step and QUIT may follow.
    bool LastCommandRefused();
    // "-ERR text" as the server answered the last command.
    std::string ServerAnswer();
    // Whether message ref.Number of this session is still the one ref
    // describes. serverIds: this session's UIDL list, or null when the
    // server gives none. False with why when it is not or cannot be told;
    // a transport failure ends the task.
    bool StillTheMessageSeen(const cServerMessageRef& ref, const std::vector<std::string>* serverIds,
                             std::string& why);
    // The second half, main thread only: parses the file into a new full
    // record. False, with the error reported, when it cannot be parsed.
    bool ParseFetchedMessage(const std::string& path, class cMessage& msg);
    // The same for a message read into memory.
    bool ParseFetchedText(const std::string& text, class cMessage& msg);

    // Read from the options once per task (main thread): building them
    // reads the options file, which costs more than a small message.
    const struct cParseSettings& ParseSettings();

private:
    std::string ReadIntoTempFile(const std::function<bool(std::ostream&)>& read);
    bool ParseFetchedWith(class cMessage& msg, const std::function<void()>& parse);
    std::shared_ptr<struct cParseSettings> parseSettings_;
};

// The number of task threads that have not ended yet (a program waits for
// none before it exits).
int LiveTaskThreads();
