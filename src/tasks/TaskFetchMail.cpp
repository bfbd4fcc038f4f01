#include "tasks/TaskFetchMail.h"

#include "context/AppContext.h"
#include "context/Options.h"
#include "base/TextUtils.h"
#include "net/LitePOP3.h"
#include "base/Files.h"
#include "message/AttachmentSink.h"
#include "message/ParseMessage.h"
#include "store/AccountFiles.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "tasks/FetchJournal.h"
#include "tasks/MessageSink.h"
#include "tasks/TaskQueue.h"

#include <algorithm>
#include <chrono>
#include <sstream>

namespace {

// Beside "UIDLs.txt": what unfinished fetches left unsettled on the server.
const char* const kJournalFile = "UIDLs.journal";

// Forwards the rule actions to the program's host and notes every mailbox
// a message was filed into, so that the fetch can make them durable before
// it lets the server delete anything.
class cFilingHost : public cRuleActionsHost {
public:
    cFilingHost(cTaskHost& host, std::function<void(cFolderNode*)> filed) : host_(host), filed_(std::move(filed)) {}
    const cFolderTree& Tree() override { return host_.Tree(); }
    void MailboxChanged(cFolderNode* mailbox, const cMessage& header, bool added) override
    {
        if (added && mailbox) filed_(mailbox);
        host_.MailboxChanged(mailbox, header, added);
    }
    void PlaySound(const std::string& fileName) override { host_.PlaySound(fileName); }
    void OpenViewer(const std::string& messageRef) override { host_.OpenViewer(messageRef); }
    void ShowRuleAlert(const cMessage& msg, const std::string& alertText, const std::string& messageRef,
                       cFolderNode* mailbox) override
    {
        host_.ShowRuleAlert(msg, alertText, messageRef, mailbox);
    }
    void PrintMessage(const cMessage& msg) override { host_.PrintMessage(msg); }
    bool RedirectToAddress(const std::string& messageRef, const std::string& addresses, std::string& newRef) override
    {
        return host_.RedirectToAddress(messageRef, addresses, newRef);
    }

private:
    cTaskHost& host_;
    std::function<void(cFolderNode*)> filed_;
};

}  // namespace

std::vector<std::string> ParseUIDLText(const std::string& text)
{
    std::vector<std::string> ids;
    for (std::string& line : SplitLines(text))
        if (!line.empty()) ids.push_back(std::move(line));
    return ids;
}

cTaskPOP3_FetchMail::cTaskPOP3_FetchMail() = default;
cTaskPOP3_FetchMail::~cTaskPOP3_FetchMail() = default;

void cTaskPOP3_FetchMail::SetSelectedNumbers(const std::vector<std::string>& numbers) { SelectedNumbers = numbers; }

void cTaskPOP3_FetchMail::SetSelectedMessages(const std::vector<cServerMessageRef>& refs)
{
    SelectedRefs = refs;
    std::vector<std::string> numbers;
    for (const cServerMessageRef& r : refs) numbers.push_back(std::to_string(r.Number));
    SelectedNumbers = numbers;
}

bool cTaskPOP3_FetchMail::Start()
{
    if (HasTaskQueue() && TaskQueue().WindowExists()) {
        for (const cTaskRow& row : TaskQueue().Rows()) {
            auto* fetch = dynamic_cast<cTaskPOP3_FetchMail*>(row.Task.get());
            if (fetch && fetch->AccountName == AccountName) return false;
        }
    }
    return cTask::Start();
}

bool cTaskPOP3_FetchMail::StatusDue()
{
    // A status line per message or per id costs more than a small message
    // does; a few a second are as many as anyone can read.
    const auto now = std::chrono::steady_clock::now();
    if (statusShown_ && now - lastStatus_ < kStatusEvery) return false;
    statusShown_ = true;
    lastStatus_ = now;
    return true;
}

bool cTaskPOP3_FetchMail::ReadServerSettings()
{
    if (!cTaskPOP3::ReadServerSettings()) return false;
    Sync([&] {
        TargetInbox.clear();
        if (App().Options && Get(*App().Options, opt::UseUniversalInbox))
            TargetInbox = Get(*App().Options, opt::UniversalInbox);
        cFolderNode* node = TargetInbox.empty() ? nullptr : ResolveNodePath(Host().Tree(), TargetInbox);
        if (!node || node->Info.NodeKind != nkMailbox) TargetInbox = AccountName + "/" + "Inbox";
    });
    return true;
}

