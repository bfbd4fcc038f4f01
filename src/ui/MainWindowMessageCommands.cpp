// The message list's commands: loading and selecting rows, marking,
// flagging, opening, copying, moving and deleting messages.

#include "ui/MainWindow.h"
#include "ui/compose/Composer.h"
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
#include "ui/MessageListView.h"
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

// ---------------------------------------------------------------- message list

void TfrmMain::LoadMessageList()
{
    cFolderNode* node = SelectedNode();
    if (!node || node->Info.NodeKind != nkMailbox) return;
    setWindowTitle(QString("%1 - [%2]").arg(kRootCaption, Q(node->Caption)));
    // The previous mailbox is let go before GetMailboxForFile overwrites currentMailbox_ with the
    // new handle.
    ReleaseCurrentMailbox();
    if (!GetMailboxForFile(node->Info.Path, currentMailbox_)) {
        currentMailbox_ = nullptr;
        // loadedNode_ keeps its old value on this path; it is set only once a mailbox has opened.
        msgModel_->Clear();  // rows of another mailbox must not be used
        UI().ShowMessage("Couldn't open mailbox " + node->Caption + "!", "Error", eIcon::Error);
        return;
    }
    loadedNode_ = node;
    cMessageListModel::cRowList rows;
    int count = currentMailbox_->Count();
    rows.reserve(count);
    // A missing record stops the loop, so the list holds only the rows read before it. Total below
    // is still set from Count().
    for (int i = 0; i < count; ++i) {
        cMessage* m = currentMailbox_->GetMessageByIndex(i);
        if (!m) {
            UI().ShowMessage("An error has occured while fetching msg #" + std::to_string(i + 1) + " from mailbox",
                             "Error", eIcon::Warning);
            break;
        }
        rows.push_back(m);
    }
    // The records are read once, by the sort, which counts the unread ones.
    lstMsgs->setUpdatesEnabled(false);
    // SetRows sorts the rows and returns how many are unread, and that becomes the node's Unread
    // count. Updates are off so the view does not repaint while the rows are replaced.
    node->Info.Unread = msgModel_->SetRows(std::move(rows));
    lstMsgs->setUpdatesEnabled(true);
    node->Info.Total = count;
    RefreshNode(node);
    // On an empty mailbox, row 0 is out of range, so SelectRow clears the selection and the
    // viewer.
    SelectRow(0);
    if (isVisible()) lstMsgs->setFocus();
    UpdateStatistics();
}

int TfrmMain::FocusedRow() const
{
    QModelIndex i = lstMsgs->currentIndex();
    // Both branches yield the current row when the index is valid. A current row that is not
    // selected still counts, and there is no current index only in the -1 case.
    return i.isValid() && lstMsgs->selectionModel()->isRowSelected(i.row(), {}) ? i.row() : (i.isValid() ? i.row() : -1);
}

std::vector<int> TfrmMain::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& i : lstMsgs->selectionModel()->selectedRows()) rows.push_back(i.row());
    // Rows come back in ascending order. The batch commands read them from the end, so the highest
    // row comes first.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TfrmMain::SelectRow(int row)
{
    // Out-of-range rows such as -1, or any row of an empty list, clear the selection.
    // MsgSelectionChanged is still called, so the viewer and commands follow.
    if (row < 0 || row >= msgModel_->rowCount()) {
        lstMsgs->selectionModel()->clear();
        MsgSelectionChanged();
        return;
    }
    QModelIndex i = msgModel_->index(row, 0);
    bool same = lstMsgs->currentIndex() == i;
    lstMsgs->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lstMsgs->scrollTo(i);
    // Setting the same current index again emits no currentChanged, so the viewer, commands and
    // statistics are refreshed directly.
    if (same) MsgSelectionChanged();  // the program asked: the view follows
}

