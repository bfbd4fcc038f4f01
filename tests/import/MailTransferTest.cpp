// Round trips mailbox -> mbox / Maildir -> mailbox, what other readers make
// of an export (Python's email package), and the import's own rules:
// flags, duplicates, stops, damaged and hostile sources.

#include "ImportTestUtil.h"

#include "base/Files.h"
#include "base/TextUtils.h"
#include "import/MailExport.h"
#include "import/MailImport.h"
#include "message/ParseMessage.h"
#include "store/Mailbox.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <unistd.h>

namespace {

// A mailbox filled with the fixture messages: the first read, the second
// replied and flagged, the third untouched.
void FillSource(cMailbox& box)
{
    // ASSERT_* in a void helper only returns from the helper. Callers then go on, and a later
    // Count check fails instead.
    ASSERT_TRUE(box.LoadFile(MailboxPath("Source")));
    int i = 0;
    for (const std::string& raw : FixtureMessages()) {
        cMessage m(true);
        ParseMessageText(raw, m, ParseSettingsFromOptions());
        // Set by hand from the parsed list as 0 or 1, since the comparisons below check this
        // field.
        m.HasAttachments = m.AttachmentList().empty() ? 0 : 1;
        // Index 0 is read, index 1 replied with a blue flag, index 2 untouched. The Python test's
        // expected flags "OR", "AFO", "O" follow from this.
        m.Read = i == 0;
        m.Replied = i == 1;
        m.FlagColour = i == 1 ? fcBlue : fcNone;
        ASSERT_TRUE(box.AddMessage(m, true));
        ++i;
    }
    ASSERT_TRUE(box.Sync());
}

// Pairs messages by index, so both mailboxes must hold them in the same order. Attachments are
// read from folderA for a and folderB for b.
void ExpectSameMessages(cMailbox& a, const std::string& folderA, cMailbox& b, const std::string& folderB)
{
    ASSERT_EQ(a.Count(), b.Count());
    for (int i = 0; i < a.Count(); ++i) {
        cMessage x, y;
        ASSERT_TRUE(a.GetFullMessage(a.GetPKByIndex(i), x));
        ASSERT_TRUE(b.GetFullMessage(b.GetPKByIndex(i), y));
        SCOPED_TRACE(std::string(x.Subject()));
        EXPECT_EQ(KeptHeaderLines(x), KeptHeaderLines(y));
        EXPECT_EQ(x.Subject(), y.Subject());
        EXPECT_EQ(x.From(), y.From());
        EXPECT_EQ(x.MessageId(), y.MessageId());
        // Date is a double; EXPECT_DOUBLE_EQ accepts a difference of a few units in the last
        // place.
        EXPECT_DOUBLE_EQ(x.Date, y.Date);
        EXPECT_EQ(x.BodyLines(), y.BodyLines());
        EXPECT_EQ(x.HasHtml, y.HasHtml);
        EXPECT_EQ(x.HtmlLines(), y.HtmlLines());
        EXPECT_EQ(x.HasAttachments, y.HasAttachments);
        EXPECT_EQ(AttachmentFiles(x, folderA), AttachmentFiles(y, folderB));
        EXPECT_EQ(x.Read, y.Read);
        EXPECT_EQ(x.Replied, y.Replied);
        // Only whether a flag is set is compared. The Maildir F flag and the mbox X-Status F
        // letter carry no colour.
        EXPECT_EQ(x.FlagColour != fcNone, y.FlagColour != fcNone);
    }
}

// The import saves attachments anew; a folder of its own keeps their
// names free of the " (1)" a second copy would get.
std::string FreshAttachmentsFolder(cTestHome& home, const std::string& name)
{
    // The trailing slash lets the folder be used as a path prefix.
    std::string folder = home / (name + "/");
    EXPECT_TRUE(CreateDirs(folder));
    // Changes global state that the import reads; the caller has to put the old folder back.
    App().Loc.AttachmentsFolder = folder;
    return folder;
}

TEST(MailTransfer, RoundTripThroughMboxAndMaildirKeepsEverything)
{
    cTestHome home;
    // The source's attachments live here. It is restored before each export and at the end,
    // because FreshAttachmentsFolder replaces it.
    const std::string original = App().Loc.AttachmentsFolder;
    cMailbox src;
    FillSource(src);
    ASSERT_EQ(src.Count(), 3);
    cMessage mixed;
    ASSERT_TRUE(src.GetFullMessage(src.GetPKByIndex(2), mixed));
    ASSERT_EQ(mixed.AttachmentList().size(), 4u);  // the fixture itself was read fully

    // The same source goes out once as mbox and once as Maildir. Each pass uses its own target,
    // import mailbox and attachments folder.
    for (const bool mbox : {true, false}) {
        SCOPED_TRACE(mbox ? "mbox" : "Maildir");
        // The previous pass left App() pointing at its fresh folder. The export must read the
        // source attachments from the original one.
        App().Loc.AttachmentsFolder = original;
        const std::string target = home / (mbox ? "out.mbox" : "out-maildir");
        cExportOptions eo;
        eo.AttachmentsFolder = original;
        cExportResult er = mbox ? ExportMbox(src, target, eo) : ExportMaildir(src, target, eo);
        ASSERT_TRUE(er.Ok()) << er.Error;
        EXPECT_EQ(er.Written, 3u);
        EXPECT_TRUE(er.Log.empty());

        // Set before the import so the imported copies land in an empty folder with unchanged
        // names.
        const std::string back = FreshAttachmentsFolder(home, mbox ? "att-mbox" : "att-maildir");
        cMailbox again;
        ASSERT_TRUE(again.LoadFile(MailboxPath(mbox ? "FromMbox" : "FromMaildir")));
        cImportResult ir = mbox ? ImportMbox(target, again, ImportOpts()) : ImportMaildir(target, again, ImportOpts());
        ASSERT_TRUE(ir.Ok()) << ir.Error;
        EXPECT_EQ(ir.Filed, 3u);
        EXPECT_EQ(ir.Skipped, 0u);
        // Source attachments are read from original, imported ones from back.
        ExpectSameMessages(src, original, again, back);
    }
    // App() is global, so later tests in the same process would otherwise see the last fresh
    // folder.
    App().Loc.AttachmentsFolder = original;
}

// Wraps in single quotes and turns each embedded quote into '\'' (close, escaped quote, reopen).
// For example, it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string RunPython(const std::string& script, const std::string& arg)
{
    cTempDir dir;
    WriteTestFile(dir / "read.py", script);
    // Both paths are quoted so spaces or quotes in the test home cannot split the shell command.
    std::string cmd = "python3 " + ShellQuote(dir / "read.py") + " " + ShellQuote(arg);
    FILE* p = popen(cmd.c_str(), "r");
    // An empty result makes json::parse throw, which gtest reports as a failure of the test.
    if (!p) return "";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose returns the exit status. A missing python3 or a Python exception gives a nonzero
    // value and prints what was read.
    EXPECT_EQ(pclose(p), 0) << out;
    return out;
}

// Another program's reading of an export: Python's mailbox and email
// packages find the same texts, attachment names and bytes, and flags.
TEST(MailTransfer, PythonReadsTheSameTextsAttachmentsAndFlags)
{
    cTestHome home;
    cMailbox src;
    FillSource(src);
    cExportOptions eo;
    eo.AttachmentsFolder = App().Loc.AttachmentsFolder;
    const std::string target = home / "py.mbox";
    ASSERT_TRUE(ExportMbox(src, target, eo).Ok());

    // Prints a JSON list with one object per message: subject, sorted mbox flag letters, plain and
    // HTML bodies, and a defect count over all parts. Each attachment is listed as [file name, hex
    // of its content, Content-ID]. Text attachments come back as str and are encoded to UTF-8 so
    // their bytes can be compared.
    const char* script = R"PY(
import email.policy, json, mailbox, sys
box = mailbox.mbox(sys.argv[1], create=False)
out = []
for m in box:
    e = email.message_from_bytes(m.as_bytes(), policy=email.policy.default)
    plain = e.get_body(('plain',))
    html = e.get_body(('html',))
    out.append({
        'subject': str(e['subject']),
        'flags': ''.join(sorted(m.get_flags())),
        'plain': plain.get_content() if plain else None,
        'html': html.get_content() if html else None,
        'attachments': [[a.get_filename(), a.get_content().hex() if isinstance(a.get_content(), bytes)
                         else a.get_content().encode('utf-8').hex(), a['content-id']] for a in e.iter_attachments()],
        'defects': sum(len(p.defects) for p in e.walk()),
    })
print(json.dumps(out))
)PY";
    nlohmann::json got = nlohmann::json::parse(RunPython(script, target));
    ASSERT_EQ(got.size(), 3u);
    // Letters from Python's mboxMessage: R read, O old, A answered, F flagged, sorted. Message 0
    // (read) gives "OR", message 1 (replied and flagged) gives "AFO", and message 2 only "O".
    const char* flags[] = {"OR", "AFO", "O"};
    for (int i = 0; i < 3; ++i) {
        cMessage m;
        ASSERT_TRUE(src.GetFullMessage(src.GetPKByIndex(i), m));
        const nlohmann::json& j = got[i];
        SCOPED_TRACE(std::string(m.Subject()));
        EXPECT_EQ(j["subject"], std::string(m.Subject()));
        EXPECT_EQ(j["flags"], flags[i]);
        // Zero means the email package reported no defect in any part of the exported message.
        EXPECT_EQ(j["defects"], 0);
        // get_content ends the text with newline(s), while the joined BodyLines have none at the
        // end, so those are stripped first.
        std::string plain = j["plain"].get<std::string>();
        while (!plain.empty() && plain.back() == '\n') plain.pop_back();
        std::string body;
        // Joins with "\n" between lines and none after the last, e.g. {"a","b"} gives "a\nb".
        for (size_t k = 0; k < m.BodyLines().size(); ++k) body += (k ? "\n" : "") + m.BodyLines()[k];
        EXPECT_EQ(plain, body);
        if (m.HasHtml) {
            std::string html;
            for (size_t k = 0; k < m.HtmlLines().size(); ++k) html += (k ? "\n" : "") + m.HtmlLines()[k];
            EXPECT_EQ(j["html"], html);
        } else {
            EXPECT_TRUE(j["html"].is_null());
        }
        std::vector<cAttachmentFile> files = AttachmentFiles(m, eo.AttachmentsFolder);
        ASSERT_EQ(j["attachments"].size(), files.size());
        for (size_t k = 0; k < files.size(); ++k) {
            const nlohmann::json& a = j["attachments"][k];
            EXPECT_EQ(a[0], files[k].Name);
            std::string hex;
            // Builds lowercase hex to match Python's bytes.hex(); byte 0xAF gives "af".
            for (unsigned char c : files[k].Bytes) {
                static const char d[] = "0123456789abcdef";
                hex += d[c >> 4];
                hex += d[c & 15];
            }
            EXPECT_EQ(a[1], hex) << files[k].Name;
            // Only attachments with a content id are checked. The stored id loses its first four
            // characters and gains angle brackets to match the header value Python returns.
            if (!files[k].ContentId.empty()) {
                EXPECT_EQ(a[2], "<" + files[k].ContentId.substr(4) + ">");
            }
        }
    }
}

