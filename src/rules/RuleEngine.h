#pragma once
// Which rule applies to a message, and carrying out its actions: where the
// message is filed, copies, flag colour, redirection, sound, viewer window,
// alert window and printing. Runs in the thread that owns the mailboxes.

#include "message/Message.h"
#include "rules/Rule.h"

#include <string>

class cFolderTree;
struct cFolderNode;

// What the rule actions need from the program around them. The windows,
// sounds and printing are the ui's; the folder tree is the main window's.
class cRuleActionsHost {
public:
    virtual ~cRuleActionsHost() = default;
    // The tree that node paths and message references resolve against.
    virtual const cFolderTree& Tree() = 0;
    // A message joined (or, with added=false, left) a mailbox: counts and
    // the message list follow.
    virtual void MailboxChanged(cFolderNode* mailbox, const cMessage& header, bool added) { (void)mailbox; (void)header; (void)added; }
    virtual void PlaySound(const std::string& fileName) = 0;
    virtual void OpenViewer(const std::string& messageRef) = 0;
    // The non-modal alert window: the stored message, the rule's text, the
    // message's reference and its mailbox node.
    virtual void ShowRuleAlert(const cMessage& msg, const std::string& alertText, const std::string& messageRef,
                               cFolderNode* mailbox) = 0;
    virtual void PrintMessage(const cMessage& msg) = 0;
    // Stores a copy of the message addressed to addresses in its account's
    // "Unsent" mailbox; newRef receives the copy's reference. The default
    // does it with the store alone.
    virtual bool RedirectToAddress(const std::string& messageRef, const std::string& addresses, std::string& newRef);
};

// The text a rule condition tests for field 0..5 (header and body lines
// joined by CR LF).
std::string RuleFieldText(const cMessage& msg, int field);
// Whether one rule's condition holds (its Active flag is not looked at).
bool ConditionMatches(const cRule_Condition& cond, const cMessage& msg);
// The first active rule that matches, copied to result.
bool MatchRules(const cMessage& msg, const cRuleList& rules, cRule& result);

struct cApplyOutcome {
    bool Matched = false;
    bool Filed = false;      // stored in a mailbox (never for skipped incoming mail)
    std::string MessageRef;  // where it was filed
};

// Files msg through the rules and runs the matched rule's actions. result
// receives the matched rule (or the fresh rule), whose server flags the
// fetch task reads afterwards. For outgoing mail existingRef names the
// stored copy in "Unsent", which is moved to the target mailbox.
cApplyOutcome ApplyRules(cMessage& msg, const cRuleList& rules, cRule& result, const std::string& existingRef,
                         const std::string& defaultMailboxPath, bool outgoing, cRuleActionsHost& host);

// The copy of a stored message addressed to addresses, filed in its
// account's "Unsent" mailbox (the redirection without its dialog).
bool RedirectStoredMessage(const cFolderTree& tree, const std::string& messageRef, const std::string& addresses,
                           std::string& newRef);
