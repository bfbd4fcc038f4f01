// Posting steps to the main thread: the poster does not wait, and steps of
// one thread run in the order handed over, posted and waited-for alike.

#include "context/MainThread.h"
#include "context/UserInterface.h"
#include "tasks/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Waits (without running any handed-over step) until flag is set; false
// after two seconds.
bool WaitFor(const std::atomic<bool>& flag)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!flag && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

}  // namespace

TEST(MainThreadPost, PosterGoesOnAndStepsRunInTheOrderHandedOver)
{
    cMainThreadQueue main;
    Strings order;  // touched by the main thread only
    std::atomic<bool> posted{false}, finished{false};
    std::thread worker([&] {
        PostToMainThread([&] { order.push_back("p1"); });
        PostToMainThread([&] { order.push_back("p2"); });
        posted = true;
        RunInMainThread([&] { order.push_back("r1"); });
        PostToMainThread([&] { order.push_back("p3"); });
        PostToMainThread([&] { order.push_back("p4"); });
        RunInMainThread([&] { order.push_back("r2"); });
        finished = true;
    });
    // Nothing has run in the main thread yet, yet the worker got past its posts.
    EXPECT_TRUE(WaitFor(posted));
    EXPECT_TRUE(order.empty());
    main.RunUntil([&] { return finished.load(); });
    worker.join();
    EXPECT_EQ(order, (Strings{"p1", "p2", "r1", "p3", "p4", "r2"}));
}

TEST(MainThreadPost, PromptStepWakesTheWaitingMainThreadAndAReportWaitsAtMostAPoll)
{
    cMainThreadQueue main;
    for (bool promptly : {true, false}) {
        SCOPED_TRACE(promptly);
        std::atomic<bool> ran{false};
        // Posted while the main thread sleeps in RunUntil.
        std::thread worker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            PostToMainThread([&] { ran = true; }, promptly);
        });
        auto started = std::chrono::steady_clock::now();
        main.RunUntil([&] { return ran.load(); }, promptly ? 20000 : 200);
        worker.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
}

TEST(MainThreadPost, ThrowingPostedStepIsDroppedAndTheQueueGoesOn)
{
    cMainThreadQueue main;
    Strings order;
    std::atomic<bool> finished{false};
    bool runError = false;
    std::thread worker([&] {
        PostToMainThread([] { throw std::runtime_error("posted"); });
        PostToMainThread([&] { order.push_back("after"); });
        try {
            RunInMainThread([] { throw std::runtime_error("waited"); });
        } catch (const std::runtime_error& e) {
            runError = std::string(e.what()) == "waited";
        }
        finished = true;
    });
    main.RunUntil([&] { return finished.load(); });
    worker.join();
    EXPECT_EQ(order, (Strings{"after"}));
    EXPECT_TRUE(runError);
}

TEST(MainThreadPost, InTheMainThreadOrWithoutRunnerTheStepRunsAtOnce)
{
    int ran = 0;
    PostToMainThread([&] { ++ran; });  // no runner installed
    EXPECT_EQ(ran, 1);
    EXPECT_NO_THROW(PostToMainThread([] { throw std::runtime_error("dropped"); }));
    cMainThreadQueue main;
    PostToMainThread([&] { ++ran; });
    EXPECT_EQ(ran, 2);
    EXPECT_NO_THROW(PostToMainThread([] { throw std::runtime_error("dropped"); }));
}

TEST(MainThreadPost, StepsLeftWhenTheRunnerGoesAreReleasedUnrun)
{
    auto token = std::make_shared<int>(0);
    {
        cMainThreadQueue main;
        std::thread([&, copy = token] { PostToMainThread([copy] { ++*copy; }); }).join();
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(*token, 0);
}

TEST(MainThreadPost, RunnerWithoutPostOfItsOwnWaits)
{
    struct cRunOnly : cMainThread {
        int Runs = 0;
        void Run(const std::function<void()>& fn) override
        {
            ++Runs;
            fn();
        }
    } runner;
    cMainThread* previous = MainThread();
    SetMainThread(&runner);
    int ran = 0;
    PostToMainThread([&] { ++ran; });
    EXPECT_NO_THROW(PostToMainThread([] { throw std::runtime_error("dropped"); }));
    SetMainThread(previous);
    EXPECT_EQ(runner.Runs, 2);
    EXPECT_EQ(ran, 1);
}

TEST(MainThreadPost, AWakeUpMakesTheWaitingMainThreadCheckItsConditionAgain)
{
    // What a task thread does as it ends: the condition changes with no
    // step handed over, and the runner must not sleep out its poll.
    cMainThreadQueue main;
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = true;
        WakeMainThread();
    });
    auto started = std::chrono::steady_clock::now();
    main.RunUntil([&] { return ended.load(); }, 20000);
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}
