#include "tasks/FetchPipeline.h"

#include "base/Files.h"

namespace {

// Marks the step done however it leaves, so that the task thread never
// waits on a step that threw.
void RunFilingStep(cFetchPipelineSteps& steps, cFetchedMessage& m)
{
    struct cDone {
        std::atomic<bool>& done;
        ~cDone() { done.store(true, std::memory_order_release); }
    } done{m.Done};
    steps.File(m);
}

}  // namespace

cFetchPipeline::~cFetchPipeline()
{
    if (!pending_) return;
    // A step may still be queued when an unexpected error unwinds the
    // task: its outcome is awaited first, so that it never meets a removed
    // file.
    if (!steps_.Stopped()) {
        try {
            steps_.RunInMainThread([] {});
        } catch (...) {
        }
    }
    RemoveFile(pending_->Temp);
}

bool cFetchPipeline::Push(std::shared_ptr<cFetchedMessage> m, std::string& why)
{
    // The new message's file goes with it if settling the one before ends
    // the fetch.
    struct cTempOwner {
        std::shared_ptr<cFetchedMessage>& p;
        ~cTempOwner()
        {
            if (p) RemoveFile(p->Temp);
        }
    } current{m};
    if (!Settle(false, why)) return false;
    pending_ = std::move(m);
    if (overlap_) {
        steps_.PostToMainThread([this, p = pending_] { RunFilingStep(steps_, *p); });
        return true;
    }
    if (!steps_.RunInMainThread([this] { RunFilingStep(steps_, *pending_); })) steps_.Stop();
    return Settle(true, why);
}

bool cFetchPipeline::Settle(bool stepRan, std::string& why)
{
    if (!pending_) return true;
    // Usually the main thread has filed the message while the task
    // downloaded the next. Otherwise wait: steps run in order, so once an
    // empty one has run, so has the filing (unless the task was killed
    // meanwhile).
    if (!stepRan && !pending_->Done.load(std::memory_order_acquire) && !steps_.RunInMainThread([] {}))
        steps_.Stop();
    std::shared_ptr<cFetchedMessage> m = std::move(pending_);
    RemoveFile(m->Temp);
    if (!m->Done.load(std::memory_order_acquire) || steps_.Stopped()) steps_.Stop();
    if (!m->Parsed || !m->Filed) {
        why.clear();
        return false;
    }
    return steps_.Settle(*m, why);
}
