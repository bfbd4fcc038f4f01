// The queue: one task at a time in order, the offline question, errors that
// stop the rest, the error block and the communication log.

#include "FakePop3.h"
#include "TaskFixture.h"

#include "context/Options.h"
#include "net/LiteSocket.h"
#include "base/Files.h"
#include "store/AccountFiles.h"
#include "support/SilentServer.h"
#include "tasks/TaskFetchMail.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

std::shared_ptr<cTaskPOP3_FetchMail> NewFetch(const std::string& account)
{
    auto t = std::make_shared<cTaskPOP3_FetchMail>();
    t->SetAccount(account, true);
    return t;
}

}  // namespace

TEST_F(TaskTest, OfflineQuestionDecidesWhetherTasksRun)
{
    cFakePop3 pop;
    MakeAccount("a", pop.Port());
    MakeAccount("b", pop.Port());
    host_.Offline = true;
    home_.Ui().QueueAnswer(eAnswer::No);
    EXPECT_FALSE(NewFetch("a")->Start());
    EXPECT_EQ(host_.WindowsCreated, 0);
    EXPECT_EQ(home_.Ui().LastText(), "You are now working offline. Return to online mode?");

    home_.Ui().QueueAnswer(eAnswer::Yes);
    EXPECT_TRUE(NewFetch("a")->Start());
    EXPECT_FALSE(host_.Offline);
    EXPECT_TRUE(NewFetch("b")->Start());
    Drain();
    EXPECT_EQ(host_.View.Rows, (Strings{"a|POP3|Fetch Mail", "b|POP3|Fetch Mail"}));
    EXPECT_EQ(host_.View.RowStates, (std::vector<int>{rsDone, rsDone}));
    // Both ran, one after the other, each with its own session.
    Strings cmds = pop.Commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "QUIT"), 2);
}

// A check that found nothing says so; one that found mail says how much,
// and a queue that stopped at an error says where it stopped.
TEST_F(TaskTest, EndOfRunIsAlwaysReported)
{
    cFakePop3 empty;
    MakeAccount("a", empty.Port());
    NewFetch("a")->Start();
    Drain();
    // After the account's own "No new mail (a)", the run as a whole.
    ASSERT_GE(host_.MainStatus.size(), 2u);
    EXPECT_EQ(host_.MainStatus[host_.MainStatus.size() - 2], "No new mail (a)");
    EXPECT_EQ(host_.MainStatus.back(), "No new messages");

    cFakePop3 bad;
    bad.RefuseLogin = true;
    MakeAccount("b", bad.Port());
    NewFetch("b")->Start();
    Drain();
    EXPECT_EQ(host_.View.Statuses.back(), "Stopped after an error (see \"Errors\")");
}

TEST_F(TaskTest, SecondFetchForTheSameAccountIsNotQueued)
{
    cFakePop3 pop;
    MakeAccount("a", pop.Port());
    MakeAccount("b", pop.Port());
    EXPECT_TRUE(NewFetch("a")->Start());
    EXPECT_FALSE(NewFetch("a")->Start());
    EXPECT_TRUE(NewFetch("b")->Start());
    Drain();
    EXPECT_EQ(host_.View.Rows.size(), 2u);
}

TEST_F(TaskTest, ErrorStopsTheRestOfTheQueueAndTheIdleWindowRefusesNewTasks)
{
    cFakePop3 good;
    cFakePop3 bad;
    bad.RefuseLogin = true;
    MakeAccount("first", bad.Port());
    MakeAccount("second", good.Port());
    MakeAccount("third", good.Port());
    Set(*App().Options, opt::MailErrorSound, "$APPDIR/error.wav");
    for (auto a : {"first", "second", "third"}) NewFetch(a)->Start();
    Drain();
    EXPECT_TRUE(good.Commands().empty());
    EXPECT_EQ(host_.View.RowStates, (std::vector<int>{rsError, rsQueued, rsQueued}));
    ASSERT_EQ(host_.View.Errors.size(), 6u);
    EXPECT_EQ(host_.View.Errors[0], "The following error has occurred:");
    EXPECT_EQ(host_.View.Errors[1].substr(0, 8), "  Time: ");
    EXPECT_EQ(host_.View.Errors[2], "Server: first");
    EXPECT_EQ(host_.View.Errors[3], "  Task: Fetch Mail");
    EXPECT_EQ(host_.View.Errors[4], " Error: Login rejected!");
    EXPECT_EQ(host_.View.Errors[5], std::string(46, '*'));
    EXPECT_EQ(host_.Sounds, (Strings{ExcludeTrailingSlash(home_.Home()) + "/error.wav"}));
    EXPECT_EQ(host_.Tray.back(), std::to_string((int)eTrayState::Error) + ":Errors during operations");
    EXPECT_TRUE(TaskQueue().WindowExists());

    // While the idle window shows errors, a new task is refused and the
    // window comes forward.
    MakeAccount("fourth", good.Port());
    EXPECT_FALSE(NewFetch("fourth")->Start());
    EXPECT_EQ(host_.View.Focused, 1);
    EXPECT_TRUE(TaskQueue().CloseWindow());
    EXPECT_FALSE(TaskQueue().WindowExists());
}

