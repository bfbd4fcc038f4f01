/*
 * Sends stored messages over SMTP and files each sent copy. The starting functions collect message
 * refs (every message of an account's Unsent mailbox, or refs they are given) into one send task.
 * BeginOperations authenticates according to AuthMode, loads the rules and runs SendAll. For each
 * ref, SendAll loads the full message in the main thread, sends its outgoing text to the envelope
 * recipients taken from To, Cc and Bcc, marks the answered message, and files the sent copy
 * through the rules. Store access and host calls go through Sync, while the SMTP exchange stays in
 * the task thread; the totals reach the queue at the end.
 */
#include "tasks/TaskSendMail.h"

#include "base/TextUtils.h"
#include "message/MailUtils.h"
#include "store/OutgoingSettings.h"
#include "net/LiteSMTP.h"
#include "store/AccountFiles.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "store/Registry.h"
#include "tasks/TaskQueue.h"

namespace {

// The bare address of one piece of an address list.
std::string BareAddress(std::string_view piece)
{
    std::string_view r = piece;
    size_t lt = piece.find('<');
    if (lt != std::string_view::npos) {
        r = piece.size() > lt + 1 ? piece.substr(lt + 1, piece.size() - 1 - (lt + 1)) : std::string_view();
    } else {
        size_t paren = piece.find('(');
        // paren - 1 drops the character just before '(', which is the blank in the usual form; a
        // '(' at the very start leaves nothing.
        if (paren != std::string_view::npos) r = piece.substr(0, paren == 0 ? 0 : paren - 1);
    }
    std::string s(TrimBlanks(r));
    if (s.size() >= 2 && s.front() == '<' && s.back() == '>') s = s.substr(1, s.size() - 2);
    return s;
}

void AddPieces(std::string_view list, std::vector<std::string>& out)
{
    // Pieces that come out empty are dropped, such as the middle of "a@b, ,c@d", the end of "a@b,"
    // or a whole empty list.
    size_t b = 0;
    while (b <= list.size()) {
        size_t c = list.find(',', b);
        std::string a = BareAddress(list.substr(b, c == std::string_view::npos ? std::string_view::npos : c - b));
        if (!a.empty()) out.push_back(a);
        if (c == std::string_view::npos) break;
        b = c + 1;
    }
}

// Forwards the rule actions and notes the mailboxes that changed.
class cNotingHost : public cRuleActionsHost {
public:
    // Passes every rule action to the task host unchanged. Only MailboxChanged also records the
    // mailbox, once per call, so the same mailbox can appear more than once.
    cNotingHost(cTaskHost& host, std::vector<cFolderNode*>& touched) : host_(host), touched_(touched) {}
    const cFolderTree& Tree() override { return host_.Tree(); }
    void MailboxChanged(cFolderNode* mailbox, const cMessage& header, bool added) override
    {
        // A null mailbox is forwarded but not recorded.
        if (mailbox) touched_.push_back(mailbox);
        host_.MailboxChanged(mailbox, header, added);
    }
    void PlaySound(const std::string& f) override { host_.PlaySound(f); }
    void OpenViewer(const std::string& r) override { host_.OpenViewer(r); }
    void ShowRuleAlert(const cMessage& m, const std::string& t, const std::string& r, cFolderNode* n) override
    {
        host_.ShowRuleAlert(m, t, r, n);
    }
    void PrintMessage(const cMessage& m) override { host_.PrintMessage(m); }
    bool RedirectToAddress(const std::string& r, const std::string& a, std::string& n) override
    {
        return host_.RedirectToAddress(r, a, n);
    }

private:
    cTaskHost& host_;
    std::vector<cFolderNode*>& touched_;
};

}  // namespace

// The order is To, then Cc, then Bcc; an address found in several fields appears once for each.
std::vector<std::string> EnvelopeRecipients(const cMessage& msg)
{
    std::vector<std::string> out;
    AddPieces(msg.To(), out);
    AddPieces(msg.Cc(), out);
    AddPieces(msg.Bcc(), out);
    return out;
}

std::unique_ptr<TLiteSocket> cTaskSMTP_SendMail::CreateSocket() { return std::make_unique<TLiteSMTP>(); }

void cTaskSMTP_SendMail::HookSocketEvents()
{
    cTask::HookSocketEvents();
    // SendAll sets the maximum to each message's line count, so pos is shown on that scale.
    static_cast<TLiteSMTP&>(*Socket).OnSendProgress = [this](TLiteSocket*, int pos, int) { SetProgress(pos); };
}

