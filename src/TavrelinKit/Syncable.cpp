/*
 * Keeps the sync values as keyed QVariants behind typed accessors, with a null or invalid argument
 * stored as an empty QVariant.
 */
#include "TavrelinKit/Syncable.h"

#include "Platform/Clock.h"

bool Syncable::synced() const
{
    return primitiveValue(u"synced").toBool();
}

void Syncable::setSynced(bool synced)
{
    setPrimitiveValue(u"synced", synced);
}

QString Syncable::recordID() const
{
    return primitiveValue(u"recordID").toString();
}

void Syncable::setRecordID(const QString &recordID)
{
    // An empty but non-null string is stored as a string; only a null one clears the value, and
    // recordID() then returns a null string.
    setPrimitiveValue(u"recordID", recordID.isNull() ? QVariant() : QVariant(recordID));
}

QByteArray Syncable::recordData() const
{
    return primitiveValue(u"recordData").toByteArray();
}

void Syncable::setRecordData(const QByteArray &recordData)
{
    setPrimitiveValue(u"recordData", recordData.isNull() ? QVariant() : QVariant(recordData));
}

QDateTime Syncable::updateDate() const
{
    return primitiveValue(u"updateDate").toDateTime();
}

void Syncable::setUpdateDate(const QDateTime &updateDate)
{
    setPrimitiveValue(u"updateDate", updateDate.isValid() ? QVariant(updateDate) : QVariant());
}

void Syncable::markModified()
{
    setUpdateDate(Clock::current().now());
    // setSynced(true) later leaves updateDate as set here.
    setSynced(false);
}
