// The fetch, preview and delete tasks against a POP3 server that refuses to
// let a fetch download or delete one message too many.

#include "FakePop3.h"
#include "TaskFixture.h"

#include "context/Options.h"
#include "base/Files.h"
#include "rules/Rule.h"
#include "store/AccountFiles.h"
#include "tasks/TaskFetchMail.h"
#include "tasks/TaskPreviewMail.h"

#include <thread>

namespace {

using Strings = std::vector<std::string>;

// Every case runs against a server that takes one command at a time and
// against one that announces PIPELINING, where RETR and DELE go out ahead.
class FetchTask : public TaskTest, public ::testing::WithParamInterface<bool> {
protected:
    FetchTask() { pop_.Pipelining = GetParam(); }
    void Fetch(const std::string& account = "acct", std::vector<std::string> numbers = {})
    {
        auto t = std::make_shared<cTaskPOP3_FetchMail>();
        t->SetAccount(account, true);
        if (!numbers.empty()) t->SetSelectedNumbers(numbers);
        t->Start();
        Drain();
    }
    void AddMails(int from, int to)
    {
        for (int i = from; i <= to; ++i) pop_.Add("uid" + std::to_string(i), FakeMail("m" + std::to_string(i)));
    }
    std::set<std::string> UidSet(int from, int to)
    {
        std::set<std::string> s;
        for (int i = from; i <= to; ++i) s.insert("uid" + std::to_string(i));
        return s;
    }
    Strings TempFiles()
    {
        Strings out;
        for (auto& e : ListDirectory(App().Loc.TempFolder)) out.push_back(e.Name);
        return out;
    }
    bool QueueHadError() { return TaskQueue().QueueError; }
    // A number taken as it is, without anything to check it against.
    static cServerMessageRef Ref(int n)
    {
        cServerMessageRef r;
        r.Number = n;
        return r;
    }
    Strings ErrorTexts()
    {
        Strings errors;
        for (auto& l : host_.View.Errors)
            if (l.rfind(" Error: ", 0) == 0) errors.push_back(l.substr(8));
        return errors;
    }
    cPreviewMailData Preview(const std::string& account = "acct")
    {
        host_.Previews.clear();
        auto t = std::make_shared<cTaskPOP3_PreviewMail>();
        t->SetAccount(account, true);
        t->Start();
        Drain();
        return host_.Previews.empty() ? cPreviewMailData() : host_.Previews[0];
    }
    // One at a time, a fetch stops at the message where the line broke
    // (the first `upTo` are filed). A pipelining one has later messages in
    // hand by the time it reads the broken answer, and files them too:
    // still in order, each once.
    void ExpectFiledBeforeTheBreak(const Strings& subjects, size_t upTo)
    {
        Strings expected;
        for (size_t i = 1; i <= std::max(upTo, GetParam() ? subjects.size() : upTo); ++i)
            expected.push_back("m" + std::to_string(i));
        EXPECT_EQ(subjects, expected);
    }
    cFakePop3 pop_;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Server, FetchTask, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Pipelining" : "OneAtATime"; });

TEST_P(FetchTask, FetchesIntoInboxAndDeletesEachMessageAfterFilingIt)
{
    MakeAccount("acct", pop_.Port());
    AddMails(1, 3);
    pop_.AllowRetr(UidSet(1, 3));
    pop_.AllowDele(UidSet(1, 3));
    Fetch();
    EXPECT_FALSE(QueueHadError()) << ::testing::PrintToString(host_.View.Errors);
    EXPECT_EQ(Subjects("acct/Inbox"), (Strings{"m1", "m2", "m3"}));
    EXPECT_TRUE(pop_.Uids().empty());
    EXPECT_TRUE(pop_.Violations().empty()) << ::testing::PrintToString(pop_.Violations());
    // Each DELE follows the RETR of its message; one at a time, it also
    // comes before the next RETR, while a pipelining server has the later
    // RETRs on the way already.
    Strings cmds = pop_.Commands();
    auto at = [&](const std::string& c) { return std::find(cmds.begin(), cmds.end(), c) - cmds.begin(); };
    for (int n = 1; n <= 3; ++n) EXPECT_LT(at("RETR " + std::to_string(n)), at("DELE " + std::to_string(n)));
    if (GetParam()) EXPECT_LT(at("RETR 3"), at("DELE 1"));
    else EXPECT_LT(at("DELE 1"), at("RETR 2"));
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "LIST"), 1);
    EXPECT_EQ(cmds.back(), "QUIT");
    EXPECT_EQ(host_.MainStatus.back(), "3 new message(s)");
    EXPECT_EQ(host_.TrayCount, 3);
    EXPECT_FALSE(FileExists(AccountFilePath("acct", kUidlsFile)));
    EXPECT_TRUE(TempFiles().empty());

