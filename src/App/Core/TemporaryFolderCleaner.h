#pragma once
// Removes files from the program's private temporary folder that nobody has used for more than a day, so
// attachments and exports left there do not pile up.
#include <QDateTime>
#include <QString>

struct TemporaryFolderCleanup
{
    int filesListed = 0;    // old files found, removed or not
    qint64 bytesListed = 0; // their sizes
    int filesRemoved = 0;
};

class TemporaryFolderCleaner
{
public:
    // Files whose later of last access and last modification lies more than this before now are old.
    static constexpr qint64 maximumAgeSeconds = 86400;

    // Walks folder (not following symbolic links, skipping hidden files and folders), then removes the old
    // regular files. Folders stay, even when they end up empty.
    static TemporaryFolderCleanup clean(const QString &folder, const QDateTime &now);
};