// The day is padded with a space to two columns; Sep("a") gives "From a Thu Jan  4 10:00:00
// 2024\n".
std::string Sep(const char* who) { return std::string("From ") + who + " Thu Jan  4 10:00:00 2024\n"; }

TEST(MailImport, MboxFlagsDuplicatesAndStatusFields)
{
    cTestHome home;
    const std::string mbox = home / "in.mbox";
    // Message one has Status RO and X-Status AF, so it is read, answered and flagged. Message two
    // has only O, so it is unread. Its body line ">From the top" must come back unquoted.
    WriteTestFile(mbox, Sep("a") + "Subject: one\nMessage-ID: <1@x>\nDate: Thu, 4 Jan 2024 10:00:00 +0000\n"
                                   "Status: RO\nX-Status: AF\n\nbody\n\n" +
                            Sep("b") + "Subject: two\nMessage-ID: <2@x>\nDate: Thu, 4 Jan 2024 11:00:00 +0000\n"
                                       "Status: O\n\n>From the top\n");
    // Named through a link, as a mail folder often is.
    ASSERT_EQ(::symlink(mbox.c_str(), (home / "link.mbox").c_str()), 0);
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(MailboxPath("In")));
    // The import goes through the symlink, and the test expects it to succeed.
    cImportResult r = ImportMbox(home / "link.mbox", box, ImportOpts());
    ASSERT_TRUE(r.Ok()) << r.Error;
    EXPECT_EQ(r.Filed, 2u);
    cMessage one, two;
    ASSERT_TRUE(box.GetFullMessage(box.GetPKByIndex(0), one));
    ASSERT_TRUE(box.GetFullMessage(box.GetPKByIndex(1), two));
    EXPECT_EQ(one.Read, 1);
    EXPECT_EQ(one.Replied, 1);
    EXPECT_NE(one.FlagColour, fcNone);
    EXPECT_EQ(two.Read, 0);
    EXPECT_EQ(two.Replied, 0);
    // The mbox's own bookkeeping does not stay in the message.
    for (const std::string& l : one.HeaderLines()) EXPECT_FALSE(StartsWith(l, "Status:") || StartsWith(l, "X-Status:"));
    EXPECT_EQ(two.BodyLines(), cLineList{"From the top"});

    // Again: nothing new. Asked for duplicates: all of them once more.
    r = ImportMbox(mbox, box, ImportOpts());
    // Reading the same messages through the file itself rather than the link still counts both as
    // duplicates.
    EXPECT_EQ(r.Filed, 0u);
    EXPECT_EQ(r.Duplicates, 2u);
    EXPECT_EQ(box.Count(), 2);
    cImportOptions dup = ImportOpts();
    dup.AllowDuplicates = true;
    // With AllowDuplicates both messages are filed again: 2 + 2 = 4.
    r = ImportMbox(mbox, box, dup);
    EXPECT_EQ(r.Filed, 2u);
    EXPECT_EQ(box.Count(), 4);
}

