/*
 * Picks the first active rule whose condition holds for a message and carries out its actions
 * through a cRuleActionsHost. ApplyRules calls MatchRules, which tests each condition with
 * ConditionMatches on the lowercased RuleFieldText. It then resolves the target mailbox and files
 * the message: incoming mail is added, outgoing mail is moved from its stored copy. Copy,
 * redirect, sound, viewer, alert and print follow in that order. Store changes adjust the node's
 * Total and Unread through Recount before the host is notified.
 */
#include "rules/RuleEngine.h"

#include "store/MessageTransfer.h"

#include "base/TextUtils.h"
#include "context/UserInterface.h"
#include "message/ComposeText.h"
#include "base/DateTime.h"
#include "rules/Wildcard.h"
#include "store/FolderTree.h"
#include "store/Registry.h"

#include <algorithm>

namespace {

// Puts CR LF between lines and none after the last, e.g. {"a","b"} gives "a\r\nb".
std::string JoinWithBreaks(const cLineList& lines)
{
    std::string out;
    size_t total = 0;
    for (const auto& l : lines) total += l.size() + 2;
    out.reserve(total);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "\r\n";
        out += lines[i];
    }
    return out;
}

// 1-based position of the first occurrence of c in v; 0 when there is none
// (an empty c occurs nowhere).
size_t Pos(const std::string& c, const std::string& v)
{
    // So with an empty condition text "contains", "begins with" and "ends with" never hold, and
    // their negations always do.
    if (c.empty()) return 0;
    size_t p = v.find(c);
    return p == std::string::npos ? 0 : p + 1;
}

bool IsMailbox(const cFolderNode* n) { return n && n->Info.NodeKind == nkMailbox; }

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The tree's counts follow every message the rules file or take away, at
// once: the tree shows them and they are what "MbxStats.dat" keeps. The
// host's MailboxChanged is told afterwards, so that it only redraws.
void Recount(cFolderNode* node, const cMessage& m, int delta)
{
    if (!node) return;
    // Clamped at zero so counts never turn negative; Unread moves only for an unread message.
    node->Info.Total = std::max(0, node->Info.Total + delta);
    if (!m.Read) node->Info.Unread = std::max(0, node->Info.Unread + delta);
}

// The store-level copy of one message, with the main window told of both
// mailboxes' changes.
bool CopyStoredMessage(cFolderNode* source, int32_t pk, cFolderNode* target, bool move, int32_t& newPk,
                       cRuleActionsHost& host)
{
    cMessage copied;
    bool erased = false;  // a move whose copy could not be synced keeps the source
    // The callback records that TransferMessage removed the source, and only then is the source
    // counted down and reported as left.
    if (!TransferMessage(source, pk, target, move, newPk, &copied, [&] { erased = true; })) return false;
    Recount(target, copied, +1);
    host.MailboxChanged(target, copied, true);
    if (erased) {
        Recount(source, copied, -1);
        host.MailboxChanged(source, copied, false);
    }
    return true;
}

bool AddToMailbox(cFolderNode* target, cMessage& msg, cRuleActionsHost& host)
{
    cMailboxHandle h = nullptr;
    if (!GetMailboxForFile(target->Info.Path, h)) {
        UI().ShowMessage("Could not obtain mailbox handle for file " + Quoted(target->Info.Path), "Error", eIcon::Error);
        return false;
    }
    bool ok = h->AddMessage(msg, true);
    if (!ok) UI().ShowMessage("Could not add message to destination!", "Error adding", eIcon::Error);
    else {
        Recount(target, msg, +1);
        host.MailboxChanged(target, msg, true);
    }
    DereferenceMailbox(h);
    return ok;
}

// Rewrites the flag colour of a stored message in place.
void RewriteFlag(cFolderNode* node, int32_t pk, uint8_t flag)
{
    cMailboxHandle h = nullptr;
    if (!GetMailboxForFile(node->Info.Path, h)) {
        UI().ShowMessage("Could not obtain mailbox handle for file " + Quoted(node->Info.Path), "Error", eIcon::Error);
        return;
    }
    if (cMessage* stored = h->GetMessageByPK(pk)) {
        cMessage copy = *stored;
        // Only the flag colour of a copy without content is changed before the soft modification.
        copy.ReleaseContent();
        copy.FlagColour = flag;
        h->ModifyMessage_Soft(pk, copy);
    }
    DereferenceMailbox(h);
}

}  // namespace

