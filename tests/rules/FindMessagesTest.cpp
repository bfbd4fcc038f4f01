/*
 * Runs the message finder over a small store built for each test: four messages in three
 * mailboxes, spread over a top-level mailbox, a folder and a nested .FLD folder. Each test turns
 * rows of field, method and text into prepared criteria, runs a finder over the targets below a
 * chosen node, and compares the subjects delivered to the result callback in the order they
 * arrive. The cases cover decoded charsets and transfer encodings, case folding, wildcards, sizes
 * and dates, search roots, index-only searches, a mailbox whose data file is gone, stopping
 * mid-run and the command-line names of fields and methods.
 */
#include "base/DateTime.h"
#include "base/Files.h"
#include "context/AppContext.h"
#include "message/ParseMessage.h"
#include "store/MessageSettings.h"
#include "rules/FindMessages.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// A store with mail in several charsets and transfer encodings:
//   Loose (a mailbox at the top), Work/Inbox, Work/Archive.FLD/Old
struct cFindStore {
    cTestHome home;
    cFolderTree tree;
    // Mailbox paths are appended directly to this folder path, for example mail +
    // "Work/Inbox.idx".
    std::string mail = App().Loc.MailFolder;

    cFindStore()
    {
        CreateDirs(mail + "Work/Archive.FLD");
        Add("Work/Inbox.idx",
            "From: =?koi8-r?B?6dfBzg==?= <ivan@example.ru>\r\n"
            "To: me@example.net\r\n"
            "Subject: =?UTF-8?B?U3RyYcOfZQ==?=\r\n"
            "X-Note: =?iso-8859-7?B?z8TP0w==?=\r\n"
            "Date: Tue, 5 Mar 2024 14:07:09 +0100\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=koi8-r\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n"
            "+sTSwdfT1NfVytTFIQ0K8PLp9+X0IMnaIO3P08vX2S4NCg==\r\n");
        Add("Work/Inbox.idx",
            "From: Ann Example <ann@example.org>\r\n"
            "To: me@example.net\r\n"
            "Cc: team@example.net\r\n"
            "Subject: HELLO there\r\n"
            "Message-ID: <1@example.org>\r\n"
            "Date: Wed, 6 Mar 2024 09:00:00 +0100\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=iso-8859-1\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
            "Un caf=C9 au lait, s'il vous pla=EEt.\r\n");
        Add("Work/Archive.FLD/Old.idx",
            "From: Carl <carl@example.org>\r\n"
            "Subject: old hello\r\n"
            "Date: Thu, 1 Feb 2024 10:00:00 +0100\r\n\r\n"
            "Nothing much.\r\n");
        Add("Loose.idx",
            "From: Dora <dora@example.org>\r\n"
            "Subject: loose end\r\n"
            "Date: Fri, 2 Feb 2024 10:00:00 +0100\r\n\r\n"
            "hello again\r\n");
        // The tree is built only after every mailbox exists, so it sees all three.
        tree.BuildFolderTree();
    }

    // Parses the raw text and sets Size to the raw length, which is what the size criteria
    // compare. It then opens the mailbox named by its .idx path and appends the message, stopping
    // the test if either step fails.
    void Add(const std::string& box, const std::string& raw)
    {
        cMessage m;
        ParseMessageText(raw, m, ParseSettingsFromOptions());
        m.Size = (int32_t)raw.size();
        cMailbox mb;
        ASSERT_TRUE(mb.LoadFile(mail + box));
        ASSERT_TRUE(mb.AddMessage(m, false));
    }

    // date is used by Date rows; the other rows use text, and Size rows read their number from
    // text.
    struct cRow {
        int field, method;
        std::string text;
        double date = 0;
    };
    // The subjects found below root (the tree's root when empty).
    std::vector<std::string> Find(const std::vector<cRow>& rows, cFindOptions opt = {}, const std::string& root = "",
                                  bool subfolders = true, cFindSummary* summary = nullptr, std::vector<std::string>* errors = nullptr)
    {
        std::vector<cSearchCriteria> criteria;
        for (const auto& r : rows) criteria.push_back(PrepareCriteria(r.field, r.method, r.text, r.date, opt));
        cMessageFinder finder(std::move(criteria), opt);
        std::vector<std::string> found;
        cFindCallbacks cb;
        cb.OnResult = [&](const cFindResult& r) { found.push_back(r.Subject); };
        cb.OnError = [&](const std::string& e) { if (errors) errors->push_back(e); };
        // A non-empty root is a slash-separated node path in which a .FLD folder appears without
        // its suffix, as in Work/Archive/Old.
        cFolderNode* node = root.empty() ? tree.Root() : ResolveNodePath(tree, root);
        cFindSummary s = finder.Run(FindTargets(node, subfolders), cb);
        if (summary) *summary = s;
        return found;
    }
};

using V = std::vector<std::string>;
constexpr int kSubject = (int)eFindField::Subject, kAuthor = (int)eFindField::Author, kBody = (int)eFindField::Body,
              kHeaders = (int)eFindField::Headers, kSize = (int)eFindField::Size, kDate = (int)eFindField::Date,
              kCC = (int)eFindField::CC;
