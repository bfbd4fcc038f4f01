/*
 * Copies or moves messages between mailboxes, and erases them, while keeping folder counts and a
 * row observer in step. TransferMessages does the work for both the single-message TransferMessage
 * and the batch ApplyToMessages. It copies in list order, stops at the first failed read or add,
 * and erases originals only after the destination syncs. Each handle taken with GetMailboxForFile
 * is given back with DereferenceMailbox on every path out.
 */
#include "store/MessageTransfer.h"

#include "context/UserInterface.h"
#include "base/Files.h"
#include "store/FolderTree.h"
#include "store/Maintenance.h"
#include "store/Mailbox.h"
#include "store/Registry.h"

#include <algorithm>

cTransferResult TransferMessages(cMailbox& src, const std::vector<int32_t>& pks, cMailbox& dst, bool move,
                                 const std::function<void(size_t i, const cMessage& added)>& onAdded,
                                 const std::function<void(int32_t pk)>& beforeErase)
{
    cTransferResult r;
    // Copying stops at the first failure, so the copies always match a leading run of pks.
    // Example: with pks {7, 9, 4} and the add of 9 failing, Copied is 1 and a move erases only 7.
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
        // i is the zero-based position of this copy, passed before Copied grows. TransferMessage
        // reads added.PK from it as the new number.
        if (onAdded) onAdded(r.Copied, full);
        ++r.Copied;
    }
    // A plain copy, or a move that copied nothing, erases nothing. Stop may still hold the failure
    // that ended the loop.
    if (!move || r.Copied == 0) return r;
    // The copies must be on disk before the originals go.
    if (!dst.Sync()) {
        // Nothing is erased, so the messages now exist in both mailboxes; TransferSyncFailureText
        // says so.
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
    // Reads the system error at call time, so it must run right after the failed Sync, before
    // another system call replaces the error.
    return "Could not make the copies in '" + targetPath + "' durable (" + LastSystemError() +
           "); the messages were left in their mailbox as well";
}

void ShowTransferStop(eTransferStop stop, const std::string& targetPath)
{
    const std::string text = TransferStopText(stop, targetPath);
    // Stops with no text, including no stop at all, show nothing.
    if (!text.empty()) UI().ShowMessage(text, stop == eTransferStop::Add ? "Error adding" : "Error", eIcon::Error);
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
    // With a one-element list, newPk and *copied are written only when the copy succeeds;
    // otherwise they keep the caller's values.
    cTransferResult r = TransferMessages(
        *src, {pk}, *dst, move,
        [&](size_t, const cMessage& added) {
            newPk = added.PK;
            if (copied) *copied = added;
        },
        [&](int32_t) {
            if (beforeErase) beforeErase();
        });
    ShowTransferStop(r.Stop, target->Info.Path);
    DereferenceMailbox(dst);
    DereferenceMailbox(src);
    // True once the copy exists, even if a move's sync then failed and the original stayed; that
    // stop was already shown.
    return r.Copied == 1;
}

std::string TransferStopText(eTransferStop stop, const std::string& targetPath)
{
    switch (stop) {
    case eTransferStop::Read: return "Could not fetch source message!";
    case eTransferStop::Add: return "Could not add message to destination!";
    case eTransferStop::Sync: return TransferSyncFailureText(targetPath);
    default: return {};
    }
}

namespace {

bool OpenNodeMailbox(cFolderNode* node, cMailboxHandle& box)
{
    if (GetMailboxForFile(node->Info.Path, box)) return true;
    UI().ShowMessage("Could not obtain mailbox handle for file '" + node->Info.Path + "'", "Error", eIcon::Error);
    return false;
}

cTransferResult DeleteMessages(cFolderNode* source, cMailbox& src, const std::vector<int32_t>& pks,
                               cMessageRowObserver& observer)
{
    int unread = 0, count = 0;
    for (int32_t pk : pks) {
        const cMessage* header = src.GetMessageByPK(pk);
        if (!header) continue;
        // Only messages flagged with attachments are read in full for the delete-attachments step.
        if (header->HasAttachments) {
            cMessage full;
            if (src.GetFullMessage(pk, full)) DeleteAttachmentsStep(full);
        }
        if (!header->Read) ++unread;
        observer.RowLeaving(source, pk);
        src.EraseMessage(pk);
        ++count;
    }
    // Counts drop only by the messages actually found; unknown numbers in pks are skipped. The
    // result keeps the default Stop and reports Erased.
    source->Info.Unread -= unread;
    source->Info.Total -= count;
    observer.CountsChanged(source);
    cTransferResult r;
    r.Erased = true;
    return r;
}

}  // namespace

cTransferResult ApplyToMessages(eBatchAction action, cFolderNode* source, const std::vector<int32_t>& pks,
                                cFolderNode* target, cMessageRowObserver& observer)
{
    cTransferResult r;
    // Stop starts as Open, so each early return for a null node or a failed handle reports it;
    // later results replace r.
    r.Stop = eTransferStop::Open;
    if (!source || (action != eBatchAction::Delete && !target)) return r;
    cMailboxHandle src = nullptr, dst = nullptr;
    if (!OpenNodeMailbox(source, src)) return r;
    if (action != eBatchAction::Delete && !OpenNodeMailbox(target, dst)) {
        DereferenceMailbox(src);
        return r;
    }
    if (action == eBatchAction::Delete) {
        r = DeleteMessages(source, *src, pks, observer);
        DereferenceMailbox(src);
        return r;
    }
    std::vector<bool> wasUnread;
    r = TransferMessages(
        *src, pks, *dst, action == eBatchAction::Move,
        [&](size_t, const cMessage& added) {
            wasUnread.push_back(!added.Read);
            observer.RowAdded(target, added);
        },
        [&](int32_t pk) { observer.RowLeaving(source, pk); });
    // wasUnread gets one entry per copy, so unread counts only copied messages. Target counts grow
    // even when a move's sync fails; source counts shrink only when the originals were erased.
    const int count = (int)r.Copied, unread = (int)std::count(wasUnread.begin(), wasUnread.end(), true);
    target->Info.Total += count;
    target->Info.Unread += unread;
    observer.CountsChanged(target);
    if (r.Erased) {
        source->Info.Total -= count;
        source->Info.Unread -= unread;
        observer.CountsChanged(source);
    }
    DereferenceMailbox(dst);
    DereferenceMailbox(src);
    return r;
}
