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
    if (pending_.empty()) return;
    // Steps may still be queued when an unexpected error unwinds the task:
    // their outcome is awaited first, so that none meets a removed file.
    if (!steps_.Stopped()) {
        try {
            steps_.RunInMainThread([] {});
        } catch (...) {
        }
    }
    for (const auto& m : pending_) RemoveFile(m->Temp);
}

bool cFetchPipeline::Push(std::shared_ptr<cFetchedMessage> m, std::string& why)
{
    // The new message's file goes with it if settling the ones before ends
    // the fetch.
    struct cTempOwner {
        std::shared_ptr<cFetchedMessage>& p;
        ~cTempOwner()
        {
            if (p) RemoveFile(p->Temp);
        }
    } current{m};
    if (failed_) {
        why.clear();
        return false;
    }
    if (!SettleReady(overlap_ ? window_ - 1 : 0, why)) return false;
    pending_.push_back(std::move(m));
    if (overlap_) {
        steps_.PostToMainThread([this, p = pending_.back()] { RunFilingStep(steps_, *p); });
        return true;
    }
    if (!steps_.RunInMainThread([this] { RunFilingStep(steps_, *pending_.back()); })) steps_.Stop();
    return SettleReady(0, why);
}

bool cFetchPipeline::SettleReady(size_t keep, std::string& why)
{
    while (!pending_.empty()) {
        if (!pending_.front()->Done.load(std::memory_order_acquire)) {
            // Usually the main thread files while the task downloads.
            // Otherwise wait: steps run in order, so once an empty one has
            // run, so have the filings before it (unless the task was
            // killed meanwhile).
            if (pending_.size() <= keep) return true;
            if (!steps_.RunInMainThread([] {})) steps_.Stop();
        }
        std::shared_ptr<cFetchedMessage> m = std::move(pending_.front());
        pending_.pop_front();
        RemoveFile(m->Temp);
        if (!m->Done.load(std::memory_order_acquire) || steps_.Stopped()) steps_.Stop();
        bool settled = m->Parsed && m->Filed;
        if (!settled) why.clear();
        else settled = steps_.Settle(*m, why);
        if (!settled) {
            // Nothing after it is settled; what is still in hand has its
            // steps awaited and its files removed.
            failed_ = true;
            if (!pending_.empty() && !pending_.back()->Done.load(std::memory_order_acquire) &&
                !steps_.RunInMainThread([] {}))
                steps_.Stop();
            for (const auto& rest : pending_) RemoveFile(rest->Temp);
            pending_.clear();
            return false;
        }
    }
    return true;
}