// These are indexes into kFindMethodNames. Method 7 (>=) is reached only by name in the last test,
// and 8 is not used here.
constexpr int kIs = 0, kIsNot = 1, kContains = 2, kNotContains = 3, kBegins = 4, kEnds = 5, kGreater = 6, kLessEq = 9;

TEST(FindMessages, DecodedTextsAreFoundWithoutRegardToCase)
{
    cFindStore s;
    // A Cyrillic word in a base64 KOI8-R body, typed in lower case.
    EXPECT_EQ(s.Find({{kBody, kContains, "привет из москвы"}}), V{"Straße"});
    // é = É in a quoted-printable Latin-1 body; ß = SS in an encoded subject.
    EXPECT_EQ(s.Find({{kBody, kContains, "CAFÉ"}}), V{"HELLO there"});
    EXPECT_EQ(s.Find({{kSubject, kIs, "STRASSE"}}), V{"Straße"});
    // A Greek encoded word in a header line: decoded, and final sigma = sigma.
    EXPECT_EQ(s.Find({{kHeaders, kContains, "x-note: οδος"}}), V{"Straße"});
    // The author's Cyrillic name came from a KOI8-R encoded word.
    EXPECT_EQ(s.Find({{kAuthor, kBegins, "ИВАН"}}), V{"Straße"});
    // Case-sensitive: only the exact form.
    cFindOptions exact{.CaseSensitive = true};
    EXPECT_EQ(s.Find({{kBody, kContains, "привет"}}, exact), V{});
    EXPECT_EQ(s.Find({{kBody, kContains, "ПРИВЕТ"}}, exact), V{"Straße"});
}

TEST(FindMessages, TextMethods)
{
    cFindStore s;
    struct {
        int method;
        std::string text;
        V expected;
    } cases[] = {
        {kContains, "Hello", {"HELLO there", "old hello"}},
        {kContains, "", {}},  // an empty text is in no field
        {kNotContains, "", {"loose end", "Straße", "HELLO there", "old hello"}},
        {kNotContains, "hello", {"loose end", "Straße"}},
        {kIs, "old hello", {"old hello"}},
        {kIsNot, "old hello", {"loose end", "Straße", "HELLO there"}},
        {kBegins, "hello", {"HELLO there"}},
        {kBegins, "", {}},
        {kEnds, "hello", {"old hello"}},
        {kGreater, "x", {"loose end", "Straße", "HELLO there", "old hello"}},  // no meaning for text
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.Find({{kSubject, c.method, c.text}}), c.expected) << kFindMethodNames[c.method] << " '" << c.text << "'";
    // " is" with an empty text finds the messages whose field is empty.
    EXPECT_EQ(s.Find({{kCC, kIs, ""}}), (V{"loose end", "Straße", "old hello"}));
    // Every criterion must hold.
    EXPECT_EQ(s.Find({{kSubject, kContains, "hello"}, {kBody, kContains, "much"}}), V{"old hello"});
}

TEST(FindMessages, WildcardsMatchTheWholeFoldedText)
{
    cFindStore s;
    cFindOptions wild{.UseWildcards = true};
    // Under wildcards the pattern must cover the whole case-folded subject. "*HELLO" therefore
    // matches "old hello" but not "HELLO there", even with contains.
    EXPECT_EQ(s.Find({{kSubject, kContains, "*HELLO"}}, wild), V{"old hello"});
    EXPECT_EQ(s.Find({{kSubject, kIs, "hello*"}}, wild), V{"HELLO there"});
    EXPECT_EQ(s.Find({{kSubject, kIsNot, "*hello*"}}, wild), (V{"loose end", "Straße"}));
    // Under wildcards, begins-with and ends-with match every message, even for a text that appears
    // in none.
    EXPECT_EQ(s.Find({{kSubject, kBegins, "nothing like it"}}, wild).size(), 4u);
    EXPECT_EQ(s.Find({{kSubject, kEnds, "nothing like it"}}, wild).size(), 4u);
}

TEST(FindMessages, SizeAndDate)
{
    cFindStore s;
    // '10x' is no number: 0, so every message with a size above 0 is bigger.
    EXPECT_EQ(s.Find({{kSize, kGreater, "10x"}}).size(), 4u);
    // Only the two Work/Inbox messages, with their long header blocks, are over 300 bytes raw.
    EXPECT_EQ(s.Find({{kSize, kGreater, "300"}}), (V{"Straße", "HELLO there"}));
    EXPECT_EQ(s.Find({{kSize, kContains, "300"}}).size(), 4u);  // does not restrict a number
    double feb2 = EncodeDateTime(2024, 2, 2, 17, 30);  // the time of day is dropped
    // Only the calendar day is compared, so loose end, dated Feb 2 at 10:00, counts as equal to
    // feb2 at 17:30.
    EXPECT_EQ(s.Find({{kDate, kIs, "", feb2}}), V{"loose end"});
    // Less-or-equal adds old hello, dated Feb 1. Both March messages are later.
    EXPECT_EQ(s.Find({{kDate, kLessEq, "", feb2}}), (V{"loose end", "old hello"}));
}

