#pragma once
// The translucent background material behind panel content: the window colour, slightly see-through where a
// compositor blends windows and plain elsewhere, with rounded corners when its window asks for them.
#include <QWidget>

class VisualEffectView : public QWidget
{
    Q_OBJECT
public:
    explicit VisualEffectView(QWidget *parent = nullptr);

    // Rounds the corners of the fill; takes effect only in a translucent window, where the corners can show
    // what lies behind.
    void setCornerRadius(qreal radius);
    qreal cornerRadius() const { return m_cornerRadius; }

    // How opaque the fill is in a translucent window.
    static constexpr qreal translucentAlpha = 0.92;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_cornerRadius = 0;
};
