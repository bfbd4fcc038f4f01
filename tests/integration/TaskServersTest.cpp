// The mail tasks end to end against the real Dovecot and aiosmtpd peers.

#include "DovecotServer.h"
#include "SmtpServer.h"
#include "TestCertificates.h"

#include "../tasks/TaskFixture.h"

#include "context/Options.h"
#include "message/MailUtils.h"
#include "store/OutgoingSettings.h"
#include "rules/Rule.h"
#include "store/AccountFiles.h"
#include "store/Registry.h"
#include "tasks/TaskFetchMail.h"
#include "tasks/TaskPreviewMail.h"
#include "tasks/TaskSendMail.h"

namespace {

using Strings = std::vector<std::string>;

// A minimal message with LF line ends that differs only in its subject, so each test finds its
// messages by subject.
std::string Mail(const std::string& subject) { return "From: Ann <ann@example.com>\nTo: t@example.com\nSubject: " + subject + "\n\nhello\n"; }

// Starts from ResetRule's defaults and sets one condition, subject contains the given text; the
// caller adds the action.
cRule IncomingRule(const std::string& name, const std::string& subjectHas)
{
    cRule r;
    ResetRule(r);
    r.Name = name;
    r.Condition = {rfSubject, rtContains, subjectHas};
    return r;
}

class TaskServers : public TaskTest {
protected:
    // Drain runs the queued fetch to its end, so mailboxes and status are final when the test
    // inspects them.
    void Fetch(const std::string& account = "acct")
    {
        auto t = std::make_shared<cTaskPOP3_FetchMail>();
        t->SetAccount(account, true);
        t->Start();
        Drain();
    }
    // Returns a default message when the node is missing, the file fails to load or i is out of
    // range, so a field comparison fails instead of crashing.
    cMessage Stored(const std::string& nodePath, int i)
    {
        cFolderNode* n = ResolveNodePath(host_.tree, nodePath);
        cMailbox box;
        cMessage m;
        if (n && box.LoadFile(n->Info.Path, true) && i < box.Count()) m = *box.GetMessageByIndex(i);
        return m;
    }
    // Creates an empty ".idx" mailbox in the account folder, then rebuilds the tree so node paths
    // and rule destinations can find it.
    void AddMailbox(const std::string& account, const std::string& name)
    {
        ASSERT_TRUE(CreateEmptyMailbox(AccountFolder(account) + name + ".idx"));
        host_.Rebuild();
    }
};

}  // namespace

// One message per rule plus "plain". "[list] news" goes to Lists only, and "copy me" goes to
// Copies and the Inbox, flagged red there as Inbox index 0. "keep this" is filed but stays on the
// server, "skip this" is not fetched and stays, "spam spam" is deleted unfiled, and "plain" goes
// to the Inbox. That leaves 2 on the server and 4 newly filed messages.
TEST_F(TaskServers, DovecotFetchWithIncomingRules)
{
    cDovecotServer pop;
    ASSERT_TRUE(pop.Start()) << pop.Error();
    MakeAccount("acct", pop.Port());
    AddMailbox("acct", "Lists");
    AddMailbox("acct", "Copies");
    cRule move = IncomingRule("move", "[list]");
    move.MoveToFolder = true;
    move.MoveDestination = "acct/Lists";
    cRule copy = IncomingRule("copy", "copy me");
    copy.CopyToFolder = true;
    copy.CopyDestination = "acct/Copies";
    copy.SetFlag = true;
    copy.FlagStatus = fcRed;
    cRule keep = IncomingRule("keep", "keep");
    keep.DownloadButDontDelete = true;
    cRule skip = IncomingRule("skip", "skip");
    skip.DontDownload = true;
    cRule drop = IncomingRule("drop", "spam");
    drop.DeleteFromServer = true;
    for (cRule* r : {&move, &copy, &keep, &skip, &drop}) ASSERT_TRUE(SaveRule("acct", false, *r, false));
    for (auto s : {"[list] news", "copy me", "keep this", "skip this", "spam spam", "plain"}) pop.AddMessage(Mail(s));

    Fetch();
    EXPECT_FALSE(TaskQueue().QueueError) << ::testing::PrintToString(host_.View.Errors);
    EXPECT_EQ(Subjects("acct/Lists"), (Strings{"[list] news"}));
    EXPECT_EQ(Subjects("acct/Copies"), (Strings{"copy me"}));
    EXPECT_EQ(Subjects("acct/Inbox"), (Strings{"copy me", "keep this", "plain"}));
    EXPECT_EQ(Stored("acct/Inbox", 0).FlagColour, fcRed);
    // "keep this" and "skip this" stay on the server.
    EXPECT_EQ(pop.StoredMessageCount(), 2);
    EXPECT_EQ(host_.MainStatus.back(), "4 new message(s)");
}

