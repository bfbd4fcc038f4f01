#pragma once
// Writing mail without a window: what a new message, a reply, a forward or a
// continued message starts with (cComposeDraft), the checks before storing,
// the record built from a draft, storing it in "Unfinished" or "Unsent", and
// redirecting a stored message to a new address. The composition window and
// quillmoor-cli are thin layers over these.
#include "message/ComposeText.h"
#include "store/FolderTree.h"

#include <cstdint>
#include <string>
#include <vector>

class cMessageRowObserver;

enum class eComposeMode { New, Reply, Forward };

// What the caller of a composition gives (a bit set).
enum eComposeFlag : unsigned {
    cfQuoteGivenLines = 1,
    cfSignatureGiven = 2,
    cfToGiven = 4,
    cfForceQuote = 8,
    cfReplyToAll = 16,
    cfAccountGiven = 32,
    cfSubjectGiven = 64,
    cfAttachmentGiven = 128,
};

struct cComposeParams {
    eComposeMode Mode = eComposeMode::New;
    unsigned Flags = 0;
    std::string MessageRef;    // the source of a reply or forward
    cLineList GivenLines;      // with cfQuoteGivenLines
    std::string Account;       // with cfAccountGiven
    std::string Signature;     // with cfSignatureGiven
    std::string To, Subject, Attachment;
    std::string CurrentAccount;  // the account of the main window's selection (mode new)
    std::string DateLine;        // the date line's text when options ask for one
};

enum class eComposeFocus { To, Subject, Editor };
enum class eComposeField { None, From, Account, To };

struct cComposeDraft {
    std::string Account, From, To, Cc, Bcc, Subject;
    std::string Organization, ReplyTo;  // the sending account's, taken when it is chosen
    std::string AnsweredRef;
    cComposeBody Body;
    std::vector<std::string> Attachments;  // full paths, in order
    uint8_t Priority = prNormal;
    eComposeFocus Focus = eComposeFocus::Editor;
    std::string SignatureName;  // the signature inserted when it was opened (empty: none)

    // Where the draft lies once stored: the mailbox's tree path and number.
    bool IsStored = false;
    std::string StoredMailbox;
    int32_t StoredPK = 0;
    std::string StoredRef() const { return IsStored ? StoredMailbox + "/" + std::to_string(StoredPK) : std::string(); }
};

// The account choice: From, organization and Reply-To from the account's
// settings; an empty name empties From.
void ChooseAccount(cComposeDraft& draft, const std::string& account);
// name when accounts lists it, else the first account (empty when none).
std::string PickAccount(const std::vector<std::string>& accounts, const std::string& name);
// Every address of the user's own accounts ([User] Email and ReplyAddress).
std::vector<std::string> OwnAddresses();

// The draft a composition starts with. False (nothing to open) when there is
// no account to compose with ("No account" is shown) or the source of a reply
// or forward cannot be read (the fetch says why).
bool PrepareComposition(const cFolderTree& tree, const cComposeParams& params, const cComposeOptions& options,
                        cComposeDraft& draft);
// A stored message opened again; asNew leaves the stored one untouched.
bool PrepareContinueEditing(const cFolderTree& tree, const std::string& ref, bool asNew, cComposeDraft& draft);

// The field that stops storing (None when it may be stored). failure gets
// the text to show.
eComposeField CompositionProblem(const cComposeDraft& draft, std::string& failure);
// The same, showing the text in a message box.
bool ValidateComposition(const cComposeDraft& draft, eComposeField& field);

// "&Rewrap lines": the text without trailing blanks and line breaks, wrapped
// at width.
void RewrapDraft(cComposeBody& body, int width);
// The full record of a draft, dated now. Values typed into header fields
// lose their line breaks. The body is re-wrapped first when options say so.
cMessage BuildComposedMessage(cComposeDraft& draft, const cComposeOptions& options, double now);

// Stores the draft: in target (spUnfinished or spUnsent) of its account when
// it is not stored yet, otherwise by replacing its stored copy; with move, a
// stored copy elsewhere moves into target. observer (may be null) hears of
// the rows. Failures are shown; false stores nothing new.
bool SaveComposedMessage(cFolderTree& tree, cComposeDraft& draft, const cComposeOptions& options, eSpecial target,
                         bool move, cMessageRowObserver* observer);

// Copies the message at ref into its account's "Unsent" with To replaced by
// address (CC and BCC emptied, dated now). newRef names the copy.
bool RedirectToAddress(cFolderTree& tree, const std::string& ref, const std::string& address, std::string& newRef,
                       cMessageRowObserver* observer);
