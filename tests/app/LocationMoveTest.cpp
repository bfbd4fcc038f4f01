/*
 * Tests moving a location such as Mail to another folder in four stages. PlanLocationChange
 * decides what a change needs without touching the disk. CopyLocationTree copies and checks a
 * tree, and removes what it made on failure or cancel. RecordPendingRemoval notes the old folder,
 * and RemovePendingOldLocations deletes it at a later start only if its copy still matches. Each
 * test builds a cTestHome whose App() locations lie in a temporary home, and Restart imitates a
 * new start.
 */
#include "app/LocationMove.h"

#include "app/Startup.h"
#include "base/Files.h"
#include "base/IniFile.h"
#include "context/AppContext.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A Mail folder as the program leaves it: mailboxes in nested folders, a
// file larger than one copy block, an empty file, a private file and links.
void FillMail(const std::string& mail)
{
    WriteTestFile(mail + "Home/Inbox.idx", "index");
    // Three MiB plus 17 bytes and a tail, so the copy crosses block edges and a lost tail would
    // show.
    WriteTestFile(mail + "Home/Inbox.qmx", std::string(3 * 1024 * 1024 + 17, 'x') + "end");
    WriteTestFile(mail + "Home/Work.FLD/Sent.idx", "");
    WriteTestFile(mail + "Home/Settings.ini", "[Server]\r\nUser=me\r\n");
    ::chmod((mail + "Home/Settings.ini").c_str(), 0640);
    CreateDirs(mail + "Home/Empty.FLD");
    // A relative link, which must arrive as a link with the same text.
    ASSERT_EQ(::symlink("Inbox.idx", (mail + "Home/Alias.idx").c_str()), 0);
}

std::string LinkTarget(const std::string& path)
{
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    // Returns a marker text when the path is not a link, so a failed comparison reads clearly.
    return n < 0 ? std::string("<not a link>") : std::string(buf, (size_t)n);
}

int ModeOf(const std::string& path)
{
    struct stat st {};
    // lstat reports the link itself, and the mask keeps only permission and special bits; -1 means
    // the path is missing.
    return ::lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The Mail location switched to folder and the program started again:
// the locations are resolved anew from "Options.ini".
void Restart(const cTestHome& home, const std::string& mailSetting)
{
    ReleaseShared();
    {
        cIniFile ini(home / "Options.ini");
        ini.WriteString("Locations", "Mail", mailSetting);
    }
    InitLocations(home.Home());
}

}  // namespace

TEST(LocationMove, CopiesEverythingAndChecksIt)
{
    cTestHome home;
    cTempDir outside;
    FillMail(App().Loc.MailFolder);
    WriteTestFile(outside / "secret.txt", "not part of the tree");
    // An absolute link to a file outside the tree; the copy must keep it a link and must not bring
    // in the file.
    ASSERT_EQ(::symlink((outside / "secret.txt").c_str(), (App().Loc.MailFolder + "Home/Out.lnk").c_str()), 0);

    const std::string target = outside / "deep/er/Mail";
    cLocationPlan plan = PlanLocationChange("Mail", "$APPDIR/Mail", target);
    ASSERT_EQ(plan.Action, eLocationChange::OfferMove) << plan.Problem << plan.Note;
    EXPECT_EQ(plan.NewFolder, target + "/");
    // Six counts Inbox.idx, Inbox.qmx, Sent.idx, Settings.ini and both links, so links count as
    // files while folders do not.
    EXPECT_EQ(plan.Files, 6);
    EXPECT_FALSE(PathExists(outside / "deep"));  // planning creates nothing

    int64_t lastDone = -1, lastTotal = 0;
    // The callback checks that done never shrinks, and it must return true for the copy to go on.
    cMoveResult r = CopyLocationTree(plan.OldFolder, plan.NewFolder, [&](int64_t done, int64_t total) {
        EXPECT_GE(done, lastDone);
        lastDone = done;
        lastTotal = total;
        return true;
    });
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Files, 6);
    EXPECT_EQ(lastDone, lastTotal);  // copy and check both reported to the end
    EXPECT_EQ(ReadTestFile(target + "/Home/Inbox.qmx"), ReadTestFile(App().Loc.MailFolder + "Home/Inbox.qmx"));
    EXPECT_EQ(FileSizeOf(target + "/Home/Work.FLD/Sent.idx"), 0);
    EXPECT_TRUE(DirectoryExists(target + "/Home/Empty.FLD"));
    EXPECT_EQ(ModeOf(target + "/Home/Settings.ini"), 0640);
    EXPECT_EQ(LinkTarget(target + "/Home/Alias.idx"), "Inbox.idx");
    EXPECT_EQ(LinkTarget(target + "/Home/Out.lnk"), outside / "secret.txt");  // a link, not a copy of the file
    // An empty string from CompareLocationTrees means the two trees match.
    EXPECT_EQ(CompareLocationTrees(plan.OldFolder, plan.NewFolder), "");
    EXPECT_TRUE(FileExists(App().Loc.MailFolder + "Home/Inbox.qmx"));  // the original stays
}

