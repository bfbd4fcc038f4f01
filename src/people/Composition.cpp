/*
 * Fills a compose draft for a new message, reply, forward or reopened draft, checks it, and turns
 * it into a cMessage that is stored in a special mailbox or redirected to Unsent.
 * PrepareComposition and PrepareContinueEditing reset the draft, pick the sending account through
 * PickAccount and ChooseAccount, and lay out body, signature, quote and caret. SaveComposedMessage
 * validates, builds the message through BuildComposedMessage, and either replaces the draft's
 * stored copy or adds a new one, keeping the draft's stored mailbox, its PK and the observer in
 * step. Problems are shown through UI() and reported as false.
 */
#include "people/Composition.h"

#include "base/DateTime.h"
#include "base/Files.h"
#include "base/TextUtils.h"
#include "context/AppContext.h"
#include "context/UserInterface.h"
#include "message/MailUtils.h"
#include "message/TextToHtml.h"
#include "people/Account.h"
#include "people/Signatures.h"
#include "store/AccountFiles.h"
#include "store/MessageTransfer.h"
#include "store/OutgoingSettings.h"
#include "store/Registry.h"

namespace {

constexpr char kNoAccountText[] = "You cannot compose mail until you've create an account";

bool NoAccount(const std::vector<std::string>& accounts)
{
    if (!accounts.empty()) return false;
    UI().ShowMessage(kNoAccountText, "No account", eIcon::Information);
    return true;
}

void FocusByFields(cComposeDraft& d)
{
    if (TrimBlanks(d.To).empty()) d.Focus = eComposeFocus::To;
    else if (TrimBlanks(d.Subject).empty()) d.Focus = eComposeFocus::Subject;
    else d.Focus = eComposeFocus::Editor;
}

// A signature that fails to load adds nothing; each loaded line is tagged with the Signature tone.
void AppendSignatureLines(cComposeBody& body, const std::string& name)
{
    std::vector<std::string> lines;
    if (!LoadSignature(name, lines)) return;
    for (const auto& l : lines) body.Lines.push_back({l, eTextTone::Signature});
}

void AttachSourceFiles(const cMessage& src, cComposeDraft& d)
{
    for (size_t i = 0; i < src.AttachmentList().size(); ++i) {
        std::string path = AttachmentPath(src, i, App().Loc.AttachmentsFolder);
        // An empty path from AttachmentPath is skipped, so the draft lists only paths that were
        // given.
        if (!path.empty()) d.Attachments.push_back(path);
    }
}

void MailboxMissing(const std::string& path)
{
    UI().ShowMessage("Could not get mailbox for file '" + path + "'", "Error", eIcon::Warning);
}

// A copy with its content released, handed to observers that need only the row.
cMessage HeaderOnly(const cMessage& m)
{
    cMessage h = m;
    h.ReleaseContent();
    return h;
}

}  // namespace

// An empty account clears From but leaves Organization and ReplyTo as they were.
void ChooseAccount(cComposeDraft& d, const std::string& account)
{
    d.Account = account;
    if (account.empty()) {
        d.From.clear();
        return;
    }
    cAccountSettings s = LoadAccountSettings(account);
    d.Organization = s.Organization;
    d.ReplyTo = s.ReplyAddress;
    // Email is preferred; without one, the reply address stands in as the From address.
    d.From = FormatAddress(s.Name, s.Email.empty() ? s.ReplyAddress : s.Email);
}

// Falls back to the first account when name is not listed, e.g. a source message from a removed
// account; empty only when there are no accounts.
std::string PickAccount(const std::vector<std::string>& accounts, const std::string& name)
{
    for (const auto& a : accounts)
        if (a == name) return a;
    return accounts.empty() ? std::string() : accounts.front();
}

std::vector<std::string> OwnAddresses()
{
    std::vector<std::string> out;
    // Bare addresses of every account, passed to ReplyRecipients; entries that yield no address
    // are dropped.
    for (const auto& account : ListAccounts(false)) {
        cAccountSettings s = LoadAccountSettings(account);
        for (const std::string* a : {&s.Email, &s.ReplyAddress}) {
            std::string bare = FromAddressOf(*a);
            if (!bare.empty()) out.push_back(bare);
        }
    }
    return out;
}

