#include "tasks/TaskFetchMail.h"

#include "app/AppContext.h"
#include "app/Options.h"
#include "app/TextUtils.h"
#include "net/LitePOP3.h"
#include "platform/Files.h"
#include "store/AccountFiles.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "tasks/TaskQueue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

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
    for (const std::string& id : ParseUIDLText(text)) KnownUIDLs.insert(ToLowerAscii(id));
    // Ids of this run are appended to the file as messages are filed; an
    // unfinished last line must not swallow the first of them.
    uidlFd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (uidlFd_ >= 0 && !text.empty() && text.back() != '\n') (void)!::write(uidlFd_, "\r\n", 2);
}

void cTaskPOP3_FetchMail::AppendUIDL(const std::string& id)
{
    if (!LeaveMailOnServer) return;
    if (uidlFd_ < 0) {
        const std::string path = AccountFilePath(AccountName, kUidlsFile);
        uidlFd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (uidlFd_ < 0) return;  // the final save will still write the whole list
    }
    std::string line = id + "\r\n";
    (void)!::write(uidlFd_, line.data(), line.size());
}

bool cTaskPOP3_FetchMail::SaveUIDLs()
{
    if (uidlFd_ >= 0) {
        ::close(uidlFd_);
        uidlFd_ = -1;
    }
    std::string text;
    for (const std::string& id : ServerUIDLs) text += id + "\r\n";
    const std::string path = AccountFilePath(AccountName, kUidlsFile);
    if (!WriteFileAtomically(path, text, true) || !SyncDirectory(AccountFolder(AccountName))) {
        ReportTaskError("In cTaskPOP3_FetchMail.SaveUIDLs (): " + QuotedError(LastSystemError()));
        return false;
    }
    return true;
}

void cTaskPOP3_FetchMail::StoreMessage()
{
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
        if (!out.Filed && !RuleResult.DontDownload && !RuleResult.DeleteFromServer)
            ReportTaskError("In cTaskPOP3_FetchMail.StoreMessage (): " +
                            QuotedError("The message could not be filed in " + RuleResult.MoveDestination));
    } catch (const std::exception& e) {
        ReportTaskError("In cTaskPOP3_FetchMail.StoreMessage (): " + QuotedError(e.what()));
    }
    CurrentMessage = cMessage();
}

void cTaskPOP3_FetchMail::FileFetchedMessage(cFetchedMessage& m)
{
    struct cDone {
        std::atomic<bool>& done;
        ~cDone() { done.store(true, std::memory_order_release); }
    } done{m.Done};
    m.Parsed = ParseFetchedMessage(m.Temp, CurrentMessage);
    if (!m.Parsed) return;
    ResetRule(RuleResult);
    StoreMessage();
    if (ErrorOccurred) return;
    m.Leave = (LeaveMailOnServer && !RuleResult.DeleteFromServer) || RuleResult.DownloadButDontDelete ||
              RuleResult.DontDownload;
    m.Counted = !RuleResult.DontDownload && !RuleResult.DeleteFromServer;
    // Recorded as soon as it is filed, so that a fetch that breaks off
    // does not download it again.
    if (m.Leave) AppendUIDL(m.Id);
}

bool cTaskPOP3_FetchMail::SyncFiledMailboxes()
{
    bool ok = true;
    Sync([&] {
        for (const std::string& path : filedPaths_) {
            cMailbox* box = GetMailbox(path);
            if (!box || !box->Sync()) {
                ReportTaskError("In cTaskPOP3_FetchMail.SyncMailboxes (): " +
                                QuotedError("Could not make " + path + " durable"));
                ok = false;
                return;
            }
        }
    });
    return ok && !IsTerminated();
}

