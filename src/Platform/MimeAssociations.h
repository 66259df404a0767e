#pragma once
// Which application opens a MIME type by default, from the freedesktop associations: the mimeapps.list files of
// the XDG configuration and data folders (desktop-specific lists first), then the MimeType lines of the
// installed desktop files, trying the type's parent types after it. Read again whenever one of the files changes.

#include "Platform/DesktopApplicationIndex.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class MimeAssociations
{
public:
    // The mimeapps.list files in order of precedence, for the desktops named in $XDG_CURRENT_DESKTOP.
    static QStringList associationFiles();

    // The application that opens the type; none when nothing installed claims it or one of its parents.
    std::optional<DesktopEntry> defaultApplication(const QString &mimeType);

private:
    struct AssociationList
    {
        QHash<QString, QStringList> defaults;
        QHash<QString, QStringList> added;
        QHash<QString, QStringList> removed;
    };
    static AssociationList read(const QString &path);
    void refreshIfChanged();
    std::optional<DesktopEntry> applicationForExactType(const QString &mimeType);

    QStringList m_files;
    QList<QDateTime> m_stamps;
    QList<AssociationList> m_lists;
    bool m_loaded = false;
    DesktopApplicationIndex m_index;
};
