#pragma once
// What the writing commands of quillmoor-cli share: the body text they take,
// the draft they prepare through the composition core, and how they store
// or send it and report the stored message as JSON.
#include "people/Composition.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

enum class eCliDisposal { FinishLater, SendLater, SendNow };

struct cCliBodyArgs {
    std::string BodyFile;
    std::vector<std::string> Attach;
    bool BodyStdin = false;
    bool SendNow = false, SendLater = false, FinishLater = false;
    bool Verbose = false;
};

// --body-file/--body-stdin/--attach and the three disposal flags (at most one).
void AddBodyOptions(CLI::App* c, cCliBodyArgs& args);
void AddDisposalOptions(CLI::App* c, cCliBodyArgs& args);
// The chosen disposal (fallback when none was named).
eCliDisposal Disposal(const cCliBodyArgs& args, eCliDisposal fallback);
// The body text from the file or standard input (empty when neither).
std::string ReadBodyText(const cCliBodyArgs& args);
// Adds the --attach files by full path; throws when one does not exist.
void AttachFiles(const cCliBodyArgs& args, cComposeDraft& draft);

// The tree and options a command composes with (OpenHome first).
struct cCliComposer {
    cCliComposer();
    cFolderTree Tree;
    cComposeOptions Options;
    cComposeParams Params();  // with the date line the options ask for
};

// Puts text at the draft's caret line (a reply's text goes above the quote's
// signature, below the quote).
void InsertAtCaret(cComposeDraft& draft, const std::string& text);

// Stores the draft as disposal says, sends it for SendNow, and prints
// {"ref","mailbox","pk"} of the stored message. Throws cCliError.
void StoreAndReport(cCliComposer& composer, cComposeDraft& draft, eCliDisposal disposal, bool verbose);
// Prints the reference of a stored message and, with send, sends it.
void SendAndReport(const std::string& account, const std::string& ref, bool send, bool verbose);
