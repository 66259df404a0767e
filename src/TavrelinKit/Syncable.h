// What every synced entity carries: whether its last change was uploaded, its record's name and archived
// system fields, and the time of its last local change.
#pragma once

#include "TavrelinKit/ManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class Syncable : public ManagedObject
{
public:
    bool synced() const;
    void setSynced(bool synced);
    QString recordID() const;
    void setRecordID(const QString &recordID);
    QByteArray recordData() const;
    void setRecordData(const QByteArray &recordData);
    QDateTime updateDate() const;
    void setUpdateDate(const QDateTime &updateDate);

    // Records a local change for sync: updateDate becomes now and synced false. It does not save.
    void markModified();

protected:
    using ManagedObject::ManagedObject;
};
