#pragma once
// Rule destinations name mailboxes by their captions from the root
// ("Work/Inbox"), so an account's new name must reach every rule that files
// into one of its mailboxes, or the rule would file into nothing.

#include <string>

// Every incoming and outgoing rule of every account whose move or copy
// destination lies in oldAccount (its name compared without regard to
// case, as destinations resolve) names newAccount instead. Returns how
// many rules changed; -1 when a rule file could not be written.
int RebaseRuleDestinations(const std::string& oldAccount, const std::string& newAccount);
