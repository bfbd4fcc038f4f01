/*
 * Renames the account part of rule destinations after an account is renamed. Every rule file of
 * every account is read. Each rule whose move or copy destination starts with the old caption gets
 * its rewritten keys written back within one update of that file.
 */
#include "rules/RuleDestinations.h"

#include "base/IniFile.h"
#include "base/TextUtils.h"
#include "rules/Rule.h"
#include "store/AccountFiles.h"

namespace {

// destination with its first caption replaced when that caption is from;
// false when it names something else.
bool Rebased(const std::string& destination, const std::string& from, const std::string& to, std::string& out)
{
    // Only the text before the first slash is compared, so "work/Inbox" with from "Work" and to
    // "Home" becomes "Home/Inbox", and a bare "work" becomes "Home".
    const size_t slash = destination.find('/');
    const std::string first = destination.substr(0, slash);
    if (!EqualsNoCase(first, from)) return false;
    out = to + (slash == std::string::npos ? std::string() : destination.substr(slash));
    return true;
}

}  // namespace

int RebaseRuleDestinations(const std::string& oldAccount, const std::string& newAccount)
{
    if (oldAccount.empty() || newAccount.empty() || oldAccount == newAccount) return 0;
    int changed = 0;
    bool failed = false;
    for (const std::string& account : ListAccounts(false)) {
        for (bool outgoing : {false, true}) {
            const std::string path = RuleFilePath(account, outgoing);
            cRuleList rules = LoadRulesFromFile(path);
            // An empty list, such as that of a missing file, needs no file opened.
            if (rules.empty()) continue;
            cIniFile file(path);
            file.BeginUpdate();
            bool any = false;
            for (const cRule& r : rules) {
                std::string move, copy;
                const bool m = Rebased(r.MoveDestination, oldAccount, newAccount, move);
                const bool c = Rebased(r.CopyDestination, oldAccount, newAccount, copy);
                if (m) file.WriteString(r.Name, "MoveDestination", move);
                if (c) file.WriteString(r.Name, "CopyDestination", copy);
                if (m || c) ++changed;
                any |= m || c;
            }
            // A write failure counts only when this file had changes; the other files are still
            // processed, but the result becomes -1.
            if (!file.EndUpdate() && any) failed = true;
        }
    }
    return failed ? -1 : changed;
}
