// The status item in the tray: a left click opens or hides the panel, a right click opens the status menu.
#include "App/Core/AppDelegate.h"

#include "Platform/Platform.h"
#include "Platform/StatusItem.h"

#include <QApplication>
#include <QMenu>

void AppDelegate::setupStatusItem()
{
    if (statusItem)
        return;
    statusItem = Platform::shared().makeStatusItem();
    statusItem->setImage(QIcon(QStringLiteral(":/icons/StatusIcon.svg")));
    statusItem->setToolTip(QStringLiteral("Tavrelin"));
    statusItem->setDimmed(!windowViewModel->monitorPasteboard());
    statusItem->setLeftClickHandler(
        [this] { Q_EMIT windowViewModel->showWindow(WindowViewModel::WindowType::floatPanel()); });
    statusItem->setMenuSupplier([this]() -> QMenu * {
        if (windowViewModel->makeStatusMenu)
            return windowViewModel->makeStatusMenu();
        auto *menu = new QMenu;
        //% "Quit"
        menu->addAction(qtTrId("menu.quit"), qApp, &QApplication::quit);
        return menu;
    });
    statusItem->setVisible(true);
}

void AppDelegate::removeStatusItem()
{
    statusItem.reset();
}
