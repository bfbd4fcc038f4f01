#pragma once
// cTaskSMTP_SendMail: sends stored messages of one account, one SMTP
// transaction each, and files every sent message out of "Unsent" before the
// next is loaded, so that a failure leaves exactly the unsent ones there.

#include "tasks/Task.h"

#include <string>
#include <vector>

class cTaskSMTP_SendMail : public cTask {
public:
    std::string GetProtocolName() const override { return "SMTP"; }
    std::string GetTaskName() const override { return "Send Mail"; }

    void AddMessagePath(const std::string& ref) { MessagePaths.push_back(ref); }
    void SetExitWhenDone(bool flag) { ExitWhenDone = flag; }

protected:
    std::unique_ptr<TLiteSocket> CreateSocket() override;
    void HookSocketEvents() override;
    bool ReadServerSettings() override;
    void BeginOperations() override;

    std::vector<std::string> MessagePaths;
    bool ExitWhenDone = false;
    int AuthMode = 0;
    std::string SMTPUserName, SMTPPassword;
    int CurrentIndex = -1;

private:
    void SendAll();
    void MarkAnswered(const std::string& answeredRef);
    void FileSentMessage(cMessage& msg, const std::string& ref);
};

// The envelope recipients of a message: To, then Cc, then Bcc, each split at
// every "," and reduced to its bare address; empty pieces left out.
std::vector<std::string> EnvelopeRecipients(const cMessage& msg);

// The main window's "Send unsent messages" for one account: a send task for
// every message of its "Unsent" mailbox, in the mailbox's order. True when
// the account had unsent mail (and a task was started).
bool SendUnsentForAccount(const std::string& account, bool exitWhenDone);
// "Send now" of a composed or redirected message: a send task for the one
// stored message ref of account. False when the account has no such name.
bool SendStoredMessage(const std::string& account, const std::string& ref);
// The same for several stored messages of one account (the list's "Send now").
bool SendStoredMessages(const std::string& account, const std::vector<std::string>& refs);
// The same for every account in order; true when any had unsent mail.
bool SendAllUnsent(bool exitWhenDone);
