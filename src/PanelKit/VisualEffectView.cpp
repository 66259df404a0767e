/*
 * Paints a window-coloured background in one of two ways: a plain opaque fill in an ordinary
 * window, or a slightly see-through one in a translucent window, rounded where the view spans the
 * whole window.
 */
#include "PanelKit/VisualEffectView.h"

#include <QPainter>
#include <QPainterPath>

VisualEffectView::VisualEffectView(QWidget *parent) : QWidget(parent)
{
    // paintEvent draws the background itself; an opaque fill by Qt underneath would hide what the
    // 0.92 alpha lets through.
    setAutoFillBackground(false);
}

void VisualEffectView::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void VisualEffectView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor fill = palette().color(QPalette::Window);
    if (!window()->testAttribute(Qt::WA_TranslucentBackground)) {
        painter.fillRect(rect(), fill);
        return;
    }
    fill.setAlphaF(translucentAlpha);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // Only a view that reaches the window's corners rounds them; inner views fill their rectangle.
    const bool atWindowCorners = mapTo(window(), QPoint(0, 0)) == QPoint(0, 0) && size() == window()->size();
    if (m_cornerRadius > 0 && atWindowCorners)
        painter.drawRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    else
        painter.drawRect(rect());
}
