// What the fetch journal trusts after an interruption: everything written in
// this boot, and from an earlier boot only what a checkpoint covers.

#include "support/TestHome.h"

#include "base/Files.h"
#include "tasks/FetchJournal.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Ids = std::set<std::string>;

// The journal hands back unordered sets; these copies are ordered so EXPECT_EQ compares them
// regardless of order.
struct cRecovered {
    Ids Keep, Dele;
    std::string After;  // the file afterwards; "-" when gone
};

// Writes the journal text, runs Recover, which must report success, and reads back what the
// journal left on disk. "-" means the file was removed, which the cases with nothing recovered
// expect.
cRecovered Recover(const std::string& path, const std::string& text)
{
    WriteTestFile(path, text);
    cFetchJournal j(path);
    std::unordered_set<std::string> keep, dele;
    EXPECT_TRUE(j.Recover(keep, dele));
    cRecovered r{{keep.begin(), keep.end()}, {dele.begin(), dele.end()}, "-"};
    if (FileExists(path)) r.After = ReadTestFile(path);
    return r;
}

}  // namespace

TEST(FetchJournal, TrustsThisBootAndCheckpointsOfEarlierOnes)
{
    cTestHome home;
    const std::string path = home / "UIDLs.journal";
    // B lines with this id count as written in this boot, and B lines with "other" play an earlier
    // one.
    const std::string boot = CurrentBootId();
    ASSERT_FALSE(boot.empty());
    const std::string box = home / "Inbox.qmx";
    // The mailbox and its index exist, so "M " + box names a live mailbox, unlike Gone.qmx in the
    // fourth case.
    WriteTestFile(box, "");
    WriteTestFile(home / "Inbox.idx", "");

    struct {
        const char* name;
        std::string text;
        Ids keep, dele;
    } cases[] = {
        {"earlier boot: only before the checkpoint", "B other\nM " + box + "\nK a\nD b\nS\nK c\nD d\n", {"a"}, {"b"}},
        {"earlier boot, no checkpoint", "B other\nK a\nD b\n", {}, {}},
        {"this boot: all of it", "B " + boot + "\nM " + box + "\nK a\nS\nD b\n", {"a"}, {"b"}},
        {"this boot, a mailbox that is gone", "B " + boot + "\nM " + (home / "Gone.qmx") + "\nK a\n", {}, {}},
        {"a torn last line", "B " + boot + "\nD a\nD b", {}, {"a"}},
        {"two runs", "B other\nD a\nS\n\nB " + boot + "\nD b\n", {}, {"a", "b"}},
        {"escaped ids", "B " + boot + "\nD " + cFetchJournal::Escape("x y\r\n%") + "\n", {}, {"x y\r\n%"}},
        {"earlier boot: a flush made while filing went on covers its first entries",
         "B other\nK a\nD b\nS 1\nK c\n", {"a"}, {}},
        {"its count is taken within its run", "B other\nD a\nD b\nS 2\n\nB other\nD c\nS 1\nD d\n", {}, {"a", "b", "c"}},
        {"a count past the entries covers what is there", "B other\nD a\nS 9\n", {}, {"a"}},
        {"a later, smaller count takes nothing back", "B other\nD a\nD b\nS\nS 1\n", {}, {"a", "b"}},
        {"a count that is not a number means nothing", "B other\nD a\nS x\nS -1\nS 1x\n", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cRecovered r = Recover(path, c.text);
        EXPECT_EQ(r.Keep, c.keep);
        EXPECT_EQ(r.Dele, c.dele);
        // What was taken in is kept, checkpointed, until a fetch settles it.
        if (c.keep.empty() && c.dele.empty()) {
            EXPECT_EQ(r.After, "-");
        } else {
            cRecovered again = Recover(path, r.After);
            EXPECT_EQ(again.Keep, c.keep);
            EXPECT_EQ(again.Dele, c.dele);
            EXPECT_NE(r.After.find("\nS\n"), std::string::npos);
        }
    }
}

TEST(FetchJournal, ACheckpointWithACountCoversOnlyTheEntriesBeforeIt)
{
    cTestHome home;
    const std::string path = home / "UIDLs.journal";
    {
        cFetchJournal j(path);
        j.NoteMailbox(home / "Inbox.qmx");
        j.Delete("a");
        j.Keep("b");
        // Gathered here; "c" is filed while the flush runs.
        const size_t gathered = j.Entries();
        EXPECT_EQ(gathered, 2u);
        j.Delete("c");
        j.Checkpoint(gathered);
        j.Keep("d");
    }
    // Read as a power failure's next boot reads it.
    std::string text = ReadTestFile(path);
    const std::string boot = "B " + CurrentBootId() + "\n";
    ASSERT_NE(text.find(boot), std::string::npos);
    // Renaming the boot to "other" makes the file read as one from an earlier boot: only entries
    // before the counted checkpoint count, so "c" and "d" are dropped.
    text.replace(text.find(boot), boot.size(), "B other\n");
    cRecovered r = Recover(path, text);
    EXPECT_EQ(r.Dele, Ids{"a"});
    EXPECT_EQ(r.Keep, Ids{"b"});
}
