/*
 * Draws a one-line bar of panels laid out left to right, plus an optional size grip, and reports
 * clicks by panel index. The bar owns its panels; setters store the value, lay the panels out
 * again when widths change, and schedule a repaint. Layout fills in only each panel's Left.
 * Painting and hit testing derive the extents from Left and Width, and the last panel stretches to
 * the grip or to the right edge. Pictures come from a caller-owned icon vector set by SetImages.
 */
#include "ui/LiteStatusBar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWindow>

cLiteStatusBar::cLiteStatusBar(QWidget* parent) : QWidget(parent)
{
    setObjectName("LiteStatusBar");
    setFixedHeight(24);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

cLiteStatusPanel* cLiteStatusBar::AddPanel(cLiteStatusPanel::eKind kind, int width, int imageIndex)
{
    // The panel lives in a unique_ptr, so the returned pointer stays valid when the vector grows.
    auto p = std::make_unique<cLiteStatusPanel>();
    p->Kind = kind;
    p->Width = width;
    p->ImageIndex = imageIndex;
    panels_.push_back(std::move(p));
    Layout();
    update();
    return panels_.back().get();
}

cLiteStatusPanel* cLiteStatusBar::GetPanel(int index) const
{
    // Null for any index outside the list, including the -1 that PanelAt can return.
    return index >= 0 && index < (int)panels_.size() ? panels_[index].get() : nullptr;
}

void cLiteStatusBar::SetPanelText(cLiteStatusPanel* panel, const QString& text)
{
    panel->Text = text;
    // Runs are parsed once here, never while painting.
    panel->Parts = panel->Kind == cLiteStatusPanel::pkFormatted ? ParseStatusMarkup(text.toStdString())
                                                                : std::vector<cFormattedPart>{};
    update();
}

void cLiteStatusBar::SetPanelImage(cLiteStatusPanel* panel, int imageIndex)
{
    panel->ImageIndex = imageIndex;
    update();
}

void cLiteStatusBar::SetPanelWidth(cLiteStatusPanel* panel, int width)
{
    panel->Width = width;
    Layout();
    update();
}

void cLiteStatusBar::SetSizeGrip(bool on)
{
    sizeGrip_ = on;
    Layout();
    update();
}

void cLiteStatusBar::SetImages(const std::vector<QIcon>* images)
{
    // Only the pointer is kept, so the vector must outlive the bar or be replaced first.
    images_ = images;
    update();
}

QRect cLiteStatusBar::GripRect() const
{
    int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    QRect r = rect().adjusted(0, 0, 1, 0);
    // The right edge here is the widget's width. With width 400, height 24 and a 16-pixel extent,
    // the grip spans x 381 to 396 and y 4 to 19.
    return QRect(r.right() - 4 - w + 1, r.bottom() - 4 - w + 1, w, w);
}

void cLiteStatusBar::Layout()
{
    QRect r = rect().adjusted(0, 0, 1, 0);
    int end = sizeGrip_ ? GripRect().left() : r.right();
    int x = r.left() + 4;
    for (size_t i = 0; i < panels_.size(); ++i) {
        cLiteStatusPanel& p = *panels_[i];
        p.Left = x;
        bool last = i + 1 == panels_.size();
        // Widths 100 and 50 followed by a last panel give Lefts 4, 112 and 170, with an 8-pixel
        // gap after each. The last panel's Width is ignored, because it reaches end.
        int right = last ? end : x + p.Width;
        x = right + 8;
    }
}

void cLiteStatusBar::resizeEvent(QResizeEvent*)
{
    Layout();
    update();
}

void cLiteStatusBar::paintEvent(QPaintEvent*)
{
    // Laid out again so that Left matches the current size and settings before it is read below.
    Layout();
    QPainter painter(this);
    QRect r = rect().adjusted(0, 0, 1, 0);
    painter.fillRect(rect(), palette().window());
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = rect();
    frame.frameShape = QFrame::StyledPanel;
    frame.state |= QStyle::State_Sunken;
    frame.lineWidth = 1;
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().topLeft(), rect().topRight());
    int end = r.right();
    if (sizeGrip_) {
        QStyleOptionSizeGrip grip;
        grip.initFrom(this);
        grip.rect = GripRect();
        grip.corner = Qt::BottomRightCorner;
        style()->drawControl(QStyle::CE_SizeGrip, &grip, &painter, this);
        // Panels stop at the grip, so the last one never draws under it.
        end = GripRect().left();
    }
    QFontMetrics fm(font());
    for (size_t i = 0; i < panels_.size(); ++i) {
        cLiteStatusPanel& p = *panels_[i];
        bool last = i + 1 == panels_.size();
        QRect pr(p.Left, r.top(), (last ? end : p.Left + p.Width) - p.Left, r.height());
        painter.save();
        // Clipping keeps long text or runs from spilling into the next panel or the grip.
        painter.setClipRect(pr);
        int textHeight = fm.height();
        // Centres the text vertically; an odd bar height moves it down one pixel.
        int y = (r.height() - textHeight) / 2 + height() % 2;
        if (p.Kind == cLiteStatusPanel::pkText) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(QRect(pr.left(), y, pr.width(), textHeight), Qt::AlignLeft | Qt::AlignVCenter, p.Text);
        } else if (p.Kind == cLiteStatusPanel::pkFormatted) {
            int x = pr.left();
            painter.setPen(palette().color(QPalette::WindowText));
            for (const auto& part : p.Parts) {
                QFont f = font();
                f.setBold(part.Style == eRunStyle::Bold);
                f.setItalic(part.Style == eRunStyle::Italic);
                painter.setFont(f);
                QString t = QString::fromStdString(part.PartText);
                QFontMetrics pm(f);
                painter.drawText(QRect(x, y, pr.right() - x + 1, textHeight), Qt::AlignLeft | Qt::AlignVCenter, t);
                // Each run is drawn in its own bold or italic font, and the next run starts at
                // this run's advance, so the runs sit side by side.
                x += pm.horizontalAdvance(t);
            }
        } else if (p.ImageIndex >= 0 && images_ && p.ImageIndex < (int)images_->size()) {
            QPixmap pix = (*images_)[p.ImageIndex].pixmap(16, 16);
            painter.drawPixmap(pr.left(), pr.top() + (pr.height() - pix.height()) / 2, pix);
        }
        painter.restore();
        if (!last) {
            // pr.right() + 1 equals Left + Width, so the dark and light lines sit 4 and 5 pixels
            // into the 8-pixel gap.
            int sx = pr.right() + 1 + 4;
            painter.setPen(palette().color(QPalette::Dark));
            painter.drawLine(sx, r.top() + 2, sx, r.bottom() - 2);
            painter.setPen(palette().color(QPalette::Light));
            painter.drawLine(sx + 1, r.top() + 2, sx + 1, r.bottom() - 2);
        }
    }
}

