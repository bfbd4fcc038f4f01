/*
 * Shares one cMailbox per file name among its users. A lookup either counts one more user or opens
 * and registers the file, and each give-back counts one fewer, freeing and unregistering the entry
 * at zero. Lookups match the exact name given, while give-backs match the mailbox's own
 * FileName().
 */
#include "store/Registry.h"

#include "context/UserInterface.h"

#include <exception>

namespace {

// The default free hook deletes the mailbox and clears the entry's pointer, so the entry never
// holds a freed mailbox.
void FreeMailbox(cRefItem& item)
{
    delete item.Handle;
    item.Handle = nullptr;
}

}  // namespace

// An empty hook falls back to FreeMailbox, so registered mailboxes are still deleted when no hook
// is given.
cRefList::cRefList(FreeHook hook) : hook_(hook ? std::move(hook) : FreeHook(FreeMailbox)) {}

cRefList::~cRefList() { CloseAll(); }

bool cRefList::GetMailboxForFile(const std::string& fileName, cMailboxHandle& handle)
{
    try {
        for (auto& item : items_)
            if (item->FileKey == fileName) {
                ++item->RefCount;
                handle = item->Handle;
                return true;
            }
        auto box = std::make_unique<cMailbox>();
        // When loading fails, the unique_ptr deletes the unopened mailbox and nothing is
        // registered.
        if (!box->LoadFile(fileName, true)) return false;
        auto item = std::make_unique<cRefItem>();
        item->Handle = box.release();
        item->RefCount = 1;
        item->FileKey = fileName;
        handle = item->Handle;
        items_.push_back(std::move(item));
        return true;
    } catch (const std::exception& e) {
        ShowFailure("In GetMailboxForFile (): ", e.what());
        return false;
    }
}

bool cRefList::DereferenceMailbox(cMailboxHandle& handle)
{
    if (!handle) return false;
    try {
        for (size_t i = 0; i < items_.size(); ++i) {
            cRefItem& item = *items_[i];
            if (item.FileKey != handle->FileName()) continue;
            // For example, with two users the count drops to 1 and the result is false, with the
            // handle kept; the next call drops it to 0 and frees the mailbox.
            if (--item.RefCount > 0) return false;
            if (hook_) hook_(item);
            items_.erase(items_.begin() + (ptrdiff_t)i);
            handle = nullptr;
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        ShowFailure("In DereferenceMailbox (): ", e.what());
        return false;
    }
}

void cRefList::CloseAll()
{
    while (!items_.empty()) {
        if (hook_) hook_(*items_.back());
        items_.pop_back();
    }
}

const cRefItem* cRefList::FindItem(const std::string& fileKey) const
{
    for (auto& item : items_)
        if (item->FileKey == fileKey) return item.get();
    return nullptr;
}

cRefList& MailboxRegistry()
{
    static cRefList registry(FreeMailbox);
    return registry;
}

bool GetMailboxForFile(const std::string& fileName, cMailboxHandle& handle)
{
    return MailboxRegistry().GetMailboxForFile(fileName, handle);
}

bool DereferenceMailbox(cMailboxHandle& handle) { return MailboxRegistry().DereferenceMailbox(handle); }

void CloseAllMailboxes() { MailboxRegistry().CloseAll(); }
