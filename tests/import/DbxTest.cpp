// The Outlook Express 5 store reader and import against stores written
// here byte by byte, sound, damaged and hostile, and the store's lookup in
// a Wine prefix.

#include "ImportTestUtil.h"
#include "support/DbxWriter.h"

#include "base/Files.h"
#include "import/DbxReader.h"
#include "import/OutlookExpressImport.h"
#include "store/Mailbox.h"
#include "store/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

namespace {

// Builds a small message with CRLF line ends. The subject also forms the Message-ID, so every
// message in a test gets its own id; for example, Message("a", "b") ends in "\r\n\r\nb\r\n".
std::string Message(const std::string& subject, const std::string& body)
{
    return "From: ann@example.org\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject +
           "@x>\r\n\r\n" + body + "\r\n";
}

// A temporary folder standing for a store folder; Write puts the given bytes there under a file
// name.
struct cStore {
    cTempDir dir;
    void Write(const std::string& name, const std::string& bytes) { WriteTestFile(dir / name, bytes); }
};

// Writes folders.dbx with five folder records. Projects names Inbox (1) as its parent. The record
// for Local Folders has no file, and the record for Evil names a file that leads two folders up,
// out of the store.
void WriteFolders(cStore& s)
{
    cDbxWriter w;
    int64_t root = FolderRecord(w, 0, 0, "Local Folders", "");
    int64_t inbox = FolderRecord(w, 1, 0, "Inbox", "Inbox.dbx");
    int64_t projects = FolderRecord(w, 2, 1, "Projects", "Projects.dbx");
    int64_t deleted = FolderRecord(w, 3, 0, "Deleted Items", "Deleted Items.dbx");
    int64_t evil = FolderRecord(w, 4, 0, "Evil", "../../evil.dbx");
    int64_t second = w.Node({{deleted, 0}, {evil, 0}});
    // The tree order is Local Folders and Inbox, then the entries of Inbox's child node (Deleted
    // Items, Evil), then Projects.
    int64_t top = w.Node({{root, 0}, {inbox, second}, {projects, 0}});
    // The second node links back to the first: a loop a walk must not follow.
    w.Put32(second + 8, top);
    w.Header(top, 5);
    s.Write("folders.dbx", w.Bytes);
}

// Every record is read once even though the two nodes point at each other, and Evil sits at
// position 3.
TEST(Dbx, FoldersOfTheStoreInTreeOrderDespiteALoop)
{
    cStore s;
    WriteFolders(s);
    std::vector<Toe5_FolderInfo> folders;
    ASSERT_TRUE(ReadDbxFolders(s.dir / "folders.dbx", folders));
    ASSERT_EQ(folders.size(), 5u);
    EXPECT_EQ(folders[0].Name, "Local Folders");
    EXPECT_EQ(folders[0].FileName, "");  // listed, nothing to import
    EXPECT_EQ(folders[1].FileName, "Inbox.dbx");
    EXPECT_EQ(folders[2].Name, "Deleted Items");  // the entry's child node comes before the next entry
    EXPECT_EQ(folders[4].Name, "Projects");
    EXPECT_EQ(folders[4].ParentId, 1);
}

TEST(Dbx, MessageTextsFollowTheirBlockChains)
{
    const std::string three = Message("long", std::string(1200, 'x'));
    const std::string cut = Message("cut", std::string(1000, 'y'));
    const std::string file = FolderFile({{cut, 0}, {three, 0}, {Message("gone", "z"), 0x800}}, 1);
    std::vector<Toe5_MessageInfo> messages;
    ReadDbxMessagesFromBytes(file, messages);
    ASSERT_EQ(messages.size(), 3u);
    // The first message gives back only its first 512 bytes. The long one spans several blocks and
    // comes back whole, and the 0x800 flag of the third message is reported as it was written.
    EXPECT_EQ(ReadDbxMessageTextFromBytes(file, messages[0].TextOffset), cut.substr(0, 512));
    EXPECT_EQ(ReadDbxMessageTextFromBytes(file, messages[1].TextOffset), three);
    EXPECT_EQ(messages[2].Flags, 0x800u);

    // A chain that leads back to itself ends; an empty file has nothing.
    cDbxWriter w;
    int64_t t = w.Text(std::string(600, 'q'));
    // The text must still come back as exactly 600 bytes, with no block repeated.
    w.Put32(t + 528 + 12, t);
    w.Header(0, 1);
    EXPECT_EQ(ReadDbxMessageTextFromBytes(w.Bytes, t), std::string(600, 'q'));
    // With this header field zeroed, the same offset yields an empty text.
    w.Put32(196, 0);
    EXPECT_EQ(ReadDbxMessageTextFromBytes(w.Bytes, t), "");
}

TEST(Dbx, DamagedFilesGiveWhatCanBeRead)
{
    const std::string sound = FolderFile({{Message("a", "b"), 0}});
    struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"empty", ""},
        {"header only", sound.substr(0, 200)},
        {"cut inside the node", sound.substr(0, sound.size() - 10)},
        {"node count far beyond the file", [&] {
             std::string b = sound;
             // Takes the root offset from two little-endian header bytes, which is enough for a
             // file this small.
             int64_t root = (unsigned char)b[48] | (unsigned char)b[49] << 8;
             // Three high bytes of the root node's count are set to 0xFF, so the count claims far
             // more entries than the file holds.
             b[(size_t)root + 17] = b[(size_t)root + 18] = b[(size_t)root + 19] = '\xFF';
             return b;
         }()},
        {"root outside the file", [&] {
             std::string b = sound;
             // Sets the top byte of the root offset, so the root lies far past the file's end.
             b[51] = '\x7F';
             return b;
         }()},
    };
    // Each case is read in full, texts included, and must neither crash nor invent messages: at
    // most the one real message is listed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<Toe5_MessageInfo> messages;
        ReadDbxMessagesFromBytes(c.Bytes, messages);
        for (const Toe5_MessageInfo& m : messages) ReadDbxMessageTextFromBytes(c.Bytes, m.TextOffset);
        EXPECT_LE(messages.size(), 1u);
    }
}

