#pragma once
// The desktop files of the XDG data folders: which installed application a window belongs to, and what its
// name and icon are. Read again whenever one of the folders changes.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct DesktopEntry
{
    QString id; // file id without ".desktop"; subfolders joined with '-'
    QString path;
    QString name; // localized where the file has the locale's name
    QString icon;
    QString exec; // the program of the Exec line, without arguments
    QString startupWMClass;
    QStringList mimeTypes;  // the MimeType list: the types the application says it opens
    QStringList categories; // the Categories list, e.g. "System;TerminalEmulator;"
    bool noDisplay = false;

    // Reads a desktop file; none when it is no application entry or is hidden.
    static std::optional<DesktopEntry> read(const QString &path, const QString &id);
};

class DesktopApplicationIndex
{
public:
    // The application folders in order of precedence: $XDG_DATA_HOME, then each of $XDG_DATA_DIRS.
    static QStringList applicationFolders();

    QList<DesktopEntry> entries();
    std::optional<DesktopEntry> entryForId(const QString &id);
    // The entry of a window's program, from its WM_CLASS parts and its executable path.
    std::optional<DesktopEntry> entryForWindow(const QString &instanceName, const QString &className,
                                               const QString &executablePath);
    // The id of a desktop file at the path, if it lies in an application folder, else its base name.
    static QString idForPath(const QString &path);

private:
    void refreshIfChanged();

    QStringList m_folders;
    QList<QDateTime> m_stamps;
    QList<DesktopEntry> m_entries;
    bool m_loaded = false;
};
