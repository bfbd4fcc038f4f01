/*
 * Covers the account, rules, contacts, hebrew-date and options commands through the command-line
 * runner, each test in a fresh scratch home. Most tests follow one pattern: make a change, read it
 * back as JSON, then try inputs that must be refused. For those, the exit code must be 1 and the
 * file on disk must stay byte for byte unchanged. Inputs that hide a line break before a section
 * or key line recur throughout the refusal cases.
 */
#include "context/AppContext.h"
#include "base/Files.h"
#include "support/CliRunner.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

TEST(PeopleCli, AccountAddListShowKeepsPasswordsOutOfSight)
{
    cTestHome home;
    // --password-stdin reads two lines here, the first for POP3 and the second for SMTP. Neither
    // may show up in show's output or in the account's Settings.ini.
    auto add = RunCli({"account", "add", "Work", "--pop3", "pop.example.org:1110", "--smtp", "smtp.example.org",
                       "--user", "ann", "--smtp-auth", "plain", "--password-stdin", "--leave-on-server"},
                      "popsecret\nsmtpsecret\n");
    ASSERT_EQ(add.ExitCode, 0) << add.Err;
    auto show = RunCli({"account", "show", "Work"});
    ASSERT_EQ(show.ExitCode, 0) << show.Err;
    EXPECT_EQ(show.Out.find("secret"), std::string::npos);
    json j = json::parse(show.Out);
    EXPECT_EQ(j["pop3"]["host"], "pop.example.org");
    // The port is reported as the string given after the colon.
    EXPECT_EQ(j["pop3"]["port"], "1110");
    EXPECT_EQ(j["pop3"]["passwordStored"], true);
    EXPECT_EQ(j["pop3"]["passwordKept"], "settings");  // tests run without a keyring
    EXPECT_EQ(j["smtp"]["auth"], "plain");
    EXPECT_EQ(j["server"]["leaveMailOnServer"], true);
    EXPECT_EQ(ReadTestFile(home / "Mail/Work/Settings.ini").find("secret"), std::string::npos);

    json list = json::parse(RunCli({"account", "list"}).Out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "Work");
    // A name that differs from Work only in case is refused, and so is the name "..".
    EXPECT_EQ(RunCli({"account", "add", "work", "--pop3", "a", "--smtp", "b", "--user", "c"}).ExitCode, 1);
    EXPECT_EQ(RunCli({"account", "add", "..", "--pop3", "a", "--smtp", "b", "--user", "c"}).ExitCode, 1);
}

TEST(PeopleCli, RulesListAndTestChangeNothing)
{
    cTestHome home;
    CreateDirs(home / "Mail/Work/Boss.FLD");
    // The Off rule is stored with Active=0. Boss uses a lower-case wildcard pattern while the
    // sender below is upper case, yet test still reports a match.
    WriteTestFile(home / "Mail/Work/Incoming Rules.ini",
                  "[Off]\r\nActive=0\r\nField=1\r\nType=6\r\nCondition=boss\r\n"
                  "[Boss]\r\nField=1\r\nType=8\r\nCondition=*boss@*\r\nMove=1\r\nMoveDestination=Work/Nowhere\r\n"
                  "Flag=1\r\nFlagStatus=2\r\n");
    WriteTestFile(home / "m.eml",
                  "From: Big Boss <BOSS@example.org>\r\nSubject: Plan\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                  "--b\r\nContent-Type: text/plain\r\n\r\nHi\r\n--b\r\nContent-Type: application/octet-stream; name=\"x.bin\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--b--\r\n");
    json list = json::parse(RunCli({"rules", "list", "Work", "incoming"}).Out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["name"], "Boss");
    EXPECT_EQ(list[1]["condition"]["type"], "Matches (wildcards)");

    // test only reports what would happen. It describes the invalid move destination as filing in
    // Work/Inbox, and afterwards no attachment has been saved and no Inbox index exists.
    auto test = RunCli({"rules", "test", "Work", "incoming", home / "m.eml"});
    ASSERT_EQ(test.ExitCode, 0) << test.Err;
    json t = json::parse(test.Out);
    EXPECT_EQ(t["matched"], true);
    EXPECT_EQ(t["rule"]["name"], "Boss");
    EXPECT_EQ(t["actions"][0], "move destination 'Work/Nowhere' is invalid: filed in 'Work/Inbox'");
    EXPECT_EQ(t["actions"][1], "flag colour 2");
    EXPECT_TRUE(ListDirectory(home / "Attachments").empty());
    EXPECT_FALSE(FileExists(home / "Mail/Work/Inbox.idx"));
    // A rule list other than incoming or outgoing exits 1.
    EXPECT_EQ(RunCli({"rules", "test", "Work", "sideways", home / "m.eml"}).ExitCode, 1);
}

