#pragma once

#include <functional>

// A synchronous call into the thread that owns windows, mailboxes and the
// registry; blocks until fn has run there. When no main-thread runner is
// installed, or the caller already is the main thread, fn runs at once.
//
// Post hands fn over without waiting. Steps that one thread hands over run
// in the order it handed them over, Run and Post alike, so a thread may post
// what it only reports (status texts, log lines) and still be sure that the
// main thread has shown all of it before a later Run of its own. Nobody
// waits for a posted step: an exception it throws is dropped, and it must
// hold by value whatever it needs, or check that its object still exists.
// A runner may let a posted step wait for its next step unless promptly is
// set (work whose outcome the poster is going to wait for). The default
// waits (Run), which keeps the order trivially.
class cMainThread {
public:
    virtual ~cMainThread() = default;
    virtual void Run(const std::function<void()>& fn) = 0;
    virtual void Post(std::function<void()> fn, bool promptly);
    // Lets a runner that waits for a condition check it again.
    virtual void Wake() {}
};
cMainThread* MainThread();
void SetMainThread(cMainThread* runner);
void RunInMainThread(const std::function<void()>& fn);
void PostToMainThread(std::function<void()> fn, bool promptly = false);
// Wakes the runner, if any (a task thread that has just ended: the main
// thread may be waiting for all of them). Safe while the runner is being
// replaced.
void WakeMainThread();
