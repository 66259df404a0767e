#include "App/Core/TemporaryFolderCleaner.h"

#include "Platform/Logger.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("AppDelegate"));
    return log;
}
} // namespace

TemporaryFolderCleanup TemporaryFolderCleaner::clean(const QString &folder, const QDateTime &now)
{
    TemporaryFolderCleanup result;
    const QFileInfo root(folder);
    if (!root.isDir() || root.isSymLink())
        return result;

    // Hidden entries are left out of the listing, so hidden folders are not descended into either; links are
    // listed as links (QDir::System) but never followed.
    QDirIterator walk(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    QStringList old;
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo entry = walk.fileInfo();
        if (entry.isSymLink() || !entry.isFile())
            continue;
        const QDateTime lastRead = entry.lastRead();
        const QDateTime lastModified = entry.lastModified();
        if (!lastRead.isValid() && !lastModified.isValid()) {
            logger().error(QStringLiteral("Error while enumerating files %1: no access or modification time"),
                           entry.filePath());
            continue;
        }
        // File systems mounted with relatime or noatime keep an access time older than the last write.
        const QDateTime lastUse = std::max(lastRead, lastModified);
        if (lastUse.secsTo(now) > maximumAgeSeconds) {
            old.append(entry.filePath());
            result.bytesListed += entry.size();
        }
    }
    result.filesListed = int(old.size());

    for (const QString &path : old) {
        QFile file(path);
        if (file.remove()) {
            ++result.filesRemoved;
            logger().info(QStringLiteral("Remove file at %1"), path);
        } else {
            logger().error(QStringLiteral("Error removing file %1: %2"), path, file.errorString());
        }
    }
    logger().debug(QStringLiteral("Clean tmp folder, %1 files removed, %2 bytes freed"), result.filesListed,
                   QLocale::c().formattedDataSize(result.bytesListed));
    return result;
}
