#pragma once
// cQtTaskHost: what the mail tasks need of the window program. The progress
// window, the preview window, the hang-up strip and the rule actions' windows
// are made here. What belongs to the main window (status bar, tray, offline
// mode, counts, exit, showing a mailbox) is left to cTaskHost's virtual
// functions, which the main window's own host overrides; this host answers
// them as if there were no main window, so it knows nothing of the main
// window's insides.

#include "tasks/TaskHost.h"
#include "ui/RuleAlert.h"

#include <QPointer>

#include <memory>
#include <string>

class QWidget;
#include "ui/PreviewMail.h"

class cQtTaskHost : public cTaskHost {
public:
    explicit cQtTaskHost(const cFolderTree& tree);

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
    // Without a main window the host keeps the tray's count itself.
    int TrayNewMessageCount() override { return trayCount_; }
    void SetTrayNewMessageCount(int count) override { trayCount_ = count; }
    void HangUpIfWanted() override;
    void ShowPreview(const cPreviewMailData& data) override;

    // The rule alert's "open folder": shows the mailbox in the main window.
    virtual void SelectMailbox(cFolderNode* mailbox) { (void)mailbox; }
    // Puts the hang-up countdown strip at the bottom of the main window and
    // returns true; false leaves the strip a small window of its own.
    virtual bool PlaceHangupStrip(QWidget* strip)
    {
        (void)strip;
        return false;
    }

    // The last preview window opened, while it is open.
    TfrmPreviewMail* LastPreview() const { return lastPreview_.data(); }
    cUiRuleActionsHost& RuleActions() { return rules_; }

private:
    cUiRuleActionsHost rules_;
    int trayCount_ = 0;
    QPointer<TfrmPreviewMail> lastPreview_;
};

// Makes host the process's task host (with a fresh task queue) and returns
// it. The main window calls this once it has built its folder tree, and
// RemoveQtTaskHost when it goes; a cQtMainThread must be installed
// (SetMainThread) for the tasks' hand-overs.
cQtTaskHost& InstallQtTaskHost(std::unique_ptr<cQtTaskHost> host);
void RemoveQtTaskHost();
// The installed host, or null.
cQtTaskHost* QtTaskHost();
