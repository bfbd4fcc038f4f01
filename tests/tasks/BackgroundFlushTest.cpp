// The flush that runs beside a fetch: its outcome names what failed, and it
// carries the journal count it was gathered with.

#include "support/TestHome.h"

#include "tasks/BackgroundFlush.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

TEST(BackgroundFlush, SyncsTheBatchAndHandsItsOutcomeOutOnce)
{
    cTestHome home;
    WriteTestFile(home / "Inbox.qmx", "data");
    WriteTestFile(home / "a.bin", "attachment");
    cBackgroundFlush flush;
    EXPECT_FALSE(flush.Collect(true));  // nothing started

    cBackgroundFlush::cBatch batch;
    batch.Handles.push_back({::open((home / "Inbox.qmx").c_str(), O_RDWR | O_CLOEXEC), "Inbox"});
    batch.Files = {home / "a.bin", home / "gone.bin"};  // a file removed meanwhile is passed over
    batch.Folders = {home.Home()};
    batch.JournalEntries = 7;
    ASSERT_TRUE(flush.Start(std::move(batch)));
    // One at a time: a second batch is refused until the first is collected.
    EXPECT_FALSE(flush.Start({}));
    auto outcome = flush.Collect(true);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->Ok) << outcome->Failed;
    EXPECT_EQ(outcome->JournalEntries, 7u);
    EXPECT_FALSE(flush.Busy());
    EXPECT_FALSE(flush.Collect(true));
}

TEST(BackgroundFlush, AFailureNamesWhatCouldNotBeMadeDurable)
{
    cTestHome home;
    struct {
        const char* name;
        cBackgroundFlush::cBatch batch;
        std::string failed;
    } cases[] = {
        // A mailbox whose descriptor could not be had.
        {"handle", {{{-1, "acct/Inbox.idx"}}, {}, {}, 3}, "acct/Inbox.idx"},
        {"folder", {{}, {}, {home / "no such folder"}, 3}, home / "no such folder"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        cBackgroundFlush flush;
        ASSERT_TRUE(flush.Start(std::move(c.batch)));
        auto outcome = flush.Collect(true);
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->Ok);
        EXPECT_EQ(outcome->Failed, c.failed);
    }
}
