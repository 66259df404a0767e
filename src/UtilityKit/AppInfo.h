#pragma once
// What the running program knows about itself: its identifiers, version and build.
#include <QString>
#include <utility>

namespace AppInfo {
inline constexpr const char *bundleIdentifier = "app.tavrelin.Tavrelin";
inline constexpr const char *displayName = "Tavrelin";
} // namespace AppInfo

// The (version, build) pair of the running program; ("?", "?") unless both are known.
std::pair<QString, QString> appVersionAndBuild();
// The build number alone; empty when the build does not say.
QString appBuildNumber();
// For tests and for the build to set; an empty value means unknown.
void setAppVersionAndBuild(const QString &version, const QString &build);