bool PrepareComposition(const cFolderTree& tree, const cComposeParams& p, const cComposeOptions& o,
                        cComposeDraft& d)
{
    // Always starts from an empty draft, so an early false leaves d blank.
    d = cComposeDraft();
    const std::vector<std::string> accounts = ListAccounts(true);
    if (NoAccount(accounts)) return false;
    unsigned flags = p.Flags;
    // Flags that promise a value are dropped when that value is empty, so an empty To or Signature
    // behaves as not given.
    if (p.To.empty()) flags &= ~cfToGiven;
    if (p.Signature.empty()) flags &= ~cfSignatureGiven;

    cMessage src(true);
    if (p.Mode != eComposeMode::New) {
        // For replies and forwards the source message decides the account; if it cannot be
        // fetched, false is returned without a message from this function.
        if (!FetchMessageByRef(tree, p.MessageRef, src, false)) return false;
        ChooseAccount(d, PickAccount(accounts, std::string(src.Account())));
        d.AnsweredRef = p.MessageRef;
    } else if (flags & cfAccountGiven) {
        ChooseAccount(d, PickAccount(accounts, p.Account));
    } else {
        ChooseAccount(d, PickAccount(accounts, p.CurrentAccount));
    }
    if (flags & cfToGiven) d.To = p.To;

    // The signature of the account that sends, so a reply signs as the
    // account the source arrived in.
    if (o.InsertSignature)
        d.SignatureName = ChooseSignature((flags & cfSignatureGiven) ? p.Signature : std::string(), d.Account);

    cComposeBody& body = d.Body;
    // The date line and a blank line come first and the caret moves past them, so typing starts
    // below the date.
    if (o.InsertDateTime) {
        body.Append(p.DateLine);
        body.Append("");
        body.Caret = body.End();
    }
    // savedCaret marks where typing should start; the layouts below append after it and most
    // restore it.
    const size_t savedCaret = body.Caret;
    const bool signed_ = !d.SignatureName.empty();

    if (p.Mode == eComposeMode::New) {
        if (flags & cfSubjectGiven) d.Subject = p.Subject;
        if ((flags & cfAttachmentGiven) && !p.Attachment.empty()) d.Attachments.push_back(p.Attachment);
        FocusByFields(d);
        if (signed_) {
            body.Append("");
            body.Append("");
            AppendSignatureLines(body, d.SignatureName);
        }
        // New message: two blank lines and the signature follow, and the caret goes back above
        // them.
        body.Caret = savedCaret;
        return true;
    }

    const bool reply = p.Mode == eComposeMode::Reply;
    // An explicit subject is used as given; otherwise IncrementSubject gets the prefix for the
    // mode.
    d.Subject = (flags & cfSubjectGiven) ? p.Subject
                                         : IncrementSubject(src.Subject(), reply ? o.ReplyPrefix : o.ForwardPrefix, o.NumberSubjects);
    if (reply) {
        ReplyRecipients(src, (flags & cfReplyToAll) != 0, OwnAddresses(), d.To, d.Cc);
    } else {
        d.To = std::string(src.FromAddress());
    }
    // Without reply-to-all, PreserveSenderCC copies the source's CC, replacing whatever Cc was set
    // above.
    if (o.PreserveSenderCC && !(flags & cfReplyToAll)) d.Cc = std::string(src.Cc());

    // cfForceQuote quotes even when the options for this mode say not to.
    const bool quote = (reply ? o.QuoteReplies : o.QuoteForwards) || (flags & cfForceQuote);
    if (quote) {
        // Signature above the quote: two blank lines, the signature and one blank line, then the
        // quote; savedCaret is restored further down so typing starts above the signature.
        if (signed_ && o.ReplyAboveQuote) {
            body.Append("");
            body.Append("");
            AppendSignatureLines(body, d.SignatureName);
            body.Append("");
        }
        const cLineList& lines = (flags & cfQuoteGivenLines) ? p.GivenLines : src.BodyLines();
        std::string intro = ExpandIntroLine(o.IntroLine, src.From(), src.To(), FormatShortDateTime(src.Date));
        QuoteOriginal(body, lines, intro, o);
        if (signed_ && !o.ReplyAboveQuote) {
            // Signature below the quote: the caret QuoteOriginal left is restored after appending,
            // so typing starts there and not after the signature.
            size_t caret = body.Caret;
            body.Append("");
            body.Append("");
            AppendSignatureLines(body, d.SignatureName);
            body.Append("");
            body.Caret = caret;
        }
    } else if (signed_) {
        body.Append("");
        body.Append("");
        AppendSignatureLines(body, d.SignatureName);
    }
    // Only quoting with the signature below keeps QuoteOriginal's caret; every other layout
    // returns to savedCaret.
    if (!quote || o.ReplyAboveQuote) body.Caret = savedCaret;
    // Only forwards carry the source's attachments.
    if (!reply) AttachSourceFiles(src, d);
    d.Focus = eComposeFocus::Editor;
    return true;
}