TEST(Dbx, ImportFillsTheAccountKeepingTheFolderTree)
{
    cTestHome home;
    ASSERT_TRUE(CreateDirs(App().Loc.MailFolder + "Work/"));
    cStore s;
    WriteFolders(s);
    s.Write("Inbox.dbx", FolderFile({{Message("first", std::string(1200, 'x')), 0}, {Message("second", "hi"), 0},
                                     {Message("erased", "no"), 0x800}}));
    s.Write("Projects.dbx", FolderFile({{Message("plan", "steps"), 0}}));
    s.Write("Deleted Items.dbx", FolderFile({{Message("d1", "x"), 0x800}, {Message("d2", "y"), 0x800}}));
    // Placed where the Evil record's path would lead; the import must refuse the record and log it
    // instead of reading this file.
    WriteTestFile(home / "evil.dbx", FolderFile({{Message("evil", "x"), 0}}));

    std::vector<std::string> statuses;
    cOe5ImportOptions o;
    o.Parse = ParseSettingsFromOptions();
    // Records the status once per folder file, when its progress starts at zero; returning true
    // lets the import go on.
    o.Progress = [&](const std::string& status, int64_t done, int64_t total) {
        if (done == 0) statuses.push_back(status);
        EXPECT_LE(done, total);
        return true;
    };
    cOe5ImportResult r = ImportOutlookExpress(s.dir.Path(), "Work", o);
    ASSERT_TRUE(r.Ok()) << r.Error;
    // Two Inbox messages and one in Projects; messages flagged 0x800 are left out, which leaves
    // Deleted Items empty.
    EXPECT_EQ(r.Filed, 3u);
    // Folders are scanned in tree order; Local Folders has no file and Evil is refused, so neither
    // is scanned.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Scanning Inbox.dbx...", "Scanning Deleted Items.dbx...",
                                                  "Scanning Projects.dbx..."}));
    ASSERT_EQ(r.Log.size(), 1u);
    EXPECT_NE(r.Log[0].find("Evil"), std::string::npos);
    const std::string work = App().Loc.MailFolder + "Work/";
    EXPECT_FALSE(PathExists(work + "Deleted Items.idx"));  // nothing to import, no mailbox
    EXPECT_FALSE(PathExists(App().Loc.MailFolder + "evil.idx"));

    cMailbox inbox, projects;
    ASSERT_TRUE(inbox.LoadFile(work + "Inbox.idx"));
    ASSERT_EQ(inbox.Count(), 2);
    cMessage first;
    ASSERT_TRUE(inbox.GetFullMessage(inbox.GetPKByIndex(0), first));
    EXPECT_EQ(first.Subject(), "first");
    EXPECT_EQ(first.Account(), "Work");
    EXPECT_EQ(first.BodyLines(), cLineList{std::string(1200, 'x')});
    // A child folder is stored under its parent's .FLD folder.
    ASSERT_TRUE(projects.LoadFile(work + "Inbox.FLD/Projects.idx"));
    EXPECT_EQ(projects.Count(), 1);
    EXPECT_EQ(MailboxRegistry().ItemCount(), 0u);  // every mailbox given back
}

