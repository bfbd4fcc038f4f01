#pragma once
// Copying or moving one stored message between two mailboxes of the tree:
// both mailboxes come from the registry, the full message is read from the
// source and added to the target (where it gets a new number); a move then
// erases it from the source. Failures are shown in the mailbox layer's words.

#include "message/Message.h"

#include <functional>

struct cFolderNode;

// copied receives the added message's header fields (content released).
// beforeErase runs, for a move, after the copy and before the source record
// is erased, so that whoever shows the source can let go of its header.
bool TransferMessage(cFolderNode* source, int32_t pk, cFolderNode* target, bool move, int32_t& newPk,
                     cMessage* copied = nullptr, const std::function<void()>& beforeErase = {});
