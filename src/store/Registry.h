#pragma once
// The open-mailbox registry: one shared cMailbox per index-file name, with a
// count of its users. The last user to give a mailbox back closes it. Every
// use of a mailbox goes through here, except compaction and the import
// wizard, which open private objects.
//
// A handle is the mailbox pointer itself: every user of one file holds the
// same pointer, and DereferenceMailbox clears the caller's copy once the
// mailbox has been closed.

#include "store/Mailbox.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using cMailboxHandle = cMailbox*;

struct cRefItem {
    cMailboxHandle Handle = nullptr;
    int32_t RefCount = 0;
    std::string FileKey;
    std::string Tag;
};

class cRefList {
public:
    using FreeHook = std::function<void(cRefItem&)>;
    explicit cRefList(FreeHook hook = {});
    ~cRefList();
    cRefList(const cRefList&) = delete;
    cRefList& operator=(const cRefList&) = delete;

    // Found by exact name: one more user. Otherwise the mailbox is opened
    // with its headers and registered with one user. False when it cannot
    // be opened (LoadFile has said why).
    bool GetMailboxForFile(const std::string& fileName, cMailboxHandle& handle);
    // One user fewer; at zero the mailbox is closed, unregistered and handle
    // is cleared (true). False while others still use it, or when the
    // mailbox is not registered under its own file name.
    bool DereferenceMailbox(cMailboxHandle& handle);
    // Closes every registered mailbox regardless of its count.
    void CloseAll();

    const cRefItem* FindItem(const std::string& fileKey) const;
    size_t ItemCount() const { return items_.size(); }

private:
    std::vector<std::unique_ptr<cRefItem>> items_;
    FreeHook hook_;
};

// The process-wide registry (its free hook closes and frees the mailbox).
cRefList& MailboxRegistry();
bool GetMailboxForFile(const std::string& fileName, cMailboxHandle& handle);
bool DereferenceMailbox(cMailboxHandle& handle);
// Closes every mailbox still registered (program end).
void CloseAllMailboxes();
