#pragma once
// The main-thread runner of programs without an event loop of their own
// (quillmoor-cli, tests): other threads hand steps over with Run and wait;
// the main thread executes them while it waits in RunUntil.

#include "context/MainThread.h"
#include "context/UserInterface.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class cMainThreadQueue : public cMainThread {
public:
    // The constructing thread is the main thread. Installs itself as the
    // process's runner until destroyed.
    cMainThreadQueue();
    ~cMainThreadQueue() override;

    // From the main thread fn runs at once; from any other thread it is
    // queued and the caller waits until the main thread has run it.
    // Exceptions thrown by fn reach the caller.
    void Run(const std::function<void()>& fn) override;
    // From the main thread fn runs at once; from any other thread it is
    // queued behind every step handed over before it, and the caller goes
    // on. Unless promptly is set, it waits for the next step somebody waits
    // for, or for the next poll of RunUntil. Steps still queued when the
    // runner is destroyed never run.
    void Post(std::function<void()> fn, bool promptly) override;

    // Main thread: runs handed-over steps until done() is true (checked
    // after every step and at least every pollMs milliseconds).
    void RunUntil(const std::function<bool()>& done, int pollMs = 20);
    // Wakes RunUntil so that it checks its condition again.
    void Wake() override;

private:
    // A step whose caller waits (Run): it lives on the caller's stack.
    struct cWaiting {
        const std::function<void()>* Fn;
        std::exception_ptr Error;
        bool Done = false;
    };
    // One queued step: either a waiting caller's or a posted one.
    struct cEntry {
        cWaiting* Waiting = nullptr;
        std::function<void()> Posted;
    };
    std::thread::id owner_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::condition_variable finished_;
    std::deque<cEntry> items_;
    bool woken_ = false;
    cMainThread* previous_ = nullptr;
};
