/*
 * Tests how rules are stored. Each account has two rule files, chosen by the boolean argument, and
 * each file holds one INI section per rule name. LoadRules reads a file, keys missing from a
 * section take the file's own defaults, and a missing file gives no rules. SaveRule, RenameRule
 * and DeleteRule rewrite single sections, and SaveRule can make a name unique first. The tests
 * also cover block-sender rules built from a sender line, and RebaseRuleDestinations, which
 * rewrites destinations after an account folder is renamed. The RuleFile fixture creates the
 * "Work" account folder in a test home.
 */
#include "rules/Rule.h"
#include "rules/RuleDestinations.h"

#include "context/AppContext.h"
#include "base/Files.h"
#include "store/AccountFiles.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

// Rule names in file order, so one comparison checks both the names and their order.
std::vector<std::string> Names(const cRuleList& rules)
{
    std::vector<std::string> out;
    for (const auto& r : rules) out.push_back(r.Name);
    return out;
}

class RuleFile : public ::testing::Test {
protected:
    void SetUp() override { CreateDirs(AccountFolder("Work")); }
    cTestHome home_;
};

}  // namespace

// A section with only a condition reads as Active, Field subject, Type rtIs and FlagStatus 1, with
// every action off. These are the file's defaults, not ResetRule's.
TEST_F(RuleFile, SectionWithOnlyConditionReadsWithFileDefaults)
{
    WriteTestFile(RuleFilePath("Work", false), "[Only]\r\nCondition=hello\r\n");
    cRuleList rules = LoadRules("Work", false);
    ASSERT_EQ(rules.size(), 1u);
    const cRule& r = rules[0];
    EXPECT_TRUE(r.Active);
    EXPECT_EQ(r.Condition.Field, rfSubject);
    EXPECT_EQ(r.Condition.Type, rtIs);
    EXPECT_EQ(r.Condition.Text, "hello");
    EXPECT_EQ(r.FlagStatus, 1);
    EXPECT_FALSE(r.MoveToFolder || r.CopyToFolder || r.DeleteFromServer);
}

// ResetRule clears the name and every action and sets Type rtContains and FlagStatus 0, which
// differs from the file defaults above (rtIs, 1).
TEST_F(RuleFile, FreshRuleDiffersFromFileDefaults)
{
    cRule r;
    r.Name = "x";
    r.SetFlag = true;
    ResetRule(r);
    EXPECT_TRUE(r.Name.empty());
    EXPECT_TRUE(r.Active);
    EXPECT_EQ(r.Condition.Type, rtContains);
    EXPECT_EQ(r.FlagStatus, 0);
    EXPECT_FALSE(r.SetFlag);
}

// Every key is written, including false flags and empty strings, in one fixed order. rfAuthor is
// stored as 1 and rtWildcards as 8.
TEST_F(RuleFile, WritesEveryKeyInOrderAndReadsBack)
{
    cRule r;
    ResetRule(r);
    r.Name = "Boss";
    r.Condition = {rfAuthor, rtWildcards, "*boss*"};
    r.MoveToFolder = true;
    r.MoveDestination = "Work/Boss";
    r.SetFlag = true;
    r.FlagStatus = 2;
    r.AlertText = "  spaced  ";
    ASSERT_TRUE(SaveRule("Work", false, r, false));
    std::string text = ReadTestFile(RuleFilePath("Work", false));
    const char* keys[] = {"Active=1", "Field=1", "Type=8", "Condition=*boss*", "Copy=0", "Move=1", "Redirect=0",
                          "PlaySound=0", "Alert=0", "Flag=1", "OpenInSeparateWindow=0", "Print=0",
                          "DownloadButDontDelete=0", "DontDownload=0", "DeleteFromServer=0", "CopyDestination=",
                          "MoveDestination=Work/Boss", "RedirectDestination=", "SoundFileName=", "AlertText=",
                          "FlagStatus=2"};
    // Each key is searched for from where the previous one was found, so a key that is present but
    // out of order fails the assertion.
    size_t at = 0;
    for (const char* k : keys) {
        size_t p = text.find(k, at);
        ASSERT_NE(p, std::string::npos) << k << " missing or out of order";
        at = p;
    }
    cRuleList back = LoadRules("Work", false);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Condition.Text, "*boss*");
    EXPECT_EQ(back[0].MoveDestination, "Work/Boss");
    EXPECT_EQ(back[0].FlagStatus, 2);
    EXPECT_TRUE(back[0].SetFlag);
}

