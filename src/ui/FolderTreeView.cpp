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
    dropped_ = false;
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    if (!dropped_ && DragEnded) DragEnded();
}

cMessageListView::cMessageListView(QWidget* parent) : QTreeView(parent)
{
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::MoveAction);
}

void cMessageListView::startDrag(Qt::DropActions)
{
    // The drop target does the work (copy or move through the mailboxes);
    // the list never removes rows on its own after a drag.
    QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(model()->mimeData(rows));
    QPixmap pm(QSize(18, 18));
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QIcon::fromTheme(rows.size() > 1 ? "mail-message" : "mail-message").paint(&p, pm.rect());
    p.end();
    drag->setPixmap(pm);
    if (DragStarted) DragStarted();
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    if (DragFinished) DragFinished();
}
