#pragma once
// cQtTaskHost: what the mail tasks need of the window program. The progress
// window, the preview window, the hang-up strip and the rule actions' windows
// are made here; everything that belongs to the main window (status bar,
// tray, offline mode, counts, exit) is reached through callbacks, so that
// this host knows nothing of the main window's insides. A callback left
// empty does nothing (or, where a value is asked, answers as if there were
// no main window).

#include "tasks/TaskHost.h"
#include "ui/RuleAlert.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QWidget;
#include "ui/PreviewMail.h"

struct cQtTaskHostCallbacks {
    // Rule actions: a message joined or left a mailbox; a mailbox is to be
    // shown (the rule alert's "open folder").
    std::function<void(cFolderNode*, const cMessage&, bool)> MailboxChanged;
    std::function<void(cFolderNode*)> SelectNode;
    // A stored message's header changed in place.
    std::function<void(cFolderNode*, int32_t)> MessageModified;

    std::function<bool()> WorkingOffline;
    std::function<void(bool)> SetWorkingOffline;
    std::function<void(const std::string&)> SetMainStatus;
    std::function<void(bool)> SetTasksRunning;
    std::function<void(eTrayState, const std::string&)> SetTray;
    // The tray's count of unread new messages; without these the host keeps
    // the count itself.
    std::function<int()> TrayNewMessageCount;
    std::function<void(int)> SetTrayNewMessageCount;
    // "Send all unsent messages"; without it the send tasks are queued
    // directly.
    std::function<void()> SendAllUnsent;
    std::function<void()> ExitProgram;
    // Puts the hang-up countdown strip at the bottom of the main window,
    // above the status bar; without it the strip is a small window.
    std::function<void(QWidget*)> PlaceHangupStrip;
};

class cQtTaskHost : public cTaskHost {
public:
    cQtTaskHost(const cFolderTree& tree, cQtTaskHostCallbacks callbacks);

    cQtTaskHostCallbacks& Callbacks() { return cb_; }

    // cRuleActionsHost, through the ui's rule actions.
    const cFolderTree& Tree() override { return rules_.Tree(); }
    void MailboxChanged(cFolderNode* mailbox, const cMessage& header, bool added) override;
    void PlaySound(const std::string& fileName) override;
    void OpenViewer(const std::string& messageRef) override;
    void ShowRuleAlert(const cMessage& msg, const std::string& alertText, const std::string& messageRef,
                       cFolderNode* mailbox) override;
    void PrintMessage(const cMessage& msg) override;
    bool RedirectToAddress(const std::string& messageRef, const std::string& addresses, std::string& newRef) override;

    // cTaskHost
    std::unique_ptr<cTaskProgressView> CreateProgressView() override;
    bool WorkingOffline() override;
    void SetWorkingOffline(bool offline) override;
    void SetMainStatus(const std::string& text) override;
    void SetTasksRunning(bool running) override;
    void SetTray(eTrayState state, const std::string& tip) override;
    int TrayNewMessageCount() override;
    void SetTrayNewMessageCount(int count) override;
    void SendAllUnsentMessages() override;
    void ExitProgram() override;
    void HangUpIfWanted() override;
    void MessageModified(cFolderNode* mailbox, int32_t pk) override;
    void ShowPreview(const cPreviewMailData& data) override;

    // The last preview window opened, while it is open.
    TfrmPreviewMail* LastPreview() const { return lastPreview_.data(); }
    cUiRuleActionsHost& RuleActions() { return rules_; }

private:
    cQtTaskHostCallbacks cb_;
    cUiRuleActionsHost rules_;
    int trayCount_ = 0;
    QPointer<TfrmPreviewMail> lastPreview_;
};

// Makes a host with these callbacks the process's task host (with a fresh
// task queue) and returns it. The main window calls this once it has built
// its folder tree, and RemoveQtTaskHost when it goes; a cQtMainThread must be
// installed (SetMainThread) for the tasks' hand-overs.
cQtTaskHost& InstallQtTaskHost(const cFolderTree& tree, cQtTaskHostCallbacks callbacks);
void RemoveQtTaskHost();
// The installed host, or null.
cQtTaskHost* QtTaskHost();
