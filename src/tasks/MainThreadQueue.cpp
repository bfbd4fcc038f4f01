/*
 * Hands steps from other threads to the thread that built the queue and runs them there. Run and
 * Post push onto one deque under mutex_. RunUntil, called by the owner, pops the entries in order,
 * executes them and signals finished_ for callers of Run. The constructor installs the queue as
 * the runner and the destructor restores the previous one, so nested queues must be destroyed in
 * reverse order.
 */
#include "tasks/MainThreadQueue.h"

cMainThreadQueue::cMainThreadQueue() : owner_(std::this_thread::get_id())
{
    previous_ = MainThread();
    SetMainThread(this);
}

cMainThreadQueue::~cMainThreadQueue() { SetMainThread(previous_); }

void cMainThreadQueue::Run(const std::function<void()>& fn)
{
    // On the owner thread the step runs inline: queuing it would deadlock, because the only thread
    // that drains the queue would be the one waiting.
    if (std::this_thread::get_id() == owner_) {
        fn();
        return;
    }
    // item lives on this stack frame; the wait below keeps it alive until RunUntil has set Done.
    cWaiting item{&fn, nullptr, false};
    std::unique_lock<std::mutex> lock(mutex_);
    items_.push_back(cEntry{&item, {}});
    posted_.notify_all();
    finished_.wait(lock, [&] { return item.Done; });
    if (item.Error) std::rethrow_exception(item.Error);
}

void cMainThreadQueue::Post(std::function<void()> fn, bool promptly)
{
    if (std::this_thread::get_id() == owner_) {
        try {
            fn();
        } catch (...) {
        }
        return;
    }
    // Waking the main thread for every status text and log line would cost
    // two context switches each; such a step runs with the next step
    // somebody waits for, or at the main thread's next poll.
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(cEntry{nullptr, std::move(fn)});
    if (promptly) posted_.notify_all();
}

void cMainThreadQueue::Wake()
{
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    posted_.notify_all();
}

void cMainThreadQueue::RunUntil(const std::function<bool()>& done, int pollMs)
{
    for (;;) {
        if (done()) return;
        cEntry entry;
        bool got = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Skips waiting when work or a Wake is already pending; otherwise it sleeps at most
            // pollMs, so done() is rechecked even when nothing is posted.
            if (items_.empty() && !woken_)
                posted_.wait_for(lock, std::chrono::milliseconds(pollMs), [&] { return !items_.empty() || woken_; });
            woken_ = false;
            if (!items_.empty()) {
                entry = std::move(items_.front());
                items_.pop_front();
                got = true;
            }
        }
        if (!got) continue;
        if (!entry.Waiting) {
            try {
                entry.Posted();
            } catch (...) {
            }
            continue;
        }
        cWaiting* item = entry.Waiting;
        try {
            (*item->Fn)();
        } catch (...) {
            item->Error = std::current_exception();
        }
        // Done is set under the lock so that the caller's wait predicate cannot miss it between
        // its check and its sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        item->Done = true;
        finished_.notify_all();
    }
}