    Fetch();
    EXPECT_NE(std::find(host_.MainStatus.begin(), host_.MainStatus.end(), "No new mail (acct)"), host_.MainStatus.end());
}

TEST_P(FetchTask, LeaveOnServerFetchesOnlyWhatIsNewComparingIdsExactly)
{
    MakeAccount("acct", pop_.Port(), 0, true);
    AddMails(1, 3);
    pop_.AllowRetr(UidSet(1, 3));
    pop_.AllowDele({});
    Fetch();
    EXPECT_EQ(ReadTestFile(AccountFilePath("acct", kUidlsFile)), "uid1\r\nuid2\r\nuid3\r\n");
    // Ids are case-sensitive: "UID4" is another message than "uid4". The
    // stored list may lack its last line end.
    WriteTestFile(AccountFilePath("acct", kUidlsFile), "uid1\r\nuid2\r\nuid3\r\nuid4");
    pop_.Add("UID4", FakeMail("m4 upper"));
    AddMails(4, 5);
    pop_.AllowRetr({"UID4", "uid5"});
    Fetch();
    EXPECT_TRUE(pop_.Violations().empty()) << ::testing::PrintToString(pop_.Violations());
    EXPECT_EQ(Subjects("acct/Inbox"), (Strings{"m1", "m2", "m3", "m4 upper", "m5"}));
    EXPECT_EQ(pop_.Uids().size(), 6u);
    EXPECT_EQ(ReadTestFile(AccountFilePath("acct", kUidlsFile)), "uid1\r\nuid2\r\nuid3\r\nUID4\r\nuid4\r\nuid5\r\n");
}

TEST_P(FetchTask, SelectedNumbersFetchOnlyThoseWhateverTheIdListSays)
{
    MakeAccount("acct", pop_.Port(), 0, true);
    AddMails(1, 6);
    WriteTestFile(AccountFilePath("acct", kUidlsFile), "uid2\r\nuid5\r\n");
    pop_.AllowRetr({"uid2", "uid5"});
    pop_.AllowDele({});
    Fetch("acct", {"2", "5"});
    EXPECT_TRUE(pop_.Violations().empty()) << ::testing::PrintToString(pop_.Violations());
    EXPECT_EQ(Subjects("acct/Inbox"), (Strings{"m2", "m5"}));
    // Only what was filed (or known before) counts as fetched.
    EXPECT_EQ(ReadTestFile(AccountFilePath("acct", kUidlsFile)), "uid2\r\nuid5\r\n");
}

TEST_P(FetchTask, FetchingSelectedNumbersLeavesTheOthersNew)
{
    MakeAccount("acct", pop_.Port(), 0, true);
    AddMails(1, 3);
    pop_.AllowRetr({"uid2"});
    pop_.AllowDele({});
    Fetch("acct", {"2"});
    EXPECT_EQ(ReadTestFile(AccountFilePath("acct", kUidlsFile)), "uid2\r\n");
    pop_.AllowRetr({"uid1", "uid3"});
    Fetch();
    EXPECT_TRUE(pop_.Violations().empty()) << ::testing::PrintToString(pop_.Violations());
    EXPECT_EQ(Subjects("acct/Inbox"), (Strings{"m2", "m1", "m3"}));
    EXPECT_EQ(ReadTestFile(AccountFilePath("acct", kUidlsFile)), "uid1\r\nuid2\r\nuid3\r\n");
}

