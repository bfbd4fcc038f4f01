// The fetch pipeline's order of work and what it keeps when something goes
// wrong: message n is filed in the main thread while later ones download, a
// message is settled on the server only after it was filed, and a stop
// files nothing more, settles nothing more and leaves no temporary file.

#include "support/TestHome.h"

#include "base/Files.h"
#include "tasks/FetchPipeline.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

namespace {

struct cStopped {};

// The main thread as a queue the test runs by hand: posted steps wait until
// the task waits for the main thread.
class cScriptedSteps : public cFetchPipelineSteps {
public:
    std::vector<std::string> Log;
    std::deque<std::function<void()>> Posted;
    bool Killed = false;           // the task was killed: waits fail
    std::set<int> Unfiled;         // filing fails for these
    std::set<int> Refused;         // the server refuses DELE for these
    bool ThrowInFile = false;

    bool RunInMainThread(const std::function<void()>& fn) override
    {
        if (Killed) return false;
        RunPosted();
        fn();
        return true;
    }
    void PostToMainThread(std::function<void()> fn) override
    {
        Log.push_back("post");
        Posted.push_back(std::move(fn));
    }
    bool Stopped() const override { return Killed; }
    [[noreturn]] void Stop() override { throw cStopped{}; }
    void File(cFetchedMessage& m) override
    {
        Log.push_back("file " + std::to_string(m.N) + (FileExists(m.Temp) ? "" : " (no file)"));
        if (ThrowInFile) throw std::runtime_error("disk full");
        m.Parsed = true;
        m.Filed = !Unfiled.count(m.N);
    }
    bool Settle(cFetchedMessage& m, std::string& why) override
    {
        if (Refused.count(m.N)) {
            why = "refused " + std::to_string(m.N);
            return false;
        }
        Log.push_back("settle " + std::to_string(m.N));
        return true;
    }
    void RunPosted()
    {
        while (!Posted.empty()) {
            auto fn = std::move(Posted.front());
            Posted.pop_front();
            try {
                fn();
            } catch (...) {
                Log.push_back("step threw");
            }
        }
    }
};

class FetchPipeline : public ::testing::Test {
protected:
    cTempDir dir_;
    cScriptedSteps steps_;

