#include "store/MessageTransfer.h"

#include "app/UserInterface.h"
#include "store/FolderTree.h"
#include "store/Registry.h"

bool TransferMessage(cFolderNode* source, int32_t pk, cFolderNode* target, bool move, int32_t& newPk, cMessage* copied,
                     const std::function<void()>& beforeErase)
{
    if (!source || !target) return false;
    cMailboxHandle src = nullptr, dst = nullptr;
    if (!GetMailboxForFile(source->Info.Path, src)) {
        UI().ShowMessage("Could not obtain mailbox handle for file '" + source->Info.Path + "'", "Error", eIcon::Error);
        return false;
    }
    if (!GetMailboxForFile(target->Info.Path, dst)) {
        UI().ShowMessage("Could not obtain mailbox handle for file '" + target->Info.Path + "'", "Error", eIcon::Error);
        DereferenceMailbox(src);
        return false;
    }
    bool ok = false;
    cMessage full;
    if (!src->GetFullMessage(pk, full)) {
        UI().ShowMessage("Could not fetch source message!", "Error", eIcon::Error);
    } else if (!dst->AddMessage(full, true)) {
        UI().ShowMessage("Could not add message to destination!", "Error adding", eIcon::Error);
    } else {
        ok = true;
        newPk = full.PK;
        if (copied) *copied = full;
        if (move) {
            if (beforeErase) beforeErase();
            src->EraseMessage(pk);
        }
    }
    DereferenceMailbox(dst);
    DereferenceMailbox(src);
    return ok;
}
