// quillmoor-cli tree: the folder tree of the home folder with the unread and
// total counts of every mailbox (counted from the files, not the cache).

#include "CliCommand.h"

#include "base/Files.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"

#include <iostream>

namespace {

void Count(cFolderNode* node)
{
    if (!CountMailboxFile(node->Info.Path, node->Info.Unread, node->Info.Total))
        node->Info.Total = node->Info.Unread = 0;
}

void AddTree(CLI::App& app)
{
    app.add_subcommand("tree", "The folder tree with unread/total counts")->callback([] {
        OpenHome();
        cFolderTree tree;
        tree.BuildFolderTree();
        for (cFolderNode* n : tree.AllNodes()) {
            std::cout << std::string((size_t)n->Level() * 2, ' ') << n->Caption;
            if (n->Info.NodeKind == nkMailbox) {
                Count(n);
                std::cout << " (" << n->Info.Unread << "/" << n->Info.Total << ")";
            } else if (n->Info.NodeKind == nkFolder) {
                std::cout << "/";
            }
            std::cout << "\n";
        }
    });
}

}  // namespace

QM_CLI_COMMAND(AddTree)