// The default works on the store alone against the host's tree; it counts the Unsent mailbox but
// does not notify the host, which ApplyRules does itself.
bool cRuleActionsHost::RedirectToAddress(const std::string& messageRef, const std::string& addresses, std::string& newRef)
{
    return RedirectStoredMessage(Tree(), messageRef, addresses, newRef);
}

std::string RuleFieldText(const cMessage& msg, int field)
{
    // The size field and any unknown field give an empty string.
    switch (field) {
    case rfSubject: return std::string(msg.Subject());
    case rfAuthor: return std::string(msg.From());
    case rfTo: return std::string(msg.To());
    case rfCc: return std::string(msg.Cc());
    case rfHeader: return JoinWithBreaks(msg.HeaderLines());
    case rfBody: return JoinWithBreaks(msg.BodyLines());
    default: return {};
    }
}

bool ConditionMatches(const cRule_Condition& cond, const cMessage& msg)
{
    // Both sides are lowercased (ASCII), so every text comparison ignores case.
    if (cond.Field <= rfBody) {
        std::string c = ToLowerAscii(cond.Text);
        std::string v = ToLowerAscii(RuleFieldText(msg, cond.Field));
        switch (cond.Type) {
        case rtIs: return v == c;
        case rtIsNot: return v != c;
        case rtBeginsWith: return Pos(c, v) == 1;
        case rtNotBeginsWith: return Pos(c, v) != 1;
        // The first occurrence only: "abcabc" does not end with "abc".
        case rtEndsWith: return (int64_t)Pos(c, v) == (int64_t)v.size() - (int64_t)c.size() + 1;
        // For "abcabc" and "abc" the first occurrence is at 1, not at 6 - 3 + 1 = 4, so this
        // holds.
        case rtNotEndsWith: return (int64_t)Pos(c, v) != (int64_t)v.size() - (int64_t)c.size() + 1;
        case rtContains: return Pos(c, v) > 0;
        case rtNotContains: return Pos(c, v) == 0;
        // The lowercased condition text is the pattern; compiled patterns are cached by their
        // text.
        case rtWildcards: return WildcardMatch(v, c);
        default: return false;
        }
    }
    if (cond.Field == rfSize) {
        int n = 0;
        // A size text that does not parse counts as 0, so "abc" with "greater" matches every
        // message larger than 0 bytes.
        if (!ParseInt(cond.Text, n)) n = 0;
        int64_t s = msg.Size;
        switch (cond.Type) {
        case rtIs: return s == n;
        case rtIsNot: return s != n;
        case rtGreater: return s > n;
        case rtGreaterEqual: return s >= n;
        case rtLess: return s < n;
        case rtLessEqual: return s <= n;
        default: return false;
        }
    }
    return false;
}

bool MatchRules(const cMessage& msg, const cRuleList& rules, cRule& result)
{
    // List order decides: the first active rule whose condition holds wins.
    for (const cRule& r : rules) {
        if (!r.Active) continue;
        if (ConditionMatches(r.Condition, msg)) {
            result = r;
            return true;
        }
    }
    return false;
}

