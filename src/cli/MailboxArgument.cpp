/*
 * Turns a mailbox argument into its index path, either by its file extension or by a lookup in a
 * freshly built folder tree.
 */
#include "MailboxArgument.h"

#include "CliCommand.h"

#include "base/Files.h"
#include "store/FolderTree.h"

std::string MailboxIndexPath(const std::string& arg)
{
    std::string ext = ExtractFileExt(arg);
    // A .qmx path maps to its sibling .idx, "box.qmx" giving "box.idx"; the file is not checked.
    if (ext == ".idx" || ext == ".qmx") return ChangeFileExt(arg, ".idx");
    cFolderTree tree;
    tree.BuildFolderTree();
    cFolderNode* node = ResolveNodePath(tree, arg);
    if (!node || node->Info.NodeKind != nkMailbox) throw cCliError("No mailbox \"" + arg + "\" in the folder tree");
    return node->Info.Path;
}