TEST_F(TaskServers, DovecotLeaveOnServerAndCommonInbox)
{
    cDovecotServer pop;
    ASSERT_TRUE(pop.Start()) << pop.Error();
    // acct leaves mail on the server, and the universal inbox sends its mail to common/Inbox.
    MakeAccount("acct", pop.Port(), 0, true);
    MakeAccount("common", pop.Port());
    Set(*App().Options, opt::UseUniversalInbox, true);
    Set(*App().Options, opt::UniversalInbox, "common/Inbox");
    pop.AddMessage(Mail("one"));
    pop.AddMessage(Mail("two"));
    // The first fetch files "one" and "two", the second only the new "three", and the third finds
    // nothing new, so each subject is filed exactly once while the server keeps all three.
    Fetch();
    pop.AddMessage(Mail("three"));
    Fetch();
    // Emptied so the status checks see only the third fetch.
    host_.MainStatus.clear();
    Fetch();
    EXPECT_EQ(Subjects("common/Inbox"), (Strings{"one", "two", "three"}));
    EXPECT_TRUE(Subjects("acct/Inbox").empty());
    EXPECT_EQ(pop.StoredMessageCount(), 3);
    // The tray still counts the three unread new messages, so the queue's
    // end announces them again after the task's own "no new mail".
    EXPECT_NE(std::find(host_.MainStatus.begin(), host_.MainStatus.end(), "No new mail (acct)"), host_.MainStatus.end());
    EXPECT_EQ(host_.MainStatus.back(), "3 new message(s)");
}

TEST_F(TaskServers, DovecotPreviewThenDownloadAndEraseSelected)
{
    cDovecotServer pop;
    ASSERT_TRUE(pop.Start()) << pop.Error();
    MakeAccount("acct", pop.Port());
    for (auto s : {"a", "b", "c", "d"}) pop.AddMessage(Mail(s));
    // The preview lists all four messages without filing any of them.
    auto preview = std::make_shared<cTaskPOP3_PreviewMail>();
    preview->SetAccount("acct", true);
    preview->Start();
    Drain();
    ASSERT_EQ(host_.Previews.size(), 1u);
    ASSERT_EQ(host_.Previews[0].Rows.size(), 4u);
    EXPECT_EQ(host_.Previews[0].Rows[2].Subject, "c");
    EXPECT_TRUE(Subjects("acct/Inbox").empty());

    const auto& rows = host_.Previews[0].Rows;
    ASSERT_FALSE(rows[0].Uidl.empty());
    // The rows are given out of order (c, then b), yet the Inbox holds them as b, c. The account
    // does not leave mail on the server, so both are deleted there, leaving 2.
    ASSERT_TRUE(StartDownloadSelected("acct", {rows[2].Ref(), rows[1].Ref()}));
    Drain();
    EXPECT_EQ(Subjects("acct/Inbox"), (Strings{"b", "c"}));
    EXPECT_EQ(pop.StoredMessageCount(), 2);  // downloaded ones are deleted (mail not left on server)
    // ConfirmEraseSelected asks through the UI; the queued Yes answers it.
    home_.Ui().QueueAnswer(eAnswer::Yes);
    ASSERT_TRUE(ConfirmEraseSelected());
    // "d" was number 4 in the preview; it is number 2 now, and there is no 4.
    ASSERT_TRUE(StartEraseSelected("acct", {rows[0].Ref(), rows[3].Ref()}));
    Drain();
    EXPECT_EQ(pop.StoredMessageCount(), 1);
    EXPECT_TRUE(TaskQueue().QueueError);
}

namespace {

// Each test here starts with a plain SMTP server and acct pointed at its port with authentication
// kind 1. The fixture user and password are stored, the password scrambled with the options' key
// word.
class TaskSend : public TaskServers {
protected:
    void SetUp() override
    {
        TaskServers::SetUp();
        ASSERT_TRUE(smtp_.Start()) << smtp_.Error();
        MakeAccount("acct", 1, smtp_.Port());
        auto ini = AccountSettings("acct");
        ini->WriteInteger("SMTP", "Auth", 1);
        ini->WriteString("SMTP", "UserName", cSmtpServer::kUser);
        ini->WriteString("SMTP", "Password", ScrambleText(cSmtpServer::kPassword, ScrambleKeyWord(*App().Options)));
    }
    // Stores a composed message in "Unsent"; returns its number.
    int32_t Compose(const std::string& subject, const std::string& to, const std::string& cc = "",
                    const std::string& bcc = "", const std::string& answered = "")
    {
        cMessage m(true);
        m.SetFrom("Me <me@example.com>");
        m.SetFromAddress("me@example.com");
        m.SetTo(to);
        m.SetCc(cc);
        m.SetBcc(bcc);
        m.SetSubject(subject);
        m.SetAccount("acct");
        m.SetAnsweredRef(answered);
        m.BodyLines() = {"Hello,", "bye"};
        // Header lines are built before storing, so the copy in Unsent carries them.
        BuildHeaderLines(m, OutgoingSettingsFor(m), m.HeaderLines());
        cFolderNode* unsent = FindSpecialMailbox(host_.tree, "acct", "Unsent");
        cMailboxHandle h = nullptr;
        EXPECT_TRUE(GetMailboxForFile(unsent->Info.Path, h));
        EXPECT_TRUE(h->AddMessage(m, true));
        DereferenceMailbox(h);
        return m.PK;
    }
    // Queues sending of acct's Unsent mail, then Drain waits for the task to finish.
    void Send()
    {
        EXPECT_TRUE(SendUnsentForAccount("acct", false));
        Drain();
    }
    cSmtpServer smtp_;
};

}  // namespace

