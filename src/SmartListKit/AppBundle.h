#pragma once
// One application a "from the app" condition can name: the name shown, the bundle identifier stored, its icon.

#include <QIcon>
#include <QString>

struct AppBundle
{
    QString name;
    QString bundleID;
    QIcon icon; // empty when none is known

    bool operator==(const AppBundle &other) const
    {
        return name == other.name && bundleID == other.bundleID && icon.cacheKey() == other.icon.cacheKey();
    }
};
