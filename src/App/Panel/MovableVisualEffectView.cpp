#include "App/Panel/MovableVisualEffectView.h"

#include <QMouseEvent>

// The window follows the pointer itself rather than through the window manager, which not every manager offers
// for a window without decorations. Presses go no further, so the views behind never see them.
void MovableVisualEffectView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_pressPosition = event->globalPosition().toPoint();
    m_startPosition = window()->pos();
}

void MovableVisualEffectView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (m_dragging)
        window()->move(m_startPosition + event->globalPosition().toPoint() - m_pressPosition);
}

void MovableVisualEffectView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    m_dragging = false;
}
