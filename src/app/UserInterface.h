#pragma once
// What core logic may ask of a person. Core never draws: every message box,
// question and prompt goes through this interface. The ui implements it with
// Qt, the command-line program on the terminal, tests with a scripted fake.

#include <functional>
#include <string>

enum class eIcon { None, Information, Warning, Error, Question };
enum class eButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class eAnswer { Ok, Cancel, Yes, No };

// The generic one-line prompt dialog (rename, new folder, passwords, ...).
struct cPromptRequest {
    std::string Caption;      // window caption
    std::string Title;        // bold title line
    std::string Description;  // explanation under the title
    std::string Value;        // initial text
    bool Masked = false;      // password entry
};

class cUserInterface {
public:
    virtual ~cUserInterface() = default;
    virtual void ShowMessage(const std::string& text, const std::string& title, eIcon icon) = 0;
    virtual eAnswer Ask(const std::string& text, const std::string& title, eButtons buttons, eIcon icon) = 0;
    // Returns false when the person cancelled; value holds the entered text.
    virtual bool Prompt(const cPromptRequest& request, std::string& value) = 0;
    // The default mail program question: true for "Yes"; dontAskAgain
    // receives the state of its check box.
    virtual bool AskDefaultClient(bool& dontAskAgain) = 0;
};

// The interface installed for this process (never null: a silent one that
// answers "Cancel"/"No" stands in until the program installs its own).
cUserInterface& UI();
void SetUI(cUserInterface* ui);

// Shows "prefix'error'" as an error box: the failure report of operations
// that catch their own errors.
void ShowFailure(const std::string& prefix, const std::string& error);

// A synchronous call into the thread that owns windows, mailboxes and the
// registry; blocks until fn has run there. When no main-thread runner is
// installed, or the caller already is the main thread, fn runs at once.
class cMainThread {
public:
    virtual ~cMainThread() = default;
    virtual void Run(const std::function<void()>& fn) = 0;
};
cMainThread* MainThread();
void SetMainThread(cMainThread* runner);
void RunInMainThread(const std::function<void()>& fn);
