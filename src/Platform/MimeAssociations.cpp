/*
 * Finds the desktop entry that opens a MIME type. defaultApplication() first brings the cached
 * lists up to date, then widens the type to its canonical name, aliases and ancestors, and asks
 * applicationForExactType() for each in turn until one answers. The lists stay in the precedence
 * order of associationFiles(), and the lookups rely on that order. m_files, m_stamps and m_lists
 * describe the same files at the same positions and are replaced together.
 */
#include "Platform/MimeAssociations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

namespace {

QString configHome()
{
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    return home.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : home;
}

QStringList configDirs()
{
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    return dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// Ids are kept without the suffix, so "org.example.Editor.desktop" and "org.example.Editor"
// compare equal; 8 is the length of ".desktop".
QString withoutDesktopSuffix(QString id)
{
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    return id;
}

} // namespace

// With XDG_CURRENT_DESKTOP set to "ubuntu:GNOME", each folder gives ubuntu-mimeapps.list,
// gnome-mimeapps.list and mimeapps.list, in that order, before the next folder's files.
QStringList MimeAssociations::associationFiles()
{
    QStringList desktops;
    for (const QString &desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        desktops.append(desktop.toLower());
    QStringList folders = {configHome()};
    folders.append(configDirs());
    folders.append(DesktopApplicationIndex::applicationFolders());
    QStringList files;
    for (const QString &folder : std::as_const(folders)) {
        for (const QString &desktop : std::as_const(desktops))
            files.append(folder + u'/' + desktop + QStringLiteral("-mimeapps.list"));
        files.append(folder + QStringLiteral("/mimeapps.list"));
    }
    // The first occurrence stays, so a folder named twice keeps its higher precedence.
    files.removeDuplicates();
    return files;
}

MimeAssociations::AssociationList MimeAssociations::read(const QString &path)
{
    AssociationList list;
    QFile file(path);
    // A file that is absent, unreadable or over 4 MiB gives an empty list, which still takes its
    // place in m_lists.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > 4 * 1024 * 1024)
        return list;
    // Points at the table of the current group. It is null before the first header and inside
    // unknown groups, whose lines are skipped.
    QHash<QString, QStringList> *group = nullptr;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (line == QLatin1String("[Default Applications]"))
                group = &list.defaults;
            else if (line == QLatin1String("[Added Associations]"))
                group = &list.added;
            else if (line == QLatin1String("[Removed Associations]"))
                group = &list.removed;
            else
                group = nullptr;
            continue;
        }
        // Skips lines without '=' as well as those with nothing before it.
        const qsizetype equals = line.indexOf(u'=');
        if (!group || equals <= 0)
            continue;
        const QString type = line.left(equals).trimmed();
        // A type named twice in one group keeps its first line, as for desktop-file keys.
        if (group->contains(type))
            continue;
        // "text/plain=a.desktop;b.desktop;" gives a, b; the empty part after the last semicolon is
        // dropped. "text/plain=" stores an empty list, which still blocks a later line for that
        // type.
        QStringList ids;
        for (const QString &id : line.mid(equals + 1).split(u';', Qt::SkipEmptyParts))
            ids.append(withoutDesktopSuffix(id.trimmed()));
        group->insert(type, ids);
    }
    return list;
}

// An absent file has an invalid time stamp, which equals itself, so it causes no rereading until
// it appears. Stamps are taken before the files are read: a file that changes in between shows a
// newer stamp on the next call and is read again.
void MimeAssociations::refreshIfChanged()
{
    const QStringList files = associationFiles();
    QList<QDateTime> stamps;
    for (const QString &path : files)
        stamps.append(QFileInfo(path).lastModified());
    if (m_loaded && files == m_files && stamps == m_stamps)
        return;
    m_loaded = true;
    m_files = files;
    m_stamps = stamps;
    m_lists.clear();
    for (const QString &path : files)
        m_lists.append(read(path));
}

// Goes through the defaults of all files first, then their added associations, then the desktop
// files. An id without an entry in the index is passed over, so a default that is no longer
// installed gives way to the next one. Removals do not affect the defaults. The caller must have
// refreshed the lists.
std::optional<DesktopEntry> MimeAssociations::applicationForExactType(const QString &mimeType)
{
    for (const AssociationList &list : std::as_const(m_lists)) {
        for (const QString &id : list.defaults.value(mimeType)) {
            if (std::optional<DesktopEntry> entry = m_index.entryForId(id))
                return entry;
        }
    }
    // A removal holds for the lists after the one that says it and for the desktop files; an association added
    // earlier still counts.
    QSet<QString> removed;
    // Additions are tried before the same file's removals are noted. If the first file removes a
    // and the second adds it, a is skipped; if the first adds it and the second removes it, a is
    // returned.
    for (const AssociationList &list : std::as_const(m_lists)) {
        for (const QString &id : list.added.value(mimeType)) {
            if (removed.contains(id))
                continue;
            if (std::optional<DesktopEntry> entry = m_index.entryForId(id))
                return entry;
        }
        for (const QString &id : list.removed.value(mimeType))
            removed.insert(id);
    }
    for (const DesktopEntry &entry : m_index.entries()) {
        if (!removed.contains(entry.id) && entry.mimeTypes.contains(mimeType))
            return entry;
    }
    return std::nullopt;
}

std::optional<DesktopEntry> MimeAssociations::defaultApplication(const QString &mimeType)
{
    if (mimeType.isEmpty())
        return std::nullopt;
    refreshIfChanged();
    // An alias is tried as given, then under its canonical name, then under the other aliases and
    // the ancestors. A type the MIME database does not know is tried only as itself.
    QStringList types = {mimeType};
    const QMimeType known = QMimeDatabase().mimeTypeForName(mimeType);
    if (known.isValid()) {
        types.append(known.name());
        types.append(known.aliases());
        types.append(known.allAncestors());
    }
    types.removeDuplicates();
    // All sources are searched for one type before the next, so a desktop file that claims the
    // type itself wins over a mimeapps.list default for its parent.
    for (const QString &type : std::as_const(types)) {
        if (std::optional<DesktopEntry> entry = applicationForExactType(type))
            return entry;
    }
    return std::nullopt;
}