TEST(LocationMove, PlanDecidesWhatAChangeNeeds)
{
    cTestHome home;
    cTempDir other;
    WriteTestFile(App().Loc.MailFolder + "Home/Inbox.idx", "index");
    WriteTestFile(other / "full/x.txt", "x");
    WriteTestFile(other / "plainfile", "x");
    CreateDirs(other / "empty");

    struct cCase {
        const char* name;
        std::string oldPath, newPath;
        eLocationChange action;
    };
    const std::string mail = App().Loc.MailFolder;
    // The same folder spelt with $APPDIR and a trailing slash is Unchanged, while a path with ..
    // is refused even when it would resolve to an existing folder.
    const cCase cases[] = {
        {"missing target", mail, other / "new/Mail", eLocationChange::OfferMove},
        {"empty target", mail, other / "empty/", eLocationChange::OfferMove},
        {"old holds nothing", App().Loc.ContactsFolder, other / "empty", eLocationChange::Switch},
        {"target holds files", mail, other / "full", eLocationChange::ConfirmSwitch},
        {"same folder spelt otherwise", mail, "$APPDIR/Mail/", eLocationChange::Unchanged},
        {"target inside the old folder", mail, mail + "Sub", eLocationChange::ConfirmSwitch},
        {"target is another folder in use", mail, App().Loc.TempFolder, eLocationChange::ConfirmSwitch},
        {"old folder holds the home folder", "$APPDIR", other / "empty", eLocationChange::ConfirmSwitch},
        {"target is a file", mail, other / "plainfile", eLocationChange::Refuse},
        {"target cannot be created", mail, other / "plainfile/Mail", eLocationChange::Refuse},
        {"relative path", mail, "Mail2", eLocationChange::Refuse},
        {"climbs out with ..", mail, other / "empty/../full", eLocationChange::Refuse},
        {"nothing entered", mail, "  ", eLocationChange::Refuse},
    };
    for (const auto& c : cases) {
        cLocationPlan plan = PlanLocationChange("Mail", c.oldPath, c.newPath);
        EXPECT_EQ(plan.Action, c.action) << c.name << ": " << plan.Problem << plan.Note;
        if (c.action == eLocationChange::Refuse) {
            EXPECT_FALSE(plan.Problem.empty()) << c.name;
        }
        if (c.action == eLocationChange::ConfirmSwitch) {
            EXPECT_FALSE(plan.Note.empty()) << c.name;
        }
    }
    // Planning for the missing target created no folder.
    EXPECT_FALSE(PathExists(other / "new"));
    EXPECT_TRUE(ListDirectory(other.Path() + "empty").empty());  // the write probe is gone
}

