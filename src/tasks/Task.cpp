/*
 * Runs one mail-server conversation on a detached thread. Resume starts Execute, which calls
 * BeginOperations and catches the cTaskTerminated that Terminate throws to unwind it. Steps that
 * touch the interface, mailboxes or the queue go to the main thread through Sync, which waits, or
 * Post, which does not; both skip their step once terminated_ is set. Terminate does the cleanup
 * and advances the queue on the main thread before throwing. The POP3 part logs in, retrieves
 * messages into temporary files, parses them on the main thread and checks that a listed message
 * is still the one on the server.
 */
#include "tasks/Task.h"

#include "context/AppContext.h"
#include "context/Options.h"
#include "base/TextUtils.h"
#include "context/MainThread.h"
#include "context/UserInterface.h"
#include "message/ParseMessage.h"
#include "net/LitePOP3.h"
#include "base/DateTime.h"
#include "base/Files.h"
#include "store/AccountFiles.h"
#include "store/MessageSettings.h"
#include "store/Registry.h"
#include "tasks/TaskQueue.h"

#include <ctime>
#include <fstream>
#include <thread>

namespace {

// Incremented on the main thread before the thread exists, so LiveTaskThreads never misses a
// thread that is still starting.
std::atomic<int> gLiveThreads{0};

// "Monday, 5 March 2024 14:07:09": the long date and long time of the log banner.
std::string LongDateTime()
{
    time_t t = ::time(nullptr);
    struct tm tmv;
    localtime_r(&t, &tmv);
    char buf[128];
    strftime(buf, sizeof buf, "%A, %d %B %Y %H:%M:%S", &tmv);
    return buf;
}

}  // namespace

int LiveTaskThreads() { return gLiveThreads.load(); }

std::string QuotedError(const std::string& text)
{
    // Example: it's becomes 'it''s'.
    std::string s = text;
    ReplaceAll(s, "'", "''");
    return "'" + s + "'";
}

cTask::~cTask() = default;

cTaskHost& cTask::Host() { return TaskQueue().Host(); }
cTaskQueue& cTask::Queue() { return TaskQueue(); }

void cTask::SetAccount(const std::string& account, bool showProgress)
{
    AccountName = account;
    ShowProgress = showProgress;
}

bool cTask::Start()
{
    cTaskHost& host = Host();
    // The question is asked only when the host is offline; a No, or a host that stays offline,
    // discards the task before it reaches the queue.
    if (host.WorkingOffline()) {
        if (UI().Ask("You are now working offline. Return to online mode?", "Working offline", eButtons::YesNo,
                     eIcon::Question) == eAnswer::Yes)
            host.SetWorkingOffline(false);
        WorkingOffline = host.WorkingOffline();
        if (WorkingOffline) return false;
    }
    return Queue().Enqueue(shared_from_this());
}

void cTask::Resume()
{
    // The thread's copy keeps the task alive while it runs, even if the queue drops its row. It is
    // released before the count drops, so a waiter that sees zero finds no thread still holding a
    // task.
    std::shared_ptr<cTask> self = shared_from_this();
    ++gLiveThreads;
    std::thread([self]() mutable {
        self->Execute();
        self.reset();
        --gLiveThreads;
        // A runner waiting for the tasks to end learns of it now rather
        // than at its next poll.
        WakeMainThread();
    }).detach();
}

void cTask::Execute()
{
    // ErrorOccurred later decides in Terminate whether the row ends as done or keeps its error
    // state.
    ErrorOccurred = false;
    try {
        BeginOperations();
        // BeginOperations normally ends in Terminate, which throws; this call covers a base part
        // that returns after connecting.
        Terminate();
    } catch (const cTaskTerminated&) {
    } catch (const std::exception& e) {
        // Nothing the task caught itself: report it as the end-of-task error.
        try {
            // The report and Terminate may throw again; everything is swallowed here, because an
            // exception that left the thread function would end the process.
            ReportTaskError(e.what());
            Terminate();
        } catch (const cTaskTerminated&) {
        } catch (...) {
        }
    }
    // Released under socketMutex_, so AbortSocket from the main thread never touches a destroyed
    // socket; the handlers are cleared first because they capture this.
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (Socket) {
        Socket->OnError = nullptr;
        Socket->OnReadFromSocket = nullptr;
        Socket->OnWriteToSocket = nullptr;
        Socket.reset();
    }
}