TEST_P(FetchTask, ServerSideRuleFlags)
{
    struct cCase {
        const char* Name;
        bool cRule::*Flag;
        bool Leave;
        bool Filed, Deleted, Counted;
    } cases[] = {
        {"none, delete", nullptr, false, true, true, true},
        {"none, leave", nullptr, true, true, false, true},
        {"DownloadButDontDelete", &cRule::DownloadButDontDelete, false, true, false, true},
        {"DontDownload", &cRule::DontDownload, false, false, false, false},
        {"DeleteFromServer", &cRule::DeleteFromServer, true, false, true, false},
    };
    int k = 0;
    for (const cCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string account = "a" + std::to_string(k++);
        MakeAccount(account, pop_.Port(), 0, c.Leave);
        if (c.Flag) {
            cRule r;
            ResetRule(r);
            r.Name = "flagged";
            r.Condition = {rfSubject, rtContains, "hit"};
            r.*(c.Flag) = true;
            ASSERT_TRUE(SaveRule(account, false, r, false));
        }
        pop_.Add("hit-" + account, FakeMail("hit " + account));
        pop_.AllowRetr({"hit-" + account});
        pop_.AllowDele(c.Deleted ? std::set<std::string>{"hit-" + account} : std::set<std::string>{});
        host_.TrayCount = 0;
        Fetch(account);
        EXPECT_TRUE(pop_.Violations().empty()) << ::testing::PrintToString(pop_.Violations());
        EXPECT_EQ(Subjects(account + "/Inbox").size(), c.Filed ? 1u : 0u);
        Strings uids = pop_.Uids();
        EXPECT_EQ(std::find(uids.begin(), uids.end(), "hit-" + account) == uids.end(), c.Deleted);
        EXPECT_EQ(host_.TrayCount, c.Counted ? 1 : 0);
        // Leave the drop with nothing of this case for the next one.
        pop_.Relax();
        if (!c.Deleted) {
            auto t = std::make_shared<cTaskPOP3_DeleteMail>();
            t->SetAccount(account, false);
            for (size_t i = 0; i < uids.size(); ++i) t->AddNumberToDelete((int)i + 1);
            t->Start();
            Drain();
        }
        ASSERT_TRUE(pop_.Uids().empty());
    }
}

TEST_P(FetchTask, MissingUniversalInboxFallsBackToTheAccountInbox)
{
    MakeAccount("acct", pop_.Port());
    Set(*App().Options, opt::UseUniversalInbox, true);
    Set(*App().Options, opt::UniversalInbox, "Nowhere/Box");
    AddMails(1, 1);
    Fetch();
    EXPECT_EQ(Subjects("acct/Inbox"), (Strings{"m1"}));
}

TEST_P(FetchTask, UniversalInboxReceivesTheMail)
{
    MakeAccount("acct", pop_.Port());
    MakeAccount("other", pop_.Port());
    Set(*App().Options, opt::UseUniversalInbox, true);
    Set(*App().Options, opt::UniversalInbox, "other/inbox");  // segments compare without case
    AddMails(1, 1);
    Fetch();
    EXPECT_TRUE(Subjects("acct/Inbox").empty());
    EXPECT_EQ(Subjects("other/Inbox"), (Strings{"m1"}));
}

