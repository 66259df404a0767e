#pragma once
// A translucent background that moves its window when dragged; the panel header.
#include "PanelKit/VisualEffectView.h"

class MovableVisualEffectView : public VisualEffectView
{
    Q_OBJECT
public:
    using VisualEffectView::VisualEffectView;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_dragging = false;
    QPoint m_pressPosition;
    QPoint m_startPosition;
};