bool cTask::Sync(const std::function<void()>& fn)
{
    // ran stays false when the task was terminated before the main thread reached the step.
    bool ran = false;
    RunInMainThread([&] {
        // Rechecked on the main thread, where Terminate and Kill set it, so no step runs after the
        // task's cleanup.
        if (terminated_) return;
        fn();
        ran = true;
    });
    return ran;
}

void cTask::Post(std::function<void()> fn, bool promptly)
{
    // The closure holds no ownership: a task that has ended is released by
    // its thread as usual, and what is still queued for it finds it gone.
    std::weak_ptr<cTask> weak = weak_from_this();
    PostToMainThread([weak = std::move(weak), fn = std::move(fn)] {
        std::shared_ptr<cTask> self = weak.lock();
        // The task may be released, or killed, by the time this runs; its late status and log
        // lines are then dropped.
        if (!self || self->terminated_) return;
        fn();
    }, promptly);
}

void cTask::CheckKilled()
{
    if (terminated_) Terminate();
}

void cTask::SetStatus(const std::string& text)
{
    Post([this, text] {
        // The queue may no longer exist when this posted step runs.
        if (!HasTaskQueue()) return;
        if (cTaskProgressView* v = Queue().View()) v->SetStatus(text);
        Host().SetMainStatus(" " + text);
    });
}

void cTask::LogTraffic(const std::string& text, eLogDirection direction)
{
    Post([this, text, direction] {
        // The file log is written before the queue check, so traffic is still logged when there is
        // no queue.
        if (LogToFile && LogFile.IsOpen()) LogFile.WriteLine(text);
        if (!HasTaskQueue()) return;
        if (cTaskProgressView* v = Queue().View()) v->AppendLog(text, direction);
    });
}

void cTask::ReportTaskError(const std::string& text)
{
    // Waits, so the error is shown and ErrorOccurred is set before the task's next step, such as
    // the row-state choice in Terminate.
    Sync([&] {
        if (LogToFile && LogFile.IsOpen()) LogFile.WriteLine("Error: " + text);
        Host().SetMainStatus(text);
        if (cTaskProgressView* v = Queue().View()) {
            v->AppendErrorBlock({"The following error has occurred:",
                                 "  Time: " + FormatShortDateTime(NowDateTime()),
                                 "Server: " + AccountName,
                                 "  Task: " + GetTaskName(),
                                 " Error: " + text,
                                 std::string(46, '*')});
        }
        // The row is marked as an error here; Terminate then leaves it that way because
        // ErrorOccurred is set.
        Queue().SetRowState(ProgressNode, rsError);
        Queue().QueueError = true;
        ErrorOccurred = true;
    });
}

void cTask::SetRowState(eRowState state)
{
    Sync([&] { Queue().SetRowState(ProgressNode, state); });
}

void cTask::SetProgress(int64_t value)
{
    // No hand-over: the view is called from the task thread, and a terminated task stops moving
    // the bar.
    if (terminated_) return;
    if (cTaskProgressView* v = Queue().View()) v->SetProgressPos(value);
}

void cTask::SetProgressMax(int64_t value)
{
    if (terminated_) return;
    if (cTaskProgressView* v = Queue().View()) v->SetProgressMax(value);
}

void cTask::LoadRules(bool outgoing) { Rules = ::LoadRules(AccountName, outgoing); }

cMailbox* cTask::GetMailbox(const std::string& path)
{
    // Each path is added only once, so Cleanup dereferences each mailbox once, however often it
    // was asked for.
    for (auto& [p, box] : OpenMailboxes)
        if (p == path) return box;
    cMailboxHandle h = nullptr;
    // A failure records nothing, so a later call asks the registry again.
    if (!GetMailboxForFile(path, h)) return nullptr;
    OpenMailboxes.emplace_back(path, h);
    return h;
}