void TfrmMain::OpenFocusedInViewer()
{
    // The ref is empty when no row is focused or no mailbox is loaded.
    std::string ref = FocusedMessageRef();
    if (ref.empty()) return;
    TfrmMessageViewer* viewer = OpenMessageViewer(tree_, ref);
    if (!viewer) return;
    // The viewer sends back the ref of the message it shows, and the reply is composed from that
    // ref rather than from the list's focus.
    connect(viewer, &TfrmMessageViewer::ReplyRequested, this, [this](const QString& r) {
        cComposeParams p;
        p.Mode = eComposeMode::Reply;
        p.MessageRef = r.toStdString();
        ComposeMessage(tree_, p);
    });
    connect(viewer, &TfrmMessageViewer::ForwardRequested, this, [this](const QString& r) {
        cComposeParams p;
        p.Mode = eComposeMode::Forward;
        p.MessageRef = r.toStdString();
        ComposeMessage(tree_, p);
    });
    // A new-message request from the frame, carrying an address and subject, is turned into a
    // startup request. It then goes through the same OpenNewMessage path.
    connect(viewer->Frame(), &TfraMessage::NewMessageRequested, this,
            [this](const QString& address, const QString& subject) {
                cStartupRequest r;
                r.NewMessageMode = true;
                r.RequestAddress = address.toStdString();
                r.RequestSubject = subject.toStdString();
                OpenNewMessage(r);
            });
}

std::string TfrmMain::FocusedMessageRef() const
{
    const cMessage* m = msgModel_->Row(FocusedRow());
    // The ref joins the loaded node with the message's PK.
    return m && loadedNode_ ? MakeMessageRef(loadedNode_, m->PK) : std::string();
}

QString TfrmMain::StatisticsText() const
{
    cFolderNode* n = SelectedNode();
    if (!n || n->Info.NodeKind != nkMailbox) return {};
    // With nothing selected, the shorter text without a selected count is returned.
    int selected = (int)lstMsgs->selectionModel()->selectedRows().size();
    if (selected > 0)
        return QString("~~b %1~~n total messages, ~~b%2~~n unread (~~b%3~~n selected)")
            .arg(n->Info.Total)
            .arg(n->Info.Unread)
            .arg(selected);
    return QString("~~b %1~~n total messages, ~~b%2~~n unread").arg(n->Info.Total).arg(n->Info.Unread);
}

void TfrmMain::UpdateStatistics() { statusBar_->SetPanelText(statusBar_->GetPanel(3), StatisticsText()); }

void TfrmMain::MsgSelectionChanged()
{
    // The timer is stopped first so a pending mark-read for the previous message cannot fire after
    // the focus has moved.
    tmrMarkRead.stop();
    int row = FocusedRow();
    const cMessage* m = msgModel_->Row(row);
    if (!m || !currentMailbox_) {
        MsgViewer->Clear();
    } else {
        // The viewer gets the full message, fetched again by PK. If that fetch fails, the viewer
        // is cleared rather than left showing the old message.
        cMessage full;
        if (currentMailbox_->GetFullMessage(m->PK, full)) MsgViewer->ShowMessage(full);
        else MsgViewer->Clear();
    }
    // The timer starts only for a focused message when the option is on. MarkReadTimerFired then
    // marks it only if one row is still selected.
    if (m && markMsgRead_) tmrMarkRead.start();
    UpdateMessageCommands();
    UpdateStatistics();
}

void TfrmMain::UpdateMessageCommands()
{
    // Message commands need both a focused message and an open mailbox.
    bool focused = msgModel_->Row(FocusedRow()) != nullptr && currentMailbox_;
    for (const char* a : {"tbViewFullScreen", "mnuFile_CopyMessage", "mnuFile_MoveMessage", "mnuFile_SaveMsgAs", "tbPrint",
                          "popMsgs_SendNow", "popMsgs_ContinueEditing", "mnuMessage_OpenInWindow", "tbReplyToMessage",
                          "popMsgs_ReplyQuoted", "popMsg_ReplyAll", "mnuMsg_WithSelectionOnly", "tbForwardMessage",
                          "popMsgs_EditAsNew", "mnuMessage_MarkAsRead", "mnuMessage_MarkAsUnread", "tbDelete",
                          "popMsgs_Props", "mnuTools_AddSenderToAddressBook", "popMsgs_BlockSender",
                          "mnuMessage_Redirect", "mnuActions_ShowHeaders", "mnuFlag_0", "mnuFlag_1", "mnuFlag_2",
                          "mnuFlag_3", "mnuFlag_4", "mnuFlag_5"})
        Action(a)->setEnabled(focused);
    // The rule commands also need a selected account.
    bool rules = focused && !SelectedAccount().empty();
    Action("popMsg_CreateIncomingRule")->setEnabled(rules);
    Action("popMsg_CreateOutgoingRule")->setEnabled(rules);
}

