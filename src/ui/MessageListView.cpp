#include "ui/MessageListView.h"

#include <QDrag>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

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
