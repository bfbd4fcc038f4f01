// The main window's side of the task host: what the tasks ask of the main
// window (status bar, tray, offline mode, the message list following the
// mail they file) is answered here.

#include "ui/MainWindow.h"
#include "ui/QtTaskHost.h"

#include "ui/FolderTreeView.h"
#include "ui/MessageListView.h"

#include <QAbstractItemView>
#include <QBoxLayout>

#include <algorithm>

class cMainWindowTaskHost : public cQtTaskHost {
public:
    explicit cMainWindowTaskHost(TfrmMain& w) : cQtTaskHost(w.tree_), w_(w) {}

    void MailboxChanged(cFolderNode* n, const cMessage&, bool) override
    {
        w_.RefreshNode(n);
        if (n == w_.loadedNode_) w_.LoadMessageList();
    }
    void SelectMailbox(cFolderNode* n) override
    {
        w_.SelectNode(n);
        w_.BringToFront();
    }
    void MessageModified(cFolderNode* n, int32_t) override
    {
        w_.RefreshNode(n);
        if (n == w_.loadedNode_) w_.lstMsgs->viewport()->update();
    }
    bool WorkingOffline() override { return w_.WorkingOffline(); }
    void SetWorkingOffline(bool offline) override { w_.SetWorkingOffline(offline); }
    void SetMainStatus(const std::string& text) override { w_.ShowStatusText(text); }
    void SetTasksRunning(bool on) override { w_.SetTasksRunning(on); }
    void SetTray(eTrayState state, const std::string& tip) override
    {
        // The normal and error states start the new-message count again.
        bool reset = state == eTrayState::Idle || state == eTrayState::Error;
        w_.SetTrayState((int)state, QString::fromStdString(tip), reset);
    }
    int TrayNewMessageCount() override { return w_.NewMessageCount(); }
    void SetTrayNewMessageCount(int count) override { w_.SetNewMessageCount(count); }
    void SendAllUnsentMessages() override { w_.SendAllUnsent(false); }
    void ExitProgram() override { w_.close(); }
    bool PlaceHangupStrip(QWidget* strip) override
    {
        strip->setParent(w_.centralWidget());
        // Above the status bar, which is the layout's last item.
        if (auto* box = qobject_cast<QBoxLayout*>(w_.centralWidget()->layout()))
            box->insertWidget(std::max(0, box->count() - 1), strip);
        strip->show();
        return true;
    }

private:
    TfrmMain& w_;
};

void TfrmMain::InstallTaskHost() { InstallQtTaskHost(std::make_unique<cMainWindowTaskHost>(*this)); }
