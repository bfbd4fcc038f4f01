#pragma once
// cTaskPOP3_FetchMail: downloads an account's mail into its mailboxes.
//
// Mail is never lost: a message is deleted on the server (DELE) only after
// it has been filed, and the server removes what DELE marked only when it
// accepts QUIT, which is sent only after every mailbox the fetch filed into
// has been made durable. When mail is left on the server, the id of each
// processed message is appended to "UIDLs.txt" at once, so a fetch that
// breaks off does not download again what it already filed; a completed
// fetch replaces the file with the server's list, atomically.

#include "message/Message.h"
#include "tasks/Task.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class cTaskPOP3_FetchMail : public cTaskPOP3 {
public:
    std::string GetTaskName() const override { return "Fetch Mail"; }
    // Refuses a second fetch for an account that already has a row.
    bool Start() override;

    // Only these message numbers (the preview window's choice).
    void SetSelectedNumbers(const std::vector<std::string>& numbers) { SelectedNumbers = numbers; }

protected:
    void HookSocketEvents() override;
    void BeginOperations() override;
    bool ReadServerSettings() override;

    std::string TargetInbox;
    // Lower-cased: ids are compared without regard to case.
    std::unordered_set<std::string> KnownUIDLs;
    std::vector<std::string> ServerUIDLs;
    std::optional<std::vector<std::string>> SelectedNumbers;
    cMessage CurrentMessage;
    cRule RuleResult;

private:
    // One downloaded message on its way through the main thread. The task
    // thread fills the first part and reads the rest only after the step
    // that files it has run.
    struct cFetchedMessage {
        int N = 0;
        std::string Id, Temp;
        bool Parsed = false;
        bool Leave = false;    // stays on the server
        bool Counted = false;  // a new message
        std::atomic<bool> Done{false};  // set last by the step
    };
    // Main thread: parses, files and, when it stays on the server, records
    // the message's id.
    void FileFetchedMessage(cFetchedMessage& m);
    void LoadUIDLs();
    void AppendUIDL(const std::string& id);
    bool SaveUIDLs();
    // Main thread: applies the rules to CurrentMessage, which files it.
    void StoreMessage();
    bool SyncFiledMailboxes();

    std::vector<std::string> filedPaths_;
    int uidlFd_ = -1;
    int bodySize_ = 0;
};

// Reads "UIDLs.txt" content into ids (one id per line; CR LF or LF).
std::vector<std::string> ParseUIDLText(const std::string& text);
