#pragma once
// A one-line label that shortens its text with "..." instead of widening its
// window or wrapping into a cut-off second line; the whole text is its tool
// tip.

#include "ui/PlainText.h"

#include <QLabel>
#include <QPainter>

class cElidedLabel : public QLabel {
public:
    explicit cElidedLabel(QWidget* parent = nullptr) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    cElidedLabel(const QString& text, QWidget* parent) : cElidedLabel(parent) { SetFullText(text); }
    void SetFullText(const QString& text)
    {
        setText(text);
        setToolTip(PlainToolTip(text));
    }
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    QSize sizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(text()) + 2, QLabel::sizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
        p.setFont(font());
        const QRect r = contentsRect();
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};