bool cTaskSMTP_SendMail::ReadServerSettings()
{
    // The shared server settings come first; the SMTP login fields are copied only when they were
    // read.
    if (!cTask::ReadServerSettings()) return false;
    SMTPUserName = Settings.SMTPUserName;
    SMTPPassword = Settings.SMTPPassword;
    AuthMode = Settings.SMTPAuth;
    return true;
}

void cTaskSMTP_SendMail::MarkAnswered(const std::string& answeredRef)
{
    Sync([&] {
        const cFolderTree& tree = Host().Tree();
        int32_t pk = 0;
        cFolderNode* node = ResolveMessageRef(tree, answeredRef, pk);
        if (!node || node->Info.NodeKind != nkMailbox) return;
        cMailbox* box = GetMailbox(node->Info.Path);
        cMessage* header = box ? box->GetMessageByPK(pk) : nullptr;
        // Only a header whose Replied is still 0 changes. A ref that no longer resolves, a node
        // that is not a mailbox, or a message already answered leaves everything as it is.
        if (!header || header->Replied != 0) return;
        cMessage copy = *header;
        copy.ReleaseContent();
        copy.Replied = 1;
        // The host hears of the change only when the store accepted it.
        if (box->ModifyMessage_Soft(pk, copy)) Host().MessageModified(node, pk);
    });
}

void cTaskSMTP_SendMail::FileSentMessage(cMessage& msg, const std::string& ref)
{
    Sync([&] {
        const cFolderTree& tree = Host().Tree();
        cFolderNode* sent = FindSpecialMailbox(tree, AccountName, "Sent");
        // Without a special Sent mailbox, the rules still get a path: the account name followed by
        // "/Sent".
        const std::string sentPath = sent ? NodePath(sent) : AccountName + "/Sent";
        int32_t pk = 0;
        cFolderNode* source = ResolveMessageRef(tree, ref, pk);
        std::vector<cFolderNode*> touched;
        cNotingHost noting(Host(), touched);
        cRule result;
        // Rule actions go through cNotingHost, so the host sees every mailbox change the rules
        // make.
        cApplyOutcome out = ApplyRules(msg, Rules, result, ref, sentPath, true, noting);
        // When the copy could not be filed, the error is reported and the original stays in its
        // mailbox, so the message is not lost.
        if (!out.Filed) {
            ReportTaskError("In cTaskSMTP_SendMail.BeginOperations (): " +
                            QuotedError("The sent message could not be filed in " + result.MoveDestination));
            return;
        }
        // Sent mail must not stay behind in "Unsent" as well, or the next
        // run would send it again.
        int32_t filedPk = 0;
        cFolderNode* filedIn = ResolveMessageRef(tree, out.MessageRef, filedPk);
        // The original is erased only when the copy landed in a mailbox other than the source, and
        // only while pk still exists there.
        if (source && filedIn != source && source->Info.NodeKind == nkMailbox) {
            if (cMailbox* box = GetMailbox(source->Info.Path)) {
                if (box->GetMessageByPK(pk)) box->EraseMessage(pk);
            }
        }
        // The filed copy first, then the removal from "Unsent".
        if (filedIn && filedIn->Info.NodeKind == nkMailbox)
            if (cMailbox* box = GetMailbox(filedIn->Info.Path)) box->Sync();
        if (source && source->Info.NodeKind == nkMailbox)
            if (cMailbox* box = GetMailbox(source->Info.Path)) box->Sync();
    });
}

void cTaskSMTP_SendMail::SendAll()
{
    const int total = (int)MessagePaths.size();
    for (int i = 0; i < total; ++i) {
        const std::string& ref = MessagePaths[i];
        cMessage msg;
        bool loaded = false;
        // The store lives in the main thread, so the message is resolved and loaded through Sync.
        Sync([&] {
            int32_t pk = 0;
            cFolderNode* node = ResolveMessageRef(Host().Tree(), ref, pk);
            cMailbox* box = node && node->Info.NodeKind == nkMailbox ? GetMailbox(node->Info.Path) : nullptr;
            loaded = box && box->GetFullMessage(pk, msg);
        });
        CheckKilled();
        // A message that cannot be loaded stops the whole run; the ones already sent stay filed.
        if (!loaded) {
            ReportTaskError("Could not fetch message");
            Terminate();
        }
        char status[512];
        snprintf(status, sizeof status, "Sending %s (%d of %d)...", std::string(msg.Subject()).c_str(), i + 1, total);
        SetStatus(status);
        cLineList lines = BuildOutgoingText(msg, OutgoingSettingsFor(msg));
        // The maximum is reset for each message, so the bar starts over for each one.
        SetProgressMax((int64_t)lines.size());
        std::vector<std::string> recipients = EnvelopeRecipients(msg);
        if (!static_cast<TLiteSMTP&>(*Socket).SendMessage(lines, std::string(msg.FromAddress()), recipients))
            Terminate();
        // CurrentIndex records the position of the last message handed to the server.
        CurrentIndex = i;
        if (!msg.AnsweredRef().empty()) MarkAnswered(std::string(msg.AnsweredRef()));
        FileSentMessage(msg, ref);
        // An error reported while marking or filing is handed to Terminate after this message,
        // before any further message is sent.
        if (ErrorOccurred || IsTerminated()) Terminate();
    }
}