TEST_F(TaskTest, SuppressErrorsClosesTheWindow)
{
    cFakePop3 bad;
    bad.RefuseLogin = true;
    MakeAccount("first", bad.Port());
    Set(*App().Options, opt::SuppressErrors, true);
    NewFetch("first")->Start();
    Drain();
    EXPECT_FALSE(TaskQueue().WindowExists());
    EXPECT_EQ(host_.HangUps, 1);
}

TEST_F(TaskTest, StopAfterThisTaskEndsTheQueueWithoutError)
{
    cFakePop3 pop;
    MakeAccount("a", pop.Port());
    MakeAccount("b", pop.Port());
    NewFetch("a")->Start();
    NewFetch("b")->Start();
    TaskQueue().StopAfterThisTask();
    Drain();
    EXPECT_FALSE(TaskQueue().QueueError);
    EXPECT_EQ(host_.View.RowStates, (std::vector<int>{rsDone, rsQueued}));
    EXPECT_FALSE(TaskQueue().WindowExists());
}

// The socket's own reason is the one error of a failed connect; the window
// does not repeat it as "Connection failed!".
TEST_F(TaskTest, SilentServerGivesTheTimeOutOnce)
{
    cSilentServer silent;
    MakeAccount("a", silent.port);
    auto ini = AccountSettings("a");
    ini->WriteString("POP3", "TimeOut", "1");
    NewFetch("a")->Start();
    Drain();
    Strings errors;
    for (auto& l : host_.View.Errors)
        if (l.rfind(" Error: ", 0) == 0) errors.push_back(l.substr(8));
    EXPECT_EQ(errors, (Strings{std::string(kTimeoutText) + " (0)"}));
}

TEST_F(TaskTest, KillStopsTheRunningTaskAndReleasesItsMailboxes)
{
    cSilentServer silent;
    MakeAccount("a", silent.port);
    MakeAccount("b", silent.port);
    NewFetch("a")->Start();
    NewFetch("b")->Start();
    // Wait until the first task is connecting, then press "Stop".
    main_.RunUntil([&] {
        return std::find(host_.View.Statuses.begin(), host_.View.Statuses.end(), "Connecting...") !=
               host_.View.Statuses.end();
    });
    // The connection must exist before it can be cut.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto started = std::chrono::steady_clock::now();
    TaskQueue().Kill();
    Drain();
    // The pending read failed at once rather than at the 5 s time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(host_.View.RowStates, (std::vector<int>{rsError, rsQueued}));
    Strings errors;
    for (auto& l : host_.View.Errors)
        if (l.rfind(" Error: ", 0) == 0) errors.push_back(l.substr(8));
    EXPECT_EQ(errors, (Strings{"Task terminated by used"}));
}

TEST_F(TaskTest, LogFileIsTrimmedThenGetsTheBannerAndTraffic)
{
    cFakePop3 pop;
    MakeAccount("a", pop.Port());
    Set(*App().Options, opt::LogPOP3, true);
    const std::string log = AccountFolder("a") + "POP3.log";
    WriteTestFile(log, std::string(300000, 'x'));
    NewFetch("a")->Start();
    Drain();
    std::string text = ReadTestFile(log);
    EXPECT_EQ(text.rfind("Contents flushed on ", 0), 0u) << text.substr(0, 200);
    EXPECT_LT(text.size(), 5000u);
    const std::string stars = std::string(58, '*') + "\r\n";
    size_t banner = text.find(stars + "Logging started on ");
    ASSERT_NE(banner, std::string::npos);
    EXPECT_NE(text.find("Task: 'Fetch Mail' on server 'a'\r\n" + stars + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("USER tester\r\n"), std::string::npos);
    EXPECT_NE(text.find("+OK fake POP3 ready\r\n\r\n"), std::string::npos);
    EXPECT_EQ(text.find("sesame"), std::string::npos);
    EXPECT_NE(std::find(host_.View.Log.begin(), host_.View.Log.end(), "> STAT"), host_.View.Log.end());
}
