/*
 * Tests the rule engine in three steps: matching one condition against a message, picking the
 * first active rule that matches, and ApplyRules, which files an incoming or outgoing message and
 * then runs the chosen rule's actions. cTestHost takes the place of the window. It hands the
 * engine the fixture's folder tree and records every sound, viewer, alert and print, so tests can
 * compare them afterwards. The RuleEngine fixture creates account "Acc" with mailboxes Box1 and
 * Box2 in a test home and builds the tree from them. It closes all mailboxes after each test, so
 * mailbox counts are read again from the files.
 */
#include "rules/RuleEngine.h"

#include "context/AppContext.h"
#include "base/Files.h"
#include "store/AccountFiles.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "store/Registry.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

// Host double that records each action the engine asks of the window, one string per call, so a
// test can check both the arguments and how many calls there were.
class cTestHost : public cRuleActionsHost {
public:
    explicit cTestHost(cFolderTree& tree) : tree_(tree) {}
    const cFolderTree& Tree() override { return tree_; }
    void PlaySound(const std::string& f) override { Sounds.push_back(f); }
    void OpenViewer(const std::string& ref) override { Viewers.push_back(ref); }
    // Joins subject, alert text, message ref and node caption with "|" so one string compares all
    // four, and writes "-" when no node is given.
    void ShowRuleAlert(const cMessage& msg, const std::string& text, const std::string& ref, cFolderNode* node) override
    {
        Alerts.push_back(std::string(msg.Subject()) + "|" + text + "|" + ref + "|" + (node ? node->Caption : "-"));
    }
    void PrintMessage(const cMessage& msg) override { Prints.push_back(std::string(msg.Subject())); }

    std::vector<std::string> Sounds, Viewers, Alerts, Prints;

private:
    // Refers to the fixture's tree. The engine resolves destinations through Tree(), so it sees
    // the same nodes and counts that the test inspects.
    cFolderTree& tree_;
};

// Fills every field a condition can read. The header lines are set apart from the From/To/Subject
// fields, so header conditions see exactly these three lines. Size 1234 is the number the size
// rows compare against.
cMessage MakeMessage(const std::string& subject, const std::string& from = "Ann <ann@example.com>")
{
    cMessage m(true);
    m.SetSubject(subject);
    m.SetFrom(from);
    m.SetTo("me@example.com");
    m.SetCc("cc@example.com");
    m.SetAccount("Acc");
    m.HeaderLines() = {"From: " + from, "To: me@example.com", "Subject: " + subject};
    m.BodyLines() = {"first line", "Second Line"};
    m.Size = 1234;
    return m;
}

// ResetRule runs first so each rule starts from the fresh-rule defaults (Active among them), and
// then only the name and condition are set.
cRule Rule(const std::string& name, uint8_t field, uint8_t type, const std::string& text)
{
    cRule r;
    ResetRule(r);
    r.Name = name;
    r.Condition = {field, type, text};
    return r;
}

// Returns -1 when the mailbox cannot be opened, so an expected count of 0 or 1 fails instead of
// passing. The handle is released again so the registry holds nothing afterwards.
int CountIn(const std::string& idxPath)
{
    cMailboxHandle h = nullptr;
    if (!GetMailboxForFile(idxPath, h)) return -1;
    int n = h->Count();
    DereferenceMailbox(h);
    return n;
}

class RuleEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDirs(AccountFolder("Acc"));
        // Box1 and Box2 must exist as files before BuildFolderTree, or the rule destinations
        // "Acc/Box1" and "Acc/Box2" would not resolve to nodes.
        for (const char* box : {"Box1", "Box2"}) ASSERT_TRUE(CreateEmptyMailbox(AccountFolder("Acc") + box + ".idx"));
        tree_.BuildFolderTree();
    }
    // Closing every mailbox after each test means a later test opens its files anew instead of
    // reusing a handle left open here.
    void TearDown() override { CloseAllMailboxes(); }
    std::string Idx(const std::string& box) { return AccountFolder("Acc") + box + ".idx"; }

    cTestHome home_;
    cFolderTree tree_;
    // Declared after tree_, so the reference binds to a tree that is already constructed. Moving
    // this line above tree_ would bind it to an unconstructed member.
    cTestHost host_{tree_};
};

}  // namespace