void cTaskSMTP_SendMail::BeginOperations()
{
    cTask::BeginOperations();
    TLiteSMTP& smtp = static_cast<TLiteSMTP&>(*Socket);
    // AuthMode 1 to 3 selects PLAIN, LOGIN or CRAM-MD5; any other value sends no authentication. A
    // failed login goes to Terminate.
    if (AuthMode == 1 && !smtp.AuthPlain(SMTPUserName, SMTPPassword)) Terminate();
    if (AuthMode == 2 && !smtp.AuthLogin(SMTPUserName, SMTPPassword)) Terminate();
    if (AuthMode == 3 && !smtp.AuthCramMd5(SMTPUserName, SMTPPassword)) Terminate();
    // The rules must be loaded before sending, because FileSentMessage applies them to each sent
    // copy.
    LoadRules(true);
    try {
        SendAll();
    } catch (const std::exception& e) {
        ReportTaskError("In cTaskSMTP_SendMail.BeginOperations (): " + QuotedError(e.what()));
        Terminate();
    }
    const int count = (int)MessagePaths.size();
    SetStatus(std::to_string(count) + " messages sent (" + AccountName + ")");
    // The queue's counters are main-thread state, so they are updated through Sync. MailSent lets
    // the end of the queue report "N message(s) sent" and play MailSentSound.
    Sync([&] {
        Queue().SentMessageCount += count;
        Queue().MailSent = true;
        Queue().ExitAfterTasks = ExitWhenDone;
    });
    smtp.Disconnect();
    Terminate();
}

bool SendUnsentForAccount(const std::string& account, bool exitWhenDone)
{
    // Refs are collected while the mailbox is held by GetMailboxForFile, and it is released with
    // DereferenceMailbox before the task starts; an empty Unsent starts nothing and gives false.
    cFolderNode* unsent = FindSpecialMailbox(TaskQueue().Host().Tree(), account, "Unsent");
    if (!unsent || unsent->Info.NodeKind != nkMailbox) return false;
    cMailboxHandle h = nullptr;
    if (!GetMailboxForFile(unsent->Info.Path, h)) return false;
    std::vector<std::string> refs;
    for (int i = 0; i < h->Count(); ++i) refs.push_back(MakeMessageRef(unsent, h->GetPKByIndex(i)));
    DereferenceMailbox(h);
    if (refs.empty()) return false;
    auto task = std::make_shared<cTaskSMTP_SendMail>();
    task->SetAccount(account, true);
    task->SetExitWhenDone(exitWhenDone);
    for (const auto& r : refs) task->AddMessagePath(r);
    // The result is true once a task was handed to Start, whatever Start returned.
    task->Start();
    return true;
}

bool SendStoredMessages(const std::string& account, const std::vector<std::string>& refs)
{
    // An empty account or an empty list starts nothing.
    if (account.empty() || refs.empty()) return false;
    auto task = std::make_shared<cTaskSMTP_SendMail>();
    task->SetAccount(account, true);
    for (const auto& r : refs) task->AddMessagePath(r);
    task->Start();
    return true;
}

bool SendStoredMessage(const std::string& account, const std::string& ref)
{
    return SendStoredMessages(account, {ref});
}

bool SendAllUnsent(bool exitWhenDone)
{
    bool any = false;
    // SendUnsentForAccount is called before the ||, so every account is tried even after one
    // returned true, with one task per account that has unsent mail.
    for (const std::string& account : ListAccounts(false)) any = SendUnsentForAccount(account, exitWhenDone) || any;
    return any;
}

// exitWhenDone is false here, so the program keeps running after the send.
void cTaskHost::SendAllUnsentMessages() { SendAllUnsent(false); }