void cTask::Cleanup()
{
    for (auto& [p, box] : OpenMailboxes) DereferenceMailbox(box);
    OpenMailboxes.clear();
    LogFile.Close();
}

void cTask::AbortSocket()
{
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (Socket) Socket->Abort();
}

void cTask::Terminate()
{
    // Only the first call does the main-thread work; every call ends by throwing, so its caller
    // never continues.
    if (!terminated_) {
        try {
            RunInMainThread([&] {
                // Rechecked inside, because Kill on the main thread may have set terminated_ after
                // the check above.
                if (terminated_) return;
                Cleanup();
                // A task that reported an error keeps its error row.
                if (!ErrorOccurred) Queue().SetRowState(ProgressNode, rsDone);
                Queue().AdvanceQueue();
                terminated_ = true;
            });
        } catch (const std::exception& e) {
            // Even when cleanup throws, the task is marked as ended so no later step runs for it,
            // and the failure is shown to the user.
            terminated_ = true;
            RunInMainThread([&] { UI().ShowMessage("In cTask.Terminate (): " + QuotedError(e.what()), "Quillmoor",
                                                   eIcon::Error); });
        }
    }
    throw cTaskTerminated{};
}

void cTask::Kill()
{
    // Reported before terminated_ is set, because Sync skips its step for a terminated task.
    ReportTaskError("Task terminated by used");
    terminated_ = true;
    Cleanup();
    // The task thread may still be inside a socket call; socketMutex_ keeps Execute from freeing
    // the socket while it is aborted.
    AbortSocket();
}

void cTask::HookSocketEvents()
{
    // These handlers capture this; Execute clears OnError and the traffic handlers before the
    // socket is destroyed.
    Socket->OnError = [this](TLiteSocket*, ErrorTypes kind, const std::string& text) {
        ReportTaskError(text + " (" + std::to_string(kind) + ")");
    };
    Socket->OnReadFromSocket = [this](TLiteSocket*, const std::string& text) { LogTraffic(text, eLogDirection::Read); };
    Socket->OnWriteToSocket = [this](TLiteSocket*, const std::string& text) { LogTraffic(text, eLogDirection::Written); };
    Socket->OnCertificateRefused = [this](TLiteSocket* s, const cCertificateInfo& c) {
        const bool pop = GetProtocolName() == "POP3";
        cCertificateQuestion q{AccountName, GetProtocolName() + " server " + s->Server + ":" + std::to_string(s->Port),
                               c.Reason, c.Subject, c.Issuer, c.NotBefore, c.NotAfter, c.Fingerprint};
        // The question runs on the main thread while the connection waits for the answer; a killed
        // task leaves trusted false, so the certificate is refused.
        bool trusted = false;
        Sync([&] {
            if (!UI().AskTrustCertificate(q)) return;
            trusted = true;
            std::string error;
            // Accepted but not saved: the answer still holds for this connection, and only the
            // failure to remember it is shown.
            if (!TrustServerCertificate(AccountName, pop, c.Fingerprint, error))
                ShowFailure("The certificate is trusted for this session only: ", error);
        });
        if (trusted) LogTraffic("[Certificate " + c.Fingerprint + " trusted for this account]", eLogDirection::Read);
        return trusted;
    };
}

