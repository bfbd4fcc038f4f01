#pragma once
// The message list of the main window as a view: it starts drags of its
// selected messages.

#include <QTreeView>
#include <functional>

class cMessageListView : public QTreeView {
    Q_OBJECT
public:
    explicit cMessageListView(QWidget* parent = nullptr);
    std::function<void()> DragStarted;
    std::function<void()> DragFinished;

protected:
    void startDrag(Qt::DropActions supported) override;
};
