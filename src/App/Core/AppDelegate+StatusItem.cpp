// The status item in the tray: a left click opens or hides the panel (or the detached window), a right click
// opens the status menu; the icon turns once after each capture and is dimmed while capture is off.
#include "App/Core/AppDelegate.h"

#include "App/Core/SaveFailureNotifier.h"
#include "App/Core/StatusMenu.h"
#include "NotchWarningKit/NotchWarning.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/StatusItem.h"

#include <QGuiApplication>
#include <QMenu>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("AppDelegate"));
    return log;
}
} // namespace

void AppDelegate::setupStatusItem()
{
    if (statusItem)
        return;
    statusItem = Platform::shared().makeStatusItem();
    statusItem->setImage(QIcon(QStringLiteral(":/icons/StatusIcon.svg")));
    // The program's name, and while copies fail to be stored, that they are not being recorded.
    statusItem->setToolTip(saveFailureNotifier().statusToolTip());
    connect(&saveFailureNotifier(), &SaveFailureNotifier::failingChanged, statusItem.get(),
            [this] { statusItem->setToolTip(saveFailureNotifier().statusToolTip()); });
    statusItem->setLeftClickHandler([this] { handleStatusItemClick(); });
    statusItem->setRightClickHandler([this] { showStatusContextMenu(); });
    statusItem->setMenuSupplier([this]() -> QMenu * {
        return windowViewModel->makeStatusMenu ? windowViewModel->makeStatusMenu() : StatusMenu::make(this);
    });

    // Faded exactly while capture is off: before the store has loaded, and while monitoring is paused.
    StatusItem *item = statusItem.get();
    auto updateDimmed = [this, item] {
        item->setDimmed(!(windowViewModel->coreDataIsReady() && windowViewModel->monitorPasteboard()));
    };
    connect(windowViewModel, &WindowViewModel::coreDataIsReadyChanged, item, updateDimmed);
    connect(windowViewModel, &WindowViewModel::monitorPasteboardChanged, item, updateDimmed);
    updateDimmed();

    statusItem->setVisible(true);
    // Once the desktop has placed the item, see whether a notch hides it.
    MainQueue::asyncAfter(1.0, [delegate = QPointer<AppDelegate>(this)] {
        if (delegate && delegate->statusItem)
            NotchWarning::checkNotchCoversStatusItem(*delegate->statusItem);
    });
}

void AppDelegate::removeStatusItem()
{
    statusItem.reset();
}

void AppDelegate::installStatusMenu()
{
    windowViewModel->makeStatusMenu = [this]() -> QMenu * { return StatusMenu::make(this); };
}

void AppDelegate::handleStatusItemClick()
{
    if (!statusItem)
        return;
    // Ctrl stands for the Command key, whose click belongs to the desktop, not to the program.
    if (QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier))
        return;

    if (QWidget *detached = mainWindowController) {
        if (detached->isVisible()) {
            detached->hide();
        } else {
            detached->show();
            detached->raise();
            detached->activateWindow();
        }
        return;
    }
    if (PasteFloatPanel *panel = pasteFloatPanel(); panel && panel->isVisible()) {
        hideFloatPanel(true);
        return;
    }
    // Opened from the status item, the panel hangs from it, also when it is otherwise shown near the pointer.
    PasteFloatPanel::AppearPosition position = PasteFloatPanel::currentAppearPosition();
    if (position == PasteFloatPanel::AppearPosition::cursor)
        position = PasteFloatPanel::AppearPosition::statusItem;
    showFloatPanel(position);
}

void AppDelegate::showStatusContextMenu()
{
    logger().debug("Show Status Context Menu");
    if (statusItem)
        statusItem->popUpMenu();
}

void AppDelegate::spinStatusIcon()
{
    if (statusItem)
        statusItem->spin();
}
