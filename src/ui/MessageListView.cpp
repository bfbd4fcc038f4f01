/*
 * Starts drags of the selected rows, using the model's mime data and a small mail picture, and
 * calls the optional DragStarted and DragFinished hooks around the drag. On each resize it lets
 * StretchColumn take up the width the viewport gains or give back what it loses.
 */
#include "ui/MessageListView.h"

#include <QDrag>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QHeaderView>

#include <algorithm>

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
    // exec blocks until the drop is over, so DragFinished runs only after the target has done its
    // copy or move; move is the action used by default.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    if (DragFinished) DragFinished();
}

void cMessageListView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    if (StretchColumn < 0 || isColumnHidden(StretchColumn)) return;
    QHeaderView* h = header();
    const int current = h->sectionSize(StretchColumn);
    const int spare = viewport()->width() - h->length();
    // On the first show there is no old width, so no shrink is counted.
    const int shrink = event->oldSize().width() > 0 ? event->size().width() - event->oldSize().width() : 0;
    int wanted = current;
    if (spare > 0) wanted = current + spare;  // the list is wider than its columns
    else if (shrink < 0) wanted = std::max(kMinimumStretchWidth, current + std::max(shrink, spare));
    // Spare is the viewport width minus the total width of the columns. Columns of 700 in a
    // viewport of 760 give a spare of 60, so the column grows by 60. On a shrink of 50 with a
    // spare of -20, max(-50, -20) takes 20 off, just enough to fit. The column never gives up more
    // than the window lost, and never goes below 80.
    if (wanted != current) h->resizeSection(StretchColumn, wanted);
}
