#include "context/MainThread.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<cMainThread*> gMainThread{nullptr};
// Held by a wake-up from another thread, so that a runner that is going
// away is not woken once it has been replaced.
std::mutex gReplacing;

}  // namespace

cMainThread* MainThread() { return gMainThread.load(); }

void SetMainThread(cMainThread* runner)
{
    std::lock_guard<std::mutex> lock(gReplacing);
    gMainThread.store(runner);
}

void WakeMainThread()
{
    std::lock_guard<std::mutex> lock(gReplacing);
    if (cMainThread* m = gMainThread.load()) m->Wake();
}

void RunInMainThread(const std::function<void()>& fn)
{
    if (cMainThread* m = gMainThread.load()) m->Run(fn);
    else fn();
}

void cMainThread::Post(std::function<void()> fn, bool)
{
    Run([&] {
        try {
            fn();
        } catch (...) {
        }
    });
}

void PostToMainThread(std::function<void()> fn, bool promptly)
{
    if (cMainThread* m = gMainThread.load()) {
        m->Post(std::move(fn), promptly);
        return;
    }
    try {
        fn();
    } catch (...) {
    }
}