void TfrmMain::MarkReadTimerFired()
{
    tmrMarkRead.stop();
    // With several rows selected, nothing is marked automatically.
    if (lstMsgs->selectionModel()->selectedRows().size() == 1) MarkSelected(true);
}

void TfrmMain::MarkSelected(bool read)
{
    if (!currentMailbox_ || !loadedNode_) return;
    int changed = 0;
    for (int row : SelectedRows()) {
        cMessage* m = msgModel_->Row(row);
        // Rows already in the wanted state are skipped. The test is Read != 0, so for example Read
        // = 2 counts as read and is skipped when marking read.
        if (!m || (m->Read != 0) == read) continue;
        // The record is fetched by PK, changed on a copy and written back with ModifyMessage_Soft.
        // The list row is then refreshed from the mailbox.
        cMessage* header = currentMailbox_->GetMessageByPK(m->PK);
        if (!header) {
            UI().ShowMessage("Could not fetch message!", "Error", eIcon::Error);
            // Breaking keeps the changes already made, and changed counts only those.
            break;
        }
        cMessage copy(*header);
        copy.Read = read ? 1 : 0;
        if (!currentMailbox_->ModifyMessage_Soft(m->PK, copy)) {
            UI().ShowMessage("Could not modify message!", "Error", eIcon::Error);
            break;
        }
        msgModel_->RefreshMessageRow(row);
        ++changed;
    }
    // For example, marking 3 rows read moves Unread from 5 to 2. The clamp keeps a count that was
    // already too low from going negative.
    loadedNode_->Info.Unread += read ? -changed : changed;
    if (loadedNode_->Info.Unread < 0) loadedNode_->Info.Unread = 0;
    RefreshNode(loadedNode_);
    UpdateStatistics();
}

void TfrmMain::FlagSelected(int colour)
{
    if (!currentMailbox_) return;
    for (int row : SelectedRows()) {
        cMessage* m = msgModel_->Row(row);
        cMessage* header = m ? currentMailbox_->GetMessageByPK(m->PK) : nullptr;
        // Unlike marking, a missing record is skipped silently and the loop goes on. Flags leave
        // the folder counts unchanged.
        if (!header) continue;
        cMessage copy(*header);
        // Colours come from callers as ints and are stored in a single byte.
        copy.FlagColour = (uint8_t)colour;
        if (currentMailbox_->ModifyMessage_Soft(m->PK, copy)) msgModel_->RefreshMessageRow(row);
    }
}

void TfrmMain::NextMessage(int delta)
{
    // With no current row, FocusedRow is -1, so delta 1 selects row 0. Moving past either end does
    // nothing.
    int row = FocusedRow() + delta;
    if (msgModel_->rowCount() == 0 || row < 0 || row >= msgModel_->rowCount()) return;
    SelectRow(row);
}

void TfrmMain::NextUnread()
{
    // The search runs forward from the row after the focus and does not wrap. If no later row is
    // unread, the selection stays where it is.
    for (int row = FocusedRow() + 1; row < msgModel_->rowCount(); ++row)
        if (!msgModel_->Row(row)->Read) {
            SelectRow(row);
            return;
        }
}

void TfrmMain::MsgDoubleClicked()
{
    // The reply command is enabled only when a message is focused, so this check stands for having
    // a message.
    if (!Action("tbReplyToMessage")->isEnabled()) return;
    // Setting 0 replies and 1 opens a window; any other value does nothing.
    int behaviour = Get(Ini(), opt::DoubleClickBehavior);
    if (behaviour == 0) Action("tbReplyToMessage")->trigger();
    else if (behaviour == 1) Action("mnuMessage_OpenInWindow")->trigger();
}

void TfrmMain::ShowMessageMenu(const QPoint& pos)
{
    // The menu is shown only when the list has a current row.
    if (FocusedRow() >= 0) popMessage_->popup(lstMsgs->viewport()->mapToGlobal(pos));
}