bool PrepareContinueEditing(const cFolderTree& tree, const std::string& ref, bool asNew, cComposeDraft& d)
{
    d = cComposeDraft();
    cMessage m(true);
    // The message is fetched before accounts are listed, so a missing message returns false
    // without the no-account notice.
    if (!FetchMessageByRef(tree, ref, m, false)) return false;
    const std::vector<std::string> accounts = ListAccounts(true);
    if (NoAccount(accounts)) return false;
    ChooseAccount(d, PickAccount(accounts, std::string(m.Account())));
    d.To = m.To();
    d.Cc = m.Cc();
    d.Bcc = m.Bcc();
    d.Subject = m.Subject();
    d.Body.SetPlain(m.BodyLines());
    d.Body.Caret = 0;
    d.Organization = m.Organization();
    d.ReplyTo = m.ReplyTo();
    d.AnsweredRef = m.AnsweredRef();
    // Any priority above prHigh becomes prNormal; BuildComposedMessage applies the same rule.
    d.Priority = m.Priority <= prHigh ? m.Priority : (uint8_t)prNormal;
    AttachSourceFiles(m, d);
    // Only when editing in place does the draft remember its mailbox and PK, so a later save
    // replaces that copy; asNew or an unresolved ref leads to a fresh copy.
    if (!asNew) {
        int32_t pk = 0;
        cFolderNode* node = ResolveMessageRef(tree, ref, pk);
        if (node) {
            d.IsStored = true;
            d.StoredMailbox = NodePath(node);
            d.StoredPK = pk;
        }
    }
    FocusByFields(d);
    return true;
}

// Checks From, Account and To in that order and reports the first problem; failure is cleared when
// all three pass.
eComposeField CompositionProblem(const cComposeDraft& d, std::string& failure)
{
    if (TrimBlanks(d.From).empty()) {
        failure = "You must specify a sender name!";
        return eComposeField::From;
    }
    if (d.Account.empty()) {
        failure = "You must select a server to send the message with!";
        return eComposeField::Account;
    }
    if (TrimBlanks(d.To).empty()) {
        failure = "You must specify the recipient!";
        return eComposeField::To;
    }
    failure.clear();
    return eComposeField::None;
}

bool ValidateComposition(const cComposeDraft& d, eComposeField& field)
{
    std::string text;
    field = CompositionProblem(d, text);
    if (field == eComposeField::None) return true;
    UI().ShowMessage(text, "Quillmoor", eIcon::None);
    return false;
}

