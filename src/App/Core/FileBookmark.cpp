/*
 * Turns a local file address into a path with device and inode numbers, stores that as JSON, and
 * later tells whether the path still names the same file. create() needs the file to exist,
 * fromData() only parses, and resolve() asks the file system again and compares. Input that fails
 * a check gives no bookmark at all, not a partial one.
 */
#include "App/Core/FileBookmark.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <utility>

namespace {

const QString pathKey = QStringLiteral("path");
const QString deviceKey = QStringLiteral("device");
const QString inodeKey = QStringLiteral("inode");

// The identity of what the path names now, following links as opening it would.
std::optional<FileBookmark::Identity> identityOf(const QString &path)
{
    // The struct keyword is needed because stat also names the function called below.
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileBookmark::Identity{quint64(status.st_dev), quint64(status.st_ino)};
}

// Accepts text only: the string "42" gives 42, while the JSON number 42 has an empty toString()
// and gives none.
std::optional<quint64> decimal(const QJsonValue &value)
{
    bool ok = false;
    const quint64 number = value.toString().toULongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return number;
}

std::optional<QString> absoluteLocalPath(const QUrl &url)
{
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    // Tidies the text of the path: /a//b/../c becomes /a/c.
    return QDir::cleanPath(path);
}

} // namespace

FileBookmark::FileBookmark(QString path, std::optional<Identity> identity)
    : m_path(std::move(path)), m_identity(identity)
{}

std::optional<FileBookmark> FileBookmark::create(const QUrl &fileURL)
{
    const std::optional<QString> path = absoluteLocalPath(fileURL);
    if (!path)
        return std::nullopt;
    const std::optional<Identity> identity = identityOf(*path);
    if (!identity)
        return std::nullopt;
    return FileBookmark(*path, identity);
}

std::optional<FileBookmark> FileBookmark::fromData(const QByteArray &data)
{
    // A file address cannot begin with a brace, so the first byte tells the JSON form from the
    // bare one.
    if (data.startsWith('{')) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(data, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        const QJsonObject object = document.object();
        const QString path = object.value(pathKey).toString();
        if (!QDir::isAbsolutePath(path))
            return std::nullopt;
        // Both keys missing means a bookmark without an identity; just one missing fails in
        // decimal() below and refuses the whole data.
        if (!object.contains(deviceKey) && !object.contains(inodeKey))
            return FileBookmark(QDir::cleanPath(path), std::nullopt);
        const std::optional<quint64> device = decimal(object.value(deviceKey));
        const std::optional<quint64> inode = decimal(object.value(inodeKey));
        if (!device || !inode)
            return std::nullopt;
        return FileBookmark(QDir::cleanPath(path), Identity{*device, *inode});
    }
    const std::optional<QString> path = absoluteLocalPath(QUrl::fromEncoded(data, QUrl::StrictMode));
    if (!path)
        return std::nullopt;
    return FileBookmark(*path, std::nullopt);
}

QByteArray FileBookmark::data() const
{
    QJsonObject object{{pathKey, m_path}};
    if (m_identity) {
        // Kept as text because a JSON number read as a double is exact only up to 2^53, and an
        // inode can be larger.
        object.insert(deviceKey, QString::number(m_identity->device));
        object.insert(inodeKey, QString::number(m_identity->inode));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<FileBookmark::Resolution> FileBookmark::resolve() const
{
    const std::optional<Identity> current = identityOf(m_path);
    if (!current)
        return std::nullopt;
    // With no stored identity this is false; a stored inode 7 against a current 9 makes it true,
    // as does a different device.
    return Resolution{QUrl::fromLocalFile(m_path), m_identity && *m_identity != *current};
}
