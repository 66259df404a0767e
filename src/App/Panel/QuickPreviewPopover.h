#pragma once
// The window of the quick preview: frameless, above the panel, never taking the keyboard, so the item list keeps
// it. It sits left of the item's cell, or right of it when the left has no room, and always on the screen.
#include <QRect>
#include <QWidget>

class QuickPreviewController;

class QuickPreviewPopover : public QWidget
{
    Q_OBJECT
public:
    // Between the cell and the preview.
    static constexpr int spacing = 6;

    explicit QuickPreviewPopover(QWidget *parent);

    QuickPreviewController *contentViewController() const { return m_controller; }

    // The window's frame for content of that size beside the cell (global coordinates) on the visible frame.
    static QRect placedFrame(const QRect &cell, QSize contentSize, const QRect &visibleFrame);

    void setContentSize(QSize size);
    // Shows the window beside the cell, or moves it there when it is shown.
    void showRelativeTo(const QRect &cell, const QRect &visibleFrame);
    void close();

private:
    QuickPreviewController *m_controller;
    QSize m_contentSize;
};
