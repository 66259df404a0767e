// Desktop integration at launch: the updater and the first-launch welcome.
#include "App/Core/AppDelegate.h"

#include "App/Core/Settings.h"
#include "App/Core/WindowFitting.h"
#include "App/Desktop/UpdaterController.h"
#include "App/Desktop/WelcomeWindow.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "UtilityKit/AppInfo.h"

#ifndef TAVRELIN_UPDATE_FEED_BASE
// Runs a single updater and a welcome window, both made on first request. The updater gets
// updateFeedURLString as a function, not a finished string, so each call works out the address
// from the current environment and beta setting. Finishing the onboarding goes through the view
// model's showWindow signal and then stores the first-launch flag.
#define TAVRELIN_UPDATE_FEED_BASE ""
#endif

#include <QGuiApplication>
#include <QScreen>

UpdaterController *AppDelegate::updaterController()
{
    if (!m_updaterController) {
        m_updaterController = new UpdaterController(this);
        // The feed source is in place before the updater starts, so a start never finds it unset.
        m_updaterController->setFeedURLProvider(&AppDelegate::updateFeedURLString);
        m_updaterController->startUpdater();
    }
    return m_updaterController;
}

void AppDelegate::configureUpdater()
{
    updaterController()->setUserAgent(UpdaterController::userAgentForBuild(appBuildNumber()));
    updaterController()->setUpdateCheckInterval(86400.0);
    updaterController()->checkForUpdatesInBackground();
}

QString AppDelegate::updateFeedBase()
{
    // A variable that is set but empty still wins over the compiled-in base, and the feed address
    // then comes out empty.
    if (qEnvironmentVariableIsSet("TAVRELIN_UPDATE_FEED_BASE"))
        return qEnvironmentVariable("TAVRELIN_UPDATE_FEED_BASE");
    return QStringLiteral(TAVRELIN_UPDATE_FEED_BASE);
}

QString AppDelegate::updateFeedURLString()
{
    QString base = updateFeedBase();
    if (base.isEmpty())
        return QString();
    // With the base "updates" and beta checks on, the result is "updates/api/release_manager/",
    // the bundle identifier, then ".xml?beta=1".
    if (!base.endsWith(u'/'))
        base += u'/';
    const bool beta = Platform::shared().standardDefaults().boolForKey("checksForBetaUpdates");
    return base + QStringLiteral("api/release_manager/") + QLatin1String(AppInfo::bundleIdentifier) +
           QStringLiteral(".xml") + (beta ? QStringLiteral("?beta=1") : QString());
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
            // Centred only after the fitting, which may change the size. An 800 by 600 frame on a
            // 1920 by 1040 area starting at 0,0 lands at 560,220.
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
