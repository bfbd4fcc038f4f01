// Importing an earlier installation: its message records, its password
// form and locations, and whole installations written by the test writer,
// sound, damaged and hostile.

#include "base/Files.h"
#include "base/IniFile.h"
#include "context/AppContext.h"
#include "context/Scramble.h"
#include "import/EarlierInstallation.h"
#include "import/OldMailMessage.h"
#include "store/Mailbox.h"
#include "support/EarlierInstallationWriter.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace {

std::string Le32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = (char)((uint32_t)v >> (8 * i));
    return s;
}

// What one import reported, and the observer that records it.
struct cRecorder {
    std::vector<std::string> Statuses;
    std::vector<std::pair<std::string, bool>> Logs;
    std::vector<std::string> Asked;
    std::vector<std::optional<std::string>> Passwords{std::string("secret")};
    std::function<bool()> Stop;
    int64_t LastMax = -1;

    cEarlierImportObserver Observer()
    {
        cEarlierImportObserver o;
        o.Status = [this](const std::string& s) { Statuses.push_back(s); };
        o.Log = [this](const std::string& t, bool e) { Logs.push_back({t, e}); };
        o.Progress = [this](int64_t, int64_t m) { LastMax = m; };
        o.AskPassword = [this](const std::string& file) -> std::optional<std::string> {
            Asked.push_back(file);
            if (Passwords.empty()) return std::nullopt;
            std::optional<std::string> p = Passwords.front();
            Passwords.erase(Passwords.begin());
            return p;
        };
        o.StopRequested = [this] { return Stop && Stop(); };
        return o;
    }
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> out;
        for (const auto& [t, e] : Logs)
            if (e) out.push_back(t);
        return out;
    }
    bool Logged(const std::string& part) const
    {
        for (const auto& l : Logs)
            if (l.first.find(part) != std::string::npos) return true;
        return false;
    }
};

// The full messages of a mailbox of the current installation, in order.
std::vector<cMessage> Messages(const std::string& relIdx)
{
    std::vector<cMessage> out;
    cMailbox box;
    if (!box.OpenForReading(App().Loc.MailFolder + relIdx)) return out;
    for (int i = 0; i < box.Count(); ++i) {
        cMessage m;
        if (box.GetFullMessage(box.GetPKByIndex(i), m)) out.push_back(std::move(m));
    }
    return out;
}

std::vector<std::string> Subjects(const std::string& relIdx)
{
    std::vector<std::string> out;
    for (const cMessage& m : Messages(relIdx)) out.emplace_back(m.Subject());
    return out;
}

cEarlierImportChoice Choice(const std::string& source)
{
    cEarlierImportChoice c;
    c.SourceFolder = source;
    return c;
}

}  // namespace

TEST(OldMailMessage, FieldsAndTextBlocks)
{
    cOldMessage o;
    o.Subject = "Subject line";
    o.From = "Bob <bob@example.org>";
    o.FromName = "Bob";
    o.FromAddress = "bob@example.org";
    o.ReplyTo = "r@example.org";
    o.To = "ann@example.org";
    o.Cc = "cc@example.org";
    o.Bcc = "bcc@example.org";
    o.MessageId = "<id@x>";
    o.Account = "Work";
    o.Organization = "Org";
    o.HasAttachments = true;
    o.ReadReplied = true;
    o.Date = 40000.75;
    o.Size = 4321;
    o.HeaderLines = {"From: Bob <bob@example.org>", "X-Long: a"};
    o.BodyLines = {"first", "", "--==old-separator==--x", "last"};
    o.Attachments = {"a.txt", "b c.pdf"};

    cMessage m(true);
    std::string error;
    ASSERT_TRUE(DecodeOldMailMessage(OldMailMessageBytes(o), m, error)) << error;
    EXPECT_EQ(m.Subject(), "Subject line");
    EXPECT_EQ(m.From(), "Bob <bob@example.org>");
    EXPECT_EQ(m.FromName(), "Bob");
    EXPECT_EQ(m.FromAddress(), "bob@example.org");
    EXPECT_EQ(m.ReplyTo(), "r@example.org");
    EXPECT_EQ(m.To(), "ann@example.org");
    EXPECT_EQ(m.Cc(), "cc@example.org");
    EXPECT_EQ(m.Bcc(), "bcc@example.org");
    EXPECT_EQ(m.MessageId(), "<id@x>");
    EXPECT_EQ(m.Account(), "Work");
    EXPECT_EQ(m.Organization(), "Org");
    EXPECT_EQ(m.AnsweredRef(), "");
    EXPECT_EQ(m.HasAttachments, 1);
    EXPECT_EQ(m.Read, 1);
    EXPECT_EQ(m.Replied, 1);
    EXPECT_DOUBLE_EQ(m.Date, 40000.75);
    EXPECT_EQ(m.Size, 4321);
    EXPECT_EQ(m.HasHtml, 0);
    EXPECT_EQ(m.FlagColour, fcNone);
    EXPECT_EQ(m.Priority, prNormal);
    EXPECT_EQ(m.HeaderLines(), o.HeaderLines);
    EXPECT_EQ(m.BodyLines(), o.BodyLines);  // a line that only starts like the separator is body
    EXPECT_EQ(m.AttachmentList(), o.Attachments);
}

