#include "App/Core/AppDelegate.h"
#include "App/Core/EnglishStringTable.h"
#include "Platform/SingleInstance.h"
#include "UtilityKit/AppInfo.h"

#include <QApplication>
#include <QIcon>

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
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    for (const QString &argument : arguments)
        if (argument.startsWith(QStringLiteral("tavrelin:")))
            delegate.handleGetURLEvent(argument);
    const int status = application.exec();
    delegate.applicationWillTerminate();
    return status;
}