// The body is joined with CRLF, trimmed of trailing blanks and line breaks, wrapped at width and
// split again; each line's tone is then recomputed from its text by QuoteTone.
void RewrapDraft(cComposeBody& body, int width)
{
    std::string text;
    for (const auto& l : body.Lines) text += l.Text + "\r\n";
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    size_t caret = body.Caret;
    body.SetPlain(SplitLines(WrapText(text, width)));
    for (auto& l : body.Lines) l.Tone = QuoteTone(l.Text);
    // The caret is kept as an index and clamped to the new end, since wrapping can shorten the
    // body.
    body.Caret = std::min(caret, body.End());
}

cMessage BuildComposedMessage(cComposeDraft& d, const cComposeOptions& o, double now)
{
    // With AutoWrap on, the draft's own body is rewrapped, so d changes as well as the result.
    if (o.AutoWrap) RewrapDraft(d.Body, o.WrapColumn);
    cMessage m(true);
    m.Read = 1;
    const std::string from = CleanHeaderValue(d.From);
    m.SetFrom(from);
    m.SetAccount(d.Account);
    m.SetTo(CleanHeaderValue(d.To));
    m.SetFromName(FromNameFirstStep(from));
    m.SetFromAddress(FromAddressOf(from));
    m.SetCc(CleanHeaderValue(d.Cc));
    m.SetBcc(CleanHeaderValue(d.Bcc));
    m.SetSubject(CleanHeaderValue(d.Subject));
    m.SetMessageId(NewMessageId());
    m.SetOrganization(CleanHeaderValue(d.Organization));
    m.SetReplyTo(CleanHeaderValue(d.ReplyTo));
    // Size sums the attachment file sizes, with a negative FileSizeOf counted as 0, plus the
    // joined body, and is capped at INT32_MAX to fit the 32-bit field; a 3 GB attachment, for
    // instance, gives INT32_MAX.
    int64_t size = 0;
    for (const auto& path : d.Attachments) {
        AddAttachmentLine(m, path);
        size += std::max<int64_t>(0, FileSizeOf(path));
    }
    m.HasAttachments = d.Attachments.empty() ? 0 : 1;
    // The stored copy's PK is carried over, so ModifyMessage replaces that row.
    m.PK = d.StoredPK;
    m.SetAnsweredRef(d.AnsweredRef);
    m.Date = now;
    m.Priority = d.Priority <= prHigh ? d.Priority : (uint8_t)prNormal;
    m.BodyLines() = d.Body.Plain();
    size += (int64_t)JoinLines(m.BodyLines()).size();
    m.Size = (int32_t)std::min<int64_t>(size, INT32_MAX);
    // Header lines are built last, once every field and the body are set.
    BuildHeaderLines(m, OutgoingSettingsFor(m), m.HeaderLines());
    return m;
}

