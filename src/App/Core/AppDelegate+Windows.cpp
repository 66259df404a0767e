// The window router: opens and closes the panel windows and the auxiliary windows on request; the detached
// paste window's life and pinning.
#include "App/Core/AppDelegate.h"

#include "App/Core/Settings.h"
#include "App/Panel/MainContainerViewController.h"
#include "App/Panel/MainWindowController.h"
#include "Platform/Logger.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("AppDelegate"));
    return log;
}

// Forgets a window controller whose window is closing.
bool releaseIfWindow(QPointer<QWidget> &controller, QWidget *window)
{
    if (!controller || controller != window)
        return false;
    QWidget *closing = controller;
    controller = nullptr;
    closing->deleteLater();
    return true;
}
} // namespace

void AppDelegate::handleShowWindow(const WindowViewModel::WindowType &request)
{
    using Kind = WindowViewModel::WindowType::Kind;
    // Every request, a close included, first takes the float panel away unless it is pinned; so Ctrl+W on the
    // panel hides it.
    if (!windowViewModel->isPinned())
        orderOutFloatPanel();

    switch (request.kind) {
    case Kind::close: {
        QWidget *window = request.window;
        if (window) {
            for (QPointer<QWidget> *controller :
                 {&welcomeWindowController, &mainWindowController, &editSmartListWindowController,
                  &preferencesWindowController, &releaseNoteWindowController, &editTextWindowController})
                if (releaseIfWindow(*controller, window))
                    break;
        }
        Q_EMIT windowViewModel->accessoryModePublisher();
        break;
    }
    case Kind::floatPanel:
        showFloatPanel(PasteFloatPanel::AppearPosition::statusItem);
        break;
    case Kind::standaloneWindow:
        showStandaloneWindow();
        break;
    case Kind::preferences:
    case Kind::editSmartList:
    case Kind::editText:
    case Kind::welcome:
        showAuxiliaryWindow(request);
        break;
    }
}

QWidget *AppDelegate::makeMainContainerViewController()
{
    return new MainContainerViewController(windowViewModel);
}

void AppDelegate::makeMainWindowControllerIfNeeded()
{
    if (mainWindowController)
        return;
    auto *controller = new MainWindowController;
    controller->setContentViewController(makeMainContainerViewController());
    connect(controller, &MainWindowController::windowWillClose, this, [this] { onDetachedWindowWillClose(); });
    // The window lives until it closes, or as long as the delegate.
    connect(this, &QObject::destroyed, controller, [controller] { delete controller; });
    mainWindowController = controller;
}

void AppDelegate::showStandaloneWindow()
{
    windowViewModel->setIsStandaloneWindow(true);
    makeMainWindowControllerIfNeeded();
    auto *controller = static_cast<MainWindowController *>(mainWindowController.data());

    // The frame it closed with; else, over the float panel, 20 lower and 20 taller (its bottom edge 40 below
    // the panel's); else a panel-sized window in the middle of the main screen. Either way kept on a screen
    // that is there now.
    std::optional<QRect> frame;
    if (const std::optional<QRectF> saved = rectForKey(SettingsKey::detachedWindowRect); saved && !saved->isEmpty())
        frame = saved->toRect();
    else if (PasteFloatPanel *panel = pasteFloatPanel())
        frame = panel->geometry().adjusted(0, 20, 0, 40);
    if (!frame && !controller->isVisible()) {
        QScreen *mainScreen = QGuiApplication::primaryScreen();
        const QRect visible = mainScreen ? mainScreen->availableGeometry() : QRect(0, 0, 1280, 800);
        QRect centred(0, 0, 360, int(0.8 * visible.height()));
        centred.moveCenter(visible.center());
        frame = centred;
    }
    if (frame)
        controller->setFrame(FloatPanel::frameKeptOnScreen(*frame, FloatPanel::currentScreens()));

    controller->show();
    controller->raise();
    controller->activateWindow();
}

void AppDelegate::onDetachedWindowWillClose()
{
    Q_EMIT windowViewModel->accessoryModePublisher();
    // A window that goes takes its pin with it; left set, the flag would keep the float panel from hiding.
    if (windowViewModel->isPinned() && (!pinnedWindow || pinnedWindow == mainWindowController)) {
        pinnedWindow = nullptr;
        windowViewModel->setIsPinned(false);
    }
    if (QWidget *controller = mainWindowController) {
        mainWindowController = nullptr;
        controller->deleteLater();
    }
    windowViewModel->setIsStandaloneWindow(false);
}

namespace {
// The float panel floats above normal windows anyway; the detached window does while pinned and goes back to the
// normal level when unpinned.
void setKeptOnTop(QWidget *window, bool onTop)
{
    if (QWindow *handle = window->windowHandle())
        handle->setFlag(Qt::WindowStaysOnTopHint, onTop);
    else
        window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}
} // namespace

void AppDelegate::toggleAlwaysOnTop()
{
    // Pinning acts on the float panel with the new pin feature, else on the detached window. Without that
    // window there is nothing to pin, and the flag stays as it is (a flipped flag would keep the panel from
    // ever hiding).
    // Releasing a pin needs no window: it acts on the window that was pinned, whatever the feature says now.
    if (windowViewModel->isPinned()) {
        windowViewModel->setIsPinned(false);
        if (pinnedWindow && pinnedWindow == mainWindowController)
            setKeptOnTop(pinnedWindow, false);
        pinnedWindow = nullptr;
        return;
    }
    QWidget *target = windowViewModel->enableNewPinFeature() ? floatPanel.data() : mainWindowController.data();
    if (!target) {
        logger().debug("No window to pin");
        return;
    }
    windowViewModel->setIsPinned(true);
    pinnedWindow = target;
    if (target == mainWindowController.data())
        setKeptOnTop(target, true);
}
