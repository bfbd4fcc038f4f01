#pragma once
// Removing for good what belongs to deleted messages: the attachment files
// of erased messages, the trash mailboxes, and the password prompt of
// protected record files of an earlier installation.

#include "message/Message.h"

#include <functional>
#include <optional>
#include <string>

struct cFolderNode;
class cFolderTree;

// Runs before a message is erased for good: deletes its attachment files
// (to the trash) as "DeleteAttachmentsBehavior" says: 0 ask, 1 delete,
// 2 keep. With "DontDeleteOutsideAttachsFolder", files outside the
// Attachments folder are never deleted without the person choosing them.
void DeleteAttachmentsStep(const cMessage& msg);

// True at once unless "PromptEmptyTrash"; otherwise asks, and stores the
// answer of "Do not ask me again".
// Asks (unless the person said not to) before the Trash goes; messages is
// how many it holds, which the question names.
bool ConfirmEmptyTrash(int32_t messages);

// What the main window does around emptying a mailbox it may be showing.
struct cEmptyTrashView {
    std::function<bool(cFolderNode*)> IsSelected;   // the node is the open mailbox
    std::function<void()> ReleaseSelected;          // gives back its hold
    std::function<void()> ReloadSelected;           // loads it again
    std::function<void(cFolderNode*)> NodeChanged;  // refresh a caption
};

// Empties one mailbox (an account's "Trash"): the delete-attachments step for
// each message, then both files are truncated. Fails, keeping the messages,
// while another holder still has the mailbox open.
bool EmptyTrash(cFolderNode* node, const cEmptyTrashView* view = nullptr);
// EmptyTrash on every account's "Trash".
void EmptyAllTrash(const cFolderTree& tree, const cEmptyTrashView* view = nullptr);

// The password dialog for a protected record file; nothing when cancelled.
std::optional<std::string> AskMailboxPassword(const std::string& recordFileName);