// Text comparisons ignore case, and an empty text never matches a positive test but always matches
// its negation. EndsWith looks only at the first occurrence: in "Hello abcabc" (12 chars) the
// first "abc" sits at 6..9, which is not the end, so it fails, while "cabc" sits at 8..12 and
// succeeds. Header and body lines are joined with "\r\n". Size compares as a number, and "abc" on
// size counts as smaller than 1234. A text type on size, and field 7, never match.
TEST(RuleMatch, Comparisons)
{
    cMessage m = MakeMessage("Hello abcabc");
    struct { uint8_t field, type; const char* text; bool want; } rows[] = {
        {rfSubject, rtIs, "HELLO ABCABC", true},    {rfSubject, rtIsNot, "hello", true},
        {rfSubject, rtBeginsWith, "hel", true},     {rfSubject, rtBeginsWith, "", false},
        {rfSubject, rtNotBeginsWith, "", true},     {rfSubject, rtEndsWith, "abc", false},  // first occurrence only
        {rfSubject, rtEndsWith, "cabc", true},      {rfSubject, rtNotEndsWith, "abc", true},
        {rfSubject, rtContains, "O AB", true},      {rfSubject, rtContains, "", false},
        {rfSubject, rtNotContains, "", true},       {rfSubject, rtWildcards, "hello*", true},
        {rfSubject, rtWildcards, "Hello*", true},   // both sides are lower-cased
        {rfSubject, rtGreater, "1", false},         {rfAuthor, rtContains, "ann@", true},
        {rfTo, rtIs, "me@example.com", true},       {rfCc, rtBeginsWith, "cc@", true},
        {rfHeader, rtContains, "to: me@example.com\r\nsubject:", true},
        {rfBody, rtEndsWith, "line\r\nsecond line", true},
        {rfSize, rtIs, "1234", true},               {rfSize, rtGreater, "abc", true},
        {rfSize, rtGreaterEqual, "1234", true},     {rfSize, rtLess, "1234", false},
        {rfSize, rtLessEqual, "1234", true},        {rfSize, rtIsNot, "1", true},
        {rfSize, rtContains, "1", false},           {7, rtContains, "", false},
    };
    for (auto& r : rows) {
        cRule_Condition c{r.field, r.type, r.text};
        // The failure message prints field, type and text, because the row index alone would not
        // identify the failing case.
        EXPECT_EQ(ConditionMatches(c, m), r.want) << (int)r.field << "/" << (int)r.type << " " << r.text;
    }
}

// The inactive first rule matches the subject but is skipped, so "one" wins over the later "two".
// With no match the call returns false.
TEST(RuleMatch, FirstActiveMatchWins)
{
    cMessage m = MakeMessage("X-ray");
    cRuleList rules = {Rule("off", rfSubject, rtContains, "x"), Rule("one", rfSubject, rtContains, "x"),
                       Rule("two", rfSubject, rtContains, "x")};
    rules[0].Active = false;
    cRule result;
    ASSERT_TRUE(MatchRules(m, rules, result));
    EXPECT_EQ(result.Name, "one");
    EXPECT_FALSE(MatchRules(m, {Rule("no", rfSubject, rtContains, "zzz")}, result));
}

