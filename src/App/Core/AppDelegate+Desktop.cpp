// Desktop integration at launch: the updater and the first-launch welcome.
#include "App/Core/AppDelegate.h"

#include "App/Core/Settings.h"
#include "App/Core/WindowFitting.h"
#include "App/Desktop/WelcomeWindow.h"
#include "Platform/Logger.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("AppDelegate"));
    return log;
}
} // namespace

void AppDelegate::configureUpdater()
{
    // This build has no update feed configured; the distribution's package manager updates it.
    logger().debug(QStringLiteral("No update feed configured"));
}

void AppDelegate::showWelcomeWindow()
{
    if (!welcomeWindowController) {
        auto *window = new WelcomeWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        welcomeWindowController = window;
        // On a small or highly scaled screen the view scrolls inside a window that fits, Continue in sight.
        fitWindowToScreen(window);
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    welcomeWindowController->show();
    welcomeWindowController->raise();
    welcomeWindowController->activateWindow();
}

void AppDelegate::finishOnboarding(QWidget *window)
{
    Q_EMIT windowViewModel->showWindow(WindowViewModel::WindowType::close(window));
    sharedDefaults().setValue(SettingsKey::firstLaunched, true);
}