    std::shared_ptr<cFetchedMessage> Downloaded(int n)
    {
        auto m = std::make_shared<cFetchedMessage>();
        m->N = n;
        m->Temp = dir_ / ("msg" + std::to_string(n) + ".tmp");
        WriteTestFile(m->Temp, "Subject: " + std::to_string(n) + "\r\n\r\nbody\r\n");
        steps_.Log.push_back("download " + std::to_string(n));
        return m;
    }
    bool TempLeft(int n) { return FileExists(dir_ / ("msg" + std::to_string(n) + ".tmp")); }
};

TEST_F(FetchPipeline, OverlapFilesOneMessageWhileTheNextDownloads)
{
    std::string why;
    {
        cFetchPipeline p(steps_, true);
        for (int n = 1; n <= 3; ++n) ASSERT_TRUE(p.Push(Downloaded(n), why));
        ASSERT_TRUE(p.Finish(why));
        EXPECT_TRUE(p.Empty());
    }
    // Filing of n runs only once n + 1 is in hand, and each message is
    // settled after its filing and before the next is filed.
    EXPECT_EQ(steps_.Log, (std::vector<std::string>{"download 1", "post", "download 2", "file 1", "settle 1",
                                                    "post", "download 3", "file 2", "settle 2", "post",
                                                    "file 3", "settle 3"}));
    for (int n = 1; n <= 3; ++n) EXPECT_FALSE(TempLeft(n)) << n;
}

TEST_F(FetchPipeline, WithoutOverlapEachMessageIsSettledBeforeTheNextDownload)
{
    std::string why;
    cFetchPipeline p(steps_, false);
    for (int n = 1; n <= 2; ++n) ASSERT_TRUE(p.Push(Downloaded(n), why));
    EXPECT_TRUE(p.Empty());
    EXPECT_EQ(steps_.Log,
              (std::vector<std::string>{"download 1", "file 1", "settle 1", "download 2", "file 2", "settle 2"}));
    EXPECT_FALSE(TempLeft(1));
    EXPECT_FALSE(TempLeft(2));
}

// With a window, the task waits for the main thread only when the window
// is full, and then everything filed meanwhile is settled in order.
TEST_F(FetchPipeline, AWindowWaitsForFilingOnlyWhenFull)
{
    std::string why;
    {
        cFetchPipeline p(steps_, true, 3);
        for (int n = 1; n <= 5; ++n) ASSERT_TRUE(p.Push(Downloaded(n), why));
        ASSERT_TRUE(p.Finish(why));
        EXPECT_TRUE(p.Empty());
    }
    EXPECT_EQ(steps_.Log, (std::vector<std::string>{"download 1", "post", "download 2", "post", "download 3", "post",
                                                    "download 4", "file 1", "file 2", "file 3", "settle 1",
                                                    "settle 2", "settle 3", "post", "download 5", "post", "file 4",
                                                    "file 5", "settle 4", "settle 5"}));
    for (int n = 1; n <= 5; ++n) EXPECT_FALSE(TempLeft(n)) << n;
}

// A failure inside the window: the messages before it are settled, the ones
// handed over after it are not, later pushes are refused, and no file stays.
TEST_F(FetchPipeline, AFailureInTheWindowSettlesNothingAfterIt)
{
    steps_.Unfiled.insert(2);
    std::string why = "stale";
    {
        cFetchPipeline p(steps_, true, 3);
        for (int n = 1; n <= 3; ++n) ASSERT_TRUE(p.Push(Downloaded(n), why));
        EXPECT_FALSE(p.Push(Downloaded(4), why));
        EXPECT_EQ(why, "");
        EXPECT_TRUE(p.Empty());
        EXPECT_FALSE(p.Push(Downloaded(5), why));
    }
    std::vector<std::string> settled;
    for (const std::string& line : steps_.Log)
        if (line.rfind("settle", 0) == 0) settled.push_back(line);
    EXPECT_EQ(settled, std::vector<std::string>{"settle 1"});
    for (int n = 1; n <= 5; ++n) EXPECT_FALSE(TempLeft(n)) << n;
}

// A message whose filing failed or whose DELE was refused stops the fetch:
// nothing after it is settled, and the temporary files all go.
TEST_F(FetchPipeline, FailuresStopBeforeAnythingMoreIsSettled)
{
    struct cCase {
        const char* name;
        bool overlap, unfiled, refused, threw;
        const char* why;
    } cases[] = {
        {"unfiled, overlap", true, true, false, false, ""},
        {"unfiled", false, true, false, false, ""},
        {"refused, overlap", true, false, true, false, "refused 1"},
        {"refused", false, false, true, false, "refused 1"},
        {"filing threw", true, false, false, true, ""},
    };
    for (const cCase& c : cases) {
        SCOPED_TRACE(c.name);
        steps_ = cScriptedSteps();
        if (c.unfiled) steps_.Unfiled.insert(1);
        if (c.refused) steps_.Refused.insert(1);
        steps_.ThrowInFile = c.threw;
        std::string why = "stale";
        {
            cFetchPipeline p(steps_, c.overlap);
            bool ok = p.Push(Downloaded(1), why);
            if (ok) ok = p.Push(Downloaded(2), why);
            EXPECT_FALSE(ok);
            EXPECT_EQ(why, c.why);
            EXPECT_TRUE(p.Empty());
        }
        for (const std::string& line : steps_.Log) EXPECT_EQ(line.rfind("settle", 0), std::string::npos) << line;
        EXPECT_FALSE(TempLeft(1));
        EXPECT_FALSE(TempLeft(2));
    }
}

// The task is killed while message 1 waits in the main thread's queue: the
// fetch ends without filing or settling it, and its file is removed only
// after the step can no longer run.
TEST_F(FetchPipeline, KilledWhileAMessageWaitsFilesNothingMore)
{
    std::string why;
    {
        cFetchPipeline p(steps_, true);
        ASSERT_TRUE(p.Push(Downloaded(1), why));
        steps_.Killed = true;
        EXPECT_THROW(p.Push(Downloaded(2), why), cStopped);
        EXPECT_FALSE(TempLeft(2));
    }
    EXPECT_FALSE(TempLeft(1));
    EXPECT_EQ(steps_.Log, (std::vector<std::string>{"download 1", "post", "download 2"}));
}

// An unexpected error unwinds the task with a step still queued: the step
// runs against its file before the file is removed.
TEST_F(FetchPipeline, UnwindingAwaitsTheQueuedStepBeforeRemovingItsFile)
{
    std::string why;
    {
        cFetchPipeline p(steps_, true);
        ASSERT_TRUE(p.Push(Downloaded(1), why));
    }
    EXPECT_EQ(steps_.Log, (std::vector<std::string>{"download 1", "post", "file 1"}));
    EXPECT_FALSE(TempLeft(1));
}

}  // namespace
