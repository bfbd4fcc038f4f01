#pragma once
// What core logic may ask of a person. Core never draws: every message box,
// question and prompt goes through this interface. The ui implements it with
// Qt, the command-line program on the terminal, tests with a scripted fake.

#include <functional>
#include <string>
#include <vector>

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

// The delete-attachments dialog: the message's data and one item per
// attachment file (full paths), some pre-selected.
struct cDeleteAttachmentsRequest {
    std::string FromName;
    std::string Subject;
    double Date = 0;
    std::vector<std::string> Paths;
    std::vector<bool> Selected;  // in: pre-selection; out: the items still selected
    bool AutoDelete = false;     // out: "Automatically delete attachments next time"
};

// A server certificate that failed the check: what the certificate window
// shows before the person decides whether to trust it for the account.
struct cCertificateQuestion {
    std::string Account;
    std::string Server;  // "POP3 server mail.example.org:995"
    std::string Reason, Subject, Issuer, NotBefore, NotAfter, Fingerprint;
};

class cUserInterface {
public:
    virtual ~cUserInterface() = default;
    virtual void ShowMessage(const std::string& text, const std::string& title, eIcon icon) = 0;
    // A Yes/No question with the warning icon asks before something is
    // destroyed: its default answer (Enter) is "No".
    virtual eAnswer Ask(const std::string& text, const std::string& title, eButtons buttons, eIcon icon) = 0;
    // Returns false when the person cancelled; value holds the entered text.
    virtual bool Prompt(const cPromptRequest& request, std::string& value) = 0;
    // The default mail program question: true for "Yes"; dontAskAgain
    // receives the state of its check box.
    virtual bool AskDefaultClient(bool& dontAskAgain) = 0;
    // The delete-attachments dialog: true for "&Proceed", false for "&Keep
    // all". The default keeps everything.
    virtual bool AskDeleteAttachments(cDeleteAttachmentsRequest& request);
    // The empty-trash question (text names what goes): true for "&Yes";
    // dontAskAgain receives the state of "&Do not ask me again". The
    // default asks a plain question.
    virtual bool AskEmptyTrash(const std::string& text, bool& dontAskAgain);
    // The certificate window: true for "Trust this certificate for this
    // account". The default (no window to show it in) trusts nothing.
    virtual bool AskTrustCertificate(const cCertificateQuestion& question);
};

// The interface installed for this process (never null: a silent one that
// answers "Cancel"/"No" stands in until the program installs its own).
cUserInterface& UI();
void SetUI(cUserInterface* ui);

// Shows "prefix'error'" as an error box: the failure report of operations
// that catch their own errors.
void ShowFailure(const std::string& prefix, const std::string& error);
