#include "context/MainThread.h"

#include <atomic>

namespace {

std::atomic<cMainThread*> gMainThread{nullptr};

}  // namespace

cMainThread* MainThread() { return gMainThread.load(); }
void SetMainThread(cMainThread* runner) { gMainThread.store(runner); }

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
