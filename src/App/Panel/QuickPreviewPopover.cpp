/*
 * Places and shows the quick preview's window, which its controller fills completely. The size
 * given to setContentSize takes effect at the next showRelativeTo, so it has to be set before the
 * first one.
 */
#include "App/Panel/QuickPreviewPopover.h"

#include "App/Panel/QuickPreviewController.h"

#include <QVBoxLayout>
#include <algorithm>

QuickPreviewPopover::QuickPreviewPopover(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint),
      m_controller(new QuickPreviewController(this))
{
    setObjectName(QStringLiteral("QuickPreviewPopover"));
    //% "Quick Preview"
    setWindowTitle(qtTrId("preview.window-title"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_controller);
}

QRect QuickPreviewPopover::placedFrame(const QRect &cell, QSize contentSize, const QRect &visibleFrame)
{
    const int width = contentSize.width();
    const int height = contentSize.height();
    // With a cell at x 500 and a width of 400, x is 500 - 6 - 400 = 94. A cell at x 300, 200 wide,
    // would give -106, so on a screen starting at 0 the window goes right, to 506.
    int x = cell.left() - spacing - width;
    if (x < visibleFrame.left())
        x = cell.right() + 1 + spacing;
    // QRect's right() is left + width - 1, hence the + 1. The max keeps clamp's bounds in order
    // when the content is wider than the screen; the left edge then wins.
    x = std::clamp(x, visibleFrame.left(), std::max(visibleFrame.left(), visibleFrame.right() + 1 - width));
    int y = cell.top() + cell.height() / 2 - height / 2;
    y = std::clamp(y, visibleFrame.top(), std::max(visibleFrame.top(), visibleFrame.bottom() + 1 - height));
    return QRect(x, y, width, height);
}

void QuickPreviewPopover::setContentSize(QSize size)
{
    m_contentSize = size;
}

void QuickPreviewPopover::showRelativeTo(const QRect &cell, const QRect &visibleFrame)
{
    const QRect frame = placedFrame(cell, m_contentSize, visibleFrame);
    setFixedSize(frame.size());
    move(frame.topLeft());
    if (!isVisible())
        QWidget::show();
}

void QuickPreviewPopover::close()
{
    // The window deletes itself once control is back in the event loop, so callers must drop their
    // pointer.
    hide();
    deleteLater();
}