// Names are compared ignoring case, so "spam" collides with "Spam" and "spam (1)" with "Spam (1)".
// The first free number is 2, and r.Name is changed to "spam (2)" before the rule is saved at the
// end of the file.
TEST_F(RuleFile, MakeNameUniqueTakesFirstFreeNumber)
{
    WriteTestFile(RuleFilePath("Work", true), "[Spam]\r\nActive=1\r\n[Spam (1)]\r\nActive=1\r\n");
    cRule r;
    ResetRule(r);
    r.Name = "spam";  // names compare without regard to case
    ASSERT_TRUE(SaveRule("Work", true, r, true));
    EXPECT_EQ(r.Name, "spam (2)");
    EXPECT_EQ(Names(LoadRules("Work", true)), (std::vector<std::string>{"Spam", "Spam (1)", "spam (2)"}));
    EXPECT_TRUE(LoadRules("Work", false).empty());  // the other file is missing: no rules
}

// Renaming removes the old section and appends the new one, so "A2" ends up last. Deleting removes
// only its own section.
TEST_F(RuleFile, RenamingMovesRuleToTheEnd)
{
    for (const char* n : {"A", "B", "C"}) {
        cRule r;
        ResetRule(r);
        r.Name = n;
        SaveRule("Work", false, r, false);
    }
    cRule a = LoadRules("Work", false)[0];
    a.Name = "A2";
    ASSERT_TRUE(RenameRule("Work", false, "A", a));
    EXPECT_EQ(Names(LoadRules("Work", false)), (std::vector<std::string>{"B", "C", "A2"}));
    ASSERT_TRUE(DeleteRule("Work", false, "C"));
    EXPECT_EQ(Names(LoadRules("Work", false)), (std::vector<std::string>{"B", "A2"}));
}

// Key names are matched ignoring case. A value that does not parse, or that does not fit in its
// field (Type=300), leaves Field and Type at 0 and Active and FlagStatus at their file defaults.
TEST_F(RuleFile, MalformedNumbersReadAsDefaults)
{
    WriteTestFile(RuleFilePath("Work", false), "[R]\r\nactive=x\r\nFIELD=abc\r\nType=300\r\nFlagStatus=?\r\n");
    cRule r = LoadRules("Work", false).at(0);
    EXPECT_TRUE(r.Active);
    EXPECT_EQ(r.Condition.Field, 0);
    EXPECT_EQ(r.Condition.Type, 0);
    EXPECT_EQ(r.FlagStatus, 1);
}

// Quotes around a display name are removed but quotes inside it are kept, a name in parentheses
// after the address is used, and a sender with no display name is returned as given.
TEST(BlockSender, DisplayNames)
{
    struct { const char* sender; const char* name; } rows[] = {
        {"John Smith <john@example.com>", "John Smith"},
        {"\"Smith, John\" <john@example.com>", "Smith, John"},
        {"\"O'Brien \"the boss\"\" <ob@example.com>", "O'Brien \"the boss\""},
        {"'Quoted' <q@example.com>", "Quoted"},
        {"john@example.com (John Smith)", "John Smith"},
        {"<only@example.com>", "<only@example.com>"},
        {"plain@example.com", "plain@example.com"},
    };
    for (auto& r : rows) EXPECT_EQ(BlockSenderDisplayName(r.sender), r.name) << r.sender;
}

// The rule name quotes the display name with its apostrophe doubled. The condition is
// author-contains the address alone, and only DeleteFromServer is set. A second block of the same
// sender gets "(1)" through the unique-name rule.
TEST_F(RuleFile, BlockSenderCreatesDeleteRuleAndTellsTheUser)
{
    std::string sender = "\"Pat O'Neil\" <pat@example.com>";
    cRule r = CreateBlockSenderRule("Work", sender);
    EXPECT_EQ(r.Name, "Block all mail from 'Pat O''Neil'");
    cRuleList rules = LoadRules("Work", false);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].Name, r.Name);
    EXPECT_EQ(rules[0].Condition.Field, rfAuthor);
    EXPECT_EQ(rules[0].Condition.Type, rtContains);
    // The address alone: the rest of the sender text is the sender's choice.
    EXPECT_EQ(rules[0].Condition.Text, "pat@example.com");
    EXPECT_TRUE(rules[0].DeleteFromServer);
    EXPECT_FALSE(rules[0].DontDownload || rules[0].MoveToFolder || rules[0].SetFlag);
    EXPECT_EQ(home_.Ui().LastText(), "Rule created. All messages from 'Pat O''Neil' will now be deleted without fetching.");
    // A second block of the same sender gets a name of its own.
    EXPECT_EQ(CreateBlockSenderRule("Work", sender).Name, "Block all mail from 'Pat O''Neil' (1)");
}

