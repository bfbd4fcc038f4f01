// The commands that start mail tasks: fetching, sending, previewing the
// server's mail, and the tasks' progress window.

#include "ui/MainWindow.h"
#include "ui/MainWindowParts.h"

#include "tasks/TaskFetchMail.h"
#include "tasks/TaskPreviewMail.h"
#include "tasks/TaskQueue.h"
#include "tasks/TaskSendMail.h"
#include "store/MailboxRepair.h"
#include "store/MessageTransfer.h"
#include "store/Registry.h"
#include "rules/RuleDestinations.h"
#include "people/Account.h"
#include "ui/MessageViewer.h"
#include "ui/QtTaskHost.h"

#include "context/AppContext.h"
#include "app/DesktopIntegration.h"
#include "context/Options.h"
#include "app/Startup.h"
#include "app/SystemInfo.h"
#include "base/TextUtils.h"
#include "context/UserInterface.h"
#include "platform/DialUp.h"
#include "base/Files.h"
#include "platform/InstanceChannel.h"
#include "platform/Trash.h"
#include "store/AccountFiles.h"
#include "store/Maintenance.h"
#include "ui/AboutBox.h"
#include "ui/AccountDialog.h"
#include "ui/BrowseMailboxesDialog.h"
#include "ui/FolderTreeModel.h"
#include "ui/FolderTreeView.h"
#include "ui/IconTheme.h"
#include "ui/LiteStatusBar.h"
#include "ui/MessageFrame.h"
#include "ui/MessageListModel.h"
#include "ui/Persistence.h"
#include "ui/PlainText.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <sys/stat.h>

// The window's small helpers (Q, S, Ini, its section names) read
// unqualified in the files that define its members, and only there.
using namespace mainwindow;

// ---------------------------------------------------------------- mail commands

bool TfrmMain::FetchAccountMail(const std::string& account, bool showProgress, bool ignoreOptOut)
{
    // An empty name starts nothing and returns false. Otherwise the result is what the new fetch
    // task's Start returns.
    if (account.empty()) return false;
    // With ignoreOptOut the fetch runs even for an account whose settings set
    // Server/DoNotCheckMail. An account with no settings object counts as not opted out.
    if (!ignoreOptOut) {
        auto settings = AccountSettings(account);
        if (settings && settings->ReadBool("Server", "DoNotCheckMail", false)) return false;
    }
    auto task = std::make_shared<cTaskPOP3_FetchMail>();
    task->SetAccount(account, showProgress);
    return task->Start();
}

bool TfrmMain::SendUnsentForAccount(const std::string& account, bool exitWhenDone)
{
    // The leading :: calls the free function of the same name. Written unqualified, the call would
    // resolve to this member and call itself.
    return ::SendUnsentForAccount(account, exitWhenDone);
}

bool TfrmMain::SendAllUnsent(bool exitWhenDone)
{
    bool any = false;
    // The call stands before "|| any" so that every account is tried even after one has succeeded.
    // With any first, the short-circuit would skip the remaining accounts.
    for (const std::string& a : ListAccounts()) any = SendUnsentForAccount(a, exitWhenDone) || any;
    return any;
}

void TfrmMain::CheckMailOnAllAccounts(bool fromTray)
{
    bool first = true;
    for (const std::string& a : ListAccounts()) {
        // The offline flag is read again before each later account. The first account is always
        // tried, and once working offline is on, no further account is fetched.
        if (!first && workingOffline_) break;
        first = false;
        // A check started from the tray shows no progress window.
        FetchAccountMail(a, !fromTray, false);
    }
}

void TfrmMain::CheckForNewMail()
{
    // With an account selected only that account is fetched. Otherwise every account is fetched,
    // with progress shown.
    std::string account = SelectedAccount();
    if (!account.empty()) {
        FetchAccountMail(account, true, false);
    } else {
        CheckMailOnAllAccounts(false);
    }
}

std::string TfrmMain::DefaultAccountName() const
{
    // The stored default wins. When it is empty the first listed account takes its place, and with
    // no accounts the result is empty.
    std::string a = Get(*App().Options, opt::DefaultAccount);
    if (a.empty()) {
        auto all = ListAccounts();
        if (!all.empty()) a = all.front();
    }
    return a;
}

void TfrmMain::FetchDefaultAccount()
{
    std::string a = DefaultAccountName();
    if (!a.empty()) FetchAccountMail(a, true, false);
}