// A stop between messages keeps every message filed so far, whole and
// durable; reopening the pair shows exactly those.
TEST(MailImport, StopKeepsWhatWasFiledComplete)
{
    cTestHome home;
    const std::string mbox = home / "many.mbox";
    std::string text;
    // Ten messages m0 to m9 with Message-IDs <0@x> to <9@x> and no Date field.
    for (int i = 0; i < 10; ++i)
        text += Sep("x") + "Subject: m" + std::to_string(i) + "\nMessage-ID: <" + std::to_string(i) + "@x>\n\nbody " +
                std::to_string(i) + "\n\n";
    WriteTestFile(mbox, text);
    {
        cMailbox box;
        ASSERT_TRUE(box.LoadFile(MailboxPath("Stop")));
        cImportOptions o = ImportOpts();
        int calls = 0;
        // The fifth call returns false. The test expects four messages filed by then, with the
        // stop falling between messages.
        o.Progress = [&](int64_t done, int64_t total) {
            EXPECT_LE(done, total);
            return ++calls <= 4;  // the start and three messages
        };
        cImportResult r = ImportMbox(mbox, box, o);
        EXPECT_TRUE(r.Ok());
        EXPECT_TRUE(r.Stopped);
        EXPECT_EQ(r.Filed, 4u);
        // Nothing appended is left pending after the stop.
        EXPECT_FALSE(box.HasUnsyncedAppends());
    }
    // The braces above end box's lifetime, so this load sees only what reached the files.
    cMailbox reopened;
    ASSERT_TRUE(reopened.LoadFile(MailboxPath("Stop")));
    ASSERT_EQ(reopened.Count(), 4);
    cMessage last;
    ASSERT_TRUE(reopened.GetFullMessage(reopened.GetPKByIndex(3), last));
    // Index 3 is m3, the fourth and last message filed before the stop.
    EXPECT_EQ(last.BodyLines(), cLineList{"body 3"});
    // The rest comes in on the next run, without the first four again.
    cImportResult r = ImportMbox(mbox, reopened, ImportOpts());
    // The remaining six are filed and the first four counted as duplicates: 6 + 4 = 10.
    EXPECT_EQ(r.Filed, 6u);
    EXPECT_EQ(r.Duplicates, 4u);
}

