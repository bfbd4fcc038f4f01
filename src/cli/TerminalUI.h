#pragma once
// The user interface of quillmoor-cli: messages on standard error, questions
// and prompts on the terminal (answered "No"/cancelled when there is none).

#include "context/UserInterface.h"

class cTerminalUI : public cUserInterface {
public:
    void ShowMessage(const std::string& text, const std::string& title, eIcon icon) override;
    eAnswer Ask(const std::string& text, const std::string& title, eButtons buttons, eIcon icon) override;
    bool Prompt(const cPromptRequest& request, std::string& value) override;
    bool AskDefaultClient(bool& dontAskAgain) override;
    bool AskDeleteAttachments(cDeleteAttachmentsRequest& request) override;
    // Never trusts on its own: prints the certificate and the command that
    // trusts it, and the task fails naming the fingerprint.
    bool AskTrustCertificate(const cCertificateQuestion& question) override;
};