bool SaveComposedMessage(cFolderTree& tree, cComposeDraft& d, const cComposeOptions& o, eSpecial target, bool move,
                         cMessageRowObserver* observer)
{
    eComposeField field;
    // A failed check shows its message and returns before any mailbox is opened.
    if (!ValidateComposition(d, field)) return false;
    cFolderNode* targetNode = FindSpecialMailbox(tree, d.Account, kSpecialNames[target]);
    // A stored draft is saved where it already lies; a new one goes to the account's target
    // special mailbox. With move, the target also becomes the destination.
    cFolderNode* stored = d.IsStored ? ResolveNodePath(tree, d.StoredMailbox) : targetNode;
    cFolderNode* dest = move ? targetNode : nullptr;
    if (!stored || stored->Info.NodeKind != nkMailbox) {
        MailboxMissing(d.IsStored ? d.StoredMailbox : d.Account + "/" + kSpecialNames[target]);
        return false;
    }
    cMailboxHandle box = nullptr;
    // Every successful GetMailboxForFile is matched by exactly one DereferenceMailbox on each path
    // below.
    if (!GetMailboxForFile(stored->Info.Path, box)) {
        MailboxMissing(stored->Info.Path);
        return false;
    }
    cMessage msg = BuildComposedMessage(d, o, NowDateTime());
    bool ok = false;
    // A stored copy that has gone meanwhile (sent, deleted) is stored anew.
    if (d.IsStored && box->GetMessageByPK(d.StoredPK)) {
        // The observer drops the old row first and, after a successful replace, gets the new
        // header-only row; msg.PK is read back because ModifyMessage can set it.
        if (observer) observer->RowLeaving(stored, d.StoredPK);
        ok = box->ModifyMessage(d.StoredPK, msg) && box->Sync();
        if (ok) {
            d.StoredPK = msg.PK;
            if (observer) observer->RowAdded(stored, HeaderOnly(msg));
        }
        // The handle is released before TransferMessage, which is given the nodes and the PK
        // rather than this handle.
        DereferenceMailbox(box);
        if (ok && dest && dest != stored) {
            int32_t newPk = 0;
            cMessage copied;
            // The row-leaving callback runs inside the transfer; the totals are adjusted here by
            // hand, one fewer in stored and one more in dest.
            ok = TransferMessage(stored, d.StoredPK, dest, true, newPk, &copied, [&] {
                if (observer) observer->RowLeaving(stored, d.StoredPK);
            });
            if (ok) {
                --stored->Info.Total;
                ++dest->Info.Total;
                d.StoredMailbox = NodePath(dest);
                d.StoredPK = newPk;
                if (observer) {
                    observer->RowAdded(dest, copied);
                    observer->CountsChanged(stored);
                    observer->CountsChanged(dest);
                }
            }
        }
        if (!ok) UI().ShowMessage("Could not add message!", "Error", eIcon::Warning);
        return ok;
    }
    // New copy with move: the message is added straight to the destination instead of the mailbox
    // chosen above.
    if (dest && dest != stored) {
        DereferenceMailbox(box);
        stored = dest;
        if (!GetMailboxForFile(stored->Info.Path, box)) {
            MailboxMissing(stored->Info.Path);
            return false;
        }
    }
    ok = box->AddMessage(msg, true) && box->Sync();
    DereferenceMailbox(box);
    if (!ok) {
        UI().ShowMessage("Could not add message!", "Error", eIcon::Warning);
        return false;
    }
    // From here the draft points at the new copy, so the next save modifies it instead of adding
    // another.
    d.IsStored = true;
    d.StoredMailbox = NodePath(stored);
    d.StoredPK = msg.PK;
    ++stored->Info.Total;
    if (observer) {
        observer->RowAdded(stored, msg);
        observer->CountsChanged(stored);
    }
    return true;
}

// Stores a copy of the message readdressed to one address in the account's Unsent mailbox and
// returns its ref in newRef; the source message is left as it is.
bool RedirectToAddress(cFolderTree& tree, const std::string& ref, const std::string& address, std::string& newRef,
                       cMessageRowObserver* observer)
{
    cMessage m(true);
    if (!FetchMessageByRef(tree, ref, m, false)) return false;
    int32_t pk = 0;
    // The account comes from the mailbox the ref points into; the message's own Account field is
    // used only when that gives none.
    std::string account = AccountNameOf(ResolveMessageRef(tree, ref, pk));
    if (account.empty()) account = std::string(m.Account());
    cFolderNode* target = FindSpecialMailbox(tree, account, "Unsent");
    if (!target || target->Info.NodeKind != nkMailbox) {
        MailboxMissing(account + "/Unsent");
        return false;
    }
    // Blanks are trimmed before the header value is cleaned.
    const std::string to = CleanHeaderValue(TrimBlanks(address));
    ReaddressMessage(m, to, NowDateTime());
    cMailboxHandle box = nullptr;
    if (!GetMailboxForFile(target->Info.Path, box)) {
        MailboxMissing(target->Info.Path);
        return false;
    }
    bool ok = box->AddMessage(m, true) && box->Sync();
    DereferenceMailbox(box);
    if (!ok) {
        UI().ShowMessage("Could not add message!", "Error", eIcon::Warning);
        return false;
    }
    newRef = MakeMessageRef(target, m.PK);
    ++target->Info.Total;
    if (observer) {
        observer->RowAdded(target, m);
        observer->CountsChanged(target);
    }
    return true;
}
