/*
 * Implements the recording UI. Each dialog method takes the one mutex, appends a cShown entry,
 * then pops the next scripted answer from its own first-in first-out queue, refusing when that
 * queue is empty. The Queue methods fill those queues, and Shown, LastText, Count and Clear read
 * or reset the record under the same lock. This lets a test script answers and inspect the record
 * while other threads ask.
 */
#include "support/RecordingUI.h"

void cRecordingUI::ShowMessage(const std::string& text, const std::string& title, eIcon icon)
{
    std::lock_guard lock(mutex_);
    shown_.push_back({"message", text, title, icon});
}

eAnswer cRecordingUI::Ask(const std::string& text, const std::string& title, eButtons buttons, eIcon icon)
{
    std::lock_guard lock(mutex_);
    shown_.push_back({"ask", text, title, icon});
    // A queued answer is returned whatever buttons the dialog shows.
    if (!answers_.empty()) {
        eAnswer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    // Empty queue: Ok buttons give Ok, OkCancel gives Cancel, and any other set gives No.
    return buttons == eButtons::Ok ? eAnswer::Ok : (buttons == eButtons::OkCancel ? eAnswer::Cancel : eAnswer::No);
}

bool cRecordingUI::Prompt(const cPromptRequest& request, std::string& value)
{
    std::lock_guard lock(mutex_);
    // Prompts store the request's title as Text and its caption as Title.
    shown_.push_back({"prompt", request.Title, request.Caption, eIcon::None});
    if (prompts_.empty()) return false;
    auto p = prompts_.front();
    prompts_.pop_front();
    // On a cancel or an empty queue, value is left untouched.
    if (p.first) value = p.second;
    return p.first;
}

bool cRecordingUI::AskDefaultClient(bool& dontAskAgain)
{
    std::lock_guard lock(mutex_);
    shown_.push_back({"default-client", "", "", eIcon::Question});
    if (defaultClient_.empty()) {
        // With nothing queued, the answer is no and dontAskAgain is cleared.
        dontAskAgain = false;
        return false;
    }
    auto d = defaultClient_.front();
    defaultClient_.pop_front();
    dontAskAgain = d.second;
    return d.first;
}

bool cRecordingUI::AskDeleteAttachments(cDeleteAttachmentsRequest& request)
{
    std::lock_guard lock(mutex_);
    shown_.push_back({"delete-attachments", request.Subject, "Delete attachments", eIcon::Question});
    // The request is saved before AutoDelete is overwritten, so LastDeleteAttachments returns it
    // as received.
    lastDeleteAttachments_ = request;
    // An empty queue means keep all, and also sets request.AutoDelete to false.
    auto a = deleteAttachments_.empty() ? std::pair<bool, bool>{false, false} : deleteAttachments_.front();
    if (!deleteAttachments_.empty()) deleteAttachments_.pop_front();
    request.AutoDelete = a.second;
    return a.first;
}

bool cRecordingUI::AskEmptyTrash(const std::string& text, bool& dontAskAgain)
{
    std::lock_guard lock(mutex_);
    shown_.push_back({"empty-trash", text, "Empty Trash", eIcon::Warning});
    // An empty queue answers no and clears dontAskAgain.
    auto a = emptyTrash_.empty() ? std::pair<bool, bool>{false, false} : emptyTrash_.front();
    if (!emptyTrash_.empty()) emptyTrash_.pop_front();
    dontAskAgain = a.second;
    return a.first;
}

void cRecordingUI::QueueDeleteAttachments(bool proceed, bool autoDelete)
{
    std::lock_guard lock(mutex_);
    deleteAttachments_.push_back({proceed, autoDelete});
}

void cRecordingUI::QueueEmptyTrash(bool yes, bool dontAskAgain)
{
    std::lock_guard lock(mutex_);
    emptyTrash_.push_back({yes, dontAskAgain});
}

bool cRecordingUI::AskTrustCertificate(const cCertificateQuestion& question)
{
    std::lock_guard lock(mutex_);
    shown_.push_back({"certificate", question.Fingerprint, question.Server, eIcon::Warning});
    // With nothing queued, the certificate is not trusted.
    bool trust = !trustCertificate_.empty() && trustCertificate_.front();
    if (!trustCertificate_.empty()) trustCertificate_.pop_front();
    return trust;
}

void cRecordingUI::QueueTrustCertificate(bool trust)
{
    std::lock_guard lock(mutex_);
    trustCertificate_.push_back(trust);
}

cDeleteAttachmentsRequest cRecordingUI::LastDeleteAttachments() const
{
    std::lock_guard lock(mutex_);
    return lastDeleteAttachments_;
}

void cRecordingUI::QueueAnswer(eAnswer a)
{
    std::lock_guard lock(mutex_);
    answers_.push_back(a);
}

void cRecordingUI::QueuePrompt(const std::string& value)
{
    std::lock_guard lock(mutex_);
    prompts_.push_back({true, value});
}

void cRecordingUI::QueuePromptCancel()
{
    std::lock_guard lock(mutex_);
    prompts_.push_back({false, ""});
}

void cRecordingUI::QueueDefaultClient(bool yes, bool dontAskAgain)
{
    std::lock_guard lock(mutex_);
    defaultClient_.push_back({yes, dontAskAgain});
}

std::vector<cRecordingUI::cShown> cRecordingUI::Shown() const
{
    std::lock_guard lock(mutex_);
    return shown_;
}

std::string cRecordingUI::LastText() const
{
    std::lock_guard lock(mutex_);
    return shown_.empty() ? std::string() : shown_.back().Text;
}

size_t cRecordingUI::Count(const std::string& kind) const
{
    std::lock_guard lock(mutex_);
    size_t n = 0;
    // Two "ask" entries and one "message" give Count("ask") == 2.
    for (auto& s : shown_) n += s.Kind == kind;
    return n;
}

void cRecordingUI::Clear()
{
    std::lock_guard lock(mutex_);
    // Only the record is cleared; answers still queued stay for later dialogs.
    shown_.clear();
}
