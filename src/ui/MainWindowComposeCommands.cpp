// TfrmMain: the commands that open composition windows, redirect, send the
// selected unsent messages and block a sender.
#include "ui/MainWindow.h"
#include "ui/MainWindowParts.h"
#include "ui/MessageFrame.h"
#include "ui/MessageListModel.h"
#include "ui/compose/Composer.h"

#include "base/TextUtils.h"
#include "people/Composition.h"
#include "people/Contacts.h"
#include "rules/Rule.h"
#include "tasks/TaskSendMail.h"

#include <QTreeWidget>

using namespace mainwindow;

// Turns each compose command into a cComposeParams and passes it with the folder tree to
// ComposeMessage. Reply, forward, continue-editing and redirect all work on the focused message's
// reference, and they do nothing when no message is focused. Every path sets CurrentAccount from
// the folder selection at the moment of the call. InstallComposeHandler registers a callback that
// maps the flags of a compose request made elsewhere onto the same parameters. SendSelectedNow
// works only inside the Unsent mailbox, and ContactPaneSendMail fills the To line from the
// selected contacts.
void TfrmMain::ComposeNew(unsigned flags, const std::string& to, const std::string& subject,
                          const std::string& attachment, const std::string& account)
{
    cComposeParams p;
    p.Flags = flags;
    p.To = to;
    p.Subject = subject;
    p.Attachment = attachment;
    p.Account = account;
    p.CurrentAccount = SelectedAccount();
    ComposeMessage(tree_, p);
}

void TfrmMain::InstallComposeHandler()
{
    // The callback captures this, so it reads the folder selection at the time of each request.
    // Each Given flag of the request becomes its cf flag on its own: a request with only ToGiven
    // and SignatureGiven set gives cfToGiven | cfSignatureGiven.
    SetComposeHandler([this](const cComposeRequest& r) {
        cComposeParams p;
        p.To = r.To;
        p.Account = r.Account;
        p.Signature = r.Signature;
        p.Flags = (r.ToGiven ? cfToGiven : 0) | (r.AccountGiven ? cfAccountGiven : 0) |
                  (r.SignatureGiven ? cfSignatureGiven : 0);
        p.CurrentAccount = SelectedAccount();
        ComposeMessage(tree_, p);
    });
}

void TfrmMain::ReplyCommand(bool forward, unsigned flags)
{
    const std::string ref = FocusedMessageRef();
    if (ref.empty()) return;
    cComposeParams p;
    p.Mode = forward ? eComposeMode::Forward : eComposeMode::Reply;
    p.Flags = flags;
    p.MessageRef = ref;
    // The viewer's selection is split with SplitLines and passed as GivenLines. ComposeMessage
    // then receives those lines instead of the whole message.
    if (flags & cfQuoteGivenLines) {
        const QString selected = MsgViewer->SelectedText();
        // Nothing selected: the whole message is quoted.
        if (selected.trimmed().isEmpty()) p.Flags &= ~cfQuoteGivenLines;
        else p.GivenLines = SplitLines(S(selected));
    }
    ComposeMessage(tree_, p);
}

void TfrmMain::ContinueEditingCommand(bool asNew)
{
    const std::string ref = FocusedMessageRef();
    if (!ref.empty()) ContinueEditing(tree_, ref, asNew);
}

void TfrmMain::RedirectCommand()
{
    const std::string ref = FocusedMessageRef();
    if (!ref.empty()) RedirectMessage(tree_, ref, this);
}

void TfrmMain::SendSelectedNow()
{
    cFolderNode* node = SelectedNode();
    // Sending from here is possible only in the Unsent special mailbox. Each selected row becomes
    // a reference built from the node and the row's PK. A row with no message behind it is
    // skipped.
    if (!node || node->Info.Special != spUnsent) return;
    std::vector<std::string> refs;
    for (int row : SelectedRows())
        if (const cMessage* m = msgModel_->Row(row)) refs.push_back(MakeMessageRef(node, m->PK));
    SendStoredMessages(AccountNameOf(node), refs);
}

void TfrmMain::ContactPaneSendMail()
{
    const std::string file = CurrentContactFile();
    std::string to;
    for (QTreeWidgetItem* it : lstContacts->selectedItems()) {
        cContact c;
        ReadContactFromFile(file, S(it->text(0)), true, c);
        if (c.Email.empty()) continue;
        // The addresses are joined with ", ", so two contacts give "a@x, b@y". A contact without
        // an e-mail address adds nothing. If no selected contact has an address, no window opens.
        to += (to.empty() ? "" : ", ") + c.Email;
    }
    if (to.empty()) return;
    ComposeNew(cfToGiven, to);
}
