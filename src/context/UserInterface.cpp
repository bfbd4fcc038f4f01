/*
 * Holds the process-wide interface pointer with a silent fallback, and gives the default answers
 * of the optional dialogs.
 */
#include "context/MainThread.h"
#include "context/UserInterface.h"

#include <atomic>

namespace {

class cSilentUI : public cUserInterface {
public:
    void ShowMessage(const std::string&, const std::string&, eIcon) override {}
    eAnswer Ask(const std::string&, const std::string&, eButtons buttons, eIcon) override
    {
        // An Ok-only question answers Ok, OkCancel answers Cancel, and YesNo or YesNoCancel answer
        // No, so nothing destructive goes ahead unattended.
        return buttons == eButtons::Ok ? eAnswer::Ok : (buttons == eButtons::OkCancel ? eAnswer::Cancel : eAnswer::No);
    }
    bool Prompt(const cPromptRequest&, std::string&) override { return false; }
    bool AskDefaultClient(bool& dontAskAgain) override
    {
        dontAskAgain = false;
        return false;
    }
};

cSilentUI gSilent;
// Atomic, so a pointer that SetUI stores on one thread is read whole by UI() on another.
std::atomic<cUserInterface*> gUI{nullptr};

}  // namespace

bool cUserInterface::AskDeleteAttachments(cDeleteAttachmentsRequest& request)
{
    request.AutoDelete = false;
    return false;
}

bool cUserInterface::AskEmptyTrash(const std::string& text, bool& dontAskAgain)
{
    dontAskAgain = false;
    return Ask(text, "Empty Trash", eButtons::YesNo, eIcon::Warning) == eAnswer::Yes;
}

bool cUserInterface::AskTrustCertificate(const cCertificateQuestion&) { return false; }

cUserInterface& UI()
{
    cUserInterface* ui = gUI.load();
    return ui ? *ui : gSilent;
}

void SetUI(cUserInterface* ui) { gUI.store(ui); }

void ShowFailure(const std::string& prefix, const std::string& error)
{
    std::string quoted;
    for (char c : error) {
        quoted += c;
        // Apostrophes are doubled inside the quotes, so can't becomes 'can''t'.
        if (c == '\'') quoted += '\'';
    }
    UI().ShowMessage(prefix + "'" + quoted + "'", "Error", eIcon::Error);
}
