/*
 * Keeps the item's image, tooltip, visibility, dimming and spin state and passes changes on to a
 * backend through the show functions. Image, dimming and timer changes meet in refreshIcon, which
 * has currentIcon compose the picture and hands it to showIcon. Clicks run the installed handlers.
 */
#include "Platform/StatusItem.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>

StatusItem::StatusItem(QObject *parent) : QObject(parent)
{
    // The interval is 0.3 / 12 = 0.025. Ticks 1 to 11 show turned frames; the twelfth sets the
    // frame to -1, which ends isSpinning and brings back the upright image.
    m_spinTimer = std::make_unique<DispatchTimer>(spinDuration / spinFrames, [this] {
        if (++m_spinFrame >= spinFrames) {
            m_spinFrame = -1;
            m_spinTimer->stop();
        }
        refreshIcon();
    });
}

StatusItem::~StatusItem() = default;

void StatusItem::setImage(const QIcon &image)
{
    m_image = image;
    refreshIcon();
}

void StatusItem::setToolTip(const QString &toolTip)
{
    m_toolTip = toolTip;
    showToolTip(toolTip);
}

void StatusItem::setVisible(bool visible)
{
    m_visible = visible;
    showVisible(visible);
}

void StatusItem::setDimmed(bool dimmed)
{
    if (m_dimmed == dimmed)
        return;
    m_dimmed = dimmed;
    refreshIcon();
}

void StatusItem::spin()
{
    m_spinFrame = 0;
    m_spinTimer->stop();
    m_spinTimer->start();
    refreshIcon();
}

QIcon StatusItem::currentIcon() const
{
    // Frame 0 needs no turn, so an undimmed image is returned untouched there as well as at rest
    // (-1).
    if (m_image.isNull() || (!m_dimmed && m_spinFrame <= 0))
        return m_image;
    QIcon out;
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        const QPixmap source = m_image.pixmap(side, side);
        if (source.isNull())
            continue;
        QPixmap frame(source.size());
        frame.setDevicePixelRatio(source.devicePixelRatio());
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (m_dimmed)
            painter.setOpacity(dimmedOpacity);
        // Painting uses logical units: a 32-pixel pixmap at ratio 2 has size 16, so it turns about
        // (8, 8). Frame 3 of 12 is turned by 90 degrees.
        const QSizeF size = QSizeF(source.size()) / source.devicePixelRatio();
        painter.translate(size.width() / 2, size.height() / 2);
        // Qt turns clockwise for positive angles.
        painter.rotate(m_spinFrame > 0 ? 360.0 * m_spinFrame / spinFrames : 0.0);
        painter.translate(-size.width() / 2, -size.height() / 2);
        painter.drawPixmap(QPointF(0, 0), source);
        painter.end();
        out.addPixmap(frame);
    }
    return out;
}

void StatusItem::refreshIcon()
{
    showIcon(currentIcon());
}

void StatusItem::popUpMenu()
{
    if (!m_menuSupplier)
        return;
    std::unique_ptr<QMenu> menu(m_menuSupplier());
    if (menu)
        execMenu(menu.get());
}

void StatusItem::handleLeftClick()
{
    if (m_leftClick)
        m_leftClick();
}

void StatusItem::handleRightClick()
{
    if (m_rightClick)
        m_rightClick();
    else
        popUpMenu();
}
