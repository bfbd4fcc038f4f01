#pragma once
// cTaskPOP3_FetchMail: downloads an account's mail into its mailboxes.
//
// Mail is never lost: a message is deleted on the server (DELE) only after
// it has been filed, and the server removes what DELE marked only when it
// accepts QUIT, which is sent only after every mailbox the fetch filed into
// has been made durable. A refusal by the server in the middle ends the
// fetch the same way (durable mailboxes, then QUIT), so what was filed is
// deleted and the refused message stays.
//
// What a fetch has filed is noted in a journal (cFetchJournal) as it goes,
// so that a fetch that is killed or cut off is not downloaded again: the
// next fetch deletes what was filed for deletion and skips what was kept.
// With mail left on the server, "UIDLs.txt" is rewritten at the end with
// the ids of the messages filed, plus the ids known before that are still
// on the server. A server without unique ids gets its deletions committed
// (QUIT, log in again) every so many messages instead.
//
// A server that announces PIPELINING gets several RETR commands ahead of the
// message being read, so that it never waits for us between messages; a
// DELE then joins the stream after the filing of its message, and its
// answer is read in turn. Before QUIT every answer outstanding is read, so
// that the answer taken as QUIT's is QUIT's.

#include "message/Message.h"
#include "tasks/BackgroundFlush.h"
#include "tasks/FetchPipeline.h"
#include "tasks/Task.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class cFetchJournal;

// RETR commands kept on the way to a server that pipelines: enough that
// the server never runs dry while a message is read, even when it is slow
// to be scheduled on a busy machine (a top-up every half window costs a
// round trip), few enough that the commands (under 3 kB) never fill a
// socket buffer while its answers wait.
constexpr int kRetrievalsAhead = 256;
// Downloaded messages that may wait for their filing in the main thread
// before the download waits for it (from a server that pipelines): a
// hand-over per message costs more than a small message.
constexpr size_t kFilingsAhead = 32;
// Messages the server lists at most this size are read into memory rather
// than a temporary file; larger ones, or of unknown size, go to a file.
// Writing a message of a megabyte out and mapping it back costs more than
// holding it, and at most kFilingsAhead of them are in hand at once.
constexpr int64_t kInMemoryMessageSize = 2 * 1024 * 1024;

// Deletions on a server without unique ids are committed after this many
// messages or bytes, whichever comes first: what a broken fetch downloads
// twice.
constexpr int kCommitEveryMessages = 100;
constexpr int64_t kCommitEveryBytes = 50ll * 1024 * 1024;
// With unique ids, what was filed is flushed to disk this often during a
// fetch (or after kCommitEveryBytes), and always before QUIT.
constexpr std::chrono::milliseconds kFlushEvery{2000};
// Progress texts during the download (message n of m, id n of m) at most
// this often.
constexpr std::chrono::milliseconds kStatusEvery{100};

class cTaskPOP3_FetchMail : public cTaskPOP3, private cFetchPipelineSteps {
public:
    cTaskPOP3_FetchMail();
    ~cTaskPOP3_FetchMail() override;
    std::string GetTaskName() const override { return "Fetch Mail"; }
    // Refuses a second fetch for an account that already has a row.
    bool Start() override;

    // Only these message numbers, taken as they are.
    void SetSelectedNumbers(const std::vector<std::string>& numbers);
    // Only these messages (the preview window's choice): each is fetched
    // only while its number still holds the message the preview showed.
    void SetSelectedMessages(const std::vector<cServerMessageRef>& refs);

protected:
    void HookSocketEvents() override;
    void BeginOperations() override;
    bool ReadServerSettings() override;

    std::string TargetInbox;
    // Compared exactly: unique ids are case-sensitive.
    std::unordered_set<std::string> KnownUIDLs;
    std::vector<std::string> ServerUIDLs;
    std::optional<std::vector<std::string>> SelectedNumbers;
    std::vector<cServerMessageRef> SelectedRefs;
    cMessage CurrentMessage;
    cRule RuleResult;

private:
    // cFetchPipelineSteps
    bool RunInMainThread(const std::function<void()>& fn) override { return Sync(fn); }
    void PostToMainThread(std::function<void()> fn) override { Post(std::move(fn), true); }
    bool Stopped() const override { return IsTerminated(); }
    [[noreturn]] void Stop() override { Terminate(); }
    // Main thread: parses, files and notes the outcome in the journal.
    void File(cFetchedMessage& m) override;
    // DELE, or notes the message as kept; counts it.
    bool Settle(cFetchedMessage& m, std::string& why) override;
    void LoadUIDLs();
    bool SaveUIDLs();
    // Main thread: applies the rules to CurrentMessage, which files it.
    bool StoreMessage();
    bool SyncFiledMailboxes();
    // The folders of the mailboxes filed into.
    std::vector<std::string> FiledFolders() const;
    // Task thread: asks the main thread to gather what was filed so far and
    // flush it in the background, filing going on meanwhile.
    void StartBackgroundFlush();
    // Task thread: takes the outcome of the background flush when it is
    // done (with wait, waits for it), letting the journal checkpoint what it
    // covered. False when it failed (reported) or the task was stopped.
    bool CollectBackgroundFlush(bool wait);
    // Makes what was filed durable, saves the id list and sends QUIT;
    // clears the journal when the server accepted it.
    bool Commit();
    // After QUIT: a new connection and log-in.
    bool Reconnect();
    // Reads the answer to a DELE sent ahead; false with why when refused.
    bool ReadDeleteAnswer(const std::string& id, int n, std::string& why);
    // Reads every answer still outstanding, dropping the messages; false
    // when the connection broke.
    bool ReadAnswersAhead();

    // A command sent ahead, in the order sent.
    struct cAhead {
        bool Dele = false;
        int N = 0;
        std::string Id;
    };
    std::deque<cAhead> ahead_;
    // Task thread: whether a progress text is due, noting that it is shown.
    bool StatusDue();
    bool statusShown_ = false;
    std::chrono::steady_clock::time_point lastStatus_{};
    bool pipelined_ = false;
    std::vector<int64_t> sizes_;  // from LIST; may be short or empty

    std::vector<std::string> filedPaths_;
    std::unique_ptr<cFetchJournal> journal_;
    cBackgroundFlush flush_;
    bool flushAsked_ = false;  // task thread: a background flush is on its way
    std::unordered_set<std::string> recorded_;   // kept on the server in this run
    std::unordered_set<std::string> deleted_;    // DELE sent in this run
    bool haveIds_ = false;
    // Main thread: a message could not be parsed or filed, so the ones
    // handed over after it are left alone.
    bool filingFailed_ = false;
    // The journal of earlier fetches has been acted on (their deletions
    // sent, their kept ids known), so a QUIT accepted settles it.
    bool journalApplied_ = false;
    int bodySize_ = 0;
    // Counts of this run's settled messages.
    int newCount_ = 0, leftOnServer_ = 0, sinceCommit_ = 0;
    int64_t bytesSinceCommit_ = 0;
};

// Reads "UIDLs.txt" content into ids (one id per line; CR LF or LF).
std::vector<std::string> ParseUIDLText(const std::string& text);
