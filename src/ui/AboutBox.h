#pragma once
// The about box: program picture, name, version, home page and a verse; it
// can be dragged by any part that is not a button or the link.

#include <QDialog>

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void SystemInfoClick();
    QPoint dragOffset_;
    bool dragging_ = false;
};

void ShowAboutBox(QWidget* parent);
