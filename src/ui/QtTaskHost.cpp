#include "ui/QtTaskHost.h"

#include "tasks/TaskQueue.h"
#include "ui/HangupFrame.h"
#include "ui/PreviewMail.h"
#include "ui/TasksProgress.h"

cQtTaskHost::cQtTaskHost(const cFolderTree& tree, cQtTaskHostCallbacks callbacks)
    : cb_(std::move(callbacks)),
      rules_(
          tree,
          [this](cFolderNode* node, const cMessage& header, bool added) {
              if (cb_.MailboxChanged) cb_.MailboxChanged(node, header, added);
          },
          [this](cFolderNode* node) {
              if (cb_.SelectNode) cb_.SelectNode(node);
          })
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

bool cQtTaskHost::WorkingOffline() { return cb_.WorkingOffline ? cb_.WorkingOffline() : false; }

void cQtTaskHost::SetWorkingOffline(bool offline)
{
    if (cb_.SetWorkingOffline) cb_.SetWorkingOffline(offline);
}

void cQtTaskHost::SetMainStatus(const std::string& text)
{
    if (cb_.SetMainStatus) cb_.SetMainStatus(text);
}

void cQtTaskHost::SetTasksRunning(bool running)
{
    if (cb_.SetTasksRunning) cb_.SetTasksRunning(running);
}

void cQtTaskHost::SetTray(eTrayState state, const std::string& tip)
{
    if (cb_.SetTray) cb_.SetTray(state, tip);
}

int cQtTaskHost::TrayNewMessageCount() { return cb_.TrayNewMessageCount ? cb_.TrayNewMessageCount() : trayCount_; }

void cQtTaskHost::SetTrayNewMessageCount(int count)
{
    if (cb_.SetTrayNewMessageCount) cb_.SetTrayNewMessageCount(count);
    else trayCount_ = count;
}

void cQtTaskHost::SendAllUnsentMessages()
{
    if (cb_.SendAllUnsent) cb_.SendAllUnsent();
    else cTaskHost::SendAllUnsentMessages();
}

void cQtTaskHost::ExitProgram()
{
    if (cb_.ExitProgram) cb_.ExitProgram();
}

void cQtTaskHost::HangUpIfWanted() { ::HangUpIfWanted(cb_.PlaceHangupStrip); }

void cQtTaskHost::MessageModified(cFolderNode* mailbox, int32_t pk)
{
    if (cb_.MessageModified) cb_.MessageModified(mailbox, pk);
}

void cQtTaskHost::ShowPreview(const cPreviewMailData& data) { lastPreview_ = ShowPreviewWindow(data); }

namespace {
std::unique_ptr<cQtTaskHost> gHost;
}

cQtTaskHost& InstallQtTaskHost(const cFolderTree& tree, cQtTaskHostCallbacks callbacks)
{
    SetTaskHost(nullptr);
    gHost = std::make_unique<cQtTaskHost>(tree, std::move(callbacks));
    SetTaskHost(gHost.get());
    return *gHost;
}

void RemoveQtTaskHost()
{
    SetTaskHost(nullptr);
    gHost.reset();
}

cQtTaskHost* QtTaskHost() { return gHost.get(); }