TEST(PeopleCli, ContactsAndHebrewDate)
{
    cTestHome home;
    ASSERT_EQ(RunCli({"contacts", "add", "Contacts", "Ann", "ann@example.org"}).ExitCode, 0);
    ASSERT_EQ(RunCli({"contacts", "add", "Friends", "Bob", "bob@example.org"}).ExitCode, 0);
    // A contact whose name matches one already in the group, ignoring case, is refused.
    EXPECT_EQ(RunCli({"contacts", "add", "Friends", "BOB", "x@example.org"}).ExitCode, 1);
    // Without a group, list prints an array with one object per group; with a group, it prints a
    // single object.
    json all = json::parse(RunCli({"contacts", "list"}).Out);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["group"], "Contacts");
    EXPECT_EQ(all[0]["contacts"][0]["email"], "ann@example.org");
    json friends = json::parse(RunCli({"contacts", "list", "Friends"}).Out);
    EXPECT_EQ(friends["contacts"].size(), 1u);
    EXPECT_EQ(friends["contacts"][0]["email"], "bob@example.org");

    // Two known conversions, one in a leap year's second Adar, and then an impossible month 13
    // that must exit 1.
    EXPECT_EQ(RunCli({"hebrew-date", "2024-03-24"}).Out, "14 AdarII 5784\n");
    EXPECT_EQ(RunCli({"hebrew-date", "2024-12-01"}).Out, "30 Heshvan 5785\n");
    EXPECT_EQ(RunCli({"hebrew-date", "2024-13-01"}).ExitCode, 1);
}

TEST(PeopleCli, ContactsAddWithALineBreakInAFieldAddsNothing)
{
    cTestHome home;
    ASSERT_EQ(RunCli({"contacts", "add", "Contacts", "Ann", "ann@example.org"}).ExitCode, 0);
    const std::string before = ReadTestFile(App().Loc.ContactsFile);
    // Each case hides a line break, either CRLF or a bare LF, in the name or the email. Every
    // refusal must leave the contacts file exactly as before.
    for (auto args : {std::vector<std::string>{"Eve\r\n[Mallory]\r\nEmail=mallory@example.net", "eve@example.org"},
                      std::vector<std::string>{"Eve", "eve@example.org\r\nHomePage=http://evil.example"},
                      std::vector<std::string>{"Eve", "eve@example.org\n[Trent]"}}) {
        auto r = RunCli({"contacts", "add", "Contacts", args[0], args[1]});
        EXPECT_EQ(r.ExitCode, 1) << args[0];
        EXPECT_NE(r.Err.find("was not saved"), std::string::npos) << r.Err;
        EXPECT_EQ(ReadTestFile(App().Loc.ContactsFile), before);
    }
    json all = json::parse(RunCli({"contacts", "list", "Contacts"}).Out);
    ASSERT_EQ(all["contacts"].size(), 1u);
    EXPECT_EQ(all["contacts"][0]["name"], "Ann");
    // A refused contact for a group that does not exist yet creates no group.
    EXPECT_EQ(RunCli({"contacts", "add", "Friends", "Eve\r\n[Mallory]", "eve@example.org"}).ExitCode, 1);
    EXPECT_EQ(RunCli({"contacts", "list", "Friends"}).ExitCode, 1);
}

