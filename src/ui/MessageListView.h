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
    // The column that takes the width the list gains and gives back what it
    // loses (never below a readable minimum); -1 for none.
    int StretchColumn = -1;
    static constexpr int kMinimumStretchWidth = 80;

protected:
    void startDrag(Qt::DropActions supported) override;
    void resizeEvent(QResizeEvent* event) override;
};
