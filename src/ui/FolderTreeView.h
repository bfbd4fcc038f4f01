#pragma once
// The two lists of the main window as views: the folder tree accepts drops of
// messages and of its own folders and mailboxes; the message list starts
// drags of its selected messages.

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

class cMessageListView : public QTreeView {
    Q_OBJECT
public:
    explicit cMessageListView(QWidget* parent = nullptr);
    std::function<void()> DragStarted;
    std::function<void()> DragFinished;

protected:
    void startDrag(Qt::DropActions supported) override;
};