// Items as other writers leave them: short blocks, odd line breaks, a NUL
// ending the text, and every way a length can fail to fit.
TEST(OldMailMessage, ShortOddAndDamagedItems)
{
    const std::string date(8, '\0');
    auto item = [&](const std::string& a, const std::string& b, const std::string& rest = "") {
        return Le32((int32_t)a.size()) + a + date + Le32(0) + Le32(-5) + Le32((int32_t)b.size()) + b + rest;
    };
    struct {
        const char* Name;
        std::string Item;
        bool Ok;
        std::vector<std::string> Headers, Body, Attachments;
        std::string Subject;
        uint8_t Read;
    } cases[] = {
        {"few lines, LF and lone CR", item("Only subject\nfrom", "S\nH1\rS\r\nB1\nB2", "x.txt\n\ny.txt"), true,
         {"H1"}, {"B1", "B2"}, {"x.txt", "y.txt"}, "Only subject", 0},
        {"NUL ends text block B", item("s", std::string("S\r\nH\r\nS\r\nB\0junk\r\nmore", 20)), true,
         {"H"}, {"B"}, {}, "s", 0},
        {"no closing separator", item("s", "S\r\nH1\r\nH2"), true, {"H1", "H2"}, {}, {}, "s", 0},
        {"empty blocks", item("", ""), true, {}, {}, {}, "", 0},
        {"empty item", "", false, {}, {}, {}, "", 0},
        {"cut inside N1", "\x05\x00", false, {}, {}, {}, "", 0},
        {"N1 beyond the item", Le32(1000) + "abc", false, {}, {}, {}, "", 0},
        {"N1 negative", Le32(-1) + std::string(40, 'x'), false, {}, {}, {}, "", 0},
        {"cut inside the date", Le32(1) + "s" + "\x01\x02", false, {}, {}, {}, "", 0},
        {"cut before N2", Le32(1) + "s" + date + Le32(0) + Le32(0), false, {}, {}, {}, "", 0},
        {"N2 beyond the item", Le32(1) + "s" + date + Le32(0) + Le32(0) + Le32(0x7FFFFFFF) + "ab", false,
         {}, {}, {}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        cMessage m(true);
        std::string error;
        ASSERT_EQ(DecodeOldMailMessage(c.Item, m, error), c.Ok) << error;
        if (!c.Ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(m.Subject(), c.Subject);
        EXPECT_EQ(m.HeaderLines(), c.Headers);
        EXPECT_EQ(m.BodyLines(), c.Body);
        EXPECT_EQ(m.AttachmentList(), c.Attachments);
        EXPECT_EQ(m.Size, 0);  // a negative size is none
        EXPECT_EQ(m.Read, c.Read);
    }
}

TEST(EarlierInstallation, PasswordForm)
{
    const int k = kEarlierPasswordOffset;
    ASSERT_LT(k, 256);
    struct {
        std::string Stored, Plain;
    } cases[] = {
        {"", ""},
        {EarlierPasswordForm("pa$$ word"), "pa$$ word"},
        {std::to_string('H' - k) + " , " + std::to_string('i' - k), "Hi"},  // blanks around numbers
        {std::to_string(1 - k), "\x01"},                                     // a number below zero
        {"abc", ""},
        {"12,,13", ""},
        {"12,", ""},
        {std::to_string(256 - k), ""},  // no character
        {std::to_string(-k), ""},       // NUL
        {"99999999999", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeEarlierPassword(c.Stored), c.Plain) << c.Stored;
}

TEST(EarlierInstallation, LocationsFromTheOldOptions)
{
    cTempDir d;
    cEarlierLocations none = ReadEarlierLocations(ExcludeTrailingSlash(d.Path()));  // no Options.ini at all
    EXPECT_EQ(none.Source, d.Path());
    EXPECT_EQ(none.Mail, d / "Mail/");
    EXPECT_EQ(none.Attachments, d / "Attachments/");
    EXPECT_EQ(none.Contacts, d / "Contacts/");

    WriteTestFile(d / "Options.ini", "[Locations]\r\nMail=$APPDIR\\Data\\Mail\\\r\nAttachments=/srv/att\r\n"
                                     "Contacts=People\r\n");
    cEarlierLocations l = ReadEarlierLocations(d.Path());
    EXPECT_EQ(l.Mail, d / "Data/Mail/");
    EXPECT_EQ(l.Attachments, "/srv/att/");
    EXPECT_EQ(l.Contacts, d / "People/");
}

class EarlierImport : public ::testing::TestWithParam<bool> {};

// The whole installation, with its folders named in [Locations] and without.
TEST_P(EarlierImport, MailAccountsAttachmentsContactsAndSignatures)
{
    cTestHome home;
    cTempDir old;
    const cEarlierInstallationLayout l = WriteEarlierInstallation(old.Path(), GetParam());
    cRecorder rec;
    cEarlierImportResult r = ImportEarlierInstallation(Choice(old.Path()), rec.Observer());

    EXPECT_EQ(rec.Errors(), std::vector<std::string>{});
    EXPECT_EQ(r.Messages, 5);
    EXPECT_EQ(r.Mailboxes, 3);
    EXPECT_EQ(r.Skipped, 1);
    EXPECT_EQ(r.Errors, 0);
    EXPECT_FALSE(r.Stopped);
    EXPECT_EQ(rec.Statuses,
              (std::vector<std::string>{"Importing Mail...", "Importing mailbox 'Home/Locked.sqx'",
                                        "Importing mailbox 'Work/Inbox.sqx'",
                                        "Importing mailbox 'Work/Projects.FLD/Alpha.sqx'",
                                        "Importing Address Book...", "Importing Signatures..."}));
    const std::string mail = App().Loc.MailFolder;
    EXPECT_TRUE(rec.Logged("Importing a mailbox: \r\n\r\n" + l.Mail + "Work/Inbox.sqx\r\n\r\ninto\r\n\r\n" + mail +
                           "Work/Inbox.idx"));
    EXPECT_TRUE(rec.Logged("Record 2 of 4 (key '00002')"));
    EXPECT_EQ(rec.Asked, std::vector<std::string>{l.Mail + "Home/Locked.sqx"});

    // The damaged record is left out; the others keep their order.
    std::vector<cMessage> inbox = Messages("Work/Inbox.idx");
    ASSERT_EQ(inbox.size(), 3u);
    EXPECT_EQ(Subjects("Work/Inbox.idx"), (std::vector<std::string>{"Quarterly report", "Odd files", "Plain"}));
    EXPECT_EQ(inbox[0].From(), "Bob Smith <bob@example.org>");
    EXPECT_EQ(inbox[0].BodyLines(), (cLineList{"Here it is.", "", "Bob"}));
    EXPECT_EQ(inbox[0].Read, 1);
    EXPECT_DOUBLE_EQ(inbox[0].Date, 37800.5);
    // Inside the old attachments folder: copied to the same relative place.
    EXPECT_EQ(inbox[0].AttachmentList(), (cLineList{"report.txt", "2003/05/pic.png"}));
    const std::string att = App().Loc.AttachmentsFolder;
    EXPECT_EQ(ReadTestFile(att + "report.txt"), "report bytes");
    EXPECT_EQ(ReadTestFile(att + "2003/05/pic.png"), std::string("\x89PNG\0\x01", 6));
    EXPECT_TRUE(FileExists(l.Attachments + "report.txt"));  // copied, not moved
    // Outside it: the path is kept and nothing is copied; the hostile
    // entry is left out and its file stays where it was.
    EXPECT_EQ(inbox[1].AttachmentList(), cLineList{l.OutsideAttachment});
    EXPECT_FALSE(FileExists(att + "own file.txt"));
    EXPECT_TRUE(rec.Logged("'../../escaped.txt' leads out of the attachments folder"));
    EXPECT_EQ(ListDirectory(att).size(), 2u);  // report.txt and 2003
    EXPECT_FALSE(PathExists(ExtractFilePath(ExcludeTrailingSlash(home.Home())) + "escaped.txt"));

    // A mailbox in a subfolder lands in the same place; the locked one opened.
    EXPECT_EQ(Subjects("Work/Projects.FLD/Alpha.idx"), std::vector<std::string>{"Alpha kickoff"});
    EXPECT_EQ(Subjects("Home/Locked.idx"), std::vector<std::string>{"Private"});

    // Account settings: copied, the password in today's scrambled form.
    cIniFile work(mail + "Work/Settings.ini");
    EXPECT_EQ(work.ReadString("POP3", "Host", ""), "pop.example.org");
    EXPECT_EQ(work.ReadString("POP3", "Password", ""), ScrambleText("pa$$ word", ScrambleKeyWord(*App().Options)));
    EXPECT_EQ(cIniFile(mail + "Home/Settings.ini").ReadString("POP3", "Password", "x"), "");

    EXPECT_EQ(ReadTestFile(App().Loc.ContactsFile), "[Ann Old]\r\nEmail=ann@old.example\r\n");
    EXPECT_TRUE(FileExists(App().Loc.ContactsFolder + "Friends.mcg"));
    EXPECT_EQ(ReadTestFile(App().Loc.SignaturesFile), "[Work]\r\nFileName=Work.sig\r\n");
    EXPECT_EQ(ReadTestFile(App().Loc.SignaturesFolder + "Work.sig"), "Ann\r\nExample Ltd\r\n");
    EXPECT_EQ(App().Options->ReadString("Signatures", "DefaultSig", ""), "Work");
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutLocations, EarlierImport, ::testing::Bool());

// What the current installation has already is kept: its contacts, its
// signatures, an account's settings (their password is not converted
// again) and an attachment of the same name (the imported one gets a free
// name unless it is the same file).
TEST(EarlierInstallation, ExistingFilesAreKept)
{
    cTestHome home;
    cTempDir old;
    const cEarlierInstallationLayout l = WriteEarlierInstallation(old.Path(), false);
    const std::string mail = App().Loc.MailFolder, att = App().Loc.AttachmentsFolder;
    WriteTestFile(App().Loc.ContactsFile, "[Mine]\r\n");
    WriteTestFile(App().Loc.SignaturesFile, "[Mine]\r\nFileName=Mine.sig\r\n");
    WriteTestFile(App().Loc.SignaturesFolder + "Work.sig", "my own");
    App().Options->WriteString("Signatures", "DefaultSig", "Mine");
    WriteTestFile(mail + "Work/Settings.ini", "[POP3]\r\nPassword=already scrambled\r\n");
    WriteTestFile(att + "report.txt", "another report");
    WriteTestFile(att + "2003/05/pic.png", std::string("\x89PNG\0\x01", 6));

    cRecorder rec;
    cEarlierImportChoice c = Choice(old.Path());
    c.MoveAttachments = true;
    cEarlierImportResult r = ImportEarlierInstallation(c, rec.Observer());
    EXPECT_EQ(r.Errors, 0);

    EXPECT_EQ(ReadTestFile(App().Loc.ContactsFile), "[Mine]\r\n");
    EXPECT_EQ(ReadTestFile(App().Loc.SignaturesFolder + "Work.sig"), "my own");
    // The old default names no signature of this installation.
    EXPECT_EQ(App().Options->ReadString("Signatures", "DefaultSig", ""), "Mine");
    EXPECT_EQ(cIniFile(mail + "Work/Settings.ini").ReadString("POP3", "Password", ""), "already scrambled");

    std::vector<cMessage> inbox = Messages("Work/Inbox.idx");
    ASSERT_FALSE(inbox.empty());
    EXPECT_EQ(inbox[0].AttachmentList(), (cLineList{"report (1).txt", "2003/05/pic.png"}));
    EXPECT_EQ(ReadTestFile(att + "report.txt"), "another report");
    EXPECT_EQ(ReadTestFile(att + "report (1).txt"), "report bytes");
    EXPECT_FALSE(FileExists(l.Attachments + "report.txt"));  // moved
    EXPECT_TRUE(FileExists(l.Attachments + "2003/05/pic.png"));  // the same file was there: nothing to move
}

// Every problem ends its own mailbox only: a wrong or refused password, a
// file that is no record file, a target that cannot be opened.
TEST(EarlierInstallation, MailboxFailuresAreLoggedAndTheImportGoesOn)
{
    cTestHome home;
    cTempDir old;
    const cEarlierInstallationLayout l = WriteEarlierInstallation(old.Path(), false);
    WriteTestFile(l.Mail + "Work/Broken.sqx", "not a record file");
    CreateDirs(App().Loc.MailFolder + "Work/Projects.FLD/Alpha.idx");  // a folder where the index must go

    for (std::optional<std::string> answer : {std::optional<std::string>("wrong"), std::optional<std::string>()}) {
        cRecorder rec;
        rec.Passwords = {answer};
        cEarlierImportChoice c = Choice(old.Path());
        c.AddressBook = c.Signatures = false;
        cEarlierImportResult r = ImportEarlierInstallation(c, rec.Observer());
        const std::vector<std::string> errors = rec.Errors();
        ASSERT_EQ(errors.size(), 3u);
        EXPECT_EQ(errors[0], "The password is invalid for the mailbox\r\n" + l.Mail + "Home/Locked.sqx");
        EXPECT_EQ(errors[1].rfind("Error: '", 0), 0u) << errors[1];
        EXPECT_EQ(errors[1].back(), '\'');
        EXPECT_EQ(errors[2], "Could not open output mailbox for filename \r\n" + App().Loc.MailFolder +
                                 "Work/Projects.FLD/Alpha.idx");
        EXPECT_EQ(r.Errors, 3);
        EXPECT_EQ(r.Mailboxes, 1);  // Work/Inbox
        EXPECT_FALSE(FileExists(App().Loc.ContactsFile));
    }
    EXPECT_EQ(Subjects("Work/Inbox.idx").size(), 6u);  // both runs filed it: a rerun is no undo
    EXPECT_EQ(Messages("Home/Locked.idx").size(), 0u);
}

// A folder that links back up the tree, and a current installation whose
// mail folder lies inside the old one, are each entered once; a stop ends
// the import between two messages.
TEST(EarlierInstallation, LoopsAndStops)
{
    cTestHome home;
    cTempDir old;
    const cEarlierInstallationLayout l = WriteEarlierInstallation(old.Path(), false);
    ASSERT_EQ(::symlink(l.Mail.c_str(), (l.Mail + "Work/Projects.FLD/Back").c_str()), 0);
    ASSERT_EQ(::symlink(App().Loc.MailFolder.c_str(), (l.Mail + "Current").c_str()), 0);
    cRecorder rec;
    cEarlierImportChoice c = Choice(old.Path());
    cEarlierImportResult r = ImportEarlierInstallation(c, rec.Observer());
    EXPECT_EQ(r.Messages, 5);
    EXPECT_EQ(r.Mailboxes, 3);
    EXPECT_FALSE(DirectoryExists(App().Loc.MailFolder + "Current"));

    cTestHome second;
    int asked = 0;
    rec = cRecorder();
    rec.Stop = [&] { return ++asked > 4; };
    r = ImportEarlierInstallation(c, rec.Observer());
    EXPECT_TRUE(r.Stopped);
    EXPECT_LT(r.Messages, 5);
    EXPECT_FALSE(FileExists(App().Loc.ContactsFile));  // nothing after the stop
}
