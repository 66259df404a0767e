#include "SystemMessageKit/SystemMessageManager.h"

namespace {
SystemMessageManager::Configuration &current()
{
    static SystemMessageManager::Configuration configuration;
    return configuration;
}
} // namespace

SystemMessageManager::Configuration SystemMessageManager::releaseNoteConfiguration()
{
    return {QStringLiteral("ReleaseNote"),
            QStringLiteral("version"),
            QStringLiteral("forVersions"),
            QStringLiteral("releaseDate"),
            QStringLiteral("lastWhatsNewVersion"),
            QStringLiteral("lastSystemMessagePublishedDate"),
            QStringLiteral("kSystemMessageKitLastReleaseNotesRecordNameDefaultKey")};
}

void SystemMessageManager::setConfiguration(const Configuration &configuration)
{
    current() = configuration;
}

const SystemMessageManager::Configuration &SystemMessageManager::configuration()
{
    return current();
}
