// The folder tree's commands: selecting, renaming, creating, deleting,
// emptying, compressing and repairing folders and mailboxes, and moving
// nodes by drag and drop.

#include "ui/MainWindow.h"
#include "ui/MainWindowParts.h"

#include "tasks/TaskFetchMail.h"
#include "tasks/TaskPreviewMail.h"
#include "tasks/TaskQueue.h"
#include "tasks/TaskSendMail.h"
#include "store/MailboxRepair.h"
#include "store/MessageTransfer.h"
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

namespace {

// Whether the home trash can take path by a rename (same file system). When
// it cannot, a deletion would be for good, so the person is asked first.
bool TrashCanTake(const std::string& path)
{
    // Two paths can be renamed into one another only on the same device, so their st_dev fields
    // are compared.
    struct stat a {}, b {};
    if (::stat(path.c_str(), &a) != 0) return true;  // nothing there: nothing to lose
    std::string trash = ExcludeTrailingSlash(HomeTrashFolder());
    while (!trash.empty() && ::stat(trash.c_str(), &b) != 0) trash = ExcludeTrailingSlash(ExtractFilePath(trash));
    // When no ancestor exists, the string runs empty and the answer is false, so the caller asks
    // before deleting for good.
    return !trash.empty() && a.st_dev == b.st_dev;
}

// Moves a folder to the Trash; asks before deleting it for good when the
// Trash cannot take it.
bool TrashFolder(const std::string& dir, const std::string& name)
{
    std::string path = ExcludeTrailingSlash(dir);
    // When the trash is on another device, the only choice is removing the tree for good, and that
    // happens only after an explicit Yes.
    if (!TrashCanTake(path)) {
        if (UI().Ask("The Trash cannot take '" + name + "'. Delete it permanently?", "Delete", eButtons::YesNo,
                     eIcon::Warning) != eAnswer::Yes)
            return false;
        return RemoveTree(path);
    }
    eTrashResult r = MoveToTrash(path);
    // Every result other than Failed counts as success for the callers.
    return r != eTrashResult::Failed;
}

}  // namespace

// ---------------------------------------------------------------- folder tree

cFolderNode* TfrmMain::SelectedNode() const { return folderModel_ ? folderModel_->Node(lstFolders->currentIndex()) : nullptr; }

void TfrmMain::SelectNode(cFolderNode* node)
{
    // A node the model does not know gives an invalid index and is ignored. For any other node its
    // ancestors are expanded so the row can be seen.
    QModelIndex i = folderModel_->IndexOf(node);
    if (!i.isValid()) return;
    for (QModelIndex p = i.parent(); p.isValid(); p = p.parent()) lstFolders->expand(p);
    if (lstFolders->currentIndex() == i) {
        // Selecting the node that is already selected runs the change too.
        Guard([this] { FolderSelectionChanged(); });
        return;
    }
    lstFolders->setCurrentIndex(i);
    lstFolders->scrollTo(i);
}

std::string TfrmMain::SelectedAccount() const { return AccountNameOf(SelectedNode()); }

bool TfrmMain::ReleaseCurrentMailbox()
{
    // loadedNode_ is cleared even when no mailbox is held, so the list no longer stands for any
    // node after this call.
    loadedNode_ = nullptr;
    // With nothing held the answer is true: no hold of ours stands in the way of renaming,
    // deleting or moving.
    if (!currentMailbox_) return true;
    // The list's rows point into the mailbox: they go before it does.
    tmrMarkRead.stop();
    msgModel_->Clear();
    // Our hold is given back whether or not others still hold the mailbox:
    // keeping the pointer would give it back a second time later.
    bool closed = DereferenceMailbox(currentMailbox_);
    currentMailbox_ = nullptr;
    return closed;
}

void TfrmMain::RefreshNode(cFolderNode* node)
{
    if (node) folderModel_->NodeChanged(node);
}