// Only the first matching rule acts; rule two's move is never done. Worked counts: the move puts
// the message in Box1 (1) instead of the default Inbox (0), and the copy adds 1 to Box2. The ref
// is "Acc/Box1/" plus the PK the filing gave m. The viewer and the alert both get that ref, and no
// message box is shown to the user.
TEST_F(RuleEngine, FirstMatchingRuleFilesAndRunsItsActions)
{
    cRuleList rules = {Rule("one", rfSubject, rtContains, "x"), Rule("two", rfSubject, rtContains, "x")};
    rules[0].MoveToFolder = true;
    rules[0].MoveDestination = "acc/box1";  // captions compare without regard to case
    rules[0].SetFlag = true;
    rules[0].FlagStatus = 3;
    rules[0].CopyToFolder = true;
    rules[0].CopyDestination = "Acc/Box2";
    rules[0].PlaySoundFile = true;
    rules[0].SoundFileName = "/snd/ding.wav";
    rules[0].ShowAlert = true;
    rules[0].AlertText = "look";
    rules[0].PrintMessage = true;
    rules[0].OpenInSeparateWindow = true;
    rules[1].MoveToFolder = true;
    rules[1].MoveDestination = "Acc/Box2";

    cMessage m = MakeMessage("X-ray");
    cRule result;
    // An empty stored ref and false mean an incoming message that is not yet stored anywhere, and
    // "Acc/Inbox" is where it goes when no rule moves it.
    cApplyOutcome out = ApplyRules(m, rules, result, "", "Acc/Inbox", false, host_);
    ASSERT_TRUE(out.Filed);
    EXPECT_EQ(result.Name, "one");
    EXPECT_EQ(CountIn(Idx("Box1")), 1);
    EXPECT_EQ(CountIn(Idx("Box2")), 1);  // the copy only
    EXPECT_EQ(CountIn(Idx("Inbox")), 0);
    EXPECT_EQ(out.MessageRef, "Acc/Box1/" + std::to_string(m.PK));

    cMessage stored;
    ASSERT_TRUE(FetchMessageByRef(tree_, out.MessageRef, stored, true));
    EXPECT_EQ(stored.FlagColour, 3);
    EXPECT_EQ(stored.BodyLines().size(), 2u);
    EXPECT_EQ(host_.Sounds, std::vector<std::string>{"/snd/ding.wav"});
    EXPECT_EQ(host_.Viewers, std::vector<std::string>{out.MessageRef});
    EXPECT_EQ(host_.Alerts, std::vector<std::string>{"X-ray|look|" + out.MessageRef + "|Box1"});
    EXPECT_EQ(host_.Prints, std::vector<std::string>{"X-ray"});
    EXPECT_EQ(home_.Ui().Count("message"), 0u);
}

// With no match, result is replaced by a fresh rule whose MoveDestination is the default mailbox,
// so the stale name does not survive, and no actions run.
TEST_F(RuleEngine, NoMatchGoesToDefaultMailboxWithFreshRule)
{
    cMessage m = MakeMessage("plain");
    cRule result;
    result.Name = "stale";
    cApplyOutcome out = ApplyRules(m, {Rule("r", rfSubject, rtIs, "other")}, result, "", "Acc/Inbox", false, host_);
    EXPECT_FALSE(out.Matched);
    EXPECT_TRUE(out.Filed);
    EXPECT_TRUE(result.Name.empty());
    EXPECT_EQ(result.MoveDestination, "Acc/Inbox");
    EXPECT_EQ(CountIn(Idx("Inbox")), 1);
    EXPECT_TRUE(host_.Sounds.empty() && host_.Alerts.empty());
}

// A destination that no node resolves is reported by rule name, and the message falls back to the
// default mailbox, which is also written into result.
TEST_F(RuleEngine, InvalidMoveDestinationIsReportedAndDefaultUsed)
{
    cRuleList rules = {Rule("Gone", rfSubject, rtContains, "a")};
    rules[0].MoveToFolder = true;
    rules[0].MoveDestination = "Acc/Deleted box";
    cMessage m = MakeMessage("abc");
    cRule result;
    cApplyOutcome out = ApplyRules(m, rules, result, "", "Acc/Inbox", false, host_);
    EXPECT_TRUE(out.Filed);
    EXPECT_EQ(home_.Ui().LastText(), "The move destination of the rule 'Gone' is invalid!");
    EXPECT_EQ(CountIn(Idx("Inbox")), 1);
    EXPECT_EQ(result.MoveDestination, "Acc/Inbox");
}

