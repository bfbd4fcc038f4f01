#pragma once
// The main-thread runner of programs without an event loop of their own
// (quillmoor-cli, tests): other threads hand steps over with Run and wait;
// the main thread executes them while it waits in RunUntil.

#include "app/UserInterface.h"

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

    // Main thread: runs handed-over steps until done() is true (checked
    // after every step and at least every pollMs milliseconds).
    void RunUntil(const std::function<bool()>& done, int pollMs = 20);
    // Wakes RunUntil so that it checks its condition again.
    void Wake();

private:
    struct cItem {
        const std::function<void()>* Fn;
        std::exception_ptr Error;
        bool Done = false;
    };
    std::thread::id owner_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::condition_variable finished_;
    std::deque<cItem*> items_;
    bool woken_ = false;
    cMainThread* previous_ = nullptr;
};
