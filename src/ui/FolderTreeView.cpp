/*
 * Handles drag and drop in the folder tree view while leaving the decisions to its owner. CanDrop
 * judges each hovered node, Dropped carries out a drop, and DragEnded reports a drag from this
 * tree that did not end in a drop here. Only the message and folder mime formats are accepted at
 * all.
 */
#include "ui/FolderTreeView.h"

#include "ui/FolderTreeModel.h"
#include "ui/MessageListModel.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>

cFolderTreeView::cFolderTreeView(QWidget* parent) : QTreeView(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

cFolderNode* cFolderTreeView::NodeAt(const QPoint& pos) const
{
    auto* m = qobject_cast<cFolderTreeModel*>(model());
    return m ? m->Node(indexAt(pos)) : nullptr;
}

void cFolderTreeView::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasFormat(kMessageDragMime) || e->mimeData()->hasFormat(kFolderDragMime))
        e->acceptProposedAction();
    else
        e->ignore();
}

void cFolderTreeView::dragMoveEvent(QDragMoveEvent* e)
{
    // The base class scrolls and expands while hovering; the decision is ours.
    QTreeView::dragMoveEvent(e);
    cFolderNode* n = NodeAt(e->position().toPoint());
    if (n && CanDrop && CanDrop(n, e->mimeData())) {
        // Ctrl turns a move into a copy only for message drags; a folder drag is always shown as a
        // move while hovering.
        bool copy = e->modifiers() & Qt::ControlModifier;
        e->setDropAction(copy && e->mimeData()->hasFormat(kMessageDragMime) ? Qt::CopyAction : Qt::MoveAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void cFolderTreeView::dropEvent(QDropEvent* e)
{
    cFolderNode* n = NodeAt(e->position().toPoint());
    if (!n || !CanDrop || !CanDrop(n, e->mimeData())) {
        e->ignore();
        return;
    }
    // Ctrl is read both from the event and from the live keyboard state, so the drop is a copy if
    // either of them reports it.
    bool copy = (e->modifiers() & Qt::ControlModifier) || (QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
    e->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
    e->accept();
    dropped_ = true;
    if (Dropped) Dropped(n, e->mimeData(), copy);
}

void cFolderTreeView::startDrag(Qt::DropActions)
{
    QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    QMimeData* data = model()->mimeData(rows);
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(model()->data(rows.first(), Qt::DecorationRole).value<QIcon>().pixmap(16, 16));
    // exec blocks until the drag ends. dropEvent sets dropped_ only when the drop lands on this
    // view, so a drop anywhere else, or a cancelled drag, reaches DragEnded.
    dropped_ = false;
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    if (!dropped_ && DragEnded) DragEnded();
}
