// Commands of the status menu and the system events the delegate answers.
#include "App/Core/AppDelegate.h"

#include "Platform/Logger.h"

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("AppDelegate"));
    return log;
}
} // namespace

void AppDelegate::showDatabaseWindow(PasteList *)
{
    logger().debug(QStringLiteral("The list table window is not available yet"));
}

void AppDelegate::handleGetURLEvent(const QString &url)
{
    // Only this exact address is acted on; anything else arriving through the URL scheme is ignored.
    if (url != QLatin1String("tavrelin://show-sync-status"))
        return;
    logger().info(QStringLiteral("Show sync status requested"));
    Q_EMIT showSyncStatusRequested();
}