void TfrmMain::StructureChanged(const std::function<void()>& change)
{
    // Resetting the model loses the view's expansion and current node, so
    // both are put back without running the selection change.
    std::vector<cFolderNode*> expanded;
    // Expanded nodes are recorded by pointer before the change. Afterwards each one is looked up
    // in the new AllNodes list, so nodes the change removed are skipped.
    for (cFolderNode* n : tree_.AllNodes())
        if (lstFolders->isExpanded(folderModel_->IndexOf(n))) expanded.push_back(n);
    cFolderNode* selected = SelectedNode();
    // The flag is put back to its earlier value rather than to true, so an outer caller that had
    // cleared it keeps it cleared.
    bool attached = folderHandlerAttached_;
    folderHandlerAttached_ = false;
    folderModel_->BeginStructureChange();
    change();
    folderModel_->EndStructureChange();
    std::vector<cFolderNode*> all = tree_.AllNodes();
    for (cFolderNode* n : expanded)
        if (std::find(all.begin(), all.end(), n) != all.end()) lstFolders->expand(folderModel_->IndexOf(n));
    // The root row is always expanded after a structure change, whatever it was before.
    lstFolders->expand(folderModel_->index(0, 0));
    if (selected && std::find(all.begin(), all.end(), selected) != all.end())
        lstFolders->setCurrentIndex(folderModel_->IndexOf(selected));
    folderHandlerAttached_ = attached;
}

void TfrmMain::RebuildSideBar()
{
    // Blocking the tool box's signals keeps the page removals and the setCurrentIndex below from
    // setting off its current-page handling.
    QSignalBlocker block(sideBar_);
    while (sideBar_->count() > 0) {
        QWidget* w = sideBar_->widget(0);
        sideBar_->removeItem(0);
        // QToolBox::removeItem leaves the page widget alive, so it is deleted here, and its list
        // items go with it.
        delete w;
    }
    sideBarLists_.clear();
    if (!tree_.Root()) return;
    // The first page belongs to the root. Then comes one page for each account in ListAccounts
    // that has a node under the root, in that order, so accounts A and B give three pages.
    std::vector<cFolderNode*> groups{tree_.Root()};
    for (const std::string& a : ListAccounts())
        if (cFolderNode* n = FindChild(tree_.Root(), a)) groups.push_back(n);
    for (cFolderNode* g : groups) {
        auto* list = new QListWidget;
        list->setIconSize(QSize(16, 16));
        list->setFrameShape(QFrame::NoFrame);
        connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) { SideBarItemClicked(it); });
        // The group node keeps its list widget in SideBarGroup. RebuildSideBarGroup and
        // SideBarItemClicked later read it back from there.
        g->Info.SideBarGroup = list;
        sideBar_->addItem(list, folderModel_->NodeIcon(g), Q(g->Caption));
        sideBarLists_.push_back(list);
        RebuildSideBarGroup(g);
    }
    // The saved page is matched by caption. When nothing matches, the first page stays current.
    std::string page = Ini().ReadString(kMainWindow, "OutlookPage", kRootCaption);
    for (int i = 0; i < sideBar_->count(); ++i)
        if (S(sideBar_->itemText(i)) == page) {
            sideBar_->setCurrentIndex(i);
            break;
        }
}

void TfrmMain::RebuildSideBarGroup(cFolderNode* group)
{
    if (!group) return;
    auto* list = static_cast<QListWidget*>(group->Info.SideBarGroup);
    // SideBarGroup may still point at a list deleted by an earlier RebuildSideBar. Checking it
    // against sideBarLists_ keeps such a stale pointer from being used.
    if (!list || std::find(sideBarLists_.begin(), sideBarLists_.end(), list) == sideBarLists_.end()) return;
    list->clear();
    bool root = group->Info.NodeKind == nkRoot;
    // The walk goes down the whole subtree. A mailbox's caption carries the folder path above it,
    // so mailbox Work under folder Jobs reads "Jobs/Work".
    std::function<void(cFolderNode*, const std::string&)> walk = [&](cFolderNode* n, const std::string& prefix) {
        for (auto& c : n->Children) {
            cFolderNode* child = c.get();
            std::string caption = prefix.empty() ? child->Caption : prefix + "/" + child->Caption;
            // On the root page an account is a single item, and its subtree is not walked.
            // Clicking that item switches to the account's own page.
            if (root && child->Info.NodeKind == nkAccount) {
                auto* it = new QListWidgetItem(folderModel_->NodeIcon(child), Q(child->Caption), list);
                it->setData(Qt::UserRole, QVariant::fromValue((void*)child));
                continue;
            }
            if (child->Info.NodeKind == nkMailbox) {
                auto* it = new QListWidgetItem(folderModel_->NodeIcon(child), Q(caption), list);
                it->setData(Qt::UserRole, QVariant::fromValue((void*)child));
            }
            // Folders get no item of their own, but they are walked so that the mailboxes inside
            // them appear with prefixed captions.
            walk(child, caption);
        }
    };
    walk(group, "");
}

