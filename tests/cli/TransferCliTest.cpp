/*
 * Runs the import and export commands between mbox, Maildir and the program's own mailboxes in a
 * scratch home. The first test round-trips two messages, checking duplicate detection and that the
 * read state survives. The second test maps usage errors to exit 2 and failed runs to exit 1, and
 * checks that an existing output file is not overwritten.
 */
#include "base/Files.h"
#include "support/CliRunner.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(TransferCli, ImportExportAndImportAgain)
{
    cTestHome home;
    CreateDirs(home / "Mail/Work");
    const std::string mbox = home / "in.mbox";
    // Two messages split by "From " lines. The first is marked read by Status: RO, and the second
    // has a body line quoted as >From.
    WriteTestFile(mbox, "From a Thu Jan  4 10:00:00 2024\nSubject: one\nMessage-ID: <1@x>\nStatus: RO\n\nHi\n\n"
                        "From b Thu Jan  4 11:00:00 2024\nSubject: two\nMessage-ID: <2@x>\n\n>From me\n");

    auto in = RunCli({"import", "mbox", mbox, "--into", "Work/Inbox"});
    ASSERT_EQ(in.ExitCode, 0) << in.Err;
    auto j = nlohmann::json::parse(in.Out);
    EXPECT_EQ(j["filed"], 2);
    EXPECT_EQ(j["duplicates"], 0);
    // The same file again files nothing; asked to, it files both again.
    j = nlohmann::json::parse(RunCli({"import", "mbox", mbox, "--into", "Work/Inbox"}).Out);
    EXPECT_EQ(j["filed"], 0);
    EXPECT_EQ(j["duplicates"], 2);

    auto out = RunCli({"export", "Work/Inbox", "--maildir", home / "md"});
    ASSERT_EQ(out.ExitCode, 0) << out.Err;
    EXPECT_EQ(nlohmann::json::parse(out.Out)["written"], 2);
    // The Maildir written above is read back into a mailbox named by its index path, and the first
    // message is still marked read.
    auto back = RunCli({"import", "maildir", home / "md", "--into", home / "Mail/Back.idx"});
    ASSERT_EQ(back.ExitCode, 0) << back.Err;
    EXPECT_EQ(nlohmann::json::parse(back.Out)["filed"], 2);
    auto list = RunCli({"mailbox", "list", home / "Mail/Back.idx"});
    EXPECT_NE(list.Out.find("\"subject\":\"one\""), std::string::npos);
    EXPECT_NE(list.Out.find("\"read\":1"), std::string::npos);

    ASSERT_EQ(RunCli({"export", "Work/Inbox", "--mbox", home / "out.mbox"}).ExitCode, 0);
    const std::string text = ReadTestFile(home / "out.mbox");
    EXPECT_EQ(text.rfind("From a@", 0), std::string::npos);  // the sender is the message's, not the old line's
    EXPECT_NE(text.find("Subject: two"), std::string::npos);
    EXPECT_NE(text.find("Status: RO"), std::string::npos);
}

TEST(TransferCli, UsageAndRefusals)
{
    cTestHome home;
    CreateDirs(home / "Mail/Work");
    WriteTestFile(home / "taken.mbox", "x");
    // Usage errors, such as an unknown format or both --mbox and --maildir at once, exit 2; every
    // other refusal exits 1.
    struct {
        std::vector<std::string> Args;
        int Code;
    } cases[] = {
        {{"import", "pst", home / "in", "--into", "Work/Inbox"}, 2},
        {{"import", "mbox", home / "missing.mbox", "--into", "Work/Inbox"}, 1},
        {{"import", "mbox", home / "taken.mbox", "--into", "No/Such"}, 1},
        {{"import", "maildir", home / "Mail", "--into", "Work/Inbox"}, 1},
        {{"export", "Work/Inbox"}, 1},
        {{"export", "Work/Inbox", "--mbox", home / "a", "--maildir", home / "b"}, 2},
        {{"export", "Work/Inbox", "--mbox", home / "taken.mbox"}, 1},
        {{"import", "mbox", home / "taken.mbox"}, 1},
        {{"import", "oe5", home / "Mail"}, 1},
        {{"import", "oe5", home / "Mail", "--account", "Nobody"}, 1},
        {{"import", "oe5", "--account", "Work"}, 1},  // no store in the (empty) Wine prefix
        {{"import", "oe5", home / "Mail", "--account", "Work"}, 1},  // no folders.dbx there
    };
    ::setenv("WINEPREFIX", (home / "wine").c_str(), 1);
    // WINEPREFIX points the oe5 cases at an empty prefix under the home. It is unset afterwards so
    // that later tests do not see it.
    for (const auto& c : cases) {
        auto r = RunCli(c.Args);
        EXPECT_EQ(r.ExitCode, c.Code) << c.Args[0] << " " << c.Args[1] << ": " << r.Err;
    }
    ::unsetenv("WINEPREFIX");
    // The export that was refused because taken.mbox exists left that file's content as it was.
    EXPECT_EQ(ReadTestFile(home / "taken.mbox"), "x");
}

}  // namespace