cApplyOutcome ApplyRules(cMessage& msg, const cRuleList& rules, cRule& result, const std::string& existingRef,
                         const std::string& defaultMailboxPath, bool outgoing, cRuleActionsHost& host)
{
    cApplyOutcome out;
    out.Matched = MatchRules(msg, rules, result);
    if (!out.Matched) ResetRule(result);
    // Without a match, or with a rule that does not move, the message goes to the default mailbox;
    // an unmatched result is the fresh rule, so no action below runs.
    if (!out.Matched || !result.MoveToFolder) result.MoveDestination = defaultMailboxPath;

    // Incoming mail left on or deleted from the server is neither filed nor acted on, even when a
    // rule matched.
    if (!outgoing && (result.DontDownload || result.DeleteFromServer)) return out;

    const cFolderTree& tree = host.Tree();
    cFolderNode* target = ResolveNodePath(tree, result.MoveDestination);
    // Set on msg before filing so incoming mail is stored with the colour; outgoing mail is
    // already stored, so its copy is rewritten below.
    if (result.SetFlag) msg.FlagColour = (uint8_t)result.FlagStatus;
    if (!IsMailbox(target)) {
        // The bad destination is reported and replaced by the default mailbox, which result then
        // also names.
        UI().ShowMessage("The move destination of the rule " + Quoted(result.Name) + " is invalid!", "Error", eIcon::Error);
        result.MoveDestination = defaultMailboxPath;
        target = ResolveNodePath(tree, result.MoveDestination);
        if (!IsMailbox(target)) return out;  // nowhere to file it: the caller keeps the server copy
    }

    // File the message.
    if (!outgoing) {
        if (!AddToMailbox(target, msg, host)) return out;
        out.Filed = true;
        out.MessageRef = MakeMessageRef(target, msg.PK);
    } else {
        int32_t pk = 0;
        cFolderNode* source = ResolveMessageRef(tree, existingRef, pk);
        if (!IsMailbox(source)) return out;
        if (result.SetFlag) RewriteFlag(source, pk, (uint8_t)result.FlagStatus);
        // When the target is the mailbox the outgoing copy already sits in, nothing moves and the
        // reference stays.
        if (source == target) {
            out.Filed = true;
            out.MessageRef = existingRef;
        } else {
            int32_t newPk = 0;
            if (!CopyStoredMessage(source, pk, target, true, newPk, host)) return out;
            out.Filed = true;
            out.MessageRef = MakeMessageRef(target, newPk);
        }
    }

    if (result.CopyToFolder) {
        cFolderNode* copyTo = ResolveNodePath(tree, result.CopyDestination);
        int32_t pk = 0;
        cFolderNode* filedIn = ResolveMessageRef(tree, out.MessageRef, pk);
        int32_t copyPk = 0;
        // Copies from where the message was just filed; a copy destination that is no mailbox, or
        // a failed copy, is passed over silently.
        if (IsMailbox(copyTo) && IsMailbox(filedIn)) CopyStoredMessage(filedIn, pk, copyTo, false, copyPk, host);
    }
    if (result.RedirectMessage) {
        std::string redirected;
        int32_t copyPk = 0;
        cFolderNode* unsent = nullptr;
        if (host.RedirectToAddress(out.MessageRef, result.RedirectDestination, redirected) &&
            (unsent = ResolveMessageRef(tree, redirected, copyPk))) {
            cMessage header;
            header.Read = 1;
            header.PK = copyPk;
            host.MailboxChanged(unsent, header, true);
        }
    }
    if (result.PlaySoundFile) host.PlaySound(result.SoundFileName);
    if (result.OpenInSeparateWindow) host.OpenViewer(out.MessageRef);

    // Read back only for the actions that show or print it: for every
    // other message it would double the cost of filing.
    cMessage stored;
    if ((result.ShowAlert || result.PrintMessage) && FetchMessageByRef(tree, out.MessageRef, stored, true)) {
        int32_t pk = 0;
        cFolderNode* node = ResolveMessageRef(tree, out.MessageRef, pk);
        if (result.ShowAlert) host.ShowRuleAlert(stored, result.AlertText, out.MessageRef, node);
        if (result.PrintMessage) host.PrintMessage(stored);
    }
    return out;
}

bool RedirectStoredMessage(const cFolderTree& tree, const std::string& messageRef, const std::string& addresses,
                           std::string& newRef)
{
    cMessage msg;
    if (!FetchMessageByRef(tree, messageRef, msg, false)) return false;
    int32_t pk = 0;
    cFolderNode* node = ResolveMessageRef(tree, messageRef, pk);
    // The account comes from the message's node, or from the message's own account field when that
    // gives none.
    std::string account = node ? AccountNameOf(node) : std::string();
    if (account.empty()) account = std::string(msg.Account());
    cFolderNode* unsent = FindSpecialMailbox(tree, account, "Unsent");
    if (!IsMailbox(unsent)) return false;

    ReaddressMessage(msg, addresses, NowDateTime());

    cMailboxHandle h = nullptr;
    if (!GetMailboxForFile(unsent->Info.Path, h)) {
        UI().ShowMessage("Could not obtain mailbox handle for file " + Quoted(unsent->Info.Path), "Error", eIcon::Error);
        return false;
    }
    bool ok = h->AddMessage(msg, true);
    if (!ok) UI().ShowMessage("Could not add message to destination!", "Error adding", eIcon::Error);
    DereferenceMailbox(h);
    if (ok) {
        newRef = MakeMessageRef(unsent, msg.PK);
        // The reference and the count are set only when the add succeeded.
        Recount(unsent, msg, +1);
    }
    return ok;
}
