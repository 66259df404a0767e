/*
 * Answers version and build from QCoreApplication and the compiled-in TAVRELIN_BUILD_NUMBER until
 * setAppVersionAndBuild stores a pair, which then replaces both.
 */
#include "UtilityKit/AppInfo.h"

#include <QCoreApplication>

namespace {
QString overriddenVersion;
QString overriddenBuild;
// Kept apart from the strings so that an override with empty values still counts as one.
bool overridden = false;
} // namespace

void setAppVersionAndBuild(const QString &version, const QString &build)
{
    overriddenVersion = version;
    overriddenBuild = build;
    overridden = true;
}

std::pair<QString, QString> appVersionAndBuild()
{
    const QString version = overridden ? overriddenVersion : QCoreApplication::applicationVersion();
    const QString build = overridden ? overriddenBuild : QStringLiteral(TAVRELIN_BUILD_NUMBER);
    if (version.isEmpty() || build.isEmpty())
        return {QStringLiteral("?"), QStringLiteral("?")};
    return {version, build};
}

QString appBuildNumber()
{
    return overridden ? overriddenBuild : QStringLiteral(TAVRELIN_BUILD_NUMBER);
}