TEST_P(FetchTask, AFetchLongerThanTheFlushIntervalFlushesBesideTheFilingAndCompletes)
{
    // The server holds message 3 past the interval, so that a flush starts
    // in the middle, with an attachment among what it makes durable, and
    // runs while the rest is filed.
    MakeAccount("acct", pop_.Port());
    AddMails(1, 1);
    pop_.Add("uid2", "From: Ann <ann@example.com>\r\nSubject: m2\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                     "See the file.\r\n--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\nAAECAw==\r\n--b--\r\n");
    AddMails(3, 5);
    pop_.HoldRetr = 3;
    std::thread release([&] {
        while (!pop_.Holding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(kFlushEvery + std::chrono::milliseconds(200));
        pop_.ReleaseHold = true;
    });
    Fetch();
    release.join();
    EXPECT_FALSE(QueueHadError()) << ::testing::PrintToString(host_.View.Errors);
    EXPECT_EQ(Subjects("acct/Inbox"), (Strings{"m1", "m2", "m3", "m4", "m5"}));
    EXPECT_TRUE(pop_.Uids().empty());
    EXPECT_FALSE(FileExists(AccountFilePath("acct", "UIDLs.journal")));
}

TEST_P(FetchTask, AServerThatUnderstatesASizeGetsItsMessageReadIntoAFileAsItGrows)
{
    // LIST calls every message 10 bytes; one is far past what is held in
    // memory. It arrives whole, and its temporary file goes afterwards.
    MakeAccount("acct", pop_.Port());
    AddMails(1, 1);
    std::string big = "From: Ann <ann@example.com>\r\nSubject: big\r\n\r\n";
    const std::string line(76, 'x');
    while (big.size() < (size_t)kInMemoryMessageSize + 100000) big += line + "\r\n";
    big += "the end\r\n";
    pop_.Add("uid2", big);
    AddMails(3, 3);
    pop_.UnderstateSizes = true;
    Fetch();
    EXPECT_FALSE(QueueHadError()) << ::testing::PrintToString(host_.View.Errors);
    EXPECT_EQ(Subjects("acct/Inbox"), (Strings{"m1", "big", "m3"}));
    cFolderNode* inbox = ResolveNodePath(host_.tree, "acct/Inbox");
    ASSERT_TRUE(inbox);
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(inbox->Info.Path, true));
    cMessage m;
    ASSERT_TRUE(box.GetFullMessage(box.GetPKByIndex(1), m));
    EXPECT_EQ(m.BodyLines().back(), "the end");
    EXPECT_EQ(m.BodyLines().size(), (size_t)std::count(big.begin(), big.end(), '\n') - 3);
    EXPECT_TRUE(TempFiles().empty()) << ::testing::PrintToString(TempFiles());
    EXPECT_TRUE(pop_.Uids().empty());
}

// ---- faults: nothing is lost, at most what was in flight comes twice ----

TEST_P(FetchTask, BrokenFetchDeletesWhatItFiledNextTimeWithoutDownloadingItAgain)
{
    // The line goes down in a RETR, or when a DELE arrives: either way the
    // server undoes the session's deletions, and the next fetch deletes
    // what was filed instead of downloading it again.
    struct {
        const char* name;
        std::atomic<int> cFakePop3::*fault;
        int at;
    } cases[] = {{"in RETR 3", &cFakePop3::DropInRetr, 3}, {"at DELE 2", &cFakePop3::DropAtDele, 2}};
    int k = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string account = "a" + std::to_string(k++);
        MakeAccount(account, pop_.Port());
        pop_.Relax();
        AddMails(1, 5);
        (pop_.*c.fault) = c.at;
        Fetch(account);
        EXPECT_TRUE(QueueHadError());
        ExpectFiledBeforeTheBreak(Subjects(account + "/Inbox"), 2);
        EXPECT_EQ(pop_.Uids().size(), 5u);  // no QUIT, so nothing was removed
        EXPECT_TRUE(TempFiles().empty()) << ::testing::PrintToString(TempFiles());
        SetTaskHost(nullptr);
        SetTaskHost(&host_);
        (pop_.*c.fault) = 0;
        pop_.AllowRetr(UidSet(3, 5));
        pop_.AllowDele(UidSet(1, 5));
        Fetch(account);
        EXPECT_TRUE(pop_.Violations().empty()) << ::testing::PrintToString(pop_.Violations());
        EXPECT_EQ(Subjects(account + "/Inbox"), (Strings{"m1", "m2", "m3", "m4", "m5"}));
        EXPECT_TRUE(pop_.Uids().empty());
        EXPECT_FALSE(FileExists(AccountFilePath(account, "UIDLs.journal")));
    }
}