TEST(MailImport, MaildirAsServersWriteIt)
{
    cTestHome home;
    cTempDir md;
    // The % becomes each file's id, so the message ids run <a@x> to <e@x>.
    const std::string msg = "Subject: s\nMessage-ID: <%@x>\n\nbody\n";
    auto write = [&](const std::string& rel, const std::string& id) {
        std::string m = msg;
        ReplaceAll(m, "%", id);
        WriteTestFile(md / rel, m);
    };
    // Maildir info after ":2," uses S for seen, R for replied and F for flagged. "RS" therefore
    // gives read and replied, and the ",S=40,W=42" size fields before it must not be taken as
    // flags.
    write("cur/1704362400.M1P10.host,S=40,W=42:2,RS", "a");
    write("cur/1704362401.M2P10.host:2,F", "b");
    write("cur/1704362402.M3P10.host:2,", "c");
    write("new/1704362403.M4P10.host", "d");
    write("new/1704362404.M5P10.host:2,S", "e");  // still in new: not seen yet
    write("tmp/1704362405.M6P10.host", "tmp");     // being delivered: not a message yet
    // A dot file, a subfolder, a tmp file and a link to a file outside the Maildir follow. Only
    // the link is expected to count as skipped and be logged.
    write("cur/.hidden", "hidden");
    ASSERT_TRUE(CreateDirs(md / "cur/subfolder"));
    WriteTestFile(home / "outside.eml", "Subject: outside\n\nsecret\n");
    ASSERT_EQ(::symlink((home / "outside.eml").c_str(), (md / "cur/1704362406.M7P10.host:2,S").c_str()), 0);

    cMailbox box;
    ASSERT_TRUE(box.LoadFile(MailboxPath("Md")));
    cImportResult r = ImportMaildir(md.Path(), box, ImportOpts());
    ASSERT_TRUE(r.Ok()) << r.Error;
    // a to e are filed; the tmp file, the dot file and the subfolder are passed over without
    // counting as skipped.
    EXPECT_EQ(r.Filed, 5u);
    EXPECT_EQ(r.Skipped, 1u);
    ASSERT_EQ(r.Log.size(), 1u);
    EXPECT_NE(r.Log[0].find("cur/1704362406.M7P10.host:2,S"), std::string::npos) << r.Log[0];
    struct {
        const char* Id;
        int Read, Replied;
        bool Flagged;
    } expected[] = {{"<a@x>", 1, 1, false}, {"<b@x>", 0, 0, true}, {"<c@x>", 0, 0, false},
                    {"<d@x>", 0, 0, false}, {"<e@x>", 0, 0, false}};
    ASSERT_EQ(box.Count(), 5);
    for (int i = 0; i < 5; ++i) {
        // Reads the indexed message directly; only its flags and Message-ID are checked.
        const cMessage* m = box.GetMessageByIndex(i);
        SCOPED_TRACE(expected[i].Id);
        EXPECT_EQ(m->MessageId(), expected[i].Id);
        EXPECT_EQ(m->Read, expected[i].Read);
        EXPECT_EQ(m->Replied, expected[i].Replied);
        EXPECT_EQ(m->FlagColour != fcNone, expected[i].Flagged);
    }
}