void TfrmMain::SideBarItemClicked(QListWidgetItem* item)
{
    // Each item holds a raw node pointer. It is checked against the current tree first, so an item
    // left over from a removed node does nothing.
    auto* node = static_cast<cFolderNode*>(item->data(Qt::UserRole).value<void*>());
    std::vector<cFolderNode*> all = tree_.AllNodes();
    if (!node || std::find(all.begin(), all.end(), node) == all.end()) return;
    if (node->Info.NodeKind == nkAccount) {
        for (int i = 0; i < sideBar_->count(); ++i)
            if (sideBar_->widget(i) == node->Info.SideBarGroup) sideBar_->setCurrentIndex(i);
        return;
    }
    SelectNode(node);
}

void TfrmMain::FolderSelectionChanged()
{
    cFolderNode* node = SelectedNode();
    // The old mailbox is given back before anything else, which also empties the list and stops
    // the mark-read timer.
    ReleaseCurrentMailbox();
    LeaveFullScreen();
    MsgViewer->Clear();
    SetTrayState(0, kRootCaption, true);
    ApplyAccountColumnRule();
    // Any node that is not a mailbox, or no node at all, shows an empty list, uses the root
    // caption as the window title and clears status panel 3.
    if (!node || node->Info.NodeKind != nkMailbox) {
        setWindowTitle(kRootCaption);
        msgModel_->Clear();
        MsgSelectionChanged();
        statusBar_->SetPanelText(statusBar_->GetPanel(3), "");
    } else {
        LoadMessageList();
    }
    ApplyToColumnRule();
    UpdateFolderCommands();
}

void TfrmMain::UpdateFolderCommands()
{
    cFolderNode* n = SelectedNode();
    // No selection gives -1, which makes every kind test below false.
    int kind = n ? n->Info.NodeKind : -1;
    bool folder = kind == nkFolder;
    bool mailbox = kind == nkMailbox;
    bool ordinary = mailbox && n->Info.Special == spNone;
    Action("mnuFolder_Rename")->setEnabled(folder);
    Action("mnuFolder_Delete")->setEnabled(folder);
    Action("mnuMailbox_Rename")->setEnabled(ordinary);
    Action("mnuMailbox_Delete")->setEnabled(ordinary);
    Action("mnuMailbox_Empty")->setEnabled(mailbox);
    Action("mnuMailbox_Compress")->setEnabled(mailbox);
    Action("mnuMailbox_Repair")->setEnabled(mailbox);
    Action("mnuMailbox_Import")->setEnabled(mailbox);
    Action("mnuMailbox_Export")->setEnabled(mailbox);
    Action("mnuFolder_New")->setEnabled(n != nullptr);
    Action("mnuMailbox_New")->setEnabled(n != nullptr);
    // Send now and continue editing are shown only in the Unfinished and Unsent special mailboxes.
    bool outbox = mailbox && (n->Info.Special == spUnfinished || n->Info.Special == spUnsent);
    Action("popMsgs_SendNow")->setVisible(outbox);
    Action("popMsgs_ContinueEditing")->setVisible(outbox);
    bool account = !AccountNameOf(n).empty();
    for (const char* a : {"mnuServer_IncomingRules", "mnuServer_OutgoingRules", "mnuServer_ComposeWithThisAccount",
                          "mnuServer_SetAsDefault", "mnuServer_FetchOnThisAccount", "mnuServer_SendUnsentMessages",
                          "mnuServer_PreviewMail", "tbServerProperties", "mnuServer_Delete", "mnuContact_IncomingRule",
                          "mnuContact_OutgoingRule"})
        Action(a)->setEnabled(account);
    // The tool bar's send command works for every account outside one.
    Action("mnuServer_SendUnsentMessages")->setEnabled(true);
}

