/*
 * Opens composition windows and runs the redirect flow. ComposeMessage and ContinueEditing prepare
 * a draft through the composition core; Show then loads it into a new TfrmCompose, ties its
 * MailboxChanged signal to the main window and brings it forward. RedirectMessage asks for the
 * address, stores the redirected copy, refreshes the changed nodes and may send it at once.
 */
#include "ui/compose/Composer.h"

#include "ui/MainWindow.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/compose/RedirectDialog.h"

#include "app/DateLine.h"
#include "base/DateTime.h"
#include "store/MessageTransfer.h"
#include "tasks/TaskSendMail.h"

namespace {

// The main window follows the mailboxes a composition window stores into.
void Follow(TfrmCompose* w)
{
    TfrmMain* m = MainWindow();
    if (!m) return;
    // Each changed node is refreshed, the message list is reloaded only when that node is
    // selected, and the statistics are updated.
    QObject::connect(w, &TfrmCompose::MailboxChanged, m, [m](cFolderNode* n) {
        m->RefreshNode(n);
        if (m->SelectedNode() == n) m->LoadMessageList();
        m->UpdateStatistics();
    });
}

TfrmCompose* Show(TfrmCompose* w, const cComposeDraft& d)
{
    // The draft is loaded before showing, so the window appears filled and unmodified.
    w->LoadDraft(d);
    Follow(w);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

}  // namespace

TfrmCompose* ComposeMessage(cFolderTree& tree, cComposeParams params)
{
    auto* w = new TfrmCompose(tree);
    const cComposeOptions& o = w->Options();
    // The window is created first because its options decide whether a date line is inserted.
    if (o.InsertDateTime) params.DateLine = ComposeDateLine(NowDateTime(), o.InsertJewishDateTime);
    cComposeDraft d;
    if (!PrepareComposition(tree, params, o, d)) {
        // When preparation fails the unused window is deleted and nothing is shown.
        delete w;
        return nullptr;
    }
    return Show(w, d);
}

TfrmCompose* ContinueEditing(cFolderTree& tree, const std::string& ref, bool asNew)
{
    cComposeDraft d;
    if (!PrepareContinueEditing(tree, ref, asNew, d)) return nullptr;
    return Show(new TfrmCompose(tree), d);
}

bool RedirectMessage(cFolderTree& tree, const std::string& ref, QWidget* parent)
{
    TfrmRedirectEmail dlg(parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    struct cCollector : cMessageRowObserver {
        std::vector<cFolderNode*> Nodes;
        // Only count changes are recorded here, without removing duplicates.
        void CountsChanged(cFolderNode* n) override { Nodes.push_back(n); }
    } nodes;
    std::string newRef;
    if (!RedirectToAddress(tree, ref, dlg.Address().toStdString(), newRef, &nodes)) return false;
    if (TfrmMain* m = MainWindow())
        for (cFolderNode* n : nodes.Nodes) {
            m->RefreshNode(n);
            if (m->SelectedNode() == n) m->LoadMessageList();
        }
    if (dlg.SendNow()) {
        int32_t pk = 0;
        // The sending account is looked up from the newly stored message.
        SendStoredMessage(AccountNameOf(ResolveMessageRef(tree, newRef, pk)), newRef);
    }
    return true;
}
