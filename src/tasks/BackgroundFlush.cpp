/*
 * Runs a batch's descriptor, file and folder syncs on a detached thread and hands the outcome back
 * once. The object and each thread share a cState under its mutex. Start sets busy, the thread
 * stores the outcome and sets finished, and Collect takes the outcome and clears both flags, so no
 * new Start succeeds until Collect has run.
 */
#include "tasks/BackgroundFlush.h"

#include "base/Files.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

struct cBackgroundFlush::cState {
    std::mutex mutex;
    std::condition_variable done;
    bool busy = false;      // started, outcome not collected
    bool finished = false;  // the outcome is there
    cOutcome outcome;
};

namespace {

void CloseHandles(cBackgroundFlush::cBatch& batch)
{
    for (auto& [fd, name] : batch.Handles)
        if (fd >= 0) ::close(fd);
    batch.Handles.clear();
}

// Stops at the first sync that fails and reports its name, checking descriptors in batch order,
// then files, then folders. JournalEntries is passed through either way.
cBackgroundFlush::cOutcome Run(cBackgroundFlush::cBatch& batch)
{
    cBackgroundFlush::cOutcome o;
    o.JournalEntries = batch.JournalEntries;
    auto fail = [&](const std::string& what) {
        o.Ok = false;
        o.Failed = what;
    };
    for (auto& [fd, name] : batch.Handles) {
        if (::fdatasync(fd) != 0) {
            fail(name);
            return o;
        }
    }
    std::string failed;
    if (!SyncFilesAndFolders(batch.Files, failed)) {
        fail(failed);
        return o;
    }
    for (const std::string& folder : batch.Folders) {
        if (!SyncDirectory(folder)) {
            fail(folder);
            return o;
        }
    }
    return o;
}

}  // namespace

cBackgroundFlush::cBackgroundFlush() : state_(std::make_shared<cState>()) {}

// A batch still running finishes on its own thread, which shares the state.
cBackgroundFlush::~cBackgroundFlush() = default;

bool cBackgroundFlush::Start(cBatch batch)
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->busy) {
            CloseHandles(batch);
            return false;
        }
        state_->busy = true;
        state_->finished = false;
    }
    // The thread keeps its own shared copies of the state and the batch, so it can finish even
    // after this object is destroyed.
    std::shared_ptr<cState> state = state_;
    auto owned = std::make_shared<cBatch>(std::move(batch));
    try {
        std::thread([state, owned] {
            cOutcome o = Run(*owned);
            CloseHandles(*owned);
            std::lock_guard<std::mutex> lock(state->mutex);
            state->outcome = std::move(o);
            state->finished = true;
            state->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        // No thread to be had: the outcome says so, and the fetch stops as
        // it does when a flush fails.
        CloseHandles(*owned);
        std::lock_guard<std::mutex> lock(state_->mutex);
        // No notify is needed because Collect checks finished before it waits. A journal count of
        // zero lets nothing be checkpointed.
        state_->outcome = cOutcome{false, std::string("a flush thread (") + e.what() + ")", 0};
        state_->finished = true;
    }
    return true;
}

std::optional<cBackgroundFlush::cOutcome> cBackgroundFlush::Collect(bool wait)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (!state_->busy) return std::nullopt;
    if (wait) state_->done.wait(lock, [&] { return state_->finished; });
    // Without wait, a batch that is still running gives an empty result and stays busy.
    if (!state_->finished) return std::nullopt;
    state_->busy = false;
    state_->finished = false;
    return std::move(state_->outcome);
}

bool cBackgroundFlush::Busy() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->busy;
}