void TfrmMain::ShowFolderMenu(const QPoint& pos)
{
    cFolderNode* n = SelectedNode();
    if (!n) return;
    // The menu is chosen by node kind: accounts get popAccount_, mailboxes popMailbox_, and the
    // root and folders popFolder_.
    QMenu* m = n->Info.NodeKind == nkAccount ? popAccount_ : n->Info.NodeKind == nkMailbox ? popMailbox_ : popFolder_;
    m->popup(lstFolders->viewport()->mapToGlobal(pos));
}

void TfrmMain::SelectDefaultInbox()
{
    std::string a = DefaultAccountName();
    if (a.empty()) return;
    // The Inbox is selected only when the default account has an Inbox node and that node is a
    // mailbox.
    if (cFolderNode* inbox = FindSpecialMailbox(tree_, a, "Inbox"); inbox && inbox->Info.NodeKind == nkMailbox)
        SelectNode(inbox);
}

void TfrmMain::RenameNode()
{
    cFolderNode* n = SelectedNode();
    // Only folders and ordinary mailboxes, meaning those with Special of spNone, can be renamed.
    if (!n || (n->Info.NodeKind != nkFolder && !(n->Info.NodeKind == nkMailbox && n->Info.Special == spNone))) return;
    cPromptRequest req;
    req.Caption = "Rename";
    req.Title = "Enter new name:";
    req.Description = "";
    req.Value = n->Caption;
    std::string typed;
    if (!UI().Prompt(req, typed)) return;
    // The typed name is cleaned and then trimmed. A name that ends up blank or equal to the
    // current caption stops the rename quietly.
    std::string name(TrimBlanks(CleanNodeName(typed)));
    if (name.empty() || name == n->Caption) return;
    // A name that is found there but equals the old caption apart from case is let through, so a
    // change of case alone is allowed.
    if (FindChild(ContainerOf(n->Parent), name) && !EqualsNoCase(name, n->Caption)) {
        UI().ShowMessage("An item having this name already exists there", "Cannot rename", eIcon::Warning);
        return;
    }
    bool mailbox = n->Info.NodeKind == nkMailbox;
    if (mailbox) {
        // A mailbox's files can be renamed only when no other part holds them. On refusal the root
        // is selected, so the list holds nothing.
        if (!ReleaseCurrentMailbox()) {
            UI().ShowMessage("Cannot rename mailbox because it is used by another part of the program", "Cannot rename",
                             eIcon::Warning);
            SelectNode(tree_.Root());
            return;
        }
        std::string oldIdx = n->Info.Path;
        // The new index file sits beside the old one, so .../Work.idx renamed to Jobs becomes
        // .../Jobs.idx.
        std::string newIdx = ExtractFilePath(oldIdx) + name + ".idx";
        // A rename that the file system refuses leaves the node as it was.
        if (!RenamePath(oldIdx, newIdx)) {
            ShowFailure("Could not rename mailbox: ", LastSystemError());
            LoadMessageList();
            return;
        }
        // The .qmx file beside the index follows under the same new base name.
        RenamePath(ChangeFileExt(oldIdx, ".qmx"), ChangeFileExt(newIdx, ".qmx"));
        n->Caption = name;
        n->Info.Path = newIdx;
        RefreshNode(n);
        LoadMessageList();
    } else {
        std::string oldDir = n->Info.Path;
        // Folder directories end in ".FLD/", so .../Old.FLD/ renamed to New becomes .../New.FLD/.
        // RebaseDescendants then rewrites the stored paths of every node below.
        std::string newDir = ExtractFilePath(ExcludeTrailingSlash(oldDir)) + name + ".FLD/";
        if (!RenamePath(ExcludeTrailingSlash(oldDir), ExcludeTrailingSlash(newDir))) {
            ShowFailure("Could not rename folder: ", LastSystemError());
            return;
        }
        n->Caption = name;
        n->Info.Path = newDir;
        RebaseDescendants(n, oldDir, newDir);
        RefreshNode(n);
    }
    // Side-bar captions carry folder paths, so the page of the account, or of the root, is
    // rebuilt.
    RebuildSideBarGroup(AccountOrRootOf(n));
}

