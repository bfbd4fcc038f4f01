#pragma once
// cMailbox: one list of messages stored as a pair of files.
//
// The index file (".idx") holds one header record per message, appended in
// the order messages were added; the data file (".qmx") holds each message's
// text blocks. Both layouts are fixed (IndexRecord.h) so that files of an
// existing installation open unchanged.
//
// The mailbox keeps every live header record in memory, in ascending PK
// order; the records are shared by pointer with callers (the message list)
// and stay at the same address until the index is read again (LoadFile,
// GetArticlesList) or the mailbox is closed. An erased message's record
// leaves the list at once but lives on until then.
//
// One reading of the index keeps its records in one array and their texts
// in one buffer (the index is read a block at a time through a small buffer
// and each live record's texts are copied out); the next reading reuses both
// instead of freeing record by record. Records appended afterwards are kept
// one by one.
//
// Writing: the object holds an exclusive lock on both files while it is open,
// so a second writer (this process included) is refused. An append writes the
// data blocks before the index record that points at them, so a crash leaves
// at most unreferenced data, never a record pointing at missing data; a last
// index record that was cut short is ignored when reading and overwritten by
// the next append.
//
// Damage (any other record that cannot be read, or one whose lengths point
// outside the data file) opens the mailbox for reading only: the records
// before it are shown, every write is refused and nothing is truncated, until
// RepairMailbox rebuilds the pair.

#include "message/Message.h"
#include "store/BulkMemory.h"
#include "store/IndexRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class cMailbox {
public:
    cMailbox() = default;
    ~cMailbox();
    cMailbox(const cMailbox&) = delete;
    cMailbox& operator=(const cMailbox&) = delete;

    // Opens the pair named by name (its extension is replaced by ".idx";
    // a missing pair is created empty). With headers, reads every header.
    bool LoadFile(const std::string& name, bool withHeaders = true);
    // Opens an existing pair for reading only, without the writer lock, so
    // that a reader (the companion program, a listing) works while another
    // process holds the mailbox. Nothing is created, moved or repaired; every
    // writing operation is refused.
    bool OpenForReading(const std::string& name);
    bool IsReadOnly() const { return readOnly_; }
    // Why the mailbox is damaged (empty when it is not).
    bool IsDamaged() const { return !damaged_.empty(); }
    const std::string& Damage() const { return damaged_; }
    // Reads the whole index into the header list.
    bool GetArticlesList();
    // Closes both files and drops every header record.
    void Close();

    bool IsOpen() const { return idx_ >= 0 && qmx_ >= 0; }
    // The index path the mailbox is known by (set by LoadFile).
    const std::string& FileName() const { return fileName_; }

    int Count() const { return (int)headers_.size(); }
    // The i-th header record, shared; nullptr when i is out of range.
    cMessage* GetMessageByIndex(int i);
    int32_t GetPKByIndex(int i);
    // Binary search by PK; the record is shared (nullptr: not found).
    cMessage* GetMessageByPK(int32_t pk);
    // A full copy (header fields and the four line lists) owned by the caller.
    bool GetFullMessage(int32_t pk, cMessage& out);

    // Appends msg as a new message: it gets the next number of the counter
    // (msg.PK is set), its offsets and its block lengths. With keep, msg's
    // content is released and a header record for it joins the list;
    // without, only the files change (the object is about to be closed).
    bool AddMessage(cMessage& msg, bool keep);
    // Marks the message's index record erased; its blocks stay in the data file.
    bool EraseMessage(int32_t pk);
    // Erase, then add msg anew (new PK, end of the mailbox).
    bool ModifyMessage(int32_t pk, cMessage& msg);
    // Writes msg's fixed fields (read, replied, flag, priority, ...) into the
    // header record of pk and rewrites its index record in place. The texts
    // must be unchanged in length: a record cannot grow in place. msg's
    // content is released.
    bool ModifyMessage_Soft(int32_t pk, cMessage& msg);
    // The delete-attachments step for every message that has attachments
    // (run before a mailbox is emptied).
    bool RemoveAttachments();

    // Makes every appended message durable (fsync of the data file, then of
    // the index file). Called before mail is deleted on a server and before
    // a moved message is erased from its source.
    bool Sync();
    // Duplicates of the two descriptors, data file first, for a flush made on
    // another thread: they stay valid whatever happens to this object. The
    // caller closes them. False when the mailbox is not open for writing.
    bool DuplicateHandles(int& data, int& index) const;
    // True while a message appended through this object is not yet synced.
    bool HasUnsyncedAppends() const { return unsynced_; }

    // Bytes of the index file that hold whole records (what the next append
    // writes after).
    int64_t IndexEnd() const { return indexEnd_; }