TEST(PeopleCli, OptionsGetShowsDefaultsAndSetChecksKeysAndTypes)
{
    cTestHome home;
    // Packs the exit code and the output into one string, so each check compares both at once.
    auto get = [](const std::string& s, const std::string& k) {
        auto r = RunCli({"options", "get", s, k});
        return std::to_string(r.ExitCode) + ":" + r.Out;
    };
    // A missing key reads as the default the program itself uses.
    EXPECT_EQ(get("Options", "MarkMsgReadTimeout"), "0:3\n");
    // Section and key names are matched without regard to case.
    EXPECT_EQ(get("options", "showtrayicon"), "0:1\n");
    EXPECT_EQ(get("MainWindowFont", "Name"), "0:Tahoma\n");

    EXPECT_EQ(RunCli({"options", "set", "Options", "MarkMsgReadTimeout", "7"}).ExitCode, 0);
    // Boolean keys accept "off" and read back as 0, and string values keep their surrounding
    // spaces.
    EXPECT_EQ(RunCli({"options", "set", "Options", "ShowTrayIcon", "off"}).ExitCode, 0);
    EXPECT_EQ(RunCli({"options", "set", "Signatures", "DefaultSig", " Work "}).ExitCode, 0);
    EXPECT_EQ(get("Options", "MarkMsgReadTimeout"), "0:7\n");
    EXPECT_EQ(get("Options", "ShowTrayIcon"), "0:0\n");
    EXPECT_EQ(get("Signatures", "DefaultSig"), "0: Work \n");

    // Refused: a wrong type, an unknown key (unless forced), a line break.
    for (std::vector<std::string> bad : {std::vector<std::string>{"Options", "MarkMsgReadTimeout", "soon"},
                                         {"Options", "ShowTrayIcon", "maybe"},
                                         {"Options", "MarkMsgReadTimout", "3"},
                                         {"Browser", "Path", "/bin/x\nInjected=1"}}) {
        std::vector<std::string> args{"options", "set"};
        args.insert(args.end(), bad.begin(), bad.end());
        auto r = RunCli(args);
        EXPECT_EQ(r.ExitCode, 1) << bad[1];
        EXPECT_FALSE(r.Err.empty());
    }
    EXPECT_EQ(get("Options", "MarkMsgReadTimeout"), "0:7\n");
    EXPECT_EQ(ReadTestFile(home / "Options.ini").find("Injected"), std::string::npos);
    // Without --force, an unknown section and key cannot even be read: get exits 1.
    EXPECT_EQ(get("Custom", "Thing").substr(0, 2), "1:");
    EXPECT_EQ(RunCli({"options", "set", "Custom", "Thing", "v", "--force"}).ExitCode, 0);
    EXPECT_EQ(RunCli({"options", "get", "Custom", "Thing", "--force"}).Out, "v\n");
}