void cTaskPOP3_FetchMail::HookSocketEvents()
{
    cTask::HookSocketEvents();
    TLitePOP3& pop = Pop();
    pop.OnBeforeBody = [this](TLiteSocket*, int size) {
        bodySize_ = size;
        SetProgressMax(size);
        SetProgress(0);
    };
    pop.BodyFetchProgress = [this](TLiteSocket*, int64_t pos, int) { SetProgress(pos); };
    pop.OnAfterBody = [this](TLiteSocket*) { SetProgress(bodySize_); };
    pop.UIDLFetchProgress = [this](TLiteSocket*, int index, int total) {
        if (index == total || StatusDue())
            SetStatus("Downloading UIDL " + std::to_string(index) + " out of " + std::to_string(total));
    };
}

void cTaskPOP3_FetchMail::LoadUIDLs()
{
    const std::string path = AccountFilePath(AccountName, kUidlsFile);
    KnownUIDLs.clear();
    if (!FileExists(path)) return;
    std::string text;
    if (!ReadWholeFile(path, text)) {
        ReportTaskError("In cTaskPOP3_FetchMail.LoadUIDLs (): " + QuotedError(LastSystemError()));
        return;
    }
    for (std::string& id : ParseUIDLText(text)) KnownUIDLs.insert(std::move(id));
}

bool cTaskPOP3_FetchMail::SaveUIDLs()
{
    // The ids of what was filed, and of what was known before and is still
    // there; a message fetched by number or not reached stays unknown.
    std::string text;
    size_t size = 0;
    for (const std::string& id : ServerUIDLs) size += id.size() + 2;
    text.reserve(size);
    for (const std::string& id : ServerUIDLs) {
        if ((recorded_.count(id) || KnownUIDLs.count(id)) && (deleted_.empty() || !deleted_.count(id))) {
            text += id;
            text += "\r\n";
        }
    }
    const std::string path = AccountFilePath(AccountName, kUidlsFile);
    if (!WriteFileAtomically(path, text, true) || !SyncDirectory(AccountFolder(AccountName))) {
        ReportTaskError("In cTaskPOP3_FetchMail.SaveUIDLs (): " + QuotedError(LastSystemError()));
        return false;
    }
    return true;
}

bool cTaskPOP3_FetchMail::StoreMessage()
{
    bool ok = true;
    cFilingHost filing(Host(), [this](cFolderNode* node) {
        const std::string& path = node->Info.Path;
        if (std::find(filedPaths_.begin(), filedPaths_.end(), path) == filedPaths_.end()) {
            filedPaths_.push_back(path);
            // Kept open for the rest of the task, so that later messages
            // do not reopen it.
            GetMailbox(path);
        }
    });
    try {
        CurrentMessage.SetAccount(AccountName);
        cApplyOutcome out = ApplyRules(CurrentMessage, Rules, RuleResult, "", TargetInbox, false, filing);
        if (!out.Filed && !RuleResult.DontDownload && !RuleResult.DeleteFromServer) {
            ReportTaskError("In cTaskPOP3_FetchMail.StoreMessage (): " +
                            QuotedError("The message could not be filed in " + RuleResult.MoveDestination));
            ok = false;
        }
    } catch (const std::exception& e) {
        ReportTaskError("In cTaskPOP3_FetchMail.StoreMessage (): " + QuotedError(e.what()));
        ok = false;
    }
    CurrentMessage = cMessage();
    return ok;
}

void cTaskPOP3_FetchMail::File(cFetchedMessage& m)
{
    // Messages handed over behind one that could not be filed stay on the
    // server untouched, as if the fetch had stopped before them.
    if (filingFailed_) return;
    struct cOutcome {
        cFetchedMessage& m;
        bool& failed;
        ~cOutcome() { failed = failed || !m.Parsed || !m.Filed; }
    } outcome{m, filingFailed_};
    m.Parsed = m.Temp.empty() ? ParseFetchedText(m.Text, CurrentMessage) : ParseFetchedMessage(m.Temp, CurrentMessage);
    m.Text = std::string();
    if (!m.Parsed) return;
    ResetRule(RuleResult);
    m.Filed = StoreMessage();
    if (!m.Filed) return;
    m.Leave = (LeaveMailOnServer && !RuleResult.DeleteFromServer) || RuleResult.DownloadButDontDelete ||
              RuleResult.DontDownload;
    m.Counted = !RuleResult.DontDownload && !RuleResult.DeleteFromServer;
    // Noted as soon as it is filed, so that a fetch that breaks off does
    // not download it again. Kept messages matter only where ids are kept.
    if (m.Id.empty()) return;
    for (const std::string& path : filedPaths_) journal_->NoteMailbox(path);
    if (!m.Leave) journal_->Delete(m.Id);
    else if (LeaveMailOnServer) journal_->Keep(m.Id);
}