void TfrmMain::DeleteFolder()
{
    cFolderNode* n = SelectedNode();
    if (!n || n->Info.NodeKind != nkFolder) return;
    if (UI().Ask("Are you certain you wish to permanently erase '" + n->Caption + "' and the " +
                     CountOfMessages(MessagesBelow(n)) + " in it?",
                 "Delete '" + n->Caption + "'?", eButtons::YesNo, eIcon::Warning) != eAnswer::Yes)
        return;
    cFolderNode* parent = n->Parent;
    // The parent is selected before the files go, which gives back any mailbox from inside the
    // folder that the list is showing.
    SelectNode(parent);
    // Mailboxes inside that someone still holds keep their files open; the
    // folder goes all the same, as the files are renamed, not rewritten.
    if (!TrashFolder(n->Info.Path, n->Caption)) return;
    cFolderNode* group = AccountOrRootOf(n);
    // The node leaves the model only after its directory has gone. A refused or failed trash keeps
    // it.
    folderModel_->RemoveNode(n);
    RebuildSideBarGroup(group);
}

void TfrmMain::DeleteMailbox()
{
    cFolderNode* n = SelectedNode();
    if (!n || n->Info.NodeKind != nkMailbox || n->Info.Special != spNone) return;
    if (UI().Ask("Are you certain you wish to permanently erase '" + n->Caption + "' and the " +
                     CountOfMessages(MessagesBelow(n)) + " in it?",
                 "Delete '" + n->Caption + "'?", eButtons::YesNo, eIcon::Warning) != eAnswer::Yes)
        return;
    // Our own hold is given back first. Any entry still in the registry for the path then means
    // another part holds the mailbox.
    if (!ReleaseCurrentMailbox() || MailboxRegistry().FindItem(n->Info.Path)) {
        UI().ShowMessage("Cannot delete mailbox because it is used by another part of the program", "Cannot delete",
                         eIcon::Warning);
        SelectNode(tree_.Root());
        return;
    }
    std::string idx = n->Info.Path;
    cFolderNode* group = AccountOrRootOf(n);
    // The selection moves off the node before it is removed, so the view's current index never
    // points at a removed node.
    SelectNode(ContainerOf(n));
    folderModel_->RemoveNode(n);
    RebuildSideBarGroup(group);
    // The files are removed after the node: the index file first, then the .qmx beside it.
    RemoveFile(idx);
    RemoveFile(ChangeFileExt(idx, ".qmx"));
}

void TfrmMain::DeleteAccount()
{
    // The command works from any node inside an account, because AccountOrRootOf climbs up to the
    // account.
    cFolderNode* n = AccountOrRootOf(SelectedNode());
    if (!n || n->Info.NodeKind != nkAccount) return;
    if (UI().Ask("Are you certain you wish to permanently erase the server '" + n->Caption + "' and the " +
                     CountOfMessages(MessagesBelow(n)) + " in its mailboxes?",
                 "Delete '" + n->Caption + "'", eButtons::YesNo, eIcon::Warning) != eAnswer::Yes)
        return;
    SelectNode(tree_.Root());
    // Every mailbox of the account must be free, or its files would move
    // away under a running task.
    for (cFolderNode* m : tree_.AllNodes())
        if (m->Info.NodeKind == nkMailbox && AccountOrRootOf(m) == n && MailboxRegistry().FindItem(m->Info.Path)) {
            UI().ShowMessage("Cannot delete the server because its mailboxes are used by another part of the program",
                             "Cannot delete", eIcon::Warning);
            return;
        }
    if (!TrashFolder(n->Info.Path, n->Caption)) return;
    folderModel_->RemoveNode(n);
    // hasAccounts_ follows the account list after the removal. The whole side bar is rebuilt
    // because one page is gone.
    hasAccounts_ = !ListAccounts().empty();
    RebuildSideBar();
    sideBar_->setCurrentIndex(0);
}

