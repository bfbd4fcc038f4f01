/*
 * Shows the caller's folder tree in a modal dialog for picking a node, with optional creation of
 * folders and mailboxes. The view shows only the first column of a cFolderTreeModel, fully
 * expanded and starting on the first row. Each change of current row runs UpdateButtons, which
 * asks BrowseMailboxesAccepts whether OK may be used and enables the add buttons only on a
 * non-mailbox node when an add callback exists. Placement is loaded when built and saved in done.
 */
#include "ui/BrowseMailboxesDialog.h"

#include "ui/FolderTreeModel.h"
#include "ui/Persistence.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

TfrmBrowseMailboxes::TfrmBrowseMailboxes(cFolderTree& tree, int mode, const cFolderNode* mainSelected, AddNodeFn addNode,
                                         QWidget* parent)
    : QDialog(parent), tree_(tree), mode_(mode), mainSelected_(mainSelected), addNode_(std::move(addNode))
{
    setObjectName("frmBrowseMailboxes");
    setWindowTitle("Browse mailboxes");
    resize(360, 420);
    model_ = new cFolderTreeModel(&tree_, this);
    lstFolders = new QTreeView(this);
    lstFolders->setObjectName("lstFolders");
    lstFolders->setModel(model_);
    lstFolders->setHeaderHidden(true);
    for (int c = 1; c < cFolderTreeModel::ColumnCount; ++c) lstFolders->setColumnHidden(c, true);
    lstFolders->expandAll();
    // Starts on the model's first top-level row; the UpdateButtons call at the end of the
    // constructor then sets the buttons for it.
    lstFolders->setCurrentIndex(model_->index(0, 0));
    connect(lstFolders->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateButtons(); });
    connect(lstFolders, &QTreeView::doubleClicked, this, [this] {
        // A double-click accepts only when OK is enabled, so it cannot return a node the OK check
        // refuses.
        if (btnOK->isEnabled()) accept();
    });

    btnNewFolder = new QPushButton("&New folder", this);
    btnNewMailbox = new QPushButton("&New mailbox", this);
    connect(btnNewFolder, &QPushButton::clicked, this, [this] { AddClick(false); });
    connect(btnNewMailbox, &QPushButton::clicked, this, [this] { AddClick(true); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOK = buttons->button(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Cancel)->setText("&Cancel");
    btnOK->setText("&OK");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(lstFolders, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(btnNewFolder);
    row->addWidget(btnNewMailbox);
    row->addStretch(1);
    row->addWidget(buttons);
    lay->addLayout(row);
    // Loaded under the same key that done saves to.
    LoadPlacement(this, "BrowseMailboxesDialog", true);
    UpdateButtons();
}

TfrmBrowseMailboxes::~TfrmBrowseMailboxes() = default;

void TfrmBrowseMailboxes::done(int r)
{
    SavePlacement(this, "BrowseMailboxesDialog", true);
    QDialog::done(r);
}

cFolderNode* TfrmBrowseMailboxes::SelectedNode() const { return model_->Node(lstFolders->currentIndex()); }

void TfrmBrowseMailboxes::SelectNode(const cFolderNode* node)
{
    QModelIndex i = model_->IndexOf(node);
    if (i.isValid()) lstFolders->setCurrentIndex(i);
    UpdateButtons();
}

void TfrmBrowseMailboxes::UpdateButtons()
{
    cFolderNode* n = SelectedNode();
    btnOK->setEnabled(BrowseMailboxesAccepts(mode_, n, mainSelected_));
    // With no current node, or on a mailbox node, both add buttons stay disabled, as they also do
    // when no add callback was given.
    bool container = n && n->Info.NodeKind != nkMailbox;
    btnNewFolder->setEnabled(container && addNode_);
    btnNewMailbox->setEnabled(container && addNode_);
}

void TfrmBrowseMailboxes::AddClick(bool mailbox)
{
    cFolderNode* n = SelectedNode();
    if (!n || !addNode_) return;
    // The callback changes the tree's structure, so it is bracketed by the model's
    // structure-change calls, and the view is expanded again so the new node is visible.
    model_->BeginStructureChange();
    cFolderNode* added = addNode_(n, mailbox);
    model_->EndStructureChange();
    lstFolders->expandAll();
    // When the callback returns null the parent stays selected; SelectNode also refreshes the
    // buttons for the new current node.
    SelectNode(added ? added : n);
}

cFolderNode* BrowseMailboxes(QWidget* parent, cFolderTree& tree, int mode, const cFolderNode* mainSelected,
                             TfrmBrowseMailboxes::AddNodeFn addNode)
{
    TfrmBrowseMailboxes dlg(tree, mode, mainSelected, std::move(addNode), parent);
    // On cancel the result is null; on acceptance the current node is read before the dialog on
    // the stack is destroyed.
    if (dlg.exec() != QDialog::Accepted) return nullptr;
    return dlg.SelectedNode();
}
