/*
 * Derives the store's location from the generic data directory; the URL and the store path both
 * build on defaultDirectoryPath, so they agree on the folder, and nothing here creates it.
 */
#include "TavrelinKit/AppGroupPersistentContainer.h"

#include <QStandardPaths>

QString AppGroupPersistentContainer::defaultDirectoryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tavrelin");
}

QUrl AppGroupPersistentContainer::defaultDirectoryURL()
{
    return QUrl::fromLocalFile(defaultDirectoryPath());
}

QString AppGroupPersistentContainer::defaultStorePath()
{
    return defaultDirectoryPath() + QLatin1Char('/') + storeFileName();
}
