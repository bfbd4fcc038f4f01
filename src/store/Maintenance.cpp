#include "store/Maintenance.h"

#include "context/AppContext.h"
#include "context/Options.h"
#include "base/TextUtils.h"
#include "context/UserInterface.h"
#include "base/Files.h"
#include "platform/Trash.h"
#include "store/AccountFiles.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "store/Registry.h"

#include <climits>
#include <cstdlib>

namespace {

// The real path: every link and "." or ".." resolved, as the file system
// sees it. Empty when the path does not exist.
std::string RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// Whether the file really lies inside the Attachments folder: a path that
// only begins with the folder's name may still lead out of it through ".."
// or a link. Compared as the file system names them, letter case included.
bool InsideAttachmentsFolder(const std::string& path)
{
    const std::string& folder = App().Loc.AttachmentsFolder;
    if (folder.empty() || path.empty()) return false;
    std::string realFolder = RealPath(folder), realFile = RealPath(path);
    if (realFolder.empty() || realFile.empty()) return false;
    realFolder = IncludeTrailingSlash(realFolder);
    return realFile.size() > realFolder.size() && StartsWith(realFile, realFolder);
}

void DeleteFile(const std::string& path)
{
    // A file that cannot be moved to the trash simply stays.
    if (FileExists(path)) MoveToTrash(path);
}

}  // namespace

void DeleteAttachmentsStep(const cMessage& msg)
{
    cIniFile& ini = *App().Options;
    int behaviour = Get(ini, opt::DeleteAttachmentsBehavior);
    bool insideOnly = Get(ini, opt::DontDeleteOutsideAttachsFolder);
    const std::string& folder = App().Loc.AttachmentsFolder;
    size_t n = msg.AttachmentList().size();
    // A refused entry (AttachmentPath gives no path) is neither offered nor
    // deleted: the file it names is not one this message owns.
    if (behaviour == 1) {
        for (size_t i = 0; i < n; ++i) {
            std::string path = AttachmentPath(msg, i, folder);
            if (path.empty() || (insideOnly && !InsideAttachmentsFolder(path))) continue;
            DeleteFile(path);
        }
        return;
    }
    if (behaviour != 0 || n == 0) return;
    cDeleteAttachmentsRequest req;
    req.FromName = std::string(msg.FromName());
    req.Subject = std::string(msg.Subject());
    req.Date = msg.Date;
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        std::string path = AttachmentPath(msg, i, folder);
        if (path.empty()) continue;
        bool selected = !insideOnly || InsideAttachmentsFolder(path);
        any |= selected;
        req.Paths.push_back(path);
        req.Selected.push_back(selected);
    }
    if (!any) return;
    bool proceed = UI().AskDeleteAttachments(req);
    if (req.AutoDelete) Set(ini, opt::DeleteAttachmentsBehavior, 1);
    if (!proceed) return;
    for (size_t i = 0; i < req.Paths.size() && i < req.Selected.size(); ++i)
        if (req.Selected[i]) DeleteFile(req.Paths[i]);
}

bool ConfirmEmptyTrash(int32_t messages)
{
    cIniFile& ini = *App().Options;
    if (!Get(ini, opt::PromptEmptyTrash)) return true;
    bool dontAsk = false;
    bool yes = UI().AskEmptyTrash(
        "Are you certain you wish to permanently erase the " + CountOfMessages(messages) + " in the Trash?", dontAsk);
    Set(ini, opt::PromptEmptyTrash, !dontAsk);
    return yes;
}

bool EmptyTrash(cFolderNode* node, const cEmptyTrashView* view)
{
    if (!node || node->Info.NodeKind != nkMailbox) return false;
    bool selected = view && view->IsSelected && view->IsSelected(node);
    bool emptied = false;
    cMailboxHandle box = nullptr;
    if (GetMailboxForFile(node->Info.Path, box)) {
        if (selected && view->ReleaseSelected) view->ReleaseSelected();
        box->RemoveAttachments();
        DereferenceMailbox(box);
        emptied = CreateEmptyMailbox(node->Info.Path);
    }
    if (selected) {
        if (view->ReloadSelected) view->ReloadSelected();
    } else if (emptied) {
        node->Info.Unread = 0;
        node->Info.Total = 0;
        if (view && view->NodeChanged) view->NodeChanged(node);
    }
    return emptied;
}

void EmptyAllTrash(const cFolderTree& tree, const cEmptyTrashView* view)
{
    for (const auto& account : ListAccounts(false))
        if (cFolderNode* trash = FindSpecialMailbox(tree, account, kSpecialNames[spTrash])) EmptyTrash(trash, view);
}

std::optional<std::string> AskMailboxPassword(const std::string& recordFileName)
{
    cPromptRequest req;
    std::string name = ExtractFileName(recordFileName);
    if (size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    req.Caption = "Password for '" + name + "'";
    req.Title = "Folder protection";
    req.Description = "Please enter the password for the mailbox";
    req.Masked = true;
    std::string value;
    if (!UI().Prompt(req, value) || TrimBlanks(value).empty()) return std::nullopt;
    return value;
}