TEST(PeopleCli, ContactsImportAndExport)
{
    cTestHome home;
    const std::string cards = std::string(QM_TEST_DATA_DIR) + "/contacts/rfc6350.vcf";
    // The vCard sample yields three contacts in the default Contacts group.
    auto r = RunCli({"contacts", "import", cards});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "3 contacts added to 'Contacts'\n");
    // Again: every name is there already, so nothing is added.
    r = RunCli({"contacts", "import", cards});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("rfc6350.vcf, line 1: a contact named 'Simon Perreault' is already"), std::string::npos) << r.Err;
    // Importing into a group that does not exist is refused.
    EXPECT_EQ(RunCli({"contacts", "import", cards, "--group", "Nowhere"}).ExitCode, 1);

    r = RunCli({"contacts", "export", home / "all.csv"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    ASSERT_EQ(RunCli({"contacts", "add", "Friends", "Bob", "bob@example.org"}).ExitCode, 0);
    // The exported CSV is imported again through the short -g option. Friends ends with Bob plus
    // the three exported contacts, four in all.
    r = RunCli({"contacts", "import", home / "all.csv", "-g", "Friends"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    json friends = json::parse(RunCli({"contacts", "list", "Friends"}).Out);
    ASSERT_EQ(friends["contacts"].size(), 4u);
    EXPECT_EQ(friends["contacts"][2]["name"], "Mr. John Q. Public, Esq.");
    EXPECT_EQ(friends["contacts"][2]["email"], "john.public@home.example");
}

TEST(PeopleCli, RulesAddRemoveRename)
{
    cTestHome home;
    CreateDirs(home / "Mail/Work");
    ASSERT_EQ(RunCli({"mailbox", "create", home / "Mail/Work/Saved.idx"}).ExitCode, 0);
    // Field and type are given in lower case and listed in their stored spelling, and
    // --leave-on-server shows up as downloadButDontDelete.
    auto r = RunCli({"rules", "add", "Work", "incoming", "Boss", "--field", "author", "--type", "doesn't contain", "--text",
                     "boss@example.org", "--move", "Work/Saved", "--flag", "2", "--leave-on-server"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    ASSERT_EQ(RunCli({"rules", "add", "Work", "incoming", "Second", "--inactive"}).ExitCode, 0);
    json list = json::parse(RunCli({"rules", "list", "Work", "incoming"}).Out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["condition"]["field"], "Author");
    EXPECT_EQ(list[0]["condition"]["type"], "Doesn't contain");
    EXPECT_EQ(list[0]["moveDestination"], "Work/Saved");
    EXPECT_EQ(list[0]["flagStatus"], 2);
    EXPECT_EQ(list[0]["downloadButDontDelete"], true);
    EXPECT_EQ(list[1]["active"], false);

    // Refused: nothing changes.
    const std::string before = ReadTestFile(home / "Mail/Work/Incoming Rules.ini");
    ASSERT_NE(before.find("[Second]"), std::string::npos);
    // Every case has at least four words, so once "rules" is prepended args[4] exists and names
    // the rule in the failure output. Renaming to "second" fails because Second is already taken,
    // in another case.
    for (auto args : std::vector<std::vector<std::string>>{
             {"add", "Work", "incoming", "boss"},                       // the name is taken (any case)
             {"add", "Work", "incoming", "X", "--move", "Work/Nope"},   // no such mailbox
             {"add", "Work", "incoming", "X", "--field", "colour"},     // no such field
             {"add", "Work", "incoming", "X\r\n[Evil]"},                // a line break in the name
             {"add", "Work", "incoming", "X", "--text", "a\nMove=1"},   // ... or the text
             {"add", "Work", "outgoing", "X", "--dont-download"},       // a server action on an outgoing rule
             {"add", "Nobody", "incoming", "X"},
             {"remove", "Work", "incoming", "Third"},
             {"rename", "Work", "incoming", "Boss", "second"},
             {"rename", "Work", "incoming", "Third", "Fourth"}}) {
        args.insert(args.begin(), "rules");
        auto bad = RunCli(args);
        EXPECT_EQ(bad.ExitCode, 1) << args[1] << " " << args[4];
        EXPECT_FALSE(bad.Err.empty());
    }
    EXPECT_EQ(ReadTestFile(home / "Mail/Work/Incoming Rules.ini"), before);

    // Renaming keeps the rule's condition, as the list afterwards shows.
    ASSERT_EQ(RunCli({"rules", "rename", "Work", "incoming", "Boss", "Chief"}).ExitCode, 0);
    ASSERT_EQ(RunCli({"rules", "remove", "Work", "incoming", "Second"}).ExitCode, 0);
    list = json::parse(RunCli({"rules", "list", "Work", "incoming"}).Out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "Chief");
    EXPECT_EQ(list[0]["condition"]["text"], "boss@example.org");
}