cFolderNode* TfrmMain::AddNodeBelow(cFolderNode* selected, bool mailbox)
{
    cFolderNode* added = nullptr;
    // The node is added inside StructureChanged so the view keeps its expansion and selection
    // across the model reset. added stays null when nothing was created, and then nothing more is
    // done.
    StructureChanged([&] { added = mailbox ? AddMailbox(tree_, selected) : AddFolder(tree_, selected); });
    if (added) {
        lstFolders->expand(folderModel_->IndexOf(added->Parent));
        RebuildSideBarGroup(AccountOrRootOf(added));
    }
    return added;
}

void TfrmMain::NewFolder(bool mailbox)
{
    if (cFolderNode* n = SelectedNode()) AddNodeBelow(n, mailbox);
}

void TfrmMain::EmptyMailbox()
{
    cFolderNode* n = SelectedNode();
    if (!n || n->Info.NodeKind != nkMailbox) return;
    // Emptying is refused while tasks run.
    if (tasksRunning_) {
        UI().ShowMessage("Cannot empty mailbox while tasks are running", "Cannot empty", eIcon::Warning);
        return;
    }
    if (UI().Ask("Are you certain you wish to empty '" + n->Caption + "' and erase its " +
                     CountOfMessages(MessagesBelow(n)) + "?",
                 "Empty '" + n->Caption + "'?", eButtons::YesNo, eIcon::Warning) != eAnswer::Yes)
        return;
    // The held mailbox's attachments are removed while we still hold it, before it is given back.
    if (currentMailbox_) currentMailbox_->RemoveAttachments();
    if (!ReleaseCurrentMailbox()) {
        // Someone else holds it: its files cannot be truncated under them.
        UI().ShowMessage("Cannot empty mailbox because it is used by another part of the program", "Cannot empty",
                         eIcon::Warning);
        LoadMessageList();
        return;
    }
    // A fresh empty mailbox is created at the index path, and reloading the list then shows no
    // rows.
    CreateEmptyMailbox(n->Info.Path);
    LoadMessageList();
}

bool TfrmMain::CompressOne(cFolderNode* node)
{
    // Refusing here while tasks run also makes CompressAll stop at its first mailbox.
    if (tasksRunning_) {
        UI().ShowMessage("You cannot run this command while tasks are running", "Error", eIcon::Information);
        return false;
    }
    ShowStatusText("Compacting " + node->Caption + "...");
    // A mailbox whose index file does not exist counts as compressed.
    if (FileExists(node->Info.Path)) return CompactMailbox(node->Info.Path);
    return true;
}

void TfrmMain::CompressMailbox()
{
    cFolderNode* n = SelectedNode();
    if (!n || n->Info.NodeKind != nkMailbox) return;
    if (!ReleaseCurrentMailbox() || MailboxRegistry().FindItem(n->Info.Path)) {
        UI().ShowMessage("Could not compress mailbox because it is still in use", "Error", eIcon::Error);
        SelectNode(tree_.Root());
        return;
    }
    if (CompressOne(n)) {
        UI().ShowMessage("Mailbox compressed", "done", eIcon::Information);
        ShowStatusText("Finished compressing");
        LoadMessageList();
    } else {
        // On failure the root is selected, so the list does not take the mailbox back.
        SelectNode(tree_.Root());
    }
}