TEST_F(TaskSend, SeveralMessagesWithCcAndBccReachTheirEnvelopes)
{
    // To has two addresses, Cc one and Bcc one. All four must become recipients in order To, Cc,
    // Bcc, display names dropped, while the Bcc address appears nowhere in the data.
    Compose("first", "A <a@example.com>, b@example.com", "Cee (C) <c@example.com>", "d@example.com");
    Compose("second", "e@example.com");
    Send();
    EXPECT_FALSE(TaskQueue().QueueError) << ::testing::PrintToString(host_.View.Errors);
    auto got = smtp_.Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].MailFrom, "me@example.com");
    EXPECT_EQ(got[0].RcptTos, (Strings{"a@example.com", "b@example.com", "c@example.com", "d@example.com"}));
    EXPECT_EQ(got[0].Data.find("d@example.com"), std::string::npos);  // blind copies are never named
    EXPECT_EQ(got[1].RcptTos, (Strings{"e@example.com"}));
    EXPECT_TRUE(Subjects("acct/Unsent").empty());
    EXPECT_EQ(Subjects("acct/Sent"), (Strings{"first", "second"}));
    EXPECT_EQ(host_.MainStatus.back(), "2 message(s) sent");
}

TEST_F(TaskSend, StartTlsAndCramMd5FromTheAccountsSettings)
{
    cTempDir dir;
    cTestCertificates certs;
    ASSERT_TRUE(certs.Make(dir.Path())) << certs.Error();
    cSmtpServer secure;
    // A second server that requires STARTTLS with the Good certificate. The account is moved to
    // its port with security 2, authentication 3, plain log-in disallowed and the test authority
    // as CA file.
    ASSERT_TRUE(secure.StartTls("starttls", certs.Good.Cert, certs.Good.Key)) << secure.Error();
    auto ini = AccountSettings("acct");
    ini->WriteInteger("SMTP", "Port", secure.Port());
    ini->WriteInteger("SMTP", "Security", 2);
    ini->WriteInteger("SMTP", "Auth", 3);
    ini->WriteBool("SMTP", "AllowPlainLogin", false);
    ini->WriteString("Security", "CAFile", certs.CaFile);
    Compose("secure", "a@example.com");
    Send();
    EXPECT_FALSE(TaskQueue().QueueError) << ::testing::PrintToString(host_.View.Errors);
    ASSERT_EQ(secure.Received().size(), 1u);
    // Exactly one log-in, by CRAM-MD5 over TLS, and nothing reaches the fixture's plain server.
    EXPECT_EQ(secure.AuthLog(), Strings{"CRAM-MD5 tls"});
    EXPECT_TRUE(smtp_.Received().empty());
}

TEST_F(TaskSend, ReplyMarksItsOriginalAndOutgoingRuleFilesIt)
{
    AddMailbox("acct", "Work");
    cRule r = IncomingRule("work", "project");
    r.MoveToFolder = true;
    r.MoveDestination = "acct/Work";
    // Saved with true as the second argument, unlike the fetch rules. It moves the sent reply,
    // whose subject contains "project", to Work, so Sent stays empty.
    ASSERT_TRUE(SaveRule("acct", true, r, false));
    // The original in the Inbox.
    cMessage orig(true);
    orig.SetSubject("question");
    cFolderNode* inbox = FindSpecialMailbox(host_.tree, "acct", "Inbox");
    cMailboxHandle h = nullptr;
    ASSERT_TRUE(GetMailboxForFile(inbox->Info.Path, h));
    ASSERT_TRUE(h->AddMessage(orig, true));
    DereferenceMailbox(h);
    // The answered reference points at the Inbox original, whose Replied field must be 1 after
    // sending.
    Compose("Re: project plan", "boss@example.com", "", "", MakeMessageRef(inbox, orig.PK));
    Send();
    EXPECT_FALSE(TaskQueue().QueueError) << ::testing::PrintToString(host_.View.Errors);
    EXPECT_EQ(Stored("acct/Inbox", 0).Replied, 1);
    EXPECT_EQ(Subjects("acct/Work"), (Strings{"Re: project plan"}));
    EXPECT_TRUE(Subjects("acct/Sent").empty());
    EXPECT_TRUE(Subjects("acct/Unsent").empty());
}

TEST_F(TaskSend, RefusedRecipientLeavesItAndLaterOnesInUnsent)
{
    // The first message is delivered and filed in Sent. The refused second one and the third after
    // it both stay in Unsent in their order, and the queue reports an error.
    Compose("ok", "a@example.com");
    Compose("refused", "refuse@example.com");
    Compose("later", "b@example.com");
    Send();
    EXPECT_TRUE(TaskQueue().QueueError);
    EXPECT_EQ(smtp_.Received().size(), 1u);
    EXPECT_EQ(Subjects("acct/Sent"), (Strings{"ok"}));
    EXPECT_EQ(Subjects("acct/Unsent"), (Strings{"refused", "later"}));
}
