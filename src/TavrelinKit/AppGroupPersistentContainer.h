// Where the application's store lives: $XDG_DATA_HOME/tavrelin (kept 0700).
#pragma once

#include <QString>
#include <QUrl>

class AppGroupPersistentContainer
{
public:
    static QUrl defaultDirectoryURL();
    static QString defaultDirectoryPath();
    static QString defaultStorePath();
    static QString storeFileName() { return QStringLiteral("Tavrelin.sqlite"); }
};
