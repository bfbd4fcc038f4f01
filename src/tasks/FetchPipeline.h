#pragma once
// cFetchPipeline: carries downloaded messages from a fetch task's thread to
// their filing in the main thread, one message at a time.
//
// With overlap, message n is filed in the main thread while the task
// downloads message n + 1; its outcome is settled (deleted on the server or
// kept there) only when n + 1 is handed over or the fetch ends. Without
// overlap each message is filed and settled before the next download.
//
// Nothing is lost on the way: a message is settled only after its filing
// succeeded, a stop leaves every message not yet settled on the server, and
// a message's temporary file is removed only once its filing step has run
// or never will.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// One downloaded message. The task thread fills the first part and reads
// the rest only after the step that files it has run.
struct cFetchedMessage {
    int N = 0;
    std::string Id;
    // The text: in a temporary file (Temp), or for a small message in
    // memory (Text, Temp empty).
    std::string Temp, Text;
    int64_t Bytes = 0;
    bool Parsed = false;
    bool Filed = false;    // rules ran without an error
    bool Leave = false;    // stays on the server
    bool Counted = false;  // a new message
    std::atomic<bool> Done{false};  // set last by the filing step
};

// What the pipeline needs of its task. Called in the task thread, except
// File, which runs in the main thread.
class cFetchPipelineSteps {
public:
    virtual ~cFetchPipelineSteps() = default;
    // Runs fn in the main thread and waits; false when the task was killed
    // meanwhile (fn may not have run).
    virtual bool RunInMainThread(const std::function<void()>& fn) = 0;
    // Queues fn for the main thread without waiting.
    virtual void PostToMainThread(std::function<void()> fn) = 0;
    virtual bool Stopped() const = 0;
    // Ends the task; does not return.
    [[noreturn]] virtual void Stop() = 0;
    // Main thread: parses and files m, filling its outcome (not Done).
    virtual void File(cFetchedMessage& m) = 0;
    // Task thread: acts on the server for a filed message (DELE unless it
    // stays). False with why when the fetch must stop.
    virtual bool Settle(cFetchedMessage& m, std::string& why) = 0;
};

class cFetchPipeline {
public:
    cFetchPipeline(cFetchPipelineSteps& steps, bool overlap) : steps_(steps), overlap_(overlap) {}
    // A message still in hand has its step awaited (unless the task was
    // killed) and its temporary file removed.
    ~cFetchPipeline();
    cFetchPipeline(const cFetchPipeline&) = delete;
    cFetchPipeline& operator=(const cFetchPipeline&) = delete;

    // Hands over a downloaded message: the one before it is settled first.
    // False with why (empty when already reported) when the fetch must
    // stop; m's temporary file is then removed.
    bool Push(std::shared_ptr<cFetchedMessage> m, std::string& why);
    // Settles the message in hand, if any; false with why as for Push.
    bool Finish(std::string& why) { return Settle(false, why); }
    bool Empty() const { return !pending_; }
    // Chosen once the task knows how it talks to the server; only while
    // no message is in hand.
    void SetOverlap(bool overlap)
    {
        if (!pending_) overlap_ = overlap;
    }

private:
    bool Settle(bool stepRan, std::string& why);

    cFetchPipelineSteps& steps_;
    bool overlap_;
    std::shared_ptr<cFetchedMessage> pending_;
};
