// "Import mbox/Maildir..." and "Export..." on a mailbox's pop-up menu: the
// work runs in the main thread, which owns the mailbox, under a progress
// dialog whose Cancel stops between two messages.

#include "ui/MainWindow.h"
#include "ui/MainWindowParts.h"

#include "context/UserInterface.h"
#include "import/MailExport.h"
#include "import/MailImport.h"
#include "store/FolderTree.h"
#include "store/MessageSettings.h"
#include "store/Registry.h"
#include "ui/MailTransferChoice.h"

#include <QApplication>
#include <QProgressDialog>

using namespace mainwindow;

namespace {

// A bar of 1000 steps whatever the whole is (bytes of a large file exceed
// an int); Cancel answers the core's "go on?" with no.
std::function<bool(int64_t, int64_t)> DialogProgress(QProgressDialog& dlg)
{
    return [&dlg](int64_t done, int64_t total) {
        // The lambda holds the dialog by reference, so it is used only while dlg is in scope. E.g.
        // 3 GB done of 12 GB gives 250. A total of 0 gives 0, which avoids the division.
        dlg.setValue(total > 0 ? (int)(done * 1000 / total) : 0);
        // The work runs in the main thread, so events are processed here. This repaints the dialog
        // and lets a click on Stop be seen between messages.
        QApplication::processEvents();
        return !dlg.wasCanceled();
    };
}

std::string LogTail(const std::vector<std::string>& log)
{
    std::string text;
    // Only the first ten log lines are shown, each on a line of its own. E.g. 14 lines give ten
    // lines and "(4 more)"; an empty log gives an empty string.
    for (size_t i = 0; i < log.size() && i < 10; ++i) text += "\n" + log[i];
    if (log.size() > 10) text += "\n(" + std::to_string(log.size() - 10) + " more)";
    return text;
}

}  // namespace

void TfrmMain::ImportIntoMailbox()
{
    cFolderNode* n = SelectedNode();
    if (!n || n->Info.NodeKind != nkMailbox) return;
    cTransferChoice choice;
    if (!ChooseImportSource(this, choice)) return;
    cMailboxHandle box = nullptr;
    if (!GetMailboxForFile(n->Info.Path, box)) return;  // the mailbox layer said why

    QProgressDialog dlg("Importing " + choice.Path + "...", "&Stop", 0, 1000, this);
    dlg.setWindowTitle("Import mail");
    dlg.setWindowModality(Qt::WindowModal);
    // The dialog appears only when the work lasts longer than half a second.
    dlg.setMinimumDuration(500);
    cImportOptions options;
    options.Parse = ParseSettingsFromOptions();
    options.Progress = DialogProgress(dlg);
    // The node's totals are raised for each filed message, so the tree shows the new counts
    // without a rescan. Unread is raised only for messages not marked read.
    options.OnAdded = [n](const cMessage& m) {
        ++n->Info.Total;
        if (!m.Read) ++n->Info.Unread;
    };
    const std::string source = S(choice.Path);
    cImportResult r = choice.Maildir ? ImportMaildir(source, *box, options) : ImportMbox(source, *box, options);
    // The dialog is closed and the mailbox handle released on both the success and the error path,
    // before the tree and the list are refreshed.
    dlg.reset();
    DereferenceMailbox(box);
    RefreshNode(n);
    // The message list is reloaded only when it is showing this mailbox.
    if (n == loadedNode_) LoadMessageList();
    UpdateStatistics();

    std::string text = std::to_string(r.Filed) + " message(s) imported into '" + n->Caption + "'";
    if (r.Duplicates) text += ", " + std::to_string(r.Duplicates) + " already there";
    if (r.Skipped) text += ", " + std::to_string(r.Skipped) + " could not be read";
    text += r.Stopped ? " before the import was stopped." : ".";
    // A failed import still reports how far it got, with the error text first.
    if (!r.Ok()) {
        UI().ShowMessage(r.Error + "\n\n" + text + LogTail(r.Log), "Import mail", eIcon::Error);
        return;
    }
    // Messages that could not be read make the box a warning; duplicates alone do not.
    UI().ShowMessage(text + LogTail(r.Log), "Import mail", r.Skipped ? eIcon::Warning : eIcon::Information);
}

void TfrmMain::ExportMailbox()
{
    cFolderNode* n = SelectedNode();
    if (!n || n->Info.NodeKind != nkMailbox) return;
    cTransferChoice choice;
    if (!ChooseExportTarget(this, Q(n->Caption), choice)) return;
    cMailboxHandle box = nullptr;
    if (!GetMailboxForFile(n->Info.Path, box)) return;

    QProgressDialog dlg("Exporting '" + Q(n->Caption) + "'...", "&Stop", 0, 1000, this);
    dlg.setWindowTitle("Export mail");
    dlg.setWindowModality(Qt::WindowModal);
    dlg.setMinimumDuration(500);
    cExportOptions options;
    options.AttachmentsFolder = App().Loc.AttachmentsFolder;
    options.Progress = DialogProgress(dlg);
    const std::string target = S(choice.Path);
    cExportResult r = choice.Maildir ? ExportMaildir(*box, target, options) : ExportMbox(*box, target, options);
    dlg.reset();
    DereferenceMailbox(box);

    std::string text = std::to_string(r.Written) + " message(s) written to " + target;
    text += r.Stopped ? " before the export was stopped." : ".";
    if (!r.Ok()) {
        UI().ShowMessage(r.Error + "\n\n" + text + LogTail(r.Log), "Export mail", eIcon::Error);
        return;
    }
    // Any log line at all makes the export's box a warning.
    UI().ShowMessage(text + LogTail(r.Log), "Export mail", r.Log.empty() ? eIcon::Information : eIcon::Warning);
}
