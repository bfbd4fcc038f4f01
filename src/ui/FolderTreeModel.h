#pragma once
// The folder tree of accounts, folders and mailboxes as a Qt model over the
// core tree: every index points at its cFolderNode.

#include "store/FolderTree.h"

#include <QAbstractItemModel>
#include <QIcon>

class cFolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum eColumn { clnFolderName = 0, clnFolderUnread, clnFolderTotal, ColumnCount };

    explicit cFolderTreeModel(cFolderTree* tree, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    cFolderNode* Node(const QModelIndex& index) const;
    QModelIndex IndexOf(const cFolderNode* node, int column = 0) const;
    // Counts or caption of one node changed.
    void NodeChanged(cFolderNode* node);
    // The shape of the tree changed (nodes added, removed or moved).
    void BeginStructureChange() { beginResetModel(); }
    void EndStructureChange() { endResetModel(); }
    // Removes a node with its subtree from the tree.
    void RemoveNode(cFolderNode* node);

    static QString Caption(const cFolderNode* node) { return QString::fromStdString(node->Caption); }
    static QIcon NodeIcon(const cFolderNode* node);

private:
    cFolderTree* tree_;
};

inline constexpr char kFolderDragMime[] = "application/x-quillmoor-folder";
