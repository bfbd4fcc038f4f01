/*
 * Adapts the mail tasks' host interface to the Qt program. Rule-action calls are forwarded to
 * `rules_`, and the progress, preview and hang-up windows are built here. The one process-wide
 * host lives in `gHost`. Install and remove both unregister the host from the task machinery
 * before the owned object is replaced or destroyed.
 */
#include "ui/QtTaskHost.h"

#include "tasks/TaskQueue.h"
#include "ui/HangupFrame.h"
#include "ui/PreviewMail.h"
#include "ui/TasksProgress.h"

cQtTaskHost::cQtTaskHost(const cFolderTree& tree)
    : rules_(tree, {}, [this](cFolderNode* node) { SelectMailbox(node); })
{
}

void cQtTaskHost::MailboxChanged(cFolderNode* mailbox, const cMessage& header, bool added)
{
    rules_.MailboxChanged(mailbox, header, added);
}

void cQtTaskHost::PlaySound(const std::string& fileName) { rules_.PlaySound(fileName); }

void cQtTaskHost::OpenViewer(const std::string& messageRef) { rules_.OpenViewer(messageRef); }

void cQtTaskHost::ShowRuleAlert(const cMessage& msg, const std::string& alertText, const std::string& messageRef,
                                cFolderNode* mailbox)
{
    rules_.ShowRuleAlert(msg, alertText, messageRef, mailbox);
}

void cQtTaskHost::PrintMessage(const cMessage& msg) { rules_.PrintMessage(msg); }

bool cQtTaskHost::RedirectToAddress(const std::string& messageRef, const std::string& addresses, std::string& newRef)
{
    return rules_.RedirectToAddress(messageRef, addresses, newRef);
}

std::unique_ptr<cTaskProgressView> cQtTaskHost::CreateProgressView() { return CreateTasksProgressView(); }

void cQtTaskHost::HangUpIfWanted()
{
    // The strip is offered to the main window first; a host without one
    // shows it as a small window that does not take the focus.
    ::HangUpIfWanted([this](QWidget* strip) {
        // When the main window takes the strip, nothing else is changed.
        if (PlaceHangupStrip(strip)) return;
        strip->setWindowFlag(Qt::Tool);
        strip->setAttribute(Qt::WA_ShowWithoutActivating);
    });
}

// Held in a `QPointer`, so it reads null once the window deletes itself on close.
void cQtTaskHost::ShowPreview(const cPreviewMailData& data) { lastPreview_ = ShowPreviewWindow(data); }

namespace {
std::unique_ptr<cQtTaskHost> gHost;
}

cQtTaskHost& InstallQtTaskHost(std::unique_ptr<cQtTaskHost> host)
{
    // Cleared before the assignment destroys any previous host, so a destroyed host is never
    // registered.
    SetTaskHost(nullptr);
    gHost = std::move(host);
    SetTaskHost(gHost.get());
    return *gHost;
}

void RemoveQtTaskHost()
{
    // Unregistered first, then destroyed.
    SetTaskHost(nullptr);
    gHost.reset();
}

cQtTaskHost* QtTaskHost() { return gHost.get(); }
