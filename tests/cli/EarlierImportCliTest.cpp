// quillmoor-cli import earlier and import oe5, end to end: a generated
// earlier installation and a generated Outlook Express store brought into
// one fresh home folder.

#include "base/Files.h"
#include "base/IniFile.h"
#include "context/AppContext.h"
#include "context/Scramble.h"
#include "store/Mailbox.h"
#include "support/CliRunner.h"
#include "support/DbxWriter.h"
#include "support/EarlierInstallationWriter.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// A store with one folder, "Inbox", holding the messages.
void WriteOe5Store(const std::string& folder, const std::vector<std::string>& messages)
{
    // Each message text is stored first, and its offset goes into a record. The node listing those
    // records and the message count form the header of Inbox.dbx.
    cDbxWriter f;
    std::vector<std::pair<int64_t, int64_t>> entries;
    for (const std::string& text : messages) {
        int64_t t = f.Text(text);
        entries.push_back({f.Record({{132, (uint32_t)t, ""}}), 0});
    }
    f.Header(f.Node(entries), (int32_t)messages.size());
    WriteTestFile(folder + "Inbox.dbx", f.Bytes);

    // folders.dbx describes the single folder by its name, Inbox, and its file name, Inbox.dbx.
    cDbxWriter w;
    int64_t inbox = w.Record({{128, 1, ""}, {129, 0, ""}, {2, 0, Cstr("Inbox")}, {3, 0, Cstr("Inbox.dbx")}});
    w.Header(w.Node({{inbox, 0}}), 1);
    WriteTestFile(folder + "folders.dbx", w.Bytes);
}

// Returns the subjects in index order, or an empty list when the index cannot be opened, so a
// missing mailbox compares as empty.
std::vector<std::string> Subjects(const std::string& idx)
{
    std::vector<std::string> out;
    cMailbox box;
    if (!box.OpenForReading(idx)) return out;
    for (int i = 0; i < box.Count(); ++i) out.emplace_back(box.GetMessageByIndex(i)->Subject());
    return out;
}

TEST(EarlierImportCli, EarlierInstallationThenOutlookExpressStore)
{
    cTestHome home;
    cTempDir old;
    const cEarlierInstallationLayout l = WriteEarlierInstallation(old.Path(), true);

    // The stdin line supplies the password for the locked mailbox, and --json makes the summary
    // parseable.
    auto r = RunCli({"import", "earlier", old.Path(), "--json", "--passwords-stdin"}, "secret\n");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    auto j = nlohmann::json::parse(r.Out);
    EXPECT_EQ(j["messages"], 5);
    EXPECT_EQ(j["mailboxes"], 3);
    // One damaged record is skipped without counting as an error.
    EXPECT_EQ(j["skipped"], 1);
    EXPECT_EQ(j["errors"], 0);
    EXPECT_EQ(j["stopped"], false);

    const std::string mail = App().Loc.MailFolder;
    EXPECT_EQ(Subjects(mail + "Work/Inbox.idx"), (std::vector<std::string>{"Quarterly report", "Odd files", "Plain"}));
    EXPECT_EQ(Subjects(mail + "Work/Projects.FLD/Alpha.idx"), std::vector<std::string>{"Alpha kickoff"});
    EXPECT_EQ(Subjects(mail + "Home/Locked.idx"), std::vector<std::string>{"Private"});
    // The imported account password is stored scrambled with this home's key word.
    EXPECT_EQ(cIniFile(mail + "Work/Settings.ini").ReadString("POP3", "Password", ""),
              ScrambleText("pa$$ word", ScrambleKeyWord(*App().Options)));
    EXPECT_EQ(ReadTestFile(App().Loc.AttachmentsFolder + "2003/05/pic.png"), std::string("\x89PNG\0\x01", 6));
    EXPECT_TRUE(FileExists(App().Loc.ContactsFile));
    EXPECT_TRUE(FileExists(App().Loc.ContactsFolder + "Friends.mcg"));
    EXPECT_TRUE(FileExists(App().Loc.SignaturesFolder + "Work.sig"));
    // Invalidate is called before reading, so the signature default the import wrote to the file
    // is seen.
    App().Options->Invalidate();
    EXPECT_EQ(App().Options->ReadString("Signatures", "DefaultSig", ""), "Work");

    // The imported account takes the store's mail next to its own.
    WriteOe5Store(home / "oe/", {"From: a@example.org\r\nSubject: From the store\r\n\r\nHi\r\n",
                                 "From: b@example.org\r\nSubject: Second from the store\r\n\r\nHo\r\n"});
    // --account Work files the store's messages into that account's Inbox, after the messages
    // imported before.
    auto oe = RunCli({"import", "oe5", home / "oe", "--account", "Work"});
    ASSERT_EQ(oe.ExitCode, 0) << oe.Err;
    EXPECT_EQ(nlohmann::json::parse(oe.Out)["filed"], 2);
    EXPECT_EQ(Subjects(mail + "Work/Inbox.idx"),
              (std::vector<std::string>{"Quarterly report", "Odd files", "Plain", "From the store",
                                        "Second from the store"}));
}

TEST(EarlierImportCli, SummaryErrorsAndRefusals)
{
    cTestHome home;
    cTempDir old;
    WriteEarlierInstallation(old.Path(), false);
    // No terminal and no password given: the locked mailbox fails alone.
    auto r = RunCli({"import", "earlier", old.Path(), "--no-address-book", "--move-attachments"});
    // Exit 1 because the locked mailbox failed, although the other mailboxes were imported.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("Error: The password is invalid for the mailbox\n" + old.Path() + "Mail/Home/Locked.sqx"),
              std::string::npos)
        << r.Err;
    // The plain summary line replaces the JSON one when --json is not given.
    EXPECT_EQ(r.Out, "Imported 4 messages into 2 mailboxes; 1 damaged records skipped; 1 errors\n");
    EXPECT_FALSE(FileExists(App().Loc.ContactsFile));
    EXPECT_FALSE(FileExists(old.Path() + "Attachments/report.txt"));  // moved
    // --move-attachments puts the attachment into the new attachments folder and removes it from
    // the old one.
    EXPECT_TRUE(FileExists(App().Loc.AttachmentsFolder + "report.txt"));

    // Leaving out every part leaves nothing to import, which is refused.
    EXPECT_EQ(RunCli({"import", "earlier", old.Path(), "--no-mail", "--no-address-book", "--no-signatures"}).ExitCode,
              1);
    // A folder without an installation, and a missing path argument, are both refused with exit 1.
    EXPECT_EQ(RunCli({"import", "earlier", home / "nothing-here"}).ExitCode, 1);
    EXPECT_EQ(RunCli({"import", "earlier"}).ExitCode, 1);
}

}  // namespace