TEST(Dbx, StoreFoundInTheWinePrefix)
{
    cTempDir prefix;
    const char* user = std::getenv("USER");
    // The Wine user folder is named after USER, or "user" when USER is unset or empty.
    const std::string u = user && *user ? user : "user";
    // Wine keeps the case the folders were made with; the registry may not.
    const std::string store = prefix / ("drive_c/users/" + u + "/AppData/Local/Identities/{AB-12}/Microsoft/Outlook Express");
    ASSERT_TRUE(CreateDirs(store));
    // The Store Root under the default identity's key uses %LocalAppData% and a lower-case
    // "identities". It must still resolve to the folder created above.
    const std::string reg =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-1\n\n"
        "[Identities] 1700000000\n#time=1d9\n\"Default User ID\"=\"{AB-12}\"\n\n"
        "[Identities\\\\{AB-12}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1700000000\n"
        "\"Store Root\"=str(2):\"%LocalAppData%\\\\identities\\\\{AB-12}\\\\Microsoft\\\\Outlook Express\"\n";
    WriteTestFile(prefix / "user.reg", reg);
    EXPECT_EQ(FindStoreRoot(prefix.Path()), store);
    ::setenv("WINEPREFIX", prefix.Path().c_str(), 1);
    EXPECT_EQ(FindStoreRoot(), store);
    ::unsetenv("WINEPREFIX");

    // The value under the program's own key wins; a path leading out of
    // the drive is refused.
    WriteTestFile(prefix / "user.reg", reg + "\n[Software\\\\Microsoft\\\\Outlook Express] 1\n"
                                             "\"Store Root\"=\"C:\\\\users\\\\..\\\\..\\\\..\"\n");
    EXPECT_EQ(FindStoreRoot(prefix.Path()), "");
    // Only C: maps into the prefix, as drive_c; a case that differs still resolves to the existing
    // folder, and other drives and relative paths give an empty result.
    EXPECT_EQ(WindowsPathInPrefix(prefix.Path(), "C:\\USERS"), prefix / "drive_c/users");
    EXPECT_EQ(WindowsPathInPrefix(prefix.Path(), "D:\\x"), "");
    EXPECT_EQ(WindowsPathInPrefix(prefix.Path(), "relative\\x"), "");
    cTempDir empty;
    // A prefix with no user.reg gives no store.
    EXPECT_EQ(FindStoreRoot(empty.Path()), "");
}

}  // namespace