TEST_P(FetchTask, BrokenRunWithLeaveOnServerDoesNotDownloadWhatItFiledAgain)
{
    MakeAccount("acct", pop_.Port(), 0, true);
    AddMails(1, 5);
    pop_.DropInRetr = 4;
    Fetch();
    EXPECT_EQ(Subjects("acct/Inbox"), (Strings{"m1", "m2", "m3"}));
    // The ids file changes only when a fetch completes; the journal
    // carries what the broken one filed.
    EXPECT_FALSE(FileExists(AccountFilePath("acct", kUidlsFile)));
    EXPECT_TRUE(FileExists(AccountFilePath("acct", "UIDLs.journal")));
    SetTaskHost(nullptr);
    SetTaskHost(&host_);
    pop_.DropInRetr = 0;
    pop_.AllowRetr(UidSet(4, 5));
    pop_.AllowDele({});
    Fetch();
    EXPECT_TRUE(pop_.Violations().empty()) << ::testing::PrintToString(pop_.Violations());
    EXPECT_EQ(Subjects("acct/Inbox"), (Strings{"m1", "m2", "m3", "m4", "m5"}));
}

TEST_P(FetchTask, LineDroppedInTheUidlListingKeepsTheIdFile)
{
    MakeAccount("acct", pop_.Port(), 0, true);
    AddMails(1, 4);
    WriteTestFile(AccountFilePath("acct", kUidlsFile), "uid1\r\n");
    pop_.DropInUidlAfter = 2;
    pop_.AllowRetr({});
    pop_.AllowDele({});
    Fetch();
    EXPECT_TRUE(QueueHadError());
    EXPECT_TRUE(pop_.Violations().empty());
    EXPECT_TRUE(Subjects("acct/Inbox").empty());
    EXPECT_EQ(ReadTestFile(AccountFilePath("acct", kUidlsFile)), "uid1\r\n");
}

TEST_P(FetchTask, LineDroppedBetweenFilingAndDeleteKeepsTheServerCopy)
{
    MakeAccount("acct", pop_.Port());
    AddMails(1, 3);
    pop_.DropAtDele = 2;
    Fetch();
    EXPECT_TRUE(QueueHadError());
    ExpectFiledBeforeTheBreak(Subjects("acct/Inbox"), 2);
    EXPECT_EQ(pop_.Uids().size(), 3u);
}

// ---- preview and delete ----

TEST_P(FetchTask, PreviewHandsTheHeadersToThePreviewWindow)
{
    MakeAccount("acct", pop_.Port());
    pop_.Add("u1", FakeMail("first", "Bob Smith <bob@example.com>"));
    pop_.Add("u2", FakeMail("second"));
    pop_.AllowRetr({});
    auto t = std::make_shared<cTaskPOP3_PreviewMail>();
    t->SetAccount("acct", true);
    t->Start();
    Drain();
    ASSERT_EQ(host_.Previews.size(), 1u);
    const cPreviewMailData& d = host_.Previews[0];
    ASSERT_EQ(d.Rows.size(), 2u);
    EXPECT_EQ(d.Rows[0].Number, 1);
    EXPECT_EQ(d.Rows[0].Subject, "first");
    EXPECT_EQ(d.Rows[0].FromName, "Bob Smith");
    EXPECT_EQ(d.Rows[1].Size, (int64_t)FakeMail("second").size());
    EXPECT_EQ(d.TotalSize, (int64_t)(FakeMail("first", "Bob Smith <bob@example.com>").size() + FakeMail("second").size()));
    EXPECT_TRUE(pop_.Violations().empty());
    EXPECT_EQ(host_.View.Statuses.back(), "Mail Preview complete");
    EXPECT_EQ(PreviewStatsText(0, 0), "0 mails found, total size 0 bytes");
    EXPECT_EQ(PreviewCaption("acct"), "Previewing mail on account 'acct'");
}

