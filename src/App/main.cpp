#include "App/Automation/IntentsService.h"
#include "App/Automation/MonitoringClipboardIntents.h"
#include "App/Core/AppDelegate.h"
#include "App/Core/EnglishStringTable.h"
#include "App/Sync/SyncAlerts.h"
#include "Platform/SingleInstance.h"
#include "UtilityKit/AppInfo.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>

int main(int argc, char *argv[])
{
    // The X11 services (clipboard ownership, global keys, synthetic input) need the xcb platform, also
    // under Wayland, where the program runs through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrelin"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(AppInfo::displayName));
    QApplication::setApplicationVersion(QStringLiteral(TAVRELIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tavrelin"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tavrelin.svg")));
    // A tray-only program: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList arguments = application.arguments().mid(1);
    const LaunchCommand command = LaunchCommand::parse(arguments);
    if (command.kind == LaunchCommand::Kind::unknown) {
        std::fprintf(stderr, "tavrelin: unknown command \"%s\"\n", qPrintable(command.word));
        return 2;
    }
    const bool isAction = !command.methodName().isEmpty();
    if (isAction) {
        const IntentsService::Answer answer = IntentsService::call(QDBusConnection::sessionBus(), command);
        switch (answer.result) {
        case IntentsService::Answer::Result::answered:
            return answer.code == qint64(MonitoringClipboardIntentResponseCode::success) ? 0 : 1;
        case IntentsService::Answer::Result::failed:
            std::fprintf(stderr, "tavrelin: the running instance did not take the action: %s\n",
                         qPrintable(answer.error));
            return 1;
        case IntentsService::Answer::Result::notRunning:
            // Nothing runs: this process becomes the program and takes the action once it has launched.
            break;
        }
    }

    // Exported before the bus name is claimed, so a caller who sees the name finds the object too.
    IntentsService intents(QDBusConnection::sessionBus());
    intents.registerObject();
    SingleInstance instance;
    switch (instance.start(arguments)) {
    case SingleInstance::Role::Forwarded:
        return 0;
    case SingleInstance::Role::ForwardFailed:
        return 1;
    case SingleInstance::Role::Primary:
    case SingleInstance::Role::Alone:
        break;
    }

    EnglishStringTable::install();

    AppDelegate::setUpPlatform();
    AppDelegate delegate(arguments);
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &delegate, &AppDelegate::handleForwardedArguments);
    QObject::connect(&delegate, &AppDelegate::showSyncStatusRequested, &delegate,
                     [] { SyncAlerts::shared().showSyncStatus(); });
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    intents.setDelegate(&delegate);
    if (isAction)
        IntentsService::perform(&delegate, command.kind);
    for (const QString &argument : arguments)
        if (argument.startsWith(QStringLiteral("tavrelin:")))
            delegate.handleGetURLEvent(argument);
    const int status = application.exec();
    delegate.applicationWillTerminate();
    return status;
}
