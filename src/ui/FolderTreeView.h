#pragma once
// The folder tree of the main window as a view: it accepts drops of messages
// and of its own folders and mailboxes.

#include <QTreeView>
#include <functional>

struct cFolderNode;
class QMimeData;

class cFolderTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit cFolderTreeView(QWidget* parent = nullptr);
    // Whether node accepts what is being dragged.
    std::function<bool(cFolderNode* node, const QMimeData* data)> CanDrop;
    // A drop on node; copy when Ctrl was held at the moment of the drop.
    std::function<void(cFolderNode* node, const QMimeData* data, bool copy)> Dropped;
    // A drag of this tree's own node ended without a drop.
    std::function<void()> DragEnded;
    cFolderNode* NodeAt(const QPoint& viewportPos) const;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void startDrag(Qt::DropActions supported) override;

private:
    bool dropped_ = false;
};
