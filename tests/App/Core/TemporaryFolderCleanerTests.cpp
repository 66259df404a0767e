/*
 * Checks which files a clean-up of a temporary folder removes, by filling a real folder with files
 * of chosen ages and comparing what is left with a table. The ages are counted back from one fixed
 * moment, which is also passed to the cleaner, so the results do not depend on the real clock.
 * Links to a second folder show that the clean-up does not follow them, and the returned counts
 * must agree with the table.
 */
#include "App/Core/TemporaryFolderCleaner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// One file of the folder: its path relative to the folder, its two ages in seconds before now, and
// whether the clean-up must remove it.
struct Entry
{
    const char *path;
    qint64 secondsSinceRead;
    qint64 secondsSinceWritten;
    bool removed;
};

// Creates the parent folders, writes five bytes and then sets both times. A failed ASSERT in here
// leaves this helper only, not the calling test.
void writeFile(const QString &path, qint64 secondsSinceRead, qint64 secondsSinceWritten)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    // The times are set after the content has been written and closed, because a later write would
    // reset the modification time.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(now.addSecs(-secondsSinceRead), QFileDevice::FileAccessTime));
    ASSERT_TRUE(file.setFileTime(now.addSecs(-secondsSinceWritten), QFileDevice::FileModificationTime));
}

TEST(TemporaryFolderCleaner, RemovesOnlyVisibleFilesUnusedForMoreThanADay)
{
    QTemporaryDir folder;
    // A day is 86400 seconds and must be exceeded: 86401 is removed, 86400 stays. Both ages count,
    // so a file read 86399 seconds ago stays although it was written 90000 seconds ago. Hidden
    // files, and files inside hidden folders, stay at any age listed here.
    const Entry entries[] = {
        {"old.txt", 86401, 86401, true},
        {"a day old.txt", 86400, 86400, false},
        {"fresh.txt", 86399, 90000, false},
        {"read long ago, written lately.txt", 200000, 10, false},
        {"sub/deeper/old.bin", 90000, 90000, true},
        {".hidden", 90000, 90000, false},
        {".cache/old.txt", 90000, 90000, false},
    };
    for (const Entry &entry : entries)
        writeFile(folder.filePath(QString::fromUtf8(entry.path)), entry.secondsSinceRead, entry.secondsSinceWritten);

    // The target is old enough to be removed, so its survival shows that neither the file link nor
    // the folder link led the cleaner to it.
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("target.txt"));
    writeFile(target, 90000, 90000);
    ASSERT_TRUE(QFile::link(target, folder.filePath(QStringLiteral("link.txt"))));
    ASSERT_TRUE(QFile::link(outside.path(), folder.filePath(QStringLiteral("linked folder"))));

    const TemporaryFolderCleanup result = TemporaryFolderCleaner::clean(folder.path(), now);

    for (const Entry &entry : entries)
        EXPECT_EQ(!QFile::exists(folder.filePath(QString::fromUtf8(entry.path))), entry.removed) << entry.path;
    // A folder stays even after its last file has gone.
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("sub/deeper"))).isDir());
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("link.txt"))).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
    // Two table rows are marked as removed, old.txt and sub/deeper/old.bin, and at five bytes each
    // they make 10.
    EXPECT_EQ(result.filesListed, 2);
    EXPECT_EQ(result.filesRemoved, 2);
    EXPECT_EQ(result.bytesListed, 10);
}

TEST(TemporaryFolderCleaner, AnEmptyOrMissingFolderRemovesNothing)
{
    QTemporaryDir folder;
    EXPECT_EQ(TemporaryFolderCleaner::clean(folder.path(), now).filesListed, 0);
    EXPECT_EQ(TemporaryFolderCleaner::clean(folder.filePath(QStringLiteral("missing")), now).filesListed, 0);
}

} // namespace