void TfrmMain::CopyOrMoveCommand(bool copy)
{
    // The lambda lets the dialog create folders or mailboxes through AddNodeBelow. A cancelled
    // dialog returns null and nothing is copied.
    cFolderNode* target = BrowseMailboxes(this, tree_, 2, SelectedNode(),
                                          [this](cFolderNode* n, bool mailbox) { return AddNodeBelow(n, mailbox); });
    if (target) CopyOrMoveSelected(target, copy);
}

void TfrmMain::CopyOrMoveSelected(cFolderNode* target, bool copy)
{
    // Only a mailbox can be a target, and a source mailbox must be loaded.
    if (!target || target->Info.NodeKind != nkMailbox || !currentMailbox_ || !loadedNode_) return;
    int focused = FocusedRow();
    std::vector<int> rows = SelectedRows();
    std::vector<int32_t> pks;
    // PKs are collected from the highest row down. A row with no message stops the collection, so
    // pks ends up shorter than rows and the error below is shown.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        cMessage* m = msgModel_->Row(*it);
        if (!m) break;
        pks.push_back(m->PK);
    }
    // The list loses the moved rows; the tree's counts follow at the end.
    struct cFollower : cMessageRowObserver {
        TfrmMain& w;
        explicit cFollower(TfrmMain& w) : w(w) {}
        void RowLeaving(cFolderNode*, int32_t pk) override
        {
            w.msgModel_->RemoveMessageRow(w.msgModel_->FindMessageRow(pk));
        }
        std::vector<cFolderNode*> changed;
        void CountsChanged(cFolderNode* node) override { changed.push_back(node); }
    } follower(*this);
    // msgHandlerAttached_ is cleared for the batch and then restored to whatever it was, not
    // simply set to true.
    bool attached = msgHandlerAttached_;
    msgHandlerAttached_ = false;
    lstMsgs->setUpdatesEnabled(false);
    cTransferResult r = ApplyToMessages(copy ? eBatchAction::Copy : eBatchAction::Move, loadedNode_, pks, target, follower);
    lstMsgs->setUpdatesEnabled(true);
    msgHandlerAttached_ = attached;
    // When a mailbox cannot be opened, the function returns before any selection or count refresh.
    if (r.Stop == eTransferStop::Open) return;
    if (r.Stop == eTransferStop::Read || pks.size() < rows.size())
        UI().ShowMessage("Error fetching message!", "Error", eIcon::Error);
    if (r.Stop == eTransferStop::Add || r.Stop == eTransferStop::Sync) ShowTransferStop(r.Stop, target->Info.Path);
    // The old focus position is kept, clamped to the list. For example, focus 7 with 5 rows left
    // selects row 4, and an empty list gives -1, which clears the selection.
    SelectRow(std::min(focused, msgModel_->rowCount() - 1));
    for (cFolderNode* n : follower.changed) RefreshNode(n);
    UpdateStatistics();
}

void TfrmMain::DeleteSelected()
{
    cFolderNode* n = loadedNode_;
    if (!n || !currentMailbox_) return;
    std::string account = AccountNameOf(n);
    // Messages already in Trash, or in a mailbox with no account, are deleted for good. Others are
    // moved to the account's Trash, and nothing happens if the account has no Trash mailbox.
    if (n->Info.Special == spTrash || account.empty()) {
        DeletePermanently();
        return;
    }
    cFolderNode* trash = FindSpecialMailbox(tree_, account, "Trash");
    if (trash) CopyOrMoveSelected(trash, false);
}