void cTaskPOP3_FetchMail::BeginOperations()
{
    struct cCloser {
        int& fd;
        ~cCloser()
        {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    } closer{uidlFd_};

    cTaskPOP3::BeginOperations();
    LoadRules(false);
    SetStatus("Fetching stats...");
    if (!Pop().GetStat()) Terminate();
    const int count = Pop().MessageCount;
    SetStatus(std::to_string(count) + " messages present");

    if (LeaveMailOnServer) {
        LoadUIDLs();
        SetStatus("Fetching UIDLs...");
        if (!Pop().GetUIDLs(ServerUIDLs)) Terminate();
    }

    std::unordered_set<std::string> selected;
    if (SelectedNumbers) selected.insert(SelectedNumbers->begin(), SelectedNumbers->end());

    // With mail left on the server, message n is parsed and filed in the
    // main thread while the task downloads message n + 1: nothing waits on
    // the server's word that filing could change, as long as DELE (for a
    // rule that deletes from the server) waits for the filing outcome. When
    // mail is deleted, each DELE follows its filing before the next RETR.
    const bool overlap = LeaveMailOnServer;
    int newCount = 0;
    std::shared_ptr<cFetchedMessage> pending;
    // A message in hand when the task ends has been filed or never will be;
    // nothing else removes its temporary file. A step of it may still be
    // queued when an unexpected error unwinds the task: its outcome is
    // awaited first, so that it never meets a removed file or a closed id
    // file.
    struct cTempOwner {
        cTaskPOP3_FetchMail& task;
        std::shared_ptr<cFetchedMessage>& p;
        bool posted;
        ~cTempOwner()
        {
            if (!p) return;
            if (posted && !task.IsTerminated()) {
                try {
                    task.Sync([] {});
                } catch (...) {
                }
            }
            RemoveFile(p->Temp);
        }
    } pendingTemp{*this, pending, true};
    // Takes the outcome of the pending message's step; stepRan when the
    // task has just waited for that step itself.
    auto finish = [&](bool stepRan) {
        if (!pending) return;
        // Usually the main thread has filed the message while this one
        // downloaded the next. Otherwise wait: steps run in order, so once
        // an empty one has run, so has the filing (unless the task was
        // killed meanwhile).
        if (!stepRan && !pending->Done.load(std::memory_order_acquire) && !Sync([] {})) Terminate();
        std::shared_ptr<cFetchedMessage> m = std::move(pending);
        RemoveFile(m->Temp);
        if (!m->Done.load(std::memory_order_acquire) || !m->Parsed || ErrorOccurred || IsTerminated()) Terminate();
        if (!m->Leave && !Pop().DeleteMessage(m->N)) Terminate();
        if (m->Counted) ++newCount;
    };
    for (int n = 1; n <= count; ++n) {
        if (SelectedNumbers && !selected.count(std::to_string(n))) continue;
        const std::string id = n - 1 < (int)ServerUIDLs.size() ? ServerUIDLs[n - 1] : std::string();
        if (LeaveMailOnServer && !SelectedNumbers && KnownUIDLs.count(ToLowerAscii(id))) continue;
        SetStatus("Fetching message " + std::to_string(n) + " out of " + std::to_string(count) + "...");
        auto m = std::make_shared<cFetchedMessage>();
        m->N = n;
        m->Id = id;
        m->Temp = RetrieveToTempFile(n, false);
        cTempOwner current{*this, m, false};
        finish(false);
        pending = std::move(m);
        if (overlap) {
            Post([this, p = pending] { FileFetchedMessage(*p); }, true);
        } else {
            if (!Sync([&] { FileFetchedMessage(*pending); })) Terminate();
            finish(true);
        }
    }
    finish(false);

    Sync([&] {
        if (newCount == 0) {
            Host().SetMainStatus("No new mail (" + AccountName + ")");
        } else {
            Queue().NewMailArrived = true;
            Queue().NewMessageCount += newCount;
        }
    });
    // Everything filed must be on disk before the server may delete it.
    if (!SyncFiledMailboxes()) Terminate();
    if (LeaveMailOnServer && !SaveUIDLs()) Terminate();
    Pop().Quit();
    bool sendAfter = false;
    Sync([&] { sendAfter = App().Options && Get(*App().Options, opt::SendUnsentAfterFetch); });
    if (sendAfter) Sync([&] { Host().SendAllUnsentMessages(); });
    Terminate();
}