TEST_P(FetchTask, DeleteErasesTheGivenNumbersAndEvenNoneLogsIn)
{
    MakeAccount("acct", pop_.Port());
    AddMails(1, 4);
    StartEraseSelected("acct", {Ref(3), Ref(1)});
    Drain();
    EXPECT_EQ(pop_.Uids(), (Strings{"uid2", "uid4"}));
    EXPECT_EQ(host_.View.Statuses.back(), "2 messages deleted (acct)");
    pop_.ClearCommands();
    StartEraseSelected("acct", {});
    Drain();
    EXPECT_EQ(pop_.Commands(), (Strings{"USER tester", "PASS ****", "QUIT"}));
    EXPECT_EQ(host_.View.Statuses.back(), "0 messages deleted (acct)");
}

TEST_P(FetchTask, DownloadSelectedFetchesExactlyTheCheckedNumbers)
{
    MakeAccount("acct", pop_.Port(), 0, true);
    AddMails(1, 4);
    WriteTestFile(AccountFilePath("acct", kUidlsFile), "uid1\r\nuid2\r\nuid3\r\nuid4\r\n");
    pop_.AllowRetr({"uid1", "uid3", "uid4"});
    pop_.AllowDele({});
    EXPECT_FALSE(StartDownloadSelected("acct", {}));
    EXPECT_TRUE(StartDownloadSelected("acct", {Ref(4), Ref(3), Ref(1)}));
    Drain();
    EXPECT_TRUE(pop_.Violations().empty()) << ::testing::PrintToString(pop_.Violations());
    EXPECT_EQ(Subjects("acct/Inbox").size(), 3u);
}

TEST_P(FetchTask, FilingFailureWhileTheNextMessageDownloadsStopsBeforeAnyOtherStep)
{
    // With mail left on the server, filing runs while the next message
    // downloads; the failure must still stop the fetch at once.
    MakeAccount("acct", pop_.Port(), 0, true);
    AddMails(1, 4);
    cFolderNode* inbox = ResolveNodePath(host_.tree, "acct/Inbox");
    ASSERT_NE(inbox, nullptr);
    const std::string base = inbox->Info.Path.substr(0, inbox->Info.Path.rfind('.'));
    RemoveFile(base + ".idx");
    RemoveFile(base + ".qmx");
    ASSERT_TRUE(CreateDirs(base + ".idx/"));
    // A pipelining server has the later RETRs on the way already; reading
    // their answers changes nothing on it.
    pop_.AllowRetr(GetParam() ? UidSet(1, 4) : UidSet(1, 2));
    pop_.AllowDele({});
    Fetch();
    EXPECT_TRUE(QueueHadError());
    EXPECT_TRUE(pop_.Violations().empty()) << ::testing::PrintToString(pop_.Violations());
    EXPECT_TRUE(Subjects("acct/Inbox").empty());
    EXPECT_EQ(ErrorTexts(), (Strings{"In cTaskPOP3_FetchMail.StoreMessage (): 'The message could not be filed in acct/Inbox'"}));
    EXPECT_EQ(ReadTestFile(AccountFilePath("acct", kUidlsFile)), "");
    EXPECT_TRUE(TempFiles().empty()) << ::testing::PrintToString(TempFiles());
    EXPECT_EQ(pop_.Uids().size(), 4u);
}

