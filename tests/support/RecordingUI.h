#pragma once
// A user interface for tests: records every message and question, and gives
// the answers a test scripted beforehand (default: "No"/"Cancel").

#include "context/UserInterface.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

class cRecordingUI : public cUserInterface {
public:
    struct cShown {
        std::string Kind;  // "message", "ask", "prompt", "default-client"
        std::string Text;
        std::string Title;
        eIcon Icon = eIcon::None;
    };

    void ShowMessage(const std::string& text, const std::string& title, eIcon icon) override;
    eAnswer Ask(const std::string& text, const std::string& title, eButtons buttons, eIcon icon) override;
    bool Prompt(const cPromptRequest& request, std::string& value) override;
    bool AskDefaultClient(bool& dontAskAgain) override;
    bool AskDeleteAttachments(cDeleteAttachmentsRequest& request) override;
    bool AskEmptyTrash(const std::string& text, bool& dontAskAgain) override;
    // Recorded as kind "certificate" with the fingerprint as its text.
    bool AskTrustCertificate(const cCertificateQuestion& question) override;

    void QueueAnswer(eAnswer a);
    void QueuePrompt(const std::string& value);   // a prompt answered with value
    void QueuePromptCancel();
    void QueueDefaultClient(bool yes, bool dontAskAgain);
    // Answers of the delete-attachments dialog ("&Proceed" or "&Keep all";
    // the pre-selection is kept) and of the empty-trash question.
    void QueueDeleteAttachments(bool proceed, bool autoDelete);
    void QueueEmptyTrash(bool yes, bool dontAskAgain);
    void QueueTrustCertificate(bool trust);
    // The last delete-attachments request as the dialog received it.
    cDeleteAttachmentsRequest LastDeleteAttachments() const;

    std::vector<cShown> Shown() const;
    std::string LastText() const;
    size_t Count(const std::string& kind) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<cShown> shown_;
    std::deque<eAnswer> answers_;
    std::deque<std::pair<bool, std::string>> prompts_;
    std::deque<std::pair<bool, bool>> defaultClient_;
    std::deque<std::pair<bool, bool>> deleteAttachments_;
    std::deque<std::pair<bool, bool>> emptyTrash_;
    std::deque<bool> trustCertificate_;
    cDeleteAttachmentsRequest lastDeleteAttachments_;
};
