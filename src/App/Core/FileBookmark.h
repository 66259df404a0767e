#pragma once
// A bookmark of a local file, the form a file item keeps in fileUrlData: the file's absolute path with the device
// and inode it had when it was bookmarked, so that a different file put in its place later is noticed.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

class FileBookmark
{
public:
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;

        friend bool operator==(const Identity &, const Identity &) = default;
    };

    struct Resolution
    {
        QUrl url;
        // A file is at the path, but not the one bookmarked (replaced, or deleted and made again).
        bool isStale = false;
    };

    // The bookmark of an existing local file; none for other addresses and for files that cannot be found.
    static std::optional<FileBookmark> create(const QUrl &fileURL);
    // Reads the stored form. A bare file address, as bookmarks without a file's identity were kept, reads as a
    // bookmark that is never stale.
    static std::optional<FileBookmark> fromData(const QByteArray &data);
    // The stored form: compact JSON with the path and, as decimal text, the device and inode.
    QByteArray data() const;

    // The file's address while something exists at the path; none once it is gone.
    std::optional<Resolution> resolve() const;

    const QString &path() const { return m_path; }
    const std::optional<Identity> &identity() const { return m_identity; }

private:
    FileBookmark(QString path, std::optional<Identity> identity);

    QString m_path;
    std::optional<Identity> m_identity;
};
