#include "App/Panel/MovableVisualEffectView.h"

#include <QMouseEvent>
#include <QWindow>

void MovableVisualEffectView::mousePressEvent(QMouseEvent *event)
{
    // The press is the start of a window drag and goes no further, so the views behind never see it.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    if (QWindow *handle = window()->windowHandle())
        handle->startSystemMove();
}