TEST_P(FetchTask, StopWhileAMessageWaitsToBeFiledFilesNothingMoreAndLosesNothing)
{
    MakeAccount("acct", pop_.Port(), 0, true);
    AddMails(1, 3);
    pop_.HoldRetr = 2;
    auto t = std::make_shared<cTaskPOP3_FetchMail>();
    t->SetAccount("acct", true);
    t->Start();
    main_.RunUntil([&] {
        return std::find(host_.View.Statuses.begin(), host_.View.Statuses.end(), "Fetching message 1 out of 3...") !=
               host_.View.Statuses.end();
    });
    // From here the main thread runs nothing: message 1 is downloaded and
    // handed over, and the task goes on to message 2, which the server holds.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!pop_.Holding && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(pop_.Holding);
    TaskQueue().Kill();
    pop_.ReleaseHold = true;
    Drain();
    EXPECT_TRUE(Subjects("acct/Inbox").empty());
    EXPECT_EQ(ReadTestFile(AccountFilePath("acct", kUidlsFile)), "");
    EXPECT_TRUE(TempFiles().empty()) << ::testing::PrintToString(TempFiles());
    EXPECT_EQ(host_.View.RowStates, (std::vector<int>{rsError}));

    SetTaskHost(nullptr);
    SetTaskHost(&host_);
    pop_.HoldRetr = 0;
    Fetch();
    EXPECT_EQ(Subjects("acct/Inbox"), (Strings{"m1", "m2", "m3"}));
    EXPECT_EQ(ReadTestFile(AccountFilePath("acct", kUidlsFile)), "uid1\r\nuid2\r\nuid3\r\n");
}

// ---- a refusal in the middle: reported, filed mail committed ----

TEST_P(FetchTask, RefusalMidFetchIsAnErrorAndCommitsWhatWasFiled)
{
    struct {
        const char* name;
        std::atomic<int> cFakePop3::*refuse;
        const char* error;
    } cases[] = {
        {"RETR", &cFakePop3::RefuseRetr, "Message 3 could not be fetched: -ERR message is locked"},
    };
    int k = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string account = "a" + std::to_string(k++);
        MakeAccount(account, pop_.Port());
        TaskQueue().QueueError = false;
        host_.View.Errors.clear();
        AddMails(1, 5);
        (pop_.*c.refuse) = 3;
        pop_.ClearCommands();
        Fetch(account);
        (pop_.*c.refuse) = 0;
        EXPECT_TRUE(QueueHadError());
        EXPECT_EQ(ErrorTexts(), (Strings{c.error}));
        EXPECT_EQ(Subjects(account + "/Inbox"), (Strings{"m1", "m2"}));
        // QUIT made the deletions of the filed messages take effect.
        EXPECT_EQ(pop_.Commands().back(), "QUIT");
        EXPECT_EQ(pop_.Uids(), (Strings{"uid3", "uid4", "uid5"}));
        EXPECT_TRUE(TempFiles().empty());
        // Leave the drop empty for the next case.
        SetTaskHost(nullptr);
        SetTaskHost(&host_);
        Fetch(account);
        ASSERT_TRUE(pop_.Uids().empty());
    }
}

TEST_P(FetchTask, RefusedSizeListingDoesNotStopTheFetch)
{
    // The sizes serve the progress bar only.
    MakeAccount("acct", pop_.Port());
    AddMails(1, 3);
    pop_.RefuseList = -1;
    Fetch();
    pop_.RefuseList = 0;
    EXPECT_FALSE(QueueHadError()) << ::testing::PrintToString(host_.View.Errors);
    EXPECT_EQ(Subjects("acct/Inbox"), (Strings{"m1", "m2", "m3"}));
    EXPECT_TRUE(pop_.Uids().empty());
}

TEST_P(FetchTask, RefusedUidlListingWithMailLeftOnServerKeepsTheIdFile)
{
    MakeAccount("acct", pop_.Port(), 0, true);
    AddMails(1, 2);
    WriteTestFile(AccountFilePath("acct", kUidlsFile), "uid1\r\n");
    pop_.NoUidl = true;
    pop_.AllowRetr({});
    pop_.AllowDele({});
    Fetch();
    EXPECT_TRUE(QueueHadError());
    EXPECT_EQ(ErrorTexts(), (Strings{"UIDL failed: -ERR command not supported"}));
    EXPECT_EQ(pop_.Commands().back(), "QUIT");
    EXPECT_TRUE(pop_.Violations().empty());
    EXPECT_EQ(ReadTestFile(AccountFilePath("acct", kUidlsFile)), "uid1\r\n");
}