private:
    friend bool CompactMailbox(const std::string& name);
    // Appends every live message of from (opened without its header
    // records) to this (empty) mailbox: the data blocks are copied as they
    // are, in runs of adjacent messages gathered into large writes, and the
    // index records as stored but for new numbers and offsets, in pieces of
    // a few megabytes, each after the blocks it names. A message that cannot
    // be copied stops it half-way: the caller discards this mailbox.
    bool CopyLiveMessagesFrom(cMailbox& from, std::string& error);

    bool CheckOpen(const char* prefix);
    bool CheckWritable(const char* prefix);
    // The number for the next appended message, or 0 when the counter
    // cannot be advanced.
    int32_t TakeNumber();
    bool ReadIndex(bool keepHeaders, std::string& error);
    int Find(int32_t pk) const;

    int idx_ = -1;
    int qmx_ = -1;
    void DropHeaders();

    std::vector<cMessage*, cBulkAllocator<cMessage*>> headers_;  // live records, ascending PK
    std::vector<cMessage, cBulkAllocator<cMessage>> loaded_;     // the records the index reading made
    std::vector<std::unique_ptr<cMessage>> added_;              // records appended since
    cBulkBuffer texts_;                                          // the texts loaded_ shows
    std::string fileName_;
    int64_t indexEnd_ = 0;   // end of the last whole record
    int64_t liveRecords_ = 0; // live records the last reading of the index found
    int64_t dataEnd_ = 0;    // length of the data file
    int64_t writebackFrom_ = 0; // appended data from here on was not yet handed to the disk
    std::string damaged_;    // why writes are refused (a record that cannot be read)
    bool readOnly_ = false;
    bool unsynced_ = false;
    // The index file's length as this object's last append left it, while
    // indexEnd_ still names it; -1 when not known.
    int64_t indexFileEnd_ = -1;
    // Numbers taken from the counter for this opening and not used yet:
    // [nextNumber_, endNumber_), the last block numberBlock_ long.
    int32_t nextNumber_ = 0, endNumber_ = 0, numberBlock_ = 0;
};

// Creates (or empties) both files of a mailbox. Fails while another writer
// holds them.
bool CreateEmptyMailbox(const std::string& name);

// Rewrites the mailbox without its erased messages. Every message gets a new
// number, in the old order. The new pair is built and synced completely
// before it replaces the old one by rename, so one complete mailbox is on
// disk at every moment; a failure leaves the mailbox untouched and removes
// the temporary files. The space of the old pair is given back by a thread
// of its own after the call returned.
bool CompactMailbox(const std::string& name);

// For the steps that rebuild a mailbox (compaction, repair): a free name
// folder + stem + a number from 0 to 9999 + ".idx" (no ".qmx" of that name
// either), and the replacement of a mailbox's pair by a complete, synced new
// pair on the same file system. A marker beside the index names the new pair
// until both renames are done, so a crash in between is finished when the
// mailbox is next opened.
std::string NewScratchMailboxName(const std::string& folder, const std::string& stem);
bool ReplaceMailboxPair(const std::string& idxName, const std::string& newIdx, std::string& error);