std::vector<std::string> cTaskPOP3_FetchMail::FiledFolders() const
{
    // A mailbox file created by this fetch is durable only with its
    // directory entry.
    std::vector<std::string> folders;
    for (const std::string& path : filedPaths_) {
        std::string folder = ExtractFilePath(path);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    return folders;
}

bool cTaskPOP3_FetchMail::SyncFiledMailboxes()
{
    bool ok = true;
    Sync([&] {
        // The attachment files of what was filed are part of its copy: they
        // are durable before the checkpoint, the deletions and the ids that
        // rely on them.
        std::string failed;
        if (!SyncFilesAndFolders(ParseSettings().Attachments->TakeFilesMade(), failed)) {
            ReportTaskError("In cTaskPOP3_FetchMail.SyncMailboxes (): " +
                            QuotedError("Could not make " + failed + " durable"));
            ok = false;
            return;
        }
        for (const std::string& path : filedPaths_) {
            cMailbox* box = GetMailbox(path);
            if (!box || !box->Sync()) {
                ReportTaskError("In cTaskPOP3_FetchMail.SyncMailboxes (): " +
                                QuotedError("Could not make " + path + " durable"));
                ok = false;
                return;
            }
        }
        for (const std::string& folder : FiledFolders()) {
            if (!SyncDirectory(folder)) {
                ReportTaskError("In cTaskPOP3_FetchMail.SyncMailboxes (): " +
                                QuotedError("Could not make " + folder + " durable"));
                ok = false;
                return;
            }
        }
        journal_->Checkpoint();
    });
    return ok && !IsTerminated();
}

void cTaskPOP3_FetchMail::StartBackgroundFlush()
{
    flushAsked_ = true;
    // Gathered in the main thread, after every filing handed over so far:
    // the batch holds them all, and the journal entries noted for them.
    Post([this] {
        cBackgroundFlush::cBatch batch;
        batch.JournalEntries = journal_->Entries();
        batch.Files = ParseSettings().Attachments->TakeFilesMade();
        for (const std::string& path : filedPaths_) {
            cMailbox* box = GetMailbox(path);
            int data = -1, index = -1;
            // A descriptor of -1 fails the flush under the mailbox's name.
            if (box) box->DuplicateHandles(data, index);
            batch.Handles.push_back({data, path});
            batch.Handles.push_back({index, path});
        }
        batch.Folders = FiledFolders();
        // The message numbers of what is made durable must not be given out
        // again after a crash.
        App().Counter.Sync();
        flush_.Start(std::move(batch));
    }, true);
}

bool cTaskPOP3_FetchMail::CollectBackgroundFlush(bool wait)
{
    if (!flushAsked_) return true;
    // Once a step of the main thread has run after it, the batch has been
    // gathered and started.
    if (wait && !Sync([] {})) return false;
    std::optional<cBackgroundFlush::cOutcome> outcome = flush_.Collect(wait);
    if (!outcome) {
        if (wait) flushAsked_ = false;
        return true;
    }
    flushAsked_ = false;
    if (!outcome->Ok) {
        ReportTaskError("In cTaskPOP3_FetchMail.SyncMailboxes (): " +
                        QuotedError("Could not make " + outcome->Failed + " durable"));
        return false;
    }
    const size_t entries = outcome->JournalEntries;
    Post([this, entries] { journal_->Checkpoint(entries); });
    return true;
}

bool cTaskPOP3_FetchMail::Commit()
{
    // Everything filed must be on disk before the server may delete it. A
    // flush still running covers attachment files the last one leaves out,
    // and the journal's last checkpoint trusts them.
    if (!CollectBackgroundFlush(true)) return false;
    if (!SyncFiledMailboxes()) return false;
    // A DELE the server refused leaves its id out of the deleted ones, so
    // this comes before the id list is written.
    if (!ReadAnswersAhead()) return false;
    if (LeaveMailOnServer && haveIds_ && !SaveUIDLs()) return false;
    if (!Pop().Quit()) {
        if (LastCommandRefused()) ReportTaskError("The server refused QUIT: " + ServerAnswer());
        return false;
    }
    if (journalApplied_) journal_->Clear();
    return true;
}

bool cTaskPOP3_FetchMail::Reconnect()
{
    Socket->Disconnect();
    SetStatus("Connecting...");
    if (!Socket->Connect()) return false;
    if (!Pop().Login(UserName, Password, ServerNeedsAuth)) {
        if (!IsTerminated()) ReportTaskError("Login rejected!");
        return false;
    }
    return true;
}

bool cTaskPOP3_FetchMail::ReadDeleteAnswer(const std::string& id, int n, std::string& why)
{
    if (Pop().ReadDeleted()) return true;
    if (!LastCommandRefused()) Terminate();
    deleted_.erase(id);
    why = "The server refused to delete message " + std::to_string(n) + ": " + ServerAnswer();
    return false;
}

bool cTaskPOP3_FetchMail::ReadAnswersAhead()
{
    struct cDiscard : std::streambuf {
        int overflow(int c) override { return c; }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    } discard;
    std::ostream sink(&discard);
    while (!ahead_.empty()) {
        const cAhead a = ahead_.front();
        ahead_.pop_front();
        std::string why;
        if (a.Dele ? ReadDeleteAnswer(a.Id, a.N, why) : Pop().ReadRetrieved(0, sink)) continue;
        if (!LastCommandRefused()) return false;
        // The message stays on the server; QUIT still settles the rest.
        if (a.Dele) ReportTaskError(why);
    }
    return true;
}

bool cTaskPOP3_FetchMail::Settle(cFetchedMessage& m, std::string& why)
{
    if (m.Leave) {
        ++leftOnServer_;
        if (!m.Id.empty()) recorded_.insert(m.Id);
    } else if (pipelined_) {
        // Filed and noted in the journal by now; the answer is read in
        // its turn, after the messages sent for before it.
        // A write that fails shows when its answer is read, which reports
        // the broken connection.
        Pop().SendDelete(m.N);
        ahead_.push_back({true, m.N, m.Id});
        deleted_.insert(m.Id);
    } else {
        if (!Pop().DeleteMessage(m.N)) {
            if (!LastCommandRefused()) Terminate();
            why = "The server refused to delete message " + std::to_string(m.N) + ": " + ServerAnswer();
            return false;
        }
        deleted_.insert(m.Id);
    }
    if (m.Counted) ++newCount_;
    ++sinceCommit_;
    bytesSinceCommit_ += m.Bytes;
    return true;
}

void cTaskPOP3_FetchMail::BeginOperations()
{
    cTaskPOP3::BeginOperations();
    LoadRules(false);
    journal_ = std::make_unique<cFetchJournal>(AccountFilePath(AccountName, kJournalFile));

    newCount_ = leftOnServer_ = sinceCommit_ = 0;
    bytesSinceCommit_ = 0;
    // With mail left on the server, message n is parsed and filed in the
    // main thread while the task downloads message n + 1: nothing waits on
    // the server's word that filing could change, as long as DELE (for a
    // rule that deletes from the server) waits for the filing outcome. When
    // mail is deleted, each DELE follows its filing before the next RETR.
    cFetchPipeline pipeline(*this, LeaveMailOnServer);

    // The server refused a command, or filing failed, with the connection
    // still in step: what was filed is made durable and QUIT lets the
    // server delete it; the rest stays there.
    auto stop = [&](const std::string& why) {
        if (!why.empty()) ReportTaskError(why);
        std::string more;
        if (!pipeline.Finish(more) && !more.empty()) ReportTaskError(more);
        Commit();
        Terminate();
    };

    SetStatus("Fetching stats...");
    if (!Pop().GetStat()) {
        if (LastCommandRefused()) stop("STAT failed: " + ServerAnswer());
        Terminate();
    }
    int count = Pop().MessageCount;
    SetStatus(std::to_string(count) + " messages present");

    std::unordered_set<std::string> journalKeep, journalDele;
    if (!journal_->Recover(journalKeep, journalDele))
        ReportTaskError("In cTaskPOP3_FetchMail.LoadJournal (): " + QuotedError(LastSystemError()));
    if (LeaveMailOnServer) {
        LoadUIDLs();
        KnownUIDLs.insert(journalKeep.begin(), journalKeep.end());
    }
    SetStatus("Fetching UIDLs...");
    haveIds_ = Pop().GetUIDLs(ServerUIDLs);
    if (!haveIds_) {
        if (!LastCommandRefused()) Terminate();
        ServerUIDLs.clear();
        // Without ids, mail left on the server cannot be told apart; mail
        // deleted is committed in batches instead.
        if (LeaveMailOnServer) stop("UIDL failed: " + ServerAnswer());
    }

    // What an earlier fetch filed and marked for deletion goes now, without
    // being downloaded again.
    std::vector<bool> settled((size_t)std::max(count, 0) + 1, false);
    for (int n = 1; n <= count && n <= (int)ServerUIDLs.size() && !journalDele.empty(); ++n) {
        const std::string& id = ServerUIDLs[n - 1];
        if (!journalDele.count(id)) continue;
        SetStatus("Deleting message " + std::to_string(n) + " filed by an earlier fetch...");
        if (!Pop().DeleteMessage(n)) {
            if (!LastCommandRefused()) Terminate();
            stop("The server refused to delete message " + std::to_string(n) + ": " + ServerAnswer());
        }
        deleted_.insert(id);
        settled[n] = true;
    }

    // Without ids the earlier entries cannot be matched to messages; they
    // wait for a session that has them.
    journalApplied_ = haveIds_ || (journalKeep.empty() && journalDele.empty());

    std::unordered_set<std::string> selected;
    if (SelectedNumbers) selected.insert(SelectedNumbers->begin(), SelectedNumbers->end());
    auto refFor = [&](int n) -> const cServerMessageRef* {
        for (const cServerMessageRef& r : SelectedRefs)
            if (r.Number == n && r.HasChecks()) return &r;
        return nullptr;
    };
    // Deletions on a server without ids are committed now and then, so
    // that a broken fetch downloads no more than a batch again.
    const bool commitInBatches = !haveIds_ && !LeaveMailOnServer && !SelectedNumbers;

    // One LIST for every message's size (for the progress bar only).
    if (!Pop().GetSizes(sizes_)) {
        if (!LastCommandRefused()) Terminate();
        sizes_.clear();
    }
    bool checks = false;
    for (const cServerMessageRef& r : SelectedRefs) checks = checks || r.HasChecks();
    // A preview's choice is checked message by message with commands of
    // their own, and batches reconnect: both want nothing on the way.
    if (!checks && !commitInBatches) {
        std::vector<std::string> caps;
        pipelined_ = Pop().GetCapabilities(caps) && TLitePOP3::HasCapability(caps, "PIPELINING");
        if (Socket->Broken()) Terminate();
    }
    const int window = pipelined_ ? kRetrievalsAhead : 1;
    // The network does not wait on filing when the server pipelines, so
    // filing may overlap the next download whatever happens to the mail.
    // Several messages wait for their filing only where the next commands
    // are on the way anyway: one at a time, a failed filing stops the fetch
    // before another command goes out.
    pipeline.SetOverlap(LeaveMailOnServer || pipelined_, pipelined_ ? kFilingsAhead : 1);

    std::string why;
    int next = 1, retrievalsAhead = 0;
    statusShown_ = false;  // the first message of the download is always shown
    auto lastFlush = std::chrono::steady_clock::now();
    // The next message to fetch from `next` on; 0 when there is none.
    auto nextToFetch = [&]() -> int {
        for (; next <= count; ++next) {
            const int n = next;
            if (settled[n]) continue;
            if (SelectedNumbers && !selected.count(std::to_string(n))) continue;
            const std::string id = n - 1 < (int)ServerUIDLs.size() ? ServerUIDLs[n - 1] : std::string();
            if (LeaveMailOnServer && !SelectedNumbers && KnownUIDLs.count(id)) continue;
            if (const cServerMessageRef* ref = refFor(n)) {
                if (!StillTheMessageSeen(*ref, haveIds_ ? &ServerUIDLs : nullptr, why)) {
                    ReportTaskError("Message " + std::to_string(n) + " was not fetched: " + why);
                    continue;
                }
            }
            ++next;
            return n;
        }
        return 0;
    };
    for (;;) {
        // Topped up once half the window is used, in one write: a system
        // call (and a wake-up of the server) per message costs more than
        // the message itself when messages are small.
        if (retrievalsAhead <= window / 2) {
            std::vector<int> batch;
            while (retrievalsAhead < window) {
                const int n = nextToFetch();
                if (n == 0) break;
                batch.push_back(n);
                ahead_.push_back({false, n, n - 1 < (int)ServerUIDLs.size() ? ServerUIDLs[n - 1] : std::string()});
                ++retrievalsAhead;
            }
            Pop().SendRetrieves(batch);  // a failed write is reported by the read of its answer
        }
        if (ahead_.empty()) break;
        const cAhead a = ahead_.front();
        ahead_.pop_front();
        if (a.Dele) {
            if (!ReadDeleteAnswer(a.Id, a.N, why)) stop(why);
            continue;
        }
        --retrievalsAhead;
        const int n = a.N;
        if (StatusDue())
            SetStatus("Fetching message " + std::to_string(n) + " out of " + std::to_string(count) + "...");
        auto m = std::make_shared<cFetchedMessage>();
        m->N = n;
        m->Id = a.Id;
        const int64_t size = n <= (int)sizes_.size() ? sizes_[n - 1] : -1;
        bool got;
        if (size >= 0 && size <= kInMemoryMessageSize) {
            // A temporary file costs more than a small message's transfer.
            cMessageSink sink(m->Text, (size_t)size, (size_t)kInMemoryMessageSize, App().Loc.TempFolder);
            {
                std::ostream text(&sink);
                got = Pop().ReadRetrieved(size, text);
            }
            const bool stored = sink.Close();
            if (!sink.Spilled().empty()) {
                if (got && stored) m->Temp = sink.Spilled();
                else RemoveFile(sink.Spilled());
            }
            if (!stored) ReportUnwritableDownload(sink.Failure());
            got = got && stored;
            if (!got) m->Text = std::string();
        } else {
            m->Temp = TryReadRetrievedToTempFile(std::max<int64_t>(size, 0));
            got = !m->Temp.empty();
        }
        if (!got) {
            if (!LastCommandRefused()) Terminate();
            // A temporary file that could not be written was reported.
            stop(Pop().StatusCode() == "+OK" ? std::string()
                                               : "Message " + std::to_string(n) + " could not be fetched: " +
                                                     ServerAnswer());
        }
        m->Bytes = m->Temp.empty() ? (int64_t)m->Text.size() : FileSizeOf(m->Temp);
        if (!pipeline.Push(std::move(m), why)) stop(why);
        const bool batchDone = sinceCommit_ >= kCommitEveryMessages || bytesSinceCommit_ >= kCommitEveryBytes;
        // With ids, a flush in the middle only bounds what a power failure
        // makes the next fetch download again (nothing is deleted before
        // the flush that precedes QUIT): it goes by time, as a flush costs
        // as much as a hundred small messages.
        // One background flush at a time: the next is due once it is done.
        if (!CollectBackgroundFlush(false)) Terminate();
        const bool flushDue = !commitInBatches && sinceCommit_ > 0 && !flushAsked_ &&
                              (bytesSinceCommit_ >= kCommitEveryBytes ||
                               std::chrono::steady_clock::now() - lastFlush >= kFlushEvery);
        if (commitInBatches ? batchDone : flushDue) {
            sinceCommit_ = 0;
            bytesSinceCommit_ = 0;
            lastFlush = std::chrono::steady_clock::now();
            if (commitInBatches && n < count) {
                // The messages left on the server come first in the next
                // session, in the order they had. Nothing is on the way:
                // batches never pipeline.
                if (!Commit() || !Reconnect()) Terminate();
                if (!Pop().GetStat()) {
                    if (LastCommandRefused()) stop("STAT failed: " + ServerAnswer());
                    Terminate();
                }
                count = Pop().MessageCount;
                settled.assign((size_t)std::max(count, 0) + 1, false);
                next = leftOnServer_ + 1;
                if (!Pop().GetSizes(sizes_)) {
                    if (!LastCommandRefused()) Terminate();
                    sizes_.clear();
                }
            } else {
                // Bounds what a crash makes the next fetch download again.
                StartBackgroundFlush();
            }
        }
    }
    if (!pipeline.Finish(why)) stop(why);

    Sync([&] {
        if (newCount_ == 0) {
            Host().SetMainStatus("No new mail (" + AccountName + ")");
        } else {
            Queue().NewMailArrived = true;
            Queue().NewMessageCount += newCount_;
        }
    });
    if (!Commit()) Terminate();
    bool sendAfter = false;
    Sync([&] { sendAfter = App().Options && Get(*App().Options, opt::SendUnsentAfterFetch); });
    if (sendAfter) Sync([&] { Host().SendAllUnsentMessages(); });
    Terminate();
}