TEST(FindMessages, SearchRootAndSubfolders)
{
    cFindStore s;
    // From the root without subfolders: only the mailbox lying at the top.
    EXPECT_EQ(s.Find({{kSubject, kNotContains, "zzz"}}, {}, "", false), V{"loose end"});
    EXPECT_EQ(s.Find({{kSubject, kNotContains, "zzz"}}, {}, "Work", false), (V{"Straße", "HELLO there"}));
    EXPECT_EQ(s.Find({{kSubject, kNotContains, "zzz"}}, {}, "Work", true), (V{"Straße", "HELLO there", "old hello"}));
    EXPECT_EQ(s.Find({{kSubject, kNotContains, "zzz"}}, {}, "Work/Archive/Old"), V{"old hello"});
    // Targets are mailboxes only, so Archive contributes just its one mailbox, named by its node
    // path.
    auto targets = FindTargets(ResolveNodePath(s.tree, "Work/Archive"), true);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].NodePath, "Work/Archive/Old");
}

TEST(FindMessages, IndexFieldsDoNotReadTheDataFile)
{
    cFindStore s;
    // A Subject criterion alone is answered from the index. Adding a Body criterion makes the
    // finder read whole messages.
    EXPECT_FALSE(cMessageFinder({PrepareCriteria(kSubject, kIs, "x", 0, {})}, {}).NeedsFullRead());
    EXPECT_TRUE(cMessageFinder({PrepareCriteria(kSubject, kIs, "x", 0, {}), PrepareCriteria(kBody, kIs, "x", 0, {})}, {})
                    .NeedsFullRead());
    // The data blocks overwritten (same length, so the index still opens):
    // header fields are still found from the index, the body no longer is.
    std::string data;
    ASSERT_TRUE(ReadWholeFile(s.mail + "Work/Inbox.qmx", data));
    WriteTestFile(s.mail + "Work/Inbox.qmx", std::string(data.size(), '#'));
    EXPECT_EQ(s.Find({{kSubject, kContains, "hello"}}), (V{"HELLO there", "old hello"}));
    EXPECT_EQ(s.Find({{kBody, kContains, "caf"}}), V{});
}

TEST(FindMessages, HalfAMailboxIsReportedAndSkipped)
{
    cFindStore s;
    cFindSummary sum;
    std::vector<std::string> errors;
    // Removing the .qmx data file leaves Loose.idx in place, and the reported error names that
    // .idx path.
    RemoveFile(s.mail + "Loose.qmx");
    EXPECT_EQ(s.Find({{kBody, kNotContains, "zzz"}}, {}, "", true, &sum, &errors), (V{"Straße", "HELLO there", "old hello"}));
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_EQ(errors[0], "Could not obtain mailbox handle for file '" + s.mail + "Loose.idx'!");
    // Mailboxes counts the two mailboxes that were searched, not the one that failed.
    EXPECT_EQ(sum.Mailboxes, 2u);
    EXPECT_EQ(sum.Errors, 1u);
}

TEST(FindMessages, StopEndsTheSearchBetweenMessages)
{
    cFindStore s;
    cMessageFinder finder({PrepareCriteria(kSubject, kNotContains, "zzz", 0, {})}, {});
    std::atomic<bool> stop{false};
    std::vector<std::string> refs;
    cFindCallbacks cb;
    cb.OnResult = [&](const cFindResult& r) {
        refs.push_back(r.MessageRef);
        // Setting stop inside the first result ends the run before the next message. Exactly one
        // reference comes back, and Stopped is set.
        stop = true;
    };
    cFindSummary sum = finder.Run(FindTargets(s.tree.Root(), true), cb, &stop);
    EXPECT_TRUE(sum.Stopped);
    ASSERT_EQ(refs.size(), 1u);
    int32_t pk = 0;
    // The reference resolves back to a mailbox and fills pk with a value above zero.
    EXPECT_NE(ResolveMessageRef(s.tree, refs[0], pk), nullptr);
    EXPECT_GT(pk, 0);
}

TEST(FindMessages, NamesForTheCommandLine)
{
    EXPECT_EQ(FindFieldByName("body"), kBody);
    EXPECT_EQ(FindFieldByName("MessageID"), (int)eFindField::MessageID);
    EXPECT_EQ(FindFieldByName("nope"), -1);
    EXPECT_EQ(FindMethodByName("doesnt-contain"), kNotContains);
    // Both the dashed name and the spaced name with an apostrophe and a leading blank map to
    // doesn't-contain. ">=" maps to 7, which has no constant above.
    EXPECT_EQ(FindMethodByName(" doesn't contain"), kNotContains);
    EXPECT_EQ(FindMethodByName(">="), 7);
    EXPECT_EQ(FindMethodByName("is-not"), kIsNot);
    EXPECT_EQ(FindMethodByName(""), -1);
}

}  // namespace