bool cTask::ReadServerSettings()
{
    Settings = ::ReadServerSettings(AccountName);
    // Each task reads only its own protocol's half of the account settings.
    const bool pop = GetProtocolName() == "POP3";
    Socket->Server = pop ? Settings.POP3Addr : Settings.SMTPAddr;
    Socket->Port = pop ? Settings.POP3Port : Settings.SMTPPort;
    Socket->TimeOut = pop ? Settings.POP3Timeout : Settings.SMTPTimeout;
    const cServerSecurity& sec = pop ? Settings.POP3Security : Settings.SMTPSecurity;
    Socket->Security = sec.Security;
    Socket->AllowPlainLogin = sec.AllowPlainLogin;
    Socket->Tls.TrustedFingerprint = sec.TrustedCertificate;
    Socket->Tls.CAFile = Settings.CAFile;
    // An empty server address means there is nothing to connect to; returning false makes
    // BeginOperations end the task.
    if (Socket->Server.empty()) {
        ReportTaskError("Incomplete or invalid server settings (" + AccountName + ")");
        return false;
    }
    Sync([&] {
        // Without loaded options, nothing is logged.
        LogToFile = App().Options && Get(*App().Options, pop ? opt::LogPOP3 : opt::LogSMTP);
        if (!LogToFile) return;
        std::string error;
        // A log file that cannot be opened only turns logging off; the task still runs.
        if (!LogFile.Open(AccountFolder(AccountName) + GetProtocolName() + ".log", error)) {
            LogToFile = false;
            return;
        }
        // Trimmed to kLogSizeLimit before this session's lines are added.
        TrimLogFile(LogFile, kLogSizeLimit);
        LogFile.WriteLine(std::string(58, '*'));
        LogFile.WriteLine("Logging started on " + LongDateTime());
        LogFile.WriteLine("Task: '" + GetTaskName() + "' on server '" + AccountName + "'");
        LogFile.WriteLine(std::string(58, '*'));
        LogFile.WriteLine("");
    });
    return true;
}

void cTask::BeginOperations()
{
    SetRowState(rsRunning);
    {
        std::lock_guard<std::mutex> lock(socketMutex_);
        // Created under socketMutex_ because AbortSocket may read Socket from the main thread at
        // any time.
        Socket = CreateSocket();
    }
    HookSocketEvents();
    // A Stop pressed before this point ends the task here, before any network work.
    CheckKilled();
    SetStatus("Reading server settings");
    if (!ReadServerSettings()) Terminate();
    SetStatus("Connecting...");
    bool ok = false;
    try {
        // Connect may throw or return false; both paths end the task with a single error reported.
        ok = Socket->Connect();
    } catch (const std::exception& e) {
        ReportTaskError("While connecting: " + QuotedError(e.what()));
        Terminate();
    }
    if (!ok) {
        // The socket has usually said why already; one error is enough.
        if (!IsTerminated() && !ErrorOccurred) ReportTaskError("Connection failed!");
        Terminate();
    }
    SetStatus("Connected");
}

// ---- cTaskPOP3 ----

std::unique_ptr<TLiteSocket> cTaskPOP3::CreateSocket() { return std::make_unique<TLitePOP3>(); }

// Valid because this class's CreateSocket makes a TLitePOP3.
TLitePOP3& cTaskPOP3::Pop() { return static_cast<TLitePOP3&>(*Socket); }

bool cTaskPOP3::ReadServerSettings()
{
    if (!cTask::ReadServerSettings()) return false;
    UserName = Settings.POP3UserName;
    Password = Settings.POP3Password;
    LeaveMailOnServer = Settings.LeaveMailOnServer;
    ServerNeedsAuth = Settings.ServerNeedsAuth;
    Pop().AuthMethod = Settings.POP3AuthMethod;
    if (Password.empty()) {
        std::string value;
        // A cancelled prompt or an empty answer returns false, and the task ends without an error
        // of its own.
        if (!PromptPOP3Password(AccountName, value) || value.empty()) return false;
        Password = value;
    }
    return true;
}

void cTaskPOP3::BeginOperations()
{
    cTask::BeginOperations();
    SetStatus("Authenticating...");
    // Login's own errors arrive through OnError; the generic text is added only when none was
    // reported.
    if (!Pop().Login(UserName, Password, ServerNeedsAuth)) {
        if (!IsTerminated() && !ErrorOccurred) ReportTaskError("Login rejected!");
        Terminate();
    }
    SetStatus("Logged in");
}

std::string cTaskPOP3::TryRetrieveToTempFile(int n, bool headersOnly)
{
    return ReadIntoTempFile([&](std::ostream& out) { return Pop().RetrieveMessage(n, headersOnly, out); });
}

std::string cTaskPOP3::TryReadRetrievedToTempFile(int64_t size)
{
    return ReadIntoTempFile([&](std::ostream& out) { return Pop().ReadRetrieved(size, out); });
}

