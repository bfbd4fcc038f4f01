#include "store/MessageTransfer.h"

#include "app/UserInterface.h"
#include "base/Files.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "store/Registry.h"

cTransferResult TransferMessages(cMailbox& src, const std::vector<int32_t>& pks, cMailbox& dst, bool move,
                                 const std::function<void(size_t i, const cMessage& added)>& onAdded,
                                 const std::function<void(int32_t pk)>& beforeErase)
{
    cTransferResult r;
    for (int32_t pk : pks) {
        cMessage full;
        if (!src.GetFullMessage(pk, full)) {
            r.Stop = eTransferStop::Read;
            break;
        }
        if (!dst.AddMessage(full, true)) {
            r.Stop = eTransferStop::Add;
            break;
        }
        if (onAdded) onAdded(r.Copied, full);
        ++r.Copied;
    }
    if (!move || r.Copied == 0) return r;
    // The copies must be on disk before the originals go.
    if (!dst.Sync()) {
        r.Stop = eTransferStop::Sync;
        return r;
    }
    for (size_t i = 0; i < r.Copied; ++i) {
        if (beforeErase) beforeErase(pks[i]);
        src.EraseMessage(pks[i]);
    }
    r.Erased = true;
    return r;
}

std::string TransferSyncFailureText(const std::string& targetPath)
{
    return "Could not make the copies in '" + targetPath + "' durable (" + LastSystemError() +
           "); the messages were left in their mailbox as well";
}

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
    cTransferResult r = TransferMessages(
        *src, {pk}, *dst, move,
        [&](size_t, const cMessage& added) {
            newPk = added.PK;
            if (copied) *copied = added;
        },
        [&](int32_t) {
            if (beforeErase) beforeErase();
        });
    if (r.Stop == eTransferStop::Read) UI().ShowMessage("Could not fetch source message!", "Error", eIcon::Error);
    if (r.Stop == eTransferStop::Add)
        UI().ShowMessage("Could not add message to destination!", "Error adding", eIcon::Error);
    if (r.Stop == eTransferStop::Sync) UI().ShowMessage(TransferSyncFailureText(target->Info.Path), "Error", eIcon::Error);
    DereferenceMailbox(dst);
    DereferenceMailbox(src);
    return r.Copied == 1;
}
