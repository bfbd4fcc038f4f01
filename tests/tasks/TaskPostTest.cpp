// Status texts and log lines are posted to the main thread: they keep their
// order with the task's waited-for steps, and nothing posted for a task that
// was killed or released reaches the windows.

#include "TaskFixture.h"

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace {

using Strings = std::vector<std::string>;

// A task without a server: its work is a script run in the task thread.
class cScriptedTask : public cTask {
public:
    explicit cScriptedTask(std::function<void(cScriptedTask&)> body = {}) : body_(std::move(body)) {}
    std::string GetProtocolName() const override { return "POP3"; }
    std::string GetTaskName() const override { return "Scripted"; }
    using cTask::LogTraffic;
    using cTask::ReportTaskError;
    using cTask::SetStatus;

protected:
    std::unique_ptr<TLiteSocket> CreateSocket() override { return nullptr; }
    void BeginOperations() override
    {
        if (body_) body_(*this);
    }

private:
    std::function<void(cScriptedTask&)> body_;
};

bool Contains(const Strings& list, const std::string& s) { return std::find(list.begin(), list.end(), s) != list.end(); }

}  // namespace

TEST_F(TaskTest, PostedStatusAndLogKeepTheirPlaceAroundAnError)
{
    auto task = std::make_shared<cScriptedTask>([](cScriptedTask& t) {
        t.SetStatus("first");
        t.LogTraffic("USER x", eLogDirection::Written);
        t.ReportTaskError("boom");
        t.SetStatus("second");
        t.LogTraffic("+OK", eLogDirection::Read);
    });
    task->SetAccount("acct", true);
    ASSERT_TRUE(task->Start());
    Drain();
    EXPECT_EQ(host_.MainStatus, (Strings{" first", "boom", " second"}));
    // The queue's own word on the stop comes last.
    EXPECT_EQ(host_.View.Statuses, (Strings{"first", "second", "Stopped after an error (see \"Errors\")"}));
    EXPECT_EQ(host_.View.Log, (Strings{"> USER x", "< +OK"}));
    EXPECT_EQ(host_.View.RowStates, (std::vector<int>{rsError}));
}

TEST_F(TaskTest, WhatAKilledTaskPostedBeforeTheStopIsNeverShown)
{
    std::promise<void> go;
    std::shared_future<void> goSignal = go.get_future().share();
    std::atomic<bool> posted{false};
    auto task = std::make_shared<cScriptedTask>([&](cScriptedTask& t) {
        t.SetStatus("one");
        goSignal.wait();
        t.SetStatus("two");
        t.LogTraffic("late line", eLogDirection::Read);
        posted = true;
    });
    task->SetAccount("acct", true);
    ASSERT_TRUE(task->Start());
    main_.RunUntil([&] { return Contains(host_.View.Statuses, "one"); });
    go.set_value();
    // The task goes on without the main thread: its posts wait in the queue.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!posted && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(posted);
    TaskQueue().Kill();
    Drain();
    EXPECT_EQ(host_.View.Statuses, (Strings{"one", "Stopped after an error (see \"Errors\")"}));
    EXPECT_TRUE(host_.View.Log.empty()) << ::testing::PrintToString(host_.View.Log);
    EXPECT_FALSE(Contains(host_.MainStatus, " two"));
    EXPECT_EQ(host_.View.RowStates, (std::vector<int>{rsError}));
}

TEST_F(TaskTest, WhatAReleasedTaskPostedIsNeverRun)
{
    auto gone = std::make_shared<cScriptedTask>();
    auto alive = std::make_shared<cScriptedTask>();
    std::atomic<bool> done{false};
    std::thread([&] {
        gone->SetStatus("from the released task");
        alive->SetStatus("from the live task");
        PostToMainThread([&] { done = true; });
    }).join();
    std::weak_ptr<cScriptedTask> watch = gone;
    gone.reset();
    EXPECT_TRUE(watch.expired());  // the queued step does not keep it alive
    main_.RunUntil([&] { return done.load(); });
    EXPECT_EQ(host_.MainStatus, (Strings{" from the live task"}));
}
