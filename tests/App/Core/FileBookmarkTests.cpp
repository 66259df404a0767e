// File bookmarks: made for existing local files only, kept as data, resolved while the file exists, and stale
// once another file has taken the path.
#include "App/Core/FileBookmark.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets a temporary folder of its own, removed with the fixture, so the same file name
// can be used again without meeting another test's files.
class FileBookmarks : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // The file closes as the function returns, so the content is written out before the caller
    // gets the path. A failed open is only noted here, because a fatal assertion cannot be used in
    // a function that returns a value.
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    QTemporaryDir folder;
};

TEST_F(FileBookmarks, StoredBookmarkResolvesToTheSameFile)
{
    // The space and the # must be escaped in a URL; an unescaped # would start a fragment and cut
    // the path short.
    const QString path = write(QStringLiteral("My Pic #1.png"), "pixels");
    const std::optional<FileBookmark> bookmark = FileBookmark::create(QUrl::fromLocalFile(path));
    ASSERT_TRUE(bookmark);

    const std::optional<FileBookmark> stored = FileBookmark::fromData(bookmark->data());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->path(), path);
    EXPECT_EQ(stored->identity(), bookmark->identity());
    const std::optional<FileBookmark::Resolution> resolved = stored->resolve();
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, QUrl::fromLocalFile(path));
    EXPECT_FALSE(resolved->isStale);
}

TEST_F(FileBookmarks, AFileReplacedUnderTheSameNameIsStaleAndAFileGoneDoesNotResolve)
{
    const QString path = write(QStringLiteral("report.txt"), "first");
    const std::optional<FileBookmark> bookmark = FileBookmark::create(QUrl::fromLocalFile(path));
    ASSERT_TRUE(bookmark);

    // Made while the first still exists, so it cannot get the first one's inode.
    const QString replacement = write(QStringLiteral("report.new"), "second");
    // QFile::rename does not overwrite an existing file, so the old one has to go first.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(replacement, path));
    const std::optional<FileBookmark::Resolution> replaced = bookmark->resolve();
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(replaced->isStale);
    EXPECT_EQ(replaced->url, QUrl::fromLocalFile(path));

    // With nothing left at the path there is no result at all, which callers must tell apart from
    // a stale one.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(bookmark->resolve());
}

TEST_F(FileBookmarks, OnlyExistingLocalFilesGetABookmark)
{
    // In order: an address that is not a file, one without a scheme, a local path with no file
    // behind it, and an empty URL.
    const QUrl cases[] = {
        QUrl(QStringLiteral("https://example.com/file.png")),
        QUrl(QStringLiteral("relative/file.png")),
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.png"))),
        QUrl(),
    };
    for (const QUrl &url : cases)
        EXPECT_FALSE(FileBookmark::create(url)) << url.toString().toStdString();
    // An existing folder counts as well as a regular file.
    EXPECT_TRUE(FileBookmark::create(QUrl::fromLocalFile(folder.path())));
}

TEST_F(FileBookmarks, ReadsABareFileAddressAsABookmarkThatIsNeverStale)
{
    const QString path = write(QStringLiteral("plain name.txt"), "text");
    // The data here is plain URL text with the space written as %20, not the JSON form. It holds
    // no identity to compare, so a replaced file could not be noticed.
    const std::optional<FileBookmark> bookmark = FileBookmark::fromData(QUrl::fromLocalFile(path).toEncoded());
    ASSERT_TRUE(bookmark);
    EXPECT_FALSE(bookmark->identity());
    const std::optional<FileBookmark::Resolution> resolved = bookmark->resolve();
    ASSERT_TRUE(resolved);
    EXPECT_FALSE(resolved->isStale);
    // Writing such a bookmark out and reading it back has to keep the path although there is no
    // identity to store.
    EXPECT_EQ(FileBookmark::fromData(bookmark->data())->path(), path);
}

TEST_F(FileBookmarks, RefusesDataThatIsNoBookmark)
{
    // The JSON rows each break one thing: the path is missing, the path is relative, the inode is
    // missing, or the device is not a number. The others are not an object, or not a file address.
    const QByteArray cases[] = {
        "",
        "{",
        "[]",
        R"({"device":"1","inode":"2"})",
        R"({"path":"relative/file","device":"1","inode":"2"})",
        R"({"path":"/tmp/x","device":"1"})",
        R"({"path":"/tmp/x","device":"one","inode":"2"})",
        "https://example.com/file.png",
        "not a bookmark",
    };
    for (const QByteArray &data : cases)
        EXPECT_FALSE(FileBookmark::fromData(data)) << data.constData();
}

} // namespace
