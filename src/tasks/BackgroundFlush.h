#pragma once
// cBackgroundFlush: makes a fetch's filed mail durable on a thread of its
// own while the download and the filing go on. Flushing in the main thread
// stopped the whole fetch for every fdatasync, tens of milliseconds each
// time, with the server and the processor both idle.
//
// The main thread gathers a batch (duplicated descriptors of the mailbox
// files, the attachment files made so far, their folders, and how many
// journal entries the batch covers) and starts it; the flush thread syncs
// it and records the outcome; the fetch's own thread collects that outcome
// and only then lets the journal checkpoint the entries. The thread owns
// its batch: the descriptors stay valid whatever happens to the mailboxes
// meanwhile, and a task that ends early leaves it to finish on its own.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class cBackgroundFlush {
public:
    struct cBatch {
        // Descriptors (owned by the batch, closed when it is done) with the
        // name a failure is reported by; a mailbox's data file before its
        // index, as an index record must never be durable without its data.
        std::vector<std::pair<int, std::string>> Handles;
        std::vector<std::string> Files;    // synced as SyncFilesAndFolders does
        std::vector<std::string> Folders;  // directory entries of new files
        size_t JournalEntries = 0;         // what a success lets the journal checkpoint
    };
    struct cOutcome {
        bool Ok = true;
        std::string Failed;  // what could not be made durable
        size_t JournalEntries = 0;
    };

    cBackgroundFlush();
    ~cBackgroundFlush();
    cBackgroundFlush(const cBackgroundFlush&) = delete;
    cBackgroundFlush& operator=(const cBackgroundFlush&) = delete;

    // Starts syncing batch. One batch at a time: a second start before the
    // outcome of the first was collected is refused (its descriptors are
    // closed) and the result is false.
    bool Start(cBatch batch);
    // The outcome of the batch started last, once it is done; with wait,
    // waits for it. Empty when none is done (or none was started). An
    // outcome is handed out once.
    std::optional<cOutcome> Collect(bool wait);
    // A batch was started and its outcome not yet collected.
    bool Busy() const;

private:
    struct cState;
    std::shared_ptr<cState> state_;
};
