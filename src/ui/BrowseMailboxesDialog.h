#pragma once
// "Browse mailboxes": pick a node of the folder tree (any node, mailboxes, or
// mailboxes other than the one the main window shows), with "&New folder" and
// "&New mailbox" on the way.

#include "store/FolderTree.h"

#include <QDialog>
#include <functional>

class QTreeView;
class QPushButton;
class cFolderTreeModel;

class TfrmBrowseMailboxes : public QDialog {
    Q_OBJECT
public:
    // addNode adds a folder (mailbox=false) or mailbox below a node of the
    // main tree and keeps the main window in step; it returns the new node.
    using AddNodeFn = std::function<cFolderNode*(cFolderNode* selected, bool mailbox)>;
    TfrmBrowseMailboxes(cFolderTree& tree, int mode, const cFolderNode* mainSelected, AddNodeFn addNode,
                        QWidget* parent = nullptr);
    ~TfrmBrowseMailboxes() override;

    cFolderNode* SelectedNode() const;
    void SelectNode(const cFolderNode* node);
    QPushButton* OkButton() const { return btnOK; }

    void done(int r) override;

private:
    void UpdateButtons();
    void AddClick(bool mailbox);

    cFolderTree& tree_;
    int mode_;
    const cFolderNode* mainSelected_;
    AddNodeFn addNode_;
    cFolderTreeModel* model_;
    QTreeView* lstFolders;
    QPushButton* btnOK;
    QPushButton* btnNewFolder;
    QPushButton* btnNewMailbox;
};

// The chosen node, or null when the person cancelled.
cFolderNode* BrowseMailboxes(QWidget* parent, cFolderTree& tree, int mode, const cFolderNode* mainSelected,
                             TfrmBrowseMailboxes::AddNodeFn addNode);
