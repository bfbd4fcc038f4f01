#pragma once
// cFetchPipeline: carries downloaded messages from a fetch task's thread to
// their filing in the main thread, one message at a time.
//
// With overlap, message n is filed in the main thread while the task
// downloads the messages after it; its outcome is settled (deleted on the
// server or kept there) once a later message is handed over and its filing
// has run, or when the fetch ends. Up to `window` messages may wait for
// their filing: the task waits for the main thread only when that many
// are in hand, not once per message, as a hand-over costs more than a small
// message. Without overlap each message is filed and settled before the
// next download.
//
// Nothing is lost on the way: messages are settled in order, each only
// after its filing succeeded; once one fails nothing more is settled; a
// stop leaves every message not yet settled on the server, and a message's
// temporary file is removed only once its filing step has run or never
// will.

#include <atomic>
#include <deque>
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
    cFetchPipeline(cFetchPipelineSteps& steps, bool overlap, size_t window = 1)
        : steps_(steps), overlap_(overlap), window_(window < 1 ? 1 : window)
    {
    }
    // Messages still in hand have their steps awaited (unless the task was
    // killed) and their temporary files removed.
    ~cFetchPipeline();
    cFetchPipeline(const cFetchPipeline&) = delete;
    cFetchPipeline& operator=(const cFetchPipeline&) = delete;

    // Hands over a downloaded message. With overlap, the messages before it
    // whose filing has run are settled; when more than the window would
    // wait, the task first waits for the main thread. False with why
    // (empty when already reported) when the fetch must stop; m's temporary
    // file is then removed (or, once its step is queued, when the step has
    // run or never will).
    bool Push(std::shared_ptr<cFetchedMessage> m, std::string& why);
    // Settles every message in hand; false with why as for Push.
    bool Finish(std::string& why) { return SettleReady(0, why); }
    bool Empty() const { return pending_.empty(); }
    // Chosen once the task knows how it talks to the server; only while
    // no message is in hand.
    void SetOverlap(bool overlap, size_t window = 1)
    {
        if (!pending_.empty()) return;
        overlap_ = overlap;
        window_ = window < 1 ? 1 : window;
    }

private:
    // Settles messages from the oldest on: those whose filing has run, and
    // as many more as needed (waiting for the main thread) that no more
    // than `keep` stay in hand.
    bool SettleReady(size_t keep, std::string& why);

    cFetchPipelineSteps& steps_;
    bool overlap_;
    size_t window_;
    bool failed_ = false;  // a message could not be settled: no later one is
    std::deque<std::shared_ptr<cFetchedMessage>> pending_;
};
