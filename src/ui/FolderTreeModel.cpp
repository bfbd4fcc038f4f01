/*
 * Adapts the core folder tree to Qt's item model. Each index carries its cFolderNode as the
 * internal pointer, so index, parent and IndexOf translate between rows and nodes by walking each
 * node's Parent and Children directly. The tree's root is the single top-level row, and every node
 * has three columns: name, unread and total. Code that changes the tree must announce it through
 * NodeChanged, RemoveNode or the BeginStructureChange/EndStructureChange pair, so that views never
 * hold pointers to nodes that are gone.
 */
#include "ui/FolderTreeModel.h"

#include "ui/IconTheme.h"

#include <QFont>
#include <QMimeData>

cFolderTreeModel::cFolderTreeModel(cFolderTree* tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree) {}

cFolderNode* cFolderTreeModel::Node(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<cFolderNode*>(index.internalPointer()) : nullptr;
}

QModelIndex cFolderTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount) return {};
    if (!parent.isValid()) {
        // The invisible top level holds exactly one row, the tree's root. Any other row there, or
        // an empty tree, gives an invalid index.
        if (row == 0 && tree_->Root()) return createIndex(0, column, tree_->Root());
        return {};
    }
    cFolderNode* p = Node(parent);
    if (!p || row >= (int)p->Children.size()) return {};
    return createIndex(row, column, p->Children[row].get());
}

QModelIndex cFolderTreeModel::IndexOf(const cFolderNode* node, int column) const
{
    if (!node) return {};
    // A node without a parent is the root, which index() always places at row 0 of the top level.
    if (!node->Parent) return createIndex(0, column, const_cast<cFolderNode*>(node));
    const auto& siblings = node->Parent->Children;
    // The row is found by a linear scan of the siblings, so the cost grows with the number of
    // siblings. A node that is not found under its parent yields an invalid index.
    for (int i = 0; i < (int)siblings.size(); ++i)
        if (siblings[i].get() == node) return createIndex(i, column, const_cast<cFolderNode*>(node));
    return {};
}

QModelIndex cFolderTreeModel::parent(const QModelIndex& child) const
{
    cFolderNode* n = Node(child);
    if (!n || !n->Parent) return {};
    // Parents are reported in column 0, the only column that rowCount gives children to.
    return IndexOf(n->Parent, 0);
}

int cFolderTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return tree_->Root() ? 1 : 0;
    // Cells beyond the name column have no children, so the tree expands only from the name
    // column.
    if (parent.column() != 0) return 0;
    cFolderNode* n = Node(parent);
    return n ? (int)n->Children.size() : 0;
}

int cFolderTreeModel::columnCount(const QModelIndex&) const { return ColumnCount; }

QIcon cFolderTreeModel::NodeIcon(const cFolderNode* node)
{
    // The kind is decided first. Mailboxes, and any other kind, fall through to the second switch,
    // where the special role picks the icon and an ordinary mailbox gets the generic mail-folder
    // names.
    switch (node->Info.NodeKind) {
    case nkRoot: return AppIcon();
    case nkAccount: return ThemeIcon({"network-server", "folder-remote", "user-home"});
    case nkFolder: return ThemeIcon({"folder", "inode-directory"});
    default: break;
    }
    switch (node->Info.Special) {
    case spInbox: return ThemeIcon({"mail-folder-inbox", "folder-mail", "folder"});
    case spUnfinished: return ThemeIcon({"document-edit", "mail-message-new", "folder"});
    case spUnsent: return ThemeIcon({"mail-folder-outbox", "mail-queue", "folder"});
    case spSent: return ThemeIcon({"mail-folder-sent", "mail-send", "folder"});
    case spTrash: return ThemeIcon({"user-trash", "edit-delete", "folder"});
    default: return ThemeIcon({"folder-mail", "mail-folder-inbox", "folder"});
    }
}

QVariant cFolderTreeModel::data(const QModelIndex& index, int role) const
{
    cFolderNode* n = Node(index);
    if (!n) return {};
    bool mailbox = n->Info.NodeKind == nkMailbox;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Counts are shown only for mailboxes; accounts, folders and the root leave the unread and
        // total cells empty. For example, a mailbox with Unread 3 and Total 40 shows "3" and "40".
        if (index.column() == clnFolderName) return Caption(n);
        if (!mailbox) return {};
        return QString::number(index.column() == clnFolderUnread ? n->Info.Unread : n->Info.Total);
    case Qt::DecorationRole:
        if (index.column() == clnFolderName) return NodeIcon(n);
        return {};
    case Qt::FontRole:
        // Bold applies to every column of any node with unread mail, whatever its kind.
        if (n->Info.Unread > 0) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() != clnFolderName) return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default: return {};
    }
}

QVariant cFolderTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return {};
    // Both arrays are indexed by section in eColumn order. UserRole hands out the column
    // identifier names, and only the two count columns (sections 1 and 2) have tooltips.
    static const char* captions[] = {" Name", " U", " T"};
    static const char* names[] = {"clnFolderName", "clnFolderUnread", "clnFolderTotal"};
    if (section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) return QString(captions[section]);
    if (role == Qt::UserRole) return QString(names[section]);
    if (role == Qt::ToolTipRole && section) return QString(section == 1 ? "Unread" : "Total");
    return {};
}

Qt::ItemFlags cFolderTreeModel::flags(const QModelIndex& index) const
{
    cFolderNode* n = Node(index);
    if (!n) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    // Every node accepts drops, but only folders and mailboxes without a special role can be
    // dragged. The root, accounts and special mailboxes such as Inbox, Sent and Trash stay where
    // they are.
    if ((n->Info.NodeKind == nkFolder) || (n->Info.NodeKind == nkMailbox && n->Info.Special == spNone))
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList cFolderTreeModel::mimeTypes() const { return {kFolderDragMime}; }

QMimeData* cFolderTreeModel::mimeData(const QModelIndexList& indexes) const
{
    auto* d = new QMimeData;
    // Only the first index is encoded, as that node's path, so a drag carries a single node. An
    // empty list gives mime data without the folder format.
    if (!indexes.isEmpty()) d->setData(kFolderDragMime, QByteArray::fromStdString(NodePath(Node(indexes.first()))));
    return d;
}

void cFolderTreeModel::NodeChanged(cFolderNode* node)
{
    // The change spans from the name column to the last column, so the counts and the bold font
    // refresh together. A node that is not found in the tree emits nothing.
    QModelIndex a = IndexOf(node, 0), b = IndexOf(node, ColumnCount - 1);
    if (a.isValid()) emit dataChanged(a, b);
}

void cFolderTreeModel::RemoveNode(cFolderNode* node)
{
    if (!node || !node->Parent) return;
    QModelIndex i = IndexOf(node);
    auto& siblings = node->Parent->Children;
    // beginRemoveRows must come before the erase, while the index still names the row, so that
    // attached views drop their references to the node and its subtree before it leaves Children.
    beginRemoveRows(i.parent(), i.row(), i.row());
    siblings.erase(siblings.begin() + i.row());
    endRemoveRows();
}