std::string cTaskPOP3::ReadIntoTempFile(const std::function<bool(std::ostream&)>& read)
{
    const std::string temp = NewTempFileName(App().Loc.TempFolder);
    bool ok = false;
    bool stored = true;
    {
        // The file was just created empty. Opening it without truncation
        // matters: ext4 writes a file out on close once it has been truncated
        // to nothing, which would cost a disk write (and, on unlink, a discard)
        // for every message.
        std::ofstream out(temp, std::ios::binary | std::ios::in | std::ios::out);
        // ok covers an open failure and a read that reports failure; stored catches write errors
        // that surface only when the stream is flushed at close.
        ok = out && read(out);
        out.close();
        stored = !out.fail();
    }
    if (ok && stored) return temp;
    // A partial download is of no use to anybody.
    RemoveFile(temp);
    // A broken transfer has been reported by the socket, and a refusal is
    // worded by the caller; only a temporary file that cannot be written
    // needs words of its own.
    if (!stored) ReportUnwritableDownload(temp);
    // An empty path means failure; callers tell a refusal from a broken transfer with
    // LastCommandRefused.
    return {};
}

void cTaskPOP3::ReportUnwritableDownload(const std::string& what)
{
    if (!IsTerminated()) ReportTaskError("In cTaskPOP3.RetrieveMessage (): " + QuotedError("Could not write " + what));
}

std::string cTaskPOP3::RetrieveToTempFile(int n, bool headersOnly)
{
    std::string temp = TryRetrieveToTempFile(n, headersOnly);
    if (temp.empty()) Terminate();
    return temp;
}

// A refusal leaves the socket intact and the task running; a broken socket or a terminated task
// means the conversation is out of step.
bool cTaskPOP3::LastCommandRefused() { return !IsTerminated() && Socket && !Socket->Broken(); }

std::string cTaskPOP3::ServerAnswer()
{
    std::string code = Pop().StatusCode(), text = Pop().StatusText();
    // Example: code -ERR with text "no such message" gives "-ERR no such message"; an empty text
    // gives the code alone.
    return text.empty() ? code : code + " " + text;
}

namespace {

// Tells two header texts apart; nothing more is asked of it.
std::string DigestOfFile(const std::string& path)
{
    std::string text;
    if (!ReadWholeFile(path, text)) return {};
    return Fnv1aHex(text);
}

}  // namespace

bool cTaskPOP3::StillTheMessageSeen(const cServerMessageRef& ref, const std::vector<std::string>* serverIds,
                                    std::string& why)
{
    const std::string n = std::to_string(ref.Number);
    // Message numbers start at 1.
    if (ref.Number < 1) {
        why = "there is no message " + n;
        return false;
    }
    // With a UIDL list and a recorded id, the id alone decides and no command is sent.
    if (serverIds && !ref.Uidl.empty()) {
        // Example: ref.Number 5 against a list of 4 ids fails here.
        if (ref.Number > (int)serverIds->size()) {
            why = "the server has no message " + n + " any more";
            return false;
        }
        // Unique ids are case-sensitive.
        if ((*serverIds)[ref.Number - 1] != ref.Uidl) {
            why = "message " + n + " on the server is no longer the one listed (its id changed)";
            return false;
        }
        return true;
    }
    // Without an id, both the recorded size and the header digest must be known; otherwise there
    // is nothing to compare.
    if (ref.Size < 0 || ref.HeaderDigest.empty()) {
        why = "nothing is known to check message " + n + " against";
        return false;
    }
    int64_t size = -1;
    if (!Pop().GetSize(ref.Number, size)) {
        // A refused command leaves the session usable; any other failure ends the task, and
        // Terminate throws.
        if (!LastCommandRefused()) Terminate();
        why = "the server has no message " + n + " any more (" + ServerAnswer() + ")";
        return false;
    }
    std::string temp = TryRetrieveToTempFile(ref.Number, true);
    if (temp.empty()) {
        if (!LastCommandRefused()) Terminate();
        why = "the header of message " + n + " could not be read (" + ServerAnswer() + ")";
        return false;
    }
    // A header that cannot be read back gives an empty digest, which never equals ref.HeaderDigest
    // because that was checked non-empty above.
    std::string digest = DigestOfFile(temp);
    RemoveFile(temp);
    if (size != ref.Size || digest != ref.HeaderDigest) {
        why = "message " + n + " on the server is no longer the one listed (its size or header changed)";
        return false;
    }
    return true;
}

