/*
 * Scans the application folders for .desktop files and keeps the parsed entries in memory, in
 * folder order and sorted by path within a folder. Each lookup on the index first calls
 * refreshIfChanged(), which rescans when the folder list or a folder's modification time differs
 * from the last scan. A file goes from raw lines to a key table to a DesktopEntry, and window
 * matching then compares names in passes, strongest evidence first. The cache has no lock, so
 * calls on one index must not overlap between threads.
 */
#include "Platform/DesktopApplicationIndex.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

namespace {

// A backslash before any character other than s, n, t or r is dropped and that character kept, so
// "\;" gives ";". A lone backslash at the end stays as it is.
QString unescape(const QString &value)
{
    QString result;
    result.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            result.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            result.append(QLatin1Char(' '));
            break;
        case 'n':
            result.append(QLatin1Char('\n'));
            break;
        case 't':
            result.append(QLatin1Char('\t'));
            break;
        case 'r':
            result.append(QLatin1Char('\r'));
            break;
        default:
            result.append(next);
        }
    }
    return result;
}

// The program of an Exec line: its first word, quotes removed, field codes never part of it.
QString programOf(const QString &exec)
{
    QString program;
    bool quoted = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // Quotes only switch whether a space ends the word, so a"b c"d is the single word "ab cd".
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        // Backslash escapes count only inside quotes: "/opt/My \"App\"/run" --new gives /opt/My
        // "App"/run.
        if (c == QLatin1Char('\\') && quoted && i + 1 < exec.size()) {
            program.append(exec.at(++i));
            continue;
        }
        // Spaces before the first character are skipped; the first unquoted one after it ends the
        // program.
        if (c.isSpace() && !quoted) {
            if (!program.isEmpty())
                break;
            continue;
        }
        program.append(c);
    }
    return program;
}

