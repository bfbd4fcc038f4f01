#pragma once
// A status bar of panels (plain text, formatted text with "~~b"/"~~i"/"~~n"
// runs, or a picture) with a size grip that resizes the window, and panel
// click and double-click reports.

#include "app/StatusMarkup.h"

#include <QIcon>
#include <QWidget>
#include <memory>
#include <vector>

class cLiteStatusBar;

class cLiteStatusPanel {
public:
    enum eKind { pkText = 0, pkFormatted = 1, pkPicture = 2 };
    eKind Kind = pkText;
    QString Text;
    int ImageIndex = -1;
    int Width = 100;
    int Left = 0;  // recomputed at every painting
    std::vector<cFormattedPart> Parts;
};

class cLiteStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit cLiteStatusBar(QWidget* parent = nullptr);

    cLiteStatusPanel* AddPanel(cLiteStatusPanel::eKind kind, int width, int imageIndex = -1);
    cLiteStatusPanel* GetPanel(int index) const;
    int PanelCount() const { return (int)panels_.size(); }
    void SetPanelText(cLiteStatusPanel* panel, const QString& text);
    void SetPanelImage(cLiteStatusPanel* panel, int imageIndex);
    void SetPanelWidth(cLiteStatusPanel* panel, int width);
    void SetSizeGrip(bool on);
    bool SizeGrip() const { return sizeGrip_; }
    void SetImages(const std::vector<QIcon>* images);

    // The panel under a point of the bar, or -1 left of every panel.
    int PanelAt(const QPoint& pos) const;
    int PanelAtCursor() const;
    // The square of the size grip in the bottom-right corner.
    QRect GripRect() const;

signals:
    void OnPanelClick(cLiteStatusBar* bar, int panelIndex);
    void OnPanelDblClick(cLiteStatusBar* bar, int panelIndex);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void Layout();
    std::vector<std::unique_ptr<cLiteStatusPanel>> panels_;
    const std::vector<QIcon>* images_ = nullptr;
    bool sizeGrip_ = true;
};
