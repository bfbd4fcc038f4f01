#pragma once
// Message boxes, questions and prompts of core, drawn with Qt. Calls from a
// task thread are carried into the main thread and wait there.

#include "context/MainThread.h"
#include "context/UserInterface.h"

#include <QWidget>

class cQtUserInterface : public cUserInterface {
public:
    void ShowMessage(const std::string& text, const std::string& title, eIcon icon) override;
    eAnswer Ask(const std::string& text, const std::string& title, eButtons buttons, eIcon icon) override;
    bool Prompt(const cPromptRequest& request, std::string& value) override;
    bool AskDefaultClient(bool& dontAskAgain) override;
    bool AskDeleteAttachments(cDeleteAttachmentsRequest& request) override;
    bool AskEmptyTrash(const std::string& text, bool& dontAskAgain) override;
    bool AskTrustCertificate(const cCertificateQuestion& question) override;
};

// Runs fn in the Qt main thread, waiting for it (at once when already there).
// Post queues fn to the same receiver without waiting: queued and blocking
// calls to one receiver are delivered in the order they were made.
class cQtMainThread : public cMainThread {
public:
    void Run(const std::function<void()>& fn) override;
    void Post(std::function<void()> fn, bool promptly) override;
};
