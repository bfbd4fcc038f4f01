#pragma once
// Copying or moving stored messages between two mailboxes of the tree: the
// full message is read from the source and added to the target (where it
// gets a new number); a move then erases it from the source.
//
// A move never erases a source message before its copy is durable: the
// target is synced once after all of a batch's copies were added, and only
// then are the sources erased. A failed sync leaves every source message in
// place (the copies stay too: a message may exist twice, never nowhere).

#include "message/Message.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct cFolderNode;
class cMailbox;

enum class eTransferStop { None, Open, Read, Add, Sync };

struct cTransferResult {
    size_t Copied = 0;  // messages of pks added to the target, from the first on
    bool Erased = false;  // a move erased those from the source (a delete: pks)
    eTransferStop Stop = eTransferStop::None;
};

// Copies pks (in that order) from src into dst, stopping at the first that
// cannot be read or added; moving, syncs dst and then erases the copied ones
// from src. onAdded gets each added message's header fields (content
// released); beforeErase runs before each source record is erased, so that
// whoever shows the source can let go of its header. Shows nothing: the
// caller reports Stop in its own words.
cTransferResult TransferMessages(cMailbox& src, const std::vector<int32_t>& pks, cMailbox& dst, bool move,
                                 const std::function<void(size_t i, const cMessage& added)>& onAdded = {},
                                 const std::function<void(int32_t pk)>& beforeErase = {});

// One message between two nodes, both obtained from the registry; failures
// are shown in the mailbox layer's words. copied receives the added
// message's header fields (content released). True when the copy was made
// (a move whose target could not be synced keeps the source and says so).
bool TransferMessage(cFolderNode* source, int32_t pk, cFolderNode* target, bool move, int32_t& newPk,
                     cMessage* copied = nullptr, const std::function<void()>& beforeErase = {});

// The text shown when a move's copies could not be made durable.
std::string TransferSyncFailureText(const std::string& targetPath);

// Told of every row a batch operation on the tree's mailboxes changes, so
// that whoever shows them can follow. Called in the calling thread.
class cMessageRowObserver {
public:
    virtual ~cMessageRowObserver() = default;
    // node's mailbox gained a message (header fields, content released).
    virtual void RowAdded(cFolderNode* node, const cMessage& added)
    {
        (void)node;
        (void)added;
    }
    // node's mailbox is about to lose pk; its header is still readable.
    virtual void RowLeaving(cFolderNode* node, int32_t pk)
    {
        (void)node;
        (void)pk;
    }
    // node's unread or total count changed.
    virtual void CountsChanged(cFolderNode* node) { (void)node; }
};

enum class eBatchAction { Copy, Move, Delete };

// Copies or moves pks (in that order) of source's mailbox into target's, as
// TransferMessages does, or deletes them from source for good (with their
// saved attachments; target unused). Keeps both nodes' unread and total
// counts. A mailbox that cannot be opened is reported in the mailbox
// layer's words (Stop is then Open); the other stops are left to the
// caller (TransferStopText).
cTransferResult ApplyToMessages(eBatchAction action, cFolderNode* source, const std::vector<int32_t>& pks,
                                cFolderNode* target, cMessageRowObserver& observer);

// The message for a transfer that stopped; empty for None and Open.
std::string TransferStopText(eTransferStop stop, const std::string& targetPath);
// Shows that message as an error, if there is one.
void ShowTransferStop(eTransferStop stop, const std::string& targetPath);
