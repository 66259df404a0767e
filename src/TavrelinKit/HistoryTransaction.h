// One saved transaction of the persistent history and the changes it made.
#pragma once

#include "TavrelinKit/HistoryToken.h"
#include "TavrelinKit/ObjectID.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QVariantMap>

struct HistoryChange
{
    enum ChangeType
    {
        Insert = 0,
        Update = 1,
        Delete = 2,
    };

    ObjectID changedObjectID;
    ChangeType changeType = Insert;
    // The keys an update changed.
    QStringList updatedProperties;
    // For deletions: what the deleted object kept for sync, under "recordID" (QString) and "recordData"
    // (QByteArray); only the values it had.
    QVariantMap tombstone;
};

struct HistoryTransaction
{
    HistoryToken token;
    QDateTime timestamp;
    QString author;
    QString contextName;
    QList<HistoryChange> changes;
};
