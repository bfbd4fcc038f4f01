// A real quillmoor-cli fetch killed with SIGKILL at moments spread over a
// fetch of 2000 messages from Dovecot, then fetched again: no message may be
// lost, and only the message in flight at a kill may arrive twice, whether
// mail is left on the server or deleted there.

#include "DovecotServer.h"

#include "../tasks/TaskFixture.h"

#include "base/Files.h"
#include "store/AccountFiles.h"

#include <csignal>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t SpawnCli(const std::vector<std::string>& args, const std::string& errPath)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(QM_CLI_PATH)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!std::freopen("/dev/null", "wb", stdout) || !std::freopen(errPath.c_str(), "ab", stderr)) ::_exit(126);
        ::execv(QM_CLI_PATH, argv.data());
        ::_exit(127);
    }
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TaskKill : public TaskTest, public ::testing::WithParamInterface<bool> {};

}  // namespace

TEST_P(TaskKill, KilledFetchesLoseNothing)
{
    const bool leave = GetParam();
    cDovecotServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    // Enough messages that the later kill points still land inside the download.
    const int total = 2000;
    for (int i = 0; i < total; ++i)
        server.AddMessage("From: Ann <ann@example.com>\nTo: tester@example.com\nSubject: msg " + std::to_string(i) +
                          "\n\nBody of message " + std::to_string(i) + "\n" + std::string(400, 'x') + "\n");
    MakeAccount("acct", server.Port(), 0, leave);
    const std::string err = home_ / "cli-errors.txt";
    const std::vector<std::string> args{"--home", home_.Home(), "fetch", "acct"};

    // Kill points spread from the log-in to the end of the download, denser
    // early on, as a quiet machine fetches the whole drop in a few tenths of
    // a second. Only a kill that finds the fetch still running counts.
    int kills = 0;
    for (int delayMs : {40, 80, 120, 170, 230, 300, 400, 600}) {
        pid_t pid = SpawnCli(args, err);
        ::usleep((useconds_t)delayMs * 1000);
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ++kills;
            Wait(pid);
        }
    }
    // The kills must have cut fetches short, or this proves nothing.
    EXPECT_GE(kills, 2);
    EXPECT_EQ(Wait(SpawnCli(args, err)), 0) << ReadTestFile(err);

    std::map<std::string, int> seen;
    for (const std::string& s : Subjects("acct/Inbox")) seen[s]++;
    for (int i = 0; i < total; ++i) EXPECT_GE(seen["msg " + std::to_string(i)], 1) << "lost: msg " << i;
    int duplicates = 0;
    for (auto& [s, n] : seen) duplicates += n - 1;
    // Each killed run had at most one message filed but not yet noted.
    EXPECT_LE(duplicates, kills);
    EXPECT_EQ(server.StoredMessageCount(), leave ? total : 0);
    EXPECT_FALSE(FileExists(AccountFilePath("acct", "UIDLs.journal")));
    RecordProperty("duplicates", duplicates);
}

INSTANTIATE_TEST_SUITE_P(LeaveOnServer, TaskKill, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Leave" : "Delete"; });

#include "SmtpServer.h"
#include "context/Scramble.h"
#include "message/MailUtils.h"
#include "store/OutgoingSettings.h"
#include "store/Registry.h"

TEST_F(TaskTest, KilledSendsLoseNothingFromUnsent)
{
    cSmtpServer smtp;
    ASSERT_TRUE(smtp.Start()) << smtp.Error();
    MakeAccount("acct", 1, smtp.Port());
    {
        auto ini = AccountSettings("acct");
        ini->WriteInteger("SMTP", "Auth", 2);
        ini->WriteString("SMTP", "UserName", cSmtpServer::kUser);
        ini->WriteString("SMTP", "Password", ScrambleText(cSmtpServer::kPassword, ScrambleKeyWord(*App().Options)));
    }
    const int total = 40;
    cFolderNode* unsent = FindSpecialMailbox(host_.tree, "acct", "Unsent");
    cMailboxHandle h = nullptr;
    ASSERT_TRUE(GetMailboxForFile(unsent->Info.Path, h));
    for (int i = 0; i < total; ++i) {
        cMessage m(true);
        m.SetFromAddress("me@example.com");
        m.SetFrom("me@example.com");
        m.SetTo("you@example.com");
        m.SetSubject("out " + std::to_string(i));
        m.BodyLines() = {"text"};
        BuildHeaderLines(m, OutgoingSettingsFor(m), m.HeaderLines());
        ASSERT_TRUE(h->AddMessage(m, true));
    }
    DereferenceMailbox(h);

    const std::string err = home_ / "cli-errors.txt";
    const std::vector<std::string> args{"--home", home_.Home(), "send", "acct"};
    for (int delayMs : {30, 90, 180, 300}) {
        pid_t pid = SpawnCli(args, err);
        ::usleep((useconds_t)delayMs * 1000);
        ::kill(pid, SIGKILL);
        Wait(pid);
    }
    EXPECT_EQ(Wait(SpawnCli(args, err)), 0) << ReadTestFile(err);
    EXPECT_TRUE(Subjects("acct/Unsent").empty());
    std::map<std::string, int> filed, received;
    for (const std::string& s : Subjects("acct/Sent")) filed[s]++;
    for (const auto& mail : smtp.Received())
        for (int i = 0; i < total; ++i)
            if (mail.Data.find("Subject: out " + std::to_string(i) + "\r\n") != std::string::npos) received["out " + std::to_string(i)]++;
    for (int i = 0; i < total; ++i) {
        std::string s = "out " + std::to_string(i);
        EXPECT_GE(filed[s], 1) << "not filed: " << s;
        EXPECT_GE(received[s], 1) << "never sent: " << s;
    }
}