int cLiteStatusBar::PanelAt(const QPoint& pos) const
{
    // Scanning from the last panel, the first whose Left is at or left of x wins, so a point in a
    // gap counts for the panel before it. Only points left of the first panel, or an empty bar,
    // give -1.
    for (int i = (int)panels_.size() - 1; i >= 0; --i)
        if (panels_[i]->Left <= pos.x()) return i;
    return -1;
}

int cLiteStatusBar::PanelAtCursor() const { return PanelAt(mapFromGlobal(QCursor::pos())); }

void cLiteStatusBar::mousePressEvent(QMouseEvent* e)
{
    if (sizeGrip_ && GripRect().contains(e->position().toPoint())) {
        // Hand the drag to the window system: the top-level window is resized.
        if (QWindow* w = window()->windowHandle()) w->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
        return;
    }
    // The index can be -1, and receivers get it as it is.
    emit OnPanelClick(this, PanelAt(e->position().toPoint()));
}

void cLiteStatusBar::mouseDoubleClickEvent(QMouseEvent* e) { emit OnPanelDblClick(this, PanelAt(e->position().toPoint())); }

void cLiteStatusBar::mouseMoveEvent(QMouseEvent* e)
{
    // The resize cursor shows only over the grip; elsewhere the inherited cursor is used again.
    if (sizeGrip_ && GripRect().contains(e->position().toPoint())) setCursor(Qt::SizeFDiagCursor);
    else unsetCursor();
}
