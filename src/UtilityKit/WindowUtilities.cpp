#include "UtilityKit/WindowUtilities.h"

#include <QApplication>
#include <QWidget>

void resizeKeepingTop(QWidget *window, QSize contentSize)
{
    // Qt places windows by their top-left corner, so keeping the position keeps the top edge.
    const QPoint topLeft = window->pos();
    window->resize(contentSize);
    window->move(topLeft);
}

int visibleNormalWindowCount()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Window && type != Qt::Dialog)
            continue;
        if (widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            continue;
        ++count;
    }
    return count;
}
