/*
 * Turns calls on one shared reporter into log lines of the category CrashReporter, at info level
 * for the start and the breadcrumbs and at debug level for the user.
 */
#include "App/Desktop/CrashReporter.h"

#include "Platform/Logger.h"

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("CrashReporter"));
    return log;
}
} // namespace

CrashReporter &CrashReporter::shared()
{
    static CrashReporter reporter;
    return reporter;
}

void CrashReporter::start(const Options &options)
{
    m_started = true;
    // The log says only whether an endpoint is configured, not what it is.
    logger().info(QStringLiteral("Started; hang timeout %1 s, endpoint %2"), options.appHangTimeoutInterval,
                  options.endpoint.isEmpty() ? QStringLiteral("none") : QStringLiteral("configured"));
}

void CrashReporter::setUser(const QString &identifier)
{
    logger().debug(QStringLiteral("User %1"), identifier);
}

void CrashReporter::addBreadcrumb(const QString &category, const Data &data)
{
    QStringList pairs;
    // Pairs keep the caller's order: (a, 1) and (b, 2) become "a=1 b=2".
    for (const auto &[key, value] : data)
        pairs.append(key + QLatin1Char('=') + value);
    logger().info(QStringLiteral("Breadcrumb %1 %2"), category, pairs.join(QLatin1Char(' ')));
}
