#include "Platform/SystemTrayStatusItem.h"

#include "Platform/Logger.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

namespace {
const Logger &log()
{
    static const Logger logger(QStringLiteral("StatusItem"));
    return logger;
}
} // namespace

SystemTrayStatusItem::SystemTrayStatusItem(QObject *parent)
    : StatusItem(parent), m_tray(std::make_unique<QSystemTrayIcon>())
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        log().info(u"No system tray is available yet; the status item appears when one starts");
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
        // The second click of a quick pair arrives as a double click only; it is a click all the same.
        case QSystemTrayIcon::DoubleClick:
            handleLeftClick();
            break;
        case QSystemTrayIcon::Context:
            handleRightClick();
            break;
        default:
            // A middle click means nothing here.
            break;
        }
    });
}

SystemTrayStatusItem::~SystemTrayStatusItem()
{
    m_tray->hide();
}

std::optional<QRect> SystemTrayStatusItem::geometry() const
{
    const QRect rect = m_tray->geometry();
    if (rect.isEmpty())
        return std::nullopt;
    return rect;
}

void SystemTrayStatusItem::showIcon(const QIcon &icon)
{
    m_tray->setIcon(icon);
    // A tray icon without an image cannot be shown; it appears with its first image.
    if (isVisible() && !icon.isNull() && !m_tray->isVisible())
        m_tray->show();
}

void SystemTrayStatusItem::showToolTip(const QString &toolTip)
{
    m_tray->setToolTip(toolTip);
}

void SystemTrayStatusItem::showVisible(bool visible)
{
    m_tray->setVisible(visible && !m_tray->icon().isNull());
}

void SystemTrayStatusItem::execMenu(QMenu *menu)
{
    QPoint at = QCursor::pos();
    if (const auto rect = geometry()) {
        // Under the item when there is room below it, above it otherwise (a tray at the bottom of the screen).
        at = rect->bottomLeft() + QPoint(0, 1);
        const QScreen *screen = QGuiApplication::screenAt(rect->center());
        if (screen && at.y() + menu->sizeHint().height() > screen->availableGeometry().bottom())
            at = rect->topLeft() - QPoint(0, menu->sizeHint().height());
    }
    menu->exec(at);
}