TEST_P(FetchTask, ServerWithoutIdsHasItsDeletionsCommittedInBatches)
{
    MakeAccount("acct", pop_.Port());
    const int total = 2 * kCommitEveryMessages + 30;
    AddMails(1, total);
    pop_.NoUidl = true;
    pop_.DropInRetrOf("uid" + std::to_string(kCommitEveryMessages + 20));  // in the second batch
    Fetch();
    EXPECT_TRUE(QueueHadError());
    // The first batch is gone from the server; the broken one is not.
    EXPECT_EQ((int)pop_.Uids().size(), total - kCommitEveryMessages);
    EXPECT_EQ(pop_.Uids().front(), "uid" + std::to_string(kCommitEveryMessages + 1));
    pop_.DropInRetrOf("");
    pop_.ClearCommands();
    SetTaskHost(nullptr);
    SetTaskHost(&host_);
    Fetch();
    EXPECT_FALSE(QueueHadError()) << ::testing::PrintToString(host_.View.Errors);
    EXPECT_TRUE(pop_.Uids().empty());
    // Only the broken batch came twice.
    EXPECT_EQ((int)Subjects("acct/Inbox").size(), total + kCommitEveryMessages + 20 - 1 - kCommitEveryMessages);
    int quits = 0;
    for (auto& c : pop_.Commands()) quits += c == "QUIT";
    EXPECT_EQ(quits, 2);  // one commit in the middle, one at the end
}

// ---- numbers from an earlier session ----

TEST_P(FetchTask, StaleNumbersFromThePreviewAreSkippedNotActedOn)
{
    // Between the preview and the erase or download, another client took
    // message 1 away: every later number now holds the next message.
    for (bool ids : {true, false}) {
        SCOPED_TRACE(ids ? "server with ids" : "server without ids");
        cFakePop3 pop;
        pop.NoUidl = !ids;
        const std::string account = ids ? "withids" : "noids";
        MakeAccount(account, pop.Port());
        for (int i = 1; i <= 4; ++i) pop.Add("u" + std::to_string(i), FakeMail("s" + std::to_string(i)));
        cPreviewMailData d = Preview(account);
        ASSERT_EQ(d.Rows.size(), 4u);
        EXPECT_EQ(d.Rows[0].Uidl, ids ? "u1" : "");
        pop.Remove("u1");
        SetTaskHost(nullptr);
        SetTaskHost(&host_);
        host_.View.Errors.clear();
        // Row 2 is now number 1's neighbour: number 2 holds "u3".
        StartEraseSelected(account, {d.Rows[1].Ref()});
        Drain();
        EXPECT_EQ(pop.Uids(), (Strings{"u2", "u3", "u4"}));
        EXPECT_TRUE(QueueHadError());
        ASSERT_EQ(ErrorTexts().size(), 1u);
        EXPECT_EQ(ErrorTexts()[0].rfind("Message 2 was not deleted: message 2 on the server is no longer", 0), 0u)
            << ErrorTexts()[0];
        SetTaskHost(nullptr);
        SetTaskHost(&host_);
        StartDownloadSelected(account, {d.Rows[2].Ref()});
        Drain();
        EXPECT_TRUE(Subjects(account + "/Inbox").empty());
        EXPECT_EQ(pop.Uids().size(), 3u);
        // A preview taken now is right again.
        SetTaskHost(nullptr);
        SetTaskHost(&host_);
        cPreviewMailData now = Preview(account);
        StartEraseSelected(account, {now.Rows[1].Ref()});
        Drain();
        EXPECT_EQ(pop.Uids(), (Strings{"u2", "u4"}));
    }
}