TEST(MailImport, SourcesThatAreNotMailAreRefusedAndLoseNothing)
{
    cTestHome home;
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(MailboxPath("Refuse")));
    WriteTestFile(home / "notes.txt", "Dear diary,\nnothing here is mail.\n");
    ASSERT_TRUE(CreateDirs(home / "plain-folder"));
    // Each import runs while the array is built, all four into the same box, before the loop
    // checks any result.
    struct {
        const char* Name;
        cImportResult Result;
        const char* Says;
    } cases[] = {
        {"text file", ImportMbox(home / "notes.txt", box, ImportOpts()), "is not an mbox file"},
        {"missing file", ImportMbox(home / "missing.mbox", box, ImportOpts()), "Cannot read"},
        {"folder as mbox", ImportMbox(home / "plain-folder", box, ImportOpts()), "not a file"},
        {"folder without cur and new", ImportMaildir(home / "plain-folder", box, ImportOpts()), "is not a Maildir"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(c.Result.Ok());
        EXPECT_NE(c.Result.Error.find(c.Says), std::string::npos) << c.Result.Error;
        EXPECT_EQ(c.Result.Filed, 0u);
    }
    // The box is still empty after all four refusals.
    EXPECT_EQ(box.Count(), 0);
}

TEST(MailExport, RefusesAnExistingFileAndStopsBetweenMessages)
{
    cTestHome home;
    cMailbox src;
    FillSource(src);
    cExportOptions eo;
    eo.AttachmentsFolder = App().Loc.AttachmentsFolder;
    WriteTestFile(home / "taken.mbox", "keep me");
    // An existing target is refused and its contents stay as they were.
    cExportResult r = ExportMbox(src, home / "taken.mbox", eo);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(ReadTestFile(home / "taken.mbox"), "keep me");

    int calls = 0;
    // The first two calls return true, so two messages are written. calls is captured by reference
    // and reset before each format.
    eo.Progress = [&](int64_t, int64_t) { return ++calls <= 2; };
    for (bool mbox : {true, false}) {
        calls = 0;
        const std::string target = home / (mbox ? "part.mbox" : "part-md");
        r = mbox ? ExportMbox(src, target, eo) : ExportMaildir(src, target, eo);
        ASSERT_TRUE(r.Ok()) << r.Error;
        EXPECT_TRUE(r.Stopped);
        EXPECT_EQ(r.Written, 2u);
        // A stopped export leaves no ".part" file next to the target and nothing in the Maildir's
        // tmp.
        EXPECT_FALSE(PathExists(target + ".part"));
        if (!mbox) {
            EXPECT_TRUE(ListDirectory(target + "/tmp").empty());
        }
        cMailbox back;
        ASSERT_TRUE(back.LoadFile(MailboxPath(mbox ? "PartMbox" : "PartMd")));
        cImportResult ir = mbox ? ImportMbox(target, back, ImportOpts()) : ImportMaildir(target, back, ImportOpts());
        // The partial export must read back with exactly the two messages it wrote.
        EXPECT_EQ(ir.Filed, 2u);
    }
}

TEST(MailExport, MboxSeparatorNamesSenderAndDate)
{
    cMessage m(true);
    m.SetFromAddress("ann@example.org");
    m.Date = 45295.5;  // 2024-01-04 12:00, a Thursday
    EXPECT_EQ(MboxSeparatorLine(m), "From ann@example.org Thu Jan  4 12:00:00 2024");
    m.SetFromAddress("two words@x");  // never splits the line's fields
    // The sender is replaced as a whole by MAILER-DAEMON, not quoted or cut at the space.
    EXPECT_EQ(MboxSeparatorLine(m), "From MAILER-DAEMON Thu Jan  4 12:00:00 2024");
}

}  // namespace