void TfrmMain::RepairSelectedMailbox()
{
    cFolderNode* n = SelectedNode();
    if (!n || n->Info.NodeKind != nkMailbox) return;
    if (tasksRunning_) {
        UI().ShowMessage("You cannot run this command while tasks are running", "Error", eIcon::Information);
        return;
    }
    if (!ReleaseCurrentMailbox() || MailboxRegistry().FindItem(n->Info.Path)) {
        UI().ShowMessage("Could not repair mailbox because it is still in use", "Error", eIcon::Error);
        LoadMessageList();
        return;
    }
    cMailboxCheck check;
    cMailboxRepair repair;
    std::string error;
    // The mailbox is checked first. A sound mailbox is left untouched, and only a damaged one is
    // rebuilt. The report gives the counts and the names the damaged files were kept under.
    if (!CheckMailbox(n->Info.Path, check, error)) {
        UI().ShowMessage("Could not check the mailbox '" + n->Caption + "': " + error, "Error", eIcon::Error);
    } else if (check.Sound()) {
        UI().ShowMessage("The mailbox '" + n->Caption + "' is not damaged; nothing was changed.", "Repair mailbox",
                         eIcon::Information);
    } else if (!RepairMailbox(n->Info.Path, repair, error)) {
        UI().ShowMessage("Could not repair the mailbox '" + n->Caption + "': " + error, "Error", eIcon::Error);
    } else {
        UI().ShowMessage("The mailbox '" + n->Caption + "' was rebuilt with " + std::to_string(repair.Recovered) +
                             " message(s), " + std::to_string(repair.FromBlocks) +
                             " of them from their text alone. The damaged files were kept as '" + repair.DamagedIndex +
                             "' and '" + repair.DamagedData + "'.",
                         "Repair mailbox", eIcon::Information);
    }
    // Every branch ends by reloading the list, which takes the mailbox given back above once
    // again.
    LoadMessageList();
}

void TfrmMain::CompressAll()
{
    // Selecting the root first gives back the mailbox the list is showing. Mailboxes are then
    // compressed in tree order, and the first failure ends the loop without the done message.
    SelectNode(tree_.Root());
    for (cFolderNode* n : tree_.AllNodes())
        if (n->Info.NodeKind == nkMailbox && !CompressOne(n)) return;
    UI().ShowMessage("All mailboxes have been compressed.", "done", eIcon::Information);
    ShowStatusText("Finished compressing all");
}

void TfrmMain::EmptyTrashClick()
{
    std::string account = SelectedAccount();
    int32_t going = 0;
    // With no account selected, the Trash of every account is counted. Trash mailboxes holding 3
    // and 5 messages give 8 for the confirmation.
    for (const std::string& a : account.empty() ? ListAccounts(false) : std::vector<std::string>{account})
        going += MessagesBelow(FindSpecialMailbox(tree_, a, "Trash"));
    if (!ConfirmEmptyTrash(going)) return;
    cEmptyTrashView view;
    // These callbacks let the emptying code give back, reload and refresh the mailbox the list
    // shows when that mailbox is one of the Trash mailboxes.
    view.IsSelected = [this](cFolderNode* n) { return n == loadedNode_; };
    view.ReleaseSelected = [this] { ReleaseCurrentMailbox(); };
    view.ReloadSelected = [this] { LoadMessageList(); };
    view.NodeChanged = [this](cFolderNode* n) { RefreshNode(n); };
    if (account.empty())
        EmptyAllTrash(tree_, &view);
    else if (cFolderNode* trash = FindSpecialMailbox(tree_, account, "Trash"))
        EmptyTrash(trash, &view);
    UpdateStatistics();
}

bool TfrmMain::CanDropOnFolder(cFolderNode* node, const QMimeData* data) const
{
    if (!node) return false;
    if (data->hasFormat(kMessageDragMime)) {
        // For a message drag the source is dragNode_ when it is set, otherwise the selected node.
        // The target must be a different mailbox, and the list must have a mailbox loaded.
        cFolderNode* source = dragNode_ ? dragNode_ : SelectedNode();
        return node->Info.NodeKind == nkMailbox && node != source && loadedNode_ && currentMailbox_;
    }
    if (data->hasFormat(kFolderDragMime)) {
        // For a folder drag the dragged node is the selected node. Only folders and ordinary
        // mailboxes may move.
        cFolderNode* dragged = SelectedNode();
        if (!dragged || node == dragged) return false;
        if (dragged->Info.NodeKind != nkFolder && !(dragged->Info.NodeKind == nkMailbox && dragged->Info.Special == spNone))
            return false;
        // A folder cannot go inside itself.
        for (cFolderNode* p = node; p; p = p->Parent)
            if (p == dragged) return false;
        // Where the dragged node lives now; dropping it there again moves nothing.
        return ContainerOf(node) != dragged->Parent;
    }
    return false;
}

