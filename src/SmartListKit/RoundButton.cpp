/*
 * Paints a circle with a plus or minus in palette colours and runs the stored action on each
 * click. Mouse, keyboard and the disabled state are left to QAbstractButton, which emits clicked.
 */
#include "SmartListKit/RoundButton.h"

#include <QPainter>
#include <QPainterPath>

RoundButton::RoundButton(ButtonType buttonType, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_buttonType(buttonType), m_action(std::move(action))
{
    // Tab reaches the button but a click does not move the focus to it, so a keyword field keeps
    // the focus.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    // The sign is painted and is no button text, so assistive tools need this name.
    setAccessibleName(buttonType == ButtonType::add ? QStringLiteral("+") : QStringLiteral("-"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

QSize RoundButton::sizeHint() const
{
    return {22, 22};
}

void RoundButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    // The smaller side counts, less a margin of 1 all round for the outline: at 22 by 22 the
    // circle is 20 wide, arm is 5 and each bar is 10 long.
    const qreal side = std::min(width(), height()) - 2.0;
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);

    QColor fill = palette().color(group, QPalette::Button);
    if (isDown())
        fill = fill.darker(115);
    painter.setPen(QPen(palette().color(group, QPalette::Mid), 1.0));
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }

    // The glyph: a bar, and for "add" a crossing bar, of a third of the diameter.
    const QPointF centre = circle.center();
    const qreal arm = side / 4.0;
    painter.setPen(QPen(palette().color(group, QPalette::ButtonText), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(centre.x() - arm, centre.y()), QPointF(centre.x() + arm, centre.y()));
    if (m_buttonType == ButtonType::add)
        painter.drawLine(QPointF(centre.x(), centre.y() - arm), QPointF(centre.x(), centre.y() + arm));
}
