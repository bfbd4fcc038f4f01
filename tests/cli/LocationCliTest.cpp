/*
 * Drives the options move-location command through the command-line runner in a scratch home. It
 * checks both the printed report and what the command leaves on disk and in Options.ini. Each test
 * seeds the current folder from App().Loc, runs the command and reads the stored keys back through
 * Stored. The cases cover a real move whose old folder waits for the next start, a switch with no
 * copy, refusals that change nothing, and the refusal to move while another instance listens on
 * its socket.
 */
#include "app/LocationMove.h"
#include "app/Startup.h"
#include "base/Files.h"
#include "base/IniFile.h"
#include "context/AppContext.h"
#include "platform/InstanceChannel.h"
#include "support/CliRunner.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

using nlohmann::json;

namespace {

std::string Stored(const cTestHome& home, const std::string& key)
{
    cIniFile ini(home / "Options.ini");
    return ini.ReadString("Locations", key, "<none>");
}

}  // namespace

TEST(LocationCli, MovesIntoAnEmptyFolderAndSetsTheKey)
{
    cTestHome home;
    cTempDir other;
    const std::string oldMail = App().Loc.MailFolder;
    WriteTestFile(oldMail + "Home/Inbox.idx", "index");
    // Two files of 5 and 1,500,000 bytes, so the report below must count 2 files and 1,500,005
    // bytes.
    WriteTestFile(oldMail + "Home/Inbox.qmx", std::string(1500000, 'q'));

    // The location is named in lower case here, but the JSON report gives it by its stored key,
    // "Mail".
    auto r = RunCli({"options", "move-location", "mail", other / "Mail", "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    json j = json::parse(r.Out);
    EXPECT_EQ(j["key"], "Mail");
    EXPECT_EQ(j["outcome"], "moved");
    EXPECT_EQ(j["files"], 2);
    EXPECT_EQ(j["bytes"], 1500005);
    EXPECT_EQ(j["pendingRemoval"], oldMail);
    EXPECT_EQ(ReadTestFile(other / "Mail/Home/Inbox.qmx"), ReadTestFile(oldMail + "Home/Inbox.qmx"));
    EXPECT_EQ(Stored(home, "Mail"), other / "Mail");
    // Besides the new path, two bookkeeping keys are stored: the old folder to delete, and the
    // target it was moved to, which ends in a slash.
    EXPECT_EQ(Stored(home, PendingRemovalKey("Mail")), oldMail);
    EXPECT_EQ(Stored(home, PendingTargetKey("Mail")), other / "Mail/");
    EXPECT_TRUE(FileExists(oldMail + "Home/Inbox.idx"));  // removed only at the next start
}

TEST(LocationCli, SwitchesWithoutMovingWhenToldOrWhenTheTargetHoldsFiles)
{
    cTestHome home;
    cTempDir other;
    WriteTestFile(App().Loc.AttachmentsFolder + "a.pdf", "pdf");
    WriteTestFile(other / "full/b.pdf", "other");

    // --no-move switches the setting only, so a.pdf stays where it was and no removal is
    // scheduled.
    auto r = RunCli({"options", "move-location", "Attachments", other / "new/empty", "--no-move", "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(json::parse(r.Out)["outcome"], "switched");
    EXPECT_TRUE(DirectoryExists(other / "new/empty"));  // made now: start-up makes one level only
    EXPECT_FALSE(PathExists(other / "new/empty/a.pdf"));
    EXPECT_EQ(Stored(home, PendingRemovalKey("Attachments")), "<none>");

    // Without --no-move, a target that already holds files still gets a plain switch. The text
    // report says so, the key changes and the file already there is left untouched.
    r = RunCli({"options", "move-location", "Attachments", other / "full"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("already holds files"), std::string::npos) << r.Out;
    EXPECT_EQ(Stored(home, "Attachments"), other / "full");
    EXPECT_EQ(ReadTestFile(other / "full/b.pdf"), "other");
}

TEST(LocationCli, RefusalsLeaveTheSettingAndTheFolders)
{
    cTestHome home;
    cTempDir other;
    const std::string mail = App().Loc.MailFolder;
    WriteTestFile(mail + "a.idx", "a");
    WriteTestFile(other / "plainfile", "x");

    // Each refusal must exit 1 and print its reason on stderr: an unknown location name, a target
    // below a plain file, and a relative path.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } refused[] = {
        {{"options", "move-location", "Inbox", other / "x"}, "unknown location"},
        {{"options", "move-location", "Mail", other / "plainfile/Mail"}, "cannot be written"},
        {{"options", "move-location", "Mail", "relative/Mail"}, "full path"},
    };
    for (const auto& c : refused) {
        auto r = RunCli(c.args);
        EXPECT_EQ(r.ExitCode, 1) << c.error;
        EXPECT_NE(r.Err.find(c.error), std::string::npos) << r.Err;
    }

    // A copy that fails half-way: nothing stays behind and nothing changes.
    ASSERT_EQ(::mkfifo((mail + "zz.pipe").c_str(), 0600), 0);
    // The named pipe in the source folder is what breaks this copy; the checks below confirm that
    // the target tree and the stored key are as before.
    auto r = RunCli({"options", "move-location", "Mail", other / "new/Mail"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("nothing was moved"), std::string::npos) << r.Err;
    EXPECT_FALSE(PathExists(other / "new/Mail"));
    EXPECT_EQ(Stored(home, "Mail"), "<none>");
    EXPECT_EQ(ReadTestFile(mail + "a.idx"), "a");
}

TEST(LocationCli, DoesNotMoveUnderARunningWindowProgram)
{
    cTestHome home;
    cTempDir other;
    WriteTestFile(App().Loc.MailFolder + "a.idx", "a");
    // Listening on the current instance socket makes the command see a running window program.
    cInstanceListener running;
    std::string error;
    ASSERT_TRUE(running.Listen(CurrentInstanceSocketPath(), error)) << error;

    auto r = RunCli({"options", "move-location", "Mail", other / "Mail"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("close it first"), std::string::npos) << r.Err;
    EXPECT_FALSE(PathExists(other / "Mail/a.idx"));
    EXPECT_TRUE(running.ReadPending().empty());  // it was asked nothing

    // A bare switch with --no-move is still allowed while the program runs, and it stores the new
    // path.
    r = RunCli({"options", "move-location", "Mail", other / "Mail", "--no-move"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Stored(home, "Mail"), other / "Mail");
}