TEST(LocationMove, UnwritableFolderIsRefused)
{
    // Root ignores permission bits, so the refusal would not happen.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    cTestHome home;
    cTempDir other;
    WriteTestFile(App().Loc.MailFolder + "a", "a");
    CreateDirs(other / "locked");
    ::chmod((other / "locked").c_str(), 0555);
    for (const std::string& target : {other / "locked", other / "locked/Mail"}) {
        cLocationPlan plan = PlanLocationChange("Mail", App().Loc.MailFolder, target);
        EXPECT_EQ(plan.Action, eLocationChange::Refuse) << target;
        EXPECT_NE(plan.Problem.find("cannot be written"), std::string::npos) << plan.Problem;
    }
    ::chmod((other / "locked").c_str(), 0755);
}

TEST(LocationMove, FailureOrCancelHalfWayLeavesNoPartialCopy)
{
    cTestHome home;
    cTempDir other;
    const std::string mail = App().Loc.MailFolder;
    WriteTestFile(mail + "a.idx", std::string(2 * 1024 * 1024, 'a'));
    WriteTestFile(mail + "b/c.qmx", "c");
    // Sorted last, after files that were already copied: something that is
    // neither a file nor a folder cannot be moved.
    ASSERT_EQ(::mkfifo((mail + "zz.pipe").c_str(), 0600), 0);

    cMoveResult r = CopyLocationTree(mail, other / "x/y/Mail");
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Cancelled);
    EXPECT_NE(r.Error.find("zz.pipe"), std::string::npos) << r.Error;
    EXPECT_FALSE(PathExists(other / "x"));  // every level the copy made is gone

    ::unlink((mail + "zz.pipe").c_str());
    CreateDirs(other / "kept");
    int calls = 0;
    // The callback returns true only on its first call, so the copy is cancelled at the second
    // report.
    r = CopyLocationTree(mail, other / "kept", [&](int64_t, int64_t) { return ++calls < 2; });
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_TRUE(DirectoryExists(other / "kept"));  // it existed before: it stays, empty
    EXPECT_TRUE(ListDirectory(other / "kept").empty());

    if (::geteuid() != 0) {  // a file its owner cannot read (root reads anything)
        WriteTestFile(mail + "b/d.qmx", "d");
        ::chmod((mail + "b/d.qmx").c_str(), 0);
        r = CopyLocationTree(mail, other / "kept");
        EXPECT_FALSE(r.Ok);
        EXPECT_NE(r.Error.find("d.qmx"), std::string::npos) << r.Error;
        EXPECT_TRUE(ListDirectory(other / "kept").empty());
        ::chmod((mail + "b/d.qmx").c_str(), 0600);
    }

    EXPECT_EQ(FileSizeOf(mail + "a.idx"), 2 * 1024 * 1024);  // the original is untouched
    EXPECT_EQ(ReadTestFile(mail + "b/c.qmx"), "c");
}

TEST(LocationMove, CopyRefusesATargetThatFilledUp)
{
    cTestHome home;
    cTempDir other;
    WriteTestFile(App().Loc.MailFolder + "a.idx", "a");
    WriteTestFile(other / "Mail/a.idx", "someone else's");
    // The target already holds a file with the same name: the copy fails and does not overwrite
    // it.
    cMoveResult r = CopyLocationTree(App().Loc.MailFolder, other / "Mail");
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(ReadTestFile(other / "Mail/a.idx"), "someone else's");
}