// A rule that marks the message as not to be downloaded, or to be deleted from the server, matches
// but files nothing. Its sound and alert do not run either.
TEST_F(RuleEngine, IncomingServerOnlyRulesFileNothing)
{
    for (bool dontDownload : {true, false}) {
        cRuleList rules = {Rule("skip", rfSubject, rtContains, "a")};
        rules[0].DontDownload = dontDownload;
        rules[0].DeleteFromServer = !dontDownload;
        rules[0].PlaySoundFile = rules[0].ShowAlert = true;
        cMessage m = MakeMessage("abc");
        cRule result;
        cApplyOutcome out = ApplyRules(m, rules, result, "", "Acc/Inbox", false, host_);
        EXPECT_TRUE(out.Matched);
        EXPECT_FALSE(out.Filed);
        EXPECT_EQ(result.DontDownload, dontDownload);
    }
    EXPECT_EQ(CountIn(Idx("Inbox")), 0);
    EXPECT_TRUE(host_.Sounds.empty() && host_.Alerts.empty());
}

// For outgoing mail the ref names the copy already stored in Unsent. That copy is moved to the
// default "Acc/Sent", so Unsent ends empty. The flag still applies, and DontDownload has no effect
// on sending.
TEST_F(RuleEngine, OutgoingMovesStoredCopyAndIgnoresServerFlags)
{
    cMessage m = MakeMessage("report");
    {
        cMailboxHandle h = nullptr;
        ASSERT_TRUE(GetMailboxForFile(Idx("Unsent"), h));
        ASSERT_TRUE(h->AddMessage(m, true));
        DereferenceMailbox(h);
    }
    tree_.BuildFolderTree();
    std::string ref = "Acc/Unsent/" + std::to_string(m.PK);
    cRuleList rules = {Rule("r", rfSubject, rtContains, "report")};
    rules[0].DontDownload = true;
    rules[0].SetFlag = true;
    rules[0].FlagStatus = 2;
    cRule result;
    // true marks the message as outgoing; ref points at the stored copy that gets moved.
    cApplyOutcome out = ApplyRules(m, rules, result, ref, "Acc/Sent", true, host_);
    ASSERT_TRUE(out.Filed);
    EXPECT_EQ(CountIn(Idx("Unsent")), 0);
    EXPECT_EQ(CountIn(Idx("Sent")), 1);
    cMessage stored;
    ASSERT_TRUE(FetchMessageByRef(tree_, out.MessageRef, stored, true));
    EXPECT_EQ(stored.FlagColour, 2);
    EXPECT_EQ(std::string(stored.Subject()), "report");
}

// Redirecting stores a second copy in Unsent. Its To is the redirect address, Cc is cleared, Read
// is 1, and the To header line is rewritten. The original still goes to the default Inbox, since
// the rule has no move.
TEST_F(RuleEngine, RedirectStoresAddressedCopyInUnsent)
{
    cRuleList rules = {Rule("fw", rfSubject, rtContains, "")};
    rules[0].Condition.Type = rtNotContains;  // matches everything
    rules[0].RedirectMessage = true;
    rules[0].RedirectDestination = "other@example.com";
    cMessage m = MakeMessage("hi");
    cRule result;
    cApplyOutcome out = ApplyRules(m, rules, result, "", "Acc/Inbox", false, host_);
    ASSERT_TRUE(out.Filed);
    ASSERT_EQ(CountIn(Idx("Unsent")), 1);
    cMailboxHandle h = nullptr;
    ASSERT_TRUE(GetMailboxForFile(Idx("Unsent"), h));
    cMessage copy;
    ASSERT_TRUE(h->GetFullMessage(h->GetPKByIndex(0), copy));
    DereferenceMailbox(h);
    EXPECT_EQ(std::string(copy.To()), "other@example.com");
    EXPECT_EQ(std::string(copy.Cc()), "");
    EXPECT_EQ(copy.Read, 1);
    EXPECT_EQ(copy.HeaderLines().at(1), "To: other@example.com");
    EXPECT_EQ(CountIn(Idx("Inbox")), 1);  // the original stays filed
}