void TfrmMain::AddServer(bool firstShowing)
{
    TfrmAccount dlg("", this);
    bool import = false;
    if (firstShowing) {
        dlg.SetImportVisible(true);
        // The flag is captured by reference. The dialog and this connection live only inside this
        // function, so the reference outlives both.
        connect(&dlg, &TfrmAccount::ImportRequested, this, [&import] { import = true; });
    }
    int result = dlg.exec();
    // The restart closes this window: only once the dialog is gone.
    if (import) {
        // An import request wins over the dialog's result, so no account entered in the dialog is
        // added here.
        Action("mnuFile_Import")->trigger();
        return;
    }
    if (result != QDialog::Accepted || dlg.AccountName().empty()) return;
    std::string name = dlg.AccountName();
    // If the root already has an account node of that name, the tree is left as it is.
    if (FindChild(tree_.Root(), name)) return;
    StructureChanged([&] { tree_.AddAccountNode(name, false); });
    hasAccounts_ = true;
    RebuildSideBar();
}

void TfrmMain::ServerProperties()
{
    std::string account = SelectedAccount();
    if (account.empty()) return;
    TfrmAccount dlg(account, this);
    dlg.AllowRename([this, account](const std::string& typed, std::string& renamed) {
        cFolderNode* n = FindChild(tree_.Root(), account);
        if (!n || n->Info.NodeKind != nkAccount) return false;
        if (tasksRunning_) {
            UI().ShowMessage("You cannot rename an account while tasks are running", "Rename account",
                             eIcon::Warning);
            return false;
        }
        // Its mailboxes must be free: their files move with the folder.
        cFolderNode* selected = SelectedNode();
        // Selecting the root moves the view off any of the account's mailboxes before the registry
        // is asked. Every way out after this point puts the earlier selection back.
        SelectNode(tree_.Root());
        for (cFolderNode* m : tree_.AllNodes())
            if (m->Info.NodeKind == nkMailbox && AccountOrRootOf(m) == n && MailboxRegistry().FindItem(m->Info.Path)) {
                UI().ShowMessage("Cannot rename the account because its mailboxes are used by another part of the "
                                 "program",
                                 "Rename account", eIcon::Warning);
                SelectNode(selected);
                return false;
            }
        std::string error;
        // RenameAccount has already reported its reason, so only the selection is restored here.
        if (!RenameAccount(account, typed, error)) {  // the reason was shown
            SelectNode(selected);
            return false;
        }
        // The tree shows the cleaned name, which may differ from what was typed, and renamed
        // passes it back to the dialog.
        renamed = CleanAccountName(typed);
        const std::string oldDir = n->Info.Path, newDir = AccountFolder(renamed);
        n->Caption = renamed;
        n->Info.Path = newDir;
        // The descendants' stored paths move from oldDir to newDir, as the account node's own path
        // did just above.
        RebaseDescendants(n, oldDir, newDir);
        RefreshNode(n);
        RebuildSideBar();
        SelectNode(selected);
        // Rules name mailboxes by the account's name: they follow in the
        // same step, or they would file into a mailbox that is gone.
        const int rules = RebaseRuleDestinations(account, renamed);
        // A positive count is reported as rules moved, a negative one means some rules could not
        // be changed, and zero shows nothing. E.g. 1 reads "1 rule that filed into 'old' now files
        // into 'new'."
        if (rules > 0)
            UI().ShowMessage(std::to_string(rules) + (rules == 1 ? " rule that filed" : " rules that filed") + " into '" +
                                 account + (rules == 1 ? "' now files" : "' now file") + " into '" + renamed + "'.",
                             "Rename account", eIcon::Information);
        else if (rules < 0)
            UI().ShowMessage("The account is now '" + renamed + "', but not every rule that files into it could be "
                             "changed: " + LastSystemError(),
                             "Rename account", eIcon::Warning);
        return true;
    });
    dlg.exec();
}

void TfrmMain::ShowTasksProgress()
{
    // Nothing is shown when no task queue exists yet or the queue has no view.
    if (HasTaskQueue())
        if (cTaskProgressView* view = TaskQueue().View()) view->ShowWindow(true);
}

void TfrmMain::PreviewServerMail()
{
    // The preview falls back to the default account when none is selected. With no account at all
    // it does nothing.
    std::string account = SelectedAccount();
    if (account.empty()) account = DefaultAccountName();
    if (account.empty()) return;
    auto task = std::make_shared<cTaskPOP3_PreviewMail>();
    task->SetAccount(account, true);
    task->Start();
}