// An empty first name matches nothing, so an entry without a StartupWMClass is not taken for a
// window that reports an empty class.
bool sameName(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::read(const QString &path, const QString &id)
{
    QFile file(path);
    // A file above 1 MiB is treated like an unreadable one and gives no entry.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > 1024 * 1024)
        return std::nullopt;
    QHash<QString, QString> values;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as those of desktop actions, carry a Name and Exec of their own,
            // so keys count only under the main header.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first occurrence of a key wins; later duplicates are ignored.
        if (!values.contains(key))
            values.insert(key, unescape(line.mid(equals + 1).trimmed()));
    }
    if (values.value(QStringLiteral("Type")) != QLatin1String("Application") ||
        values.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;

    // Tries the full locale, then the language, then the plain key: for de_DE that is Name[de_DE],
    // Name[de], Name. A key that is present but empty still ends the search.
    auto localized = [&](const QString &key) {
        const QString locale = QLocale().name(); // e.g. de_DE
        const QStringList candidates = {key + u'[' + locale + u']', key + u'[' + locale.section(u'_', 0, 0) + u']',
                                        key};
        for (const QString &candidate : candidates) {
            if (values.contains(candidate))
                return values.value(candidate);
        }
        return QString();
    };

    DesktopEntry entry;
    entry.id = id;
    entry.path = path;
    entry.name = localized(QStringLiteral("Name"));
    entry.icon = values.value(QStringLiteral("Icon"));
    // The value was already unescaped once, so programOf() handles only the quoting level: four
    // backslashes inside quotes in the file become two in the table and one in the program.
    entry.exec = programOf(values.value(QStringLiteral("Exec")));
    entry.startupWMClass = values.value(QStringLiteral("StartupWMClass"));
    // These lists usually end in a semicolon, which would otherwise add an empty last item.
    entry.mimeTypes = values.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    entry.categories = values.value(QStringLiteral("Categories")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    entry.noDisplay = values.value(QStringLiteral("NoDisplay")) == QLatin1String("true");
    return entry;
}

QStringList DesktopApplicationIndex::applicationFolders()
{
    QStringList folders;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    folders.append(home + QStringLiteral("/applications"));
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.append(dir + QStringLiteral("/applications"));
    // Keeps the first occurrence, so precedence is unchanged and no listed folder is scanned
    // twice.
    folders.removeDuplicates();
    return folders;
}

// Builds ids the same way as refreshIfChanged(), so the result can be passed to entryForId():
// kde/foo.desktop below an application folder gives kde-foo.
QString DesktopApplicationIndex::idForPath(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const QString &folder : applicationFolders()) {
        // The closing slash keeps a sibling such as "applications-old" from matching the prefix
        // "applications".
        const QString prefix = QDir(folder).absolutePath() + QLatin1Char('/');
        if (absolute.startsWith(prefix)) {
            QString relative = absolute.mid(prefix.size());
            // Cuts the last eight characters without looking at them, so the path must end in
            // ".desktop".
            relative.chop(QStringLiteral(".desktop").size());
            return relative.replace(QLatin1Char('/'), QLatin1Char('-'));
        }
    }
    return QFileInfo(path).completeBaseName();
}

void DesktopApplicationIndex::refreshIfChanged()
{
    const QStringList folders = applicationFolders();
    QList<QDateTime> stamps;
    // A folder that does not exist gives an invalid time; once it is created the stamps differ and
    // the next lookup rescans.
    for (const QString &folder : folders)
        stamps.append(QFileInfo(folder).lastModified());
    if (m_loaded && folders == m_folders && stamps == m_stamps)
        return;
    m_loaded = true;
    m_folders = folders;
    // These stamps were taken before the scan, so a folder that changes while it is being read
    // differs at the next call and is read again.
    m_stamps = stamps;
    m_entries.clear();
    QSet<QString> seen;
    for (const QString &folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (it.hasNext())
            paths.append(it.next());
        // Directory order is not defined, and two files of one folder can share an id: a-b.desktop
        // and a/b.desktop both give a-b. Sorting makes the winner stable, here a-b.desktop,
        // because '-' sorts before '/'.
        paths.sort();
        for (const QString &path : paths) {
            QString id = QDir(folder).relativeFilePath(path);
            id.chop(QStringLiteral(".desktop").size());
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            // An id found in an earlier folder hides the same id further on, hidden entries included.
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (std::optional<DesktopEntry> entry = DesktopEntry::read(path, id))
                m_entries.append(*entry);
        }
    }
}

QList<DesktopEntry> DesktopApplicationIndex::entries()
{
    refreshIfChanged();
    return m_entries;
}

std::optional<DesktopEntry> DesktopApplicationIndex::entryForId(const QString &id)
{
    refreshIfChanged();
    for (const DesktopEntry &entry : std::as_const(m_entries)) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

// Separate loops let the kind of match outrank list order: a StartupWMClass match in the last
// entry beats an id match in the first. Within one loop the entry from the earlier folder wins.
std::optional<DesktopEntry> DesktopApplicationIndex::entryForWindow(const QString &instanceName,
                                                                    const QString &className,
                                                                    const QString &executablePath)
{
    refreshIfChanged();
    // The entry that names the window's class outright, then one named after it (also by the last part of a
    // reverse-domain id), then one that runs the same program.
    for (const DesktopEntry &entry : std::as_const(m_entries)) {
        if (sameName(entry.startupWMClass, className) || sameName(entry.startupWMClass, instanceName))
            return entry;
    }
    for (const DesktopEntry &entry : std::as_const(m_entries)) {
        // For org.example.Editor this is "Editor", which matches a window class "editor" because
        // case is ignored.
        const QString last = entry.id.section(QLatin1Char('.'), -1);
        if (sameName(entry.id, className) || sameName(entry.id, instanceName) ||
            (entry.id.contains(QLatin1Char('.')) && (sameName(last, className) || sameName(last, instanceName))))
            return entry;
    }
    // Launchers and interpreters run many different applications; they say nothing about which.
    static const QStringList launchers = {"env", "sh", "bash", "python", "python3", "perl", "java", "flatpak", "snap"};
    const QString program = QFileInfo(executablePath).fileName();
    for (const DesktopEntry &entry : std::as_const(m_entries)) {
        const QString entryProgram = QFileInfo(entry.exec).fileName();
        if (launchers.contains(entryProgram))
            continue;
        // The instance name helps when the window's process is an interpreter: an entry that runs
        // "foo" still matches instance "foo" although the executable is python3.
        if (sameName(entryProgram, program) || sameName(entryProgram, instanceName))
            return entry;
    }
    return std::nullopt;
}