// Filing, copying, moving and redirecting change the tree's counts at once,
// and the host hears of every mailbox that changed (the window redraws them).
TEST_F(RuleEngine, CountsFollowEveryFiling)
{
    // Logs each MailboxChanged call as caption plus "+" for added or "-" for removed. The expected
    // order shows the move, copy and redirect of the first message, then the unmatched second
    // message going into Inbox.
    struct cRecordingHost : cTestHost {
        using cTestHost::cTestHost;
        void MailboxChanged(cFolderNode* n, const cMessage&, bool added) override
        {
            Changed.push_back(n->Caption + (added ? "+" : "-"));
        }
        std::vector<std::string> Changed;
    } host(tree_);
    // Formats a mailbox node's cached counts as "unread/total", read from the tree and not from
    // disk.
    auto counts = [&](const char* box) {
        cFolderNode* n = FindSpecialMailbox(tree_, "Acc", box);
        return std::to_string(n->Info.Unread) + "/" + std::to_string(n->Info.Total);
    };
    cRuleList rules = {Rule("r", rfSubject, rtContains, "x")};
    rules[0].MoveToFolder = true;
    rules[0].MoveDestination = "Acc/Box1";
    rules[0].CopyToFolder = true;
    rules[0].CopyDestination = "Acc/Box2";
    rules[0].RedirectMessage = true;
    rules[0].RedirectDestination = "other@example.com";
    cRule result;
    cMessage filed = MakeMessage("x1"), plain = MakeMessage("plain");
    ASSERT_TRUE(ApplyRules(filed, rules, result, "", "Acc/Inbox", false, host).Filed);
    ASSERT_TRUE(ApplyRules(plain, rules, result, "", "Acc/Inbox", false, host).Filed);
    EXPECT_EQ(counts("Box1"), "1/1");
    EXPECT_EQ(counts("Box2"), "1/1");
    EXPECT_EQ(counts("Inbox"), "1/1");
    EXPECT_EQ(counts("Unsent"), "0/1");  // the redirected copy is marked read
    EXPECT_EQ(host.Changed, (std::vector<std::string>{"Box1+", "Box2+", "Unsent+", "Inbox+"}));

    // Outgoing mail moves its stored copy: one mailbox loses what the other gains.
    cMessage out = MakeMessage("report");
    // Marked read so the Unread counts stay 0 when the stored copy moves.
    out.Read = 1;
    cMailboxHandle h = nullptr;
    ASSERT_TRUE(GetMailboxForFile(Idx("Unsent"), h));
    ASSERT_TRUE(h->AddMessage(out, true));
    DereferenceMailbox(h);
    // The message was added through the mailbox handle, which leaves the tree alone. Total is
    // raised here by hand so the tree agrees with the file before the move takes one away again.
    FindSpecialMailbox(tree_, "Acc", "Unsent")->Info.Total += 1;
    host.Changed.clear();
    // With an empty rule list the outgoing copy still moves to Sent: Unsent goes from 0/2 back to
    // 0/1 and Sent goes to 0/1. Sent is reported first, then Unsent.
    ASSERT_TRUE(ApplyRules(out, {}, result, "Acc/Unsent/" + std::to_string(out.PK), "Acc/Sent", true, host).Filed);
    EXPECT_EQ(counts("Unsent"), "0/1");
    EXPECT_EQ(counts("Sent"), "0/1");
    EXPECT_EQ(host.Changed, (std::vector<std::string>{"Sent+", "Unsent-"}));
}
