#pragma once
// cFetchJournal: the ids of messages a fetch has dealt with but whose fate
// on the server is not settled yet, kept beside "UIDLs.txt" until a QUIT has
// been accepted. A fetch that was killed or cut off leaves it behind, and
// the next fetch takes up where it stopped: a message filed and marked for
// deletion is deleted without being downloaded again; one filed and left on
// the server counts as known.
//
// Lines are appended with plain writes, no flush per message. An entry
// must not outlast the copy it stands for, so it is trusted only when that
// copy is certainly on disk: written in this boot of the machine (the data
// is at worst in the page cache, and is flushed before the entry is used),
// or covered by a checkpoint. A checkpoint "S" follows a flush of every
// mailbox named so far and covers every entry before it; "S n" follows a
// flush made while filing went on, and covers the run's first n entries,
// those noted when the flush was gathered. Anything else is dropped, which
// costs a duplicate, never a message.

#include <string>
#include <unordered_set>
#include <vector>

class cFetchJournal {
public:
    explicit cFetchJournal(std::string path) : path_(std::move(path)) {}
    ~cFetchJournal();
    cFetchJournal(const cFetchJournal&) = delete;
    cFetchJournal& operator=(const cFetchJournal&) = delete;

    // Takes in what earlier fetches left: ids to treat as known (keep) and
    // ids to delete on the server (dele). The file is rewritten with just
    // those, checkpointed. False when the file exists but cannot be read
    // or rewritten.
    bool Recover(std::unordered_set<std::string>& keep, std::unordered_set<std::string>& dele);

    // Entries of this run. A mailbox is named before the first entry whose
    // message went into it.
    void NoteMailbox(const std::string& path);
    void Keep(const std::string& id)
    {
        Append("K " + Escape(id));
        ++entries_;
    }
    void Delete(const std::string& id)
    {
        Append("D " + Escape(id));
        ++entries_;
    }
    // The caller has just made every mailbox named so far durable. (What
    // Recover kept is checkpointed already.)
    void Checkpoint()
    {
        if (fd_ >= 0) Append("S");
    }
    // The entries of this run so far; with a flush made while filing goes
    // on, the caller takes this count when it gathers what to flush.
    size_t Entries() const { return entries_; }
    // The flush gathered when there were `entries` entries has made their
    // copies durable: only those are checkpointed, whatever was noted since.
    void Checkpoint(size_t entries)
    {
        if (fd_ >= 0 && entries > 0) Append("S " + std::to_string(entries));
    }
    // Everything is settled (the server accepted QUIT).
    void Clear();

    static std::string Escape(const std::string& id);
    static std::string Unescape(const std::string& text);

private:
    void Append(const std::string& line);

    std::string path_;
    int fd_ = -1;
    bool broken_ = false;  // a write failed: later entries would be unsafe
    size_t entries_ = 0;   // K and D lines of this run
    std::unordered_set<std::string> named_;
};