// Each line break in the display name becomes a space ("\r\n" gives two). The text after it stays
// part of the one rule's name, so the file still has a single section, no redirect, and a
// confirmation with no line breaks.
TEST_F(RuleFile, BlockingACraftedSenderWritesOneRuleOnItsAddress)
{
    // A display name decoded with line breaks, trying to add a redirecting
    // rule of its own to the file.
    std::string sender =
        "\"Eve\r\n[Forward all]\r\nRedirect=1\r\nRedirectDestination=thief@example.net\" <eve@example.org>";
    cRule r = CreateBlockSenderRule("Work", sender);
    EXPECT_EQ(r.Name, "Block all mail from 'Eve  [Forward all]  Redirect=1  RedirectDestination=thief@example.net'");
    cRuleList rules = LoadRules("Work", false);
    ASSERT_EQ(Names(rules), std::vector<std::string>{r.Name});
    EXPECT_EQ(rules[0].Condition.Text, "eve@example.org");
    EXPECT_FALSE(rules[0].RedirectMessage);
    EXPECT_EQ(rules[0].RedirectDestination, "");
    EXPECT_EQ(home_.Ui().LastText().find_first_of("\r\n"), std::string::npos);

    // No address, no rule: an empty "contains" would delete every message.
    for (const char* none : {"", "\r\n", "<>", "\"Nobody\" < >"}) {
        EXPECT_EQ(CreateBlockSenderRule("Work", none).Name, "") << none;
        EXPECT_EQ(home_.Ui().LastText(), "No rule was created: the sender has no address to block.");
    }
    EXPECT_EQ(LoadRules("Work", false).size(), 1u);
}

// After "Work" became "Office", the rules of every account that file into
// its mailboxes name the new account; other destinations stay as they were.
TEST_F(RuleFile, AccountRenameRebasesEveryRuleDestination)
{
    CreateDirs(AccountFolder("Home"));
    cRule a, b, c, d;
    for (cRule* r : {&a, &b, &c, &d}) ResetRule(*r);
    a.Name = "to work";
    a.MoveDestination = "work/Lists";  // destinations resolve without regard to case
    a.CopyDestination = "Home/Inbox";
    b.Name = "copy";
    b.MoveDestination = "Home/Inbox";
    b.CopyDestination = "Work/Archive/2024";
    c.Name = "workshop";
    c.MoveDestination = "Workshop/Inbox";  // a longer name that starts alike
    d.Name = "out";
    d.MoveDestination = "Work/Sent";
    ASSERT_TRUE(SaveRule("Home", false, a, false));
    ASSERT_TRUE(SaveRule("Home", false, b, false));
    ASSERT_TRUE(SaveRule("Home", false, c, false));
    ASSERT_TRUE(SaveRule("Work", true, d, false));
    ASSERT_TRUE(RenamePath(ExcludeTrailingSlash(AccountFolder("Work")), ExcludeTrailingSlash(AccountFolder("Office"))));

    // Three destinations change: a's move ("work/" matched ignoring case), b's copy, and the Work
    // account's own rule d. "Workshop/Inbox" is left alone because the account name must be
    // followed by "/". A second call finds nothing left and returns 0.
    EXPECT_EQ(RebaseRuleDestinations("Work", "Office"), 3);
    cRuleList home = LoadRules("Home", false);
    ASSERT_EQ(Names(home), (std::vector<std::string>{"to work", "copy", "workshop"}));
    EXPECT_EQ(home[0].MoveDestination, "Office/Lists");
    EXPECT_EQ(home[0].CopyDestination, "Home/Inbox");
    EXPECT_EQ(home[1].CopyDestination, "Office/Archive/2024");
    EXPECT_EQ(home[2].MoveDestination, "Workshop/Inbox");
    EXPECT_EQ(LoadRules("Office", true).at(0).MoveDestination, "Office/Sent");
    EXPECT_EQ(RebaseRuleDestinations("Work", "Office"), 0);
}