// For each way things can go after a recorded move, the old folder is removed only if the Mail
// setting points to the copy and both trees still compare equal. A mismatch is reported once, and
// an unswitched setting removes nothing without a message. In every case both pending keys are
// cleared.
TEST(LocationMove, OldFolderGoesAtTheNextStartOnlyWhenItsCopyStillMatches)
{
    enum class eAfter { Nothing, OldChanged, CopyChanged, NotSwitched, SwitchedBack };
    struct cCase {
        const char* name;
        eAfter after;
        bool removed;
        bool told;
    };
    const cCase cases[] = {
        {"copy still matches", eAfter::Nothing, true, false},
        {"mail arrived in the old folder after the copy", eAfter::OldChanged, false, true},
        {"the copy was changed", eAfter::CopyChanged, false, true},
        {"setting never stored", eAfter::NotSwitched, false, false},
        {"setting went back to the old folder", eAfter::SwitchedBack, false, false},
    };
    for (const auto& c : cases) {
        cTestHome home;
        cTempDir other;
        const std::string oldMail = App().Loc.MailFolder, newMail = other / "Mail/";
        FillMail(oldMail);
        ASSERT_TRUE(CopyLocationTree(oldMail, newMail).Ok) << c.name;
        // Records the old and new folder as pending for Mail, as a finished move would.
        ASSERT_TRUE(RecordPendingRemoval(*App().Options, "Mail", oldMail, newMail));

        if (c.after == eAfter::OldChanged) WriteTestFile(oldMail + "Home/Inbox.idx", "index plus one");
        if (c.after == eAfter::CopyChanged) ::unlink((newMail + "Home/Work.FLD/Sent.idx").c_str());
        // NotSwitched keeps the default setting, SwitchedBack stores the old path, and every other
        // case stores the copy's path.
        Restart(home, c.after == eAfter::NotSwitched    ? "$APPDIR/Mail"
                      : c.after == eAfter::SwitchedBack ? oldMail
                                                        : newMail);
        // Drops what the restart showed, so only messages from the removal are counted.
        home.Ui().Clear();

        // The return value counts the old folders removed.
        EXPECT_EQ(RemovePendingOldLocations(*App().Options, App().Loc), c.removed ? 1 : 0) << c.name;
        EXPECT_EQ(DirectoryExists(oldMail), !c.removed) << c.name;
        EXPECT_EQ(home.Ui().Count("message"), c.told ? 1u : 0u) << c.name;
        if (c.told) {
            EXPECT_NE(home.Ui().LastText().find("was not removed"), std::string::npos) << c.name;
        }
        EXPECT_TRUE(FileExists(newMail + "Home/Inbox.qmx")) << c.name;
        // Done with either way: the next start does not ask again.
        EXPECT_FALSE(App().Options->ValueExists("Locations", PendingRemovalKey("Mail"))) << c.name;
        EXPECT_FALSE(App().Options->ValueExists("Locations", PendingTargetKey("Mail"))) << c.name;
    }
}

// A pending removal waits until startup gets past the password prompt: a cancelled prompt leaves
// the old folder, and a start without the prompt removes it and uses the new location.
TEST(LocationMove, StartupRemovesOnlyAfterThePassword)
{
    cTestHome home;
    cTempDir other;
    const std::string oldMail = App().Loc.MailFolder, newMail = other / "Mail/";
    FillMail(oldMail);
    ASSERT_TRUE(CopyLocationTree(oldMail, newMail).Ok);
    ASSERT_TRUE(RecordPendingRemoval(*App().Options, "Mail", oldMail, newMail));
    App().Options->WriteBool("Options", "VerifyDefClient", false);
    App().Options->WriteBool("Options", "PromptStartupPwd", true);
    Restart(home, newMail);
    // Released again so that RunStartup builds the shared state itself.
    ReleaseShared();

    // The recording interface cancels the password prompt.
    EXPECT_EQ(RunStartup(home / "quillmoor", {}).Outcome, eStartupOutcome::Refused);
    EXPECT_TRUE(DirectoryExists(oldMail));
    ReleaseShared();

    {
        cIniFile ini(home / "Options.ini");
        ini.WriteBool("Options", "PromptStartupPwd", false);
    }
    // With the prompt off, the same start continues and the old folder is deleted.
    EXPECT_EQ(RunStartup(home / "quillmoor", {}).Outcome, eStartupOutcome::Continue);
    EXPECT_FALSE(DirectoryExists(oldMail));
    EXPECT_EQ(App().Loc.MailFolder, newMail);
    EXPECT_TRUE(FileExists(newMail + "Home/Inbox.idx"));
}
