#pragma once
// Checking a mailbox pair for damage, and rebuilding a damaged one from its
// data file.
//
// Every message's blocks in the data file end with the separator line, and
// its header lines give its fields back, so the index can be rebuilt from the
// data file alone. Index records that can still be read (before the damage
// and after it) give their messages' texts and flags back exactly; the
// blocks of a message whose record is lost are told apart by their shape.
// The old pair is kept aside as "<name>.idx.damaged" and "<name>.qmx.damaged".

#include <cstdint>
#include <string>
#include <vector>

struct cMailboxCheck {
    std::string IndexPath;
    int64_t IndexLength = 0;
    int64_t DataLength = 0;
    int Records = 0;         // whole index records that can be read
    int Live = 0;            // of them, not erased
    int64_t TornTail = 0;    // bytes of an append that never finished (harmless)
    int DataMessages = 0;    // messages the data file holds (separator lines)
    std::vector<std::string> Problems;  // empty when the mailbox is sound
    bool Sound() const { return Problems.empty(); }
};

// Reads both files without taking the writer's lock and judges them.
// False (with error) only when they cannot be read.
bool CheckMailbox(const std::string& name, cMailboxCheck& out, std::string& error);

struct cMailboxRepair {
    int Recovered = 0;       // messages in the rebuilt mailbox
    int FromRecords = 0;     // of them, with texts and flags from their old record
    int FromBlocks = 0;      // of them, rebuilt from their header lines
    int ErasedLeftOut = 0;   // blocks of messages whose record says erased
    int64_t LooseBytes = 0;  // data that belongs to no message (kept aside only)
    std::string DamagedIndex;  // where the old pair was kept
    std::string DamagedData;
};

// Rebuilds the pair under the writer's lock (fails while anyone holds the
// mailbox). Every recovered message gets a new number, in the order of the
// data file. The old pair is kept aside first; a crash while the new pair
// takes its place is finished when the mailbox is next opened.
bool RepairMailbox(const std::string& name, cMailboxRepair& out, std::string& error);