bool cTaskPOP3::ParseFetchedMessage(const std::string& path, cMessage& msg)
{
    return ParseFetchedWith(msg, [&] { ParseMessageFile(path, msg, ParseSettings()); });
}

bool cTaskPOP3::ParseFetchedText(const std::string& text, cMessage& msg)
{
    return ParseFetchedWith(msg, [&] { ParseMessageText(text, msg, ParseSettings()); });
}

const cParseSettings& cTaskPOP3::ParseSettings()
{
    // Built on first use; only the main thread calls it, so no lock guards it.
    if (!parseSettings_) parseSettings_ = std::make_shared<cParseSettings>(ParseSettingsFromOptions());
    return *parseSettings_;
}

bool cTaskPOP3::ParseFetchedWith(cMessage& msg, const std::function<void()>& parse)
{
    // msg starts as a fresh full record, so nothing from an earlier message survives; on failure
    // it is reset to an empty one.
    msg = cMessage(true);
    try {
        parse();
        return true;
    } catch (const std::exception& e) {
        msg = cMessage();
        ReportTaskError("In cTaskPOP3.ParseFetchedMessage (): " + QuotedError(e.what()));
        return false;
    }
}

void cTaskPOP3::RetrieveAndParse(int n, bool headersOnly, cMessage& msg)
{
    std::string digest;
    RetrieveAndParse(n, headersOnly, msg, digest);
}

void cTaskPOP3::RetrieveAndParse(int n, bool headersOnly, cMessage& msg, std::string& headerDigest)
{
    const std::string temp = RetrieveToTempFile(n, headersOnly);
    // The digest is taken before the file is removed, so callers can record it for a later
    // StillTheMessageSeen.
    headerDigest = DigestOfFile(temp);
    bool parsed = true;
    // If the task was killed, Sync skips the parse and parsed stays true; IsTerminated then ends
    // the task instead.
    Sync([&] { parsed = ParseFetchedMessage(temp, msg); });
    // Removed before Terminate can throw, so the file never outlives this call.
    RemoveFile(temp);
    if (!parsed || IsTerminated()) Terminate();
}

// ---- host helpers ----

std::string cServerMessageRef::Key() const
{
    // The UIDL takes precedence. Example: Uidl abc gives "uidl:abc"; with no UIDL, size 1234 and
    // digest d give "top:1234:d". An empty key means the message cannot be recognised later.
    if (!Uidl.empty()) return "uidl:" + Uidl;
    if (Size >= 0 && !HeaderDigest.empty()) return "top:" + std::to_string(Size) + ":" + HeaderDigest;
    return {};
}

bool cServerMessageRef::FromKey(int number, const std::string& key, cServerMessageRef& out)
{
    out = cServerMessageRef();
    out.Number = number;
    // A prefix test through rfind at position 0; an empty id after "uidl:" is rejected.
    if (key.rfind("uidl:", 0) == 0 && key.size() > 5) {
        out.Uidl = key.substr(5);
        return true;
    }
    if (key.rfind("top:", 0) == 0) {
        // Example: "top:1234:abcd" finds the colon at 8, parses 1234 as the size and takes abcd as
        // the digest. A missing colon, an empty digest, a non-number or a negative size fails.
        size_t colon = key.find(':', 4);
        if (colon == std::string::npos || colon + 1 >= key.size()) return false;
        int64_t size;
        if (!ParseInt64(key.substr(4, colon - 4), size) || size < 0) return false;
        out.Size = size;
        out.HeaderDigest = key.substr(colon + 1);
        return true;
    }
    return false;
}

std::string PreviewCaption(const std::string& account) { return "Previewing mail on account '" + account + "'"; }

std::string PreviewStatsText(int messageCount, int64_t totalSize)
{
    return std::to_string(messageCount) + " mails found, total size " + FormatByteSize(totalSize);
}

void PlayEventSound(cTaskHost& host, const std::string& name)
{
    std::string file = App().Options ? App().Options->ReadString("Sounds", name, "") : std::string();
    host.PlaySound(ExpandAppDir(file));
}