void TfrmMain::DeletePermanently()
{
    if (!loadedNode_) return;
    std::vector<int> rows = SelectedRows();
    int focused = FocusedRow();
    std::vector<int32_t> pks;
    // Unlike copy and move, a row with no message is skipped here rather than ending the
    // collection.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (cMessage* m = msgModel_->Row(*it)) pks.push_back(m->PK);
    struct cFollower : cMessageRowObserver {
        TfrmMain& w;
        explicit cFollower(TfrmMain& w) : w(w) {}
        void RowLeaving(cFolderNode*, int32_t pk) override
        {
            w.msgModel_->RemoveMessageRow(w.msgModel_->FindMessageRow(pk));
        }
    } follower(*this);
    bool attached = msgHandlerAttached_;
    msgHandlerAttached_ = false;
    lstMsgs->setUpdatesEnabled(false);
    cTransferResult r = ApplyToMessages(eBatchAction::Delete, loadedNode_, pks, nullptr, follower);
    lstMsgs->setUpdatesEnabled(true);
    msgHandlerAttached_ = attached;
    if (r.Stop == eTransferStop::Open) return;
    // This observer gathers no changed nodes, so only the loaded node is refreshed.
    RefreshNode(loadedNode_);
    SelectRow(std::min(focused, msgModel_->rowCount() - 1));
    UpdateStatistics();
}

bool TfrmMain::AddMessageToMailbox(cMessage& msg, cFolderNode* node, std::string& ref)
{
    if (!node || node->Info.NodeKind != nkMailbox) return false;
    cMailboxHandle box = nullptr;
    if (!GetMailboxForFile(node->Info.Path, box)) return false;
    // The read state is taken before AddMessage; msg.PK is read only after it, for the ref.
    bool unread = !msg.Read;
    if (!box->AddMessage(msg, true)) {
        DereferenceMailbox(box);
        return false;
    }
    ref = MakeMessageRef(node, msg.PK);
    node->Info.Total += 1;
    if (unread) node->Info.Unread += 1;
    RefreshNode(node);
    // Every ancestor is expanded so the mailbox that received the message can be seen in the tree.
    for (cFolderNode* p = node->Parent; p; p = p->Parent) lstFolders->expand(folderModel_->IndexOf(p));
    // A row is added only when the message went into the very mailbox handle the list shows.
    // Resort then puts it in its sorted place.
    if (node == loadedNode_ && box == currentMailbox_) {
        if (cMessage* header = box->GetMessageByPK(msg.PK)) {
            msgModel_->AddMessageRow(header);
            msgModel_->Resort();
        }
        UpdateStatistics();
    }
    // The handle taken by GetMailboxForFile is released on both the failure and the success path.
    DereferenceMailbox(box);
    return true;
}

bool TfrmMain::MoveMessageBetweenMailboxes(cFolderNode* source, cFolderNode* target, int32_t pk, bool keepSource,
                                           int32_t& newPk)
{
    if (!source || !target) return false;
    // The source row goes before its header record dies with the erase.
    struct cFollower : cMessageRowObserver {
        TfrmMain& w;
        int32_t added = 0;
        explicit cFollower(TfrmMain& w) : w(w) {}
        // The PK the copy gets in the target is recorded here and handed back as newPk.
        void RowAdded(cFolderNode*, const cMessage& m) override { added = m.PK; }
        void RowLeaving(cFolderNode* node, int32_t pk) override
        {
            if (node != w.loadedNode_) return;
            int row = w.msgModel_->FindMessageRow(pk);
            bool wasFocused = row >= 0 && row == w.FocusedRow();
            w.msgModel_->RemoveMessageRow(row);
            if (wasFocused) w.SelectRow(std::min(row, w.msgModel_->rowCount() - 1));
        }
        void CountsChanged(cFolderNode* node) override { w.RefreshNode(node); }
    } follower(*this);
    cTransferResult r =
        ApplyToMessages(keepSource ? eBatchAction::Copy : eBatchAction::Move, source, {pk}, target, follower);
    ShowTransferStop(r.Stop, target->Info.Path);
    if (r.Erased && source == loadedNode_) UpdateStatistics();
    // Success means exactly one message was copied; an erase of the source alone does not count.
    if (r.Copied != 1) return false;
    newPk = follower.added;
    // When the target is the loaded mailbox, the new row is added and sorted. If nothing is
    // focused, the first row is selected.
    if (target == loadedNode_ && currentMailbox_) {
        if (cMessage* header = currentMailbox_->GetMessageByPK(newPk)) {
            msgModel_->AddMessageRow(header);
            msgModel_->Resort();
        }
        if (FocusedRow() < 0) SelectRow(0);
        UpdateStatistics();
    }
    return true;
}