void TfrmMain::DropOnFolder(cFolderNode* node, const QMimeData* data, bool copy)
{
    if (data->hasFormat(kMessageDragMime)) {
        // The row to select afterwards is dragRow_ when set, otherwise the focused row. It is
        // clamped to the last remaining row, so row 7 in a list left with 5 rows selects row 4.
        int row = dragRow_ >= 0 ? dragRow_ : FocusedRow();
        // The message handler flag is cleared only while the copy or move runs.
        msgHandlerAttached_ = false;
        CopyOrMoveSelected(node, copy);
        msgHandlerAttached_ = true;
        SelectRow(std::min(row, msgModel_->rowCount() - 1));
        return;
    }
    if (data->hasFormat(kFolderDragMime)) MoveNodeTo(SelectedNode(), node);
}

void TfrmMain::MoveNodeTo(cFolderNode* node, cFolderNode* dropNode)
{
    if (!node) return;
    if (tasksRunning_) {
        UI().ShowMessage("You cannot move mailboxes/folders while tasks are running", "Running tasks",
                         eIcon::Information);
        SelectNode(node);
        return;
    }
    bool mailbox = node->Info.NodeKind == nkMailbox;
    // A mailbox that another part holds cannot move. Its files would be renamed under that part.
    if (mailbox && (!ReleaseCurrentMailbox() || MailboxRegistry().FindItem(node->Info.Path))) {
        UI().ShowMessage("Cannot move mailbox because it is used by another part of the program", "Cannot move",
                         eIcon::Warning);
        SelectNode(tree_.Root());
        return;
    }
    // This is called again for folders too, so no mailbox from inside the directory stays open in
    // the list while the directory moves.
    ReleaseCurrentMailbox();
    // ContainerOf gives the node that will become the parent. Its path is the new directory.
    cFolderNode* dest = ContainerOf(dropNode);
    cFolderNode* oldGroup = AccountOrRootOf(node);
    std::string oldPath = node->Info.Path;
    std::string newPath;
    bool moved;
    if (mailbox) {
        newPath = dest->Info.Path + ExtractFileName(oldPath);
        // A mailbox keeps its index file name, so .../A.FLD/Work.idx dropped into a folder at
        // .../B.FLD/ becomes .../B.FLD/Work.idx. A file already there stops the move.
        moved = !FileExists(newPath) && RenamePath(oldPath, newPath);
        if (moved) RenamePath(ChangeFileExt(oldPath, ".qmx"), ChangeFileExt(newPath, ".qmx"));
    } else {
        // A folder keeps its directory name under the new parent's path. An existing path of that
        // name stops the move.
        newPath = dest->Info.Path + ExtractFileName(ExcludeTrailingSlash(oldPath)) + "/";
        moved = !PathExists(ExcludeTrailingSlash(newPath)) &&
                RenamePath(ExcludeTrailingSlash(oldPath), ExcludeTrailingSlash(newPath));
    }
    if (!moved) {
        // The name is taken there, or the system refused: nothing changes.
        UI().ShowMessage("Could not move '" + node->Caption + "' to '" + dest->Caption + "'", "Cannot move",
                         eIcon::Warning);
        SelectNode(node);
        return;
    }
    // The owning pointer moves from the old parent's Children to the end of dest's Children,
    // inside StructureChanged so the view survives the reset. The node keeps its address, so node
    // stays valid for the steps below.
    StructureChanged([&] {
        cFolderNode* oldParent = node->Parent;
        auto& siblings = oldParent->Children;
        auto it = std::find_if(siblings.begin(), siblings.end(), [node](auto& c) { return c.get() == node; });
        std::unique_ptr<cFolderNode> owned = std::move(*it);
        siblings.erase(it);
        owned->Parent = dest;
        owned->Info.Path = newPath;
        dest->Children.push_back(std::move(owned));
        if (!mailbox) RebaseDescendants(node, oldPath, newPath);
    });
    // The node may have moved between accounts, so the old and the new group pages are both
    // rebuilt.
    RebuildSideBarGroup(oldGroup);
    RebuildSideBarGroup(AccountOrRootOf(node));
    lstFolders->expand(folderModel_->IndexOf(dest));
    SelectNode(node);
}
