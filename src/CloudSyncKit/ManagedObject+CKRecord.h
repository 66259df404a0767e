#pragma once
// The record mapping of sync: a stored object as a record of the cloud database, and a fetched record back as an
// object. Attributes travel as fields (externally stored bytes as asset files), to-one relationships as
// references, and the record's system fields stay in the object between syncs. Everything that touches an object
// runs on its context's queue.

#include "Platform/CloudKit/CloudKitTypes.h"
#include "TavrelinKit/FetchRequest.h"
#include "TavrelinKit/ManagedObject.h"
#include "TavrelinKit/ManagedObjectContext.h"

#include <QHash>

class Logger;

// A class whose objects keep some attributes or relationships out of their records.
class ContainNotSyncable
{
public:
    virtual ~ContainNotSyncable() = default;
    virtual QStringList notSyncableKeys() const = 0;
};

// The attributes that travel: all but "synced", "recordID", "recordData" and the class's not-syncable keys.
QHash<QString, const AttributeDescription *> syncableAttributes(const ManagedObject &object);
// The to-one relationships that travel as references.
QHash<QString, const RelationshipDescription *> syncableToOneRelationships(const ManagedObject &object);

// What the travelling to-one relationships of objects about to be written into records relate to, read for all of
// them at once: by relationship name, then by the object's id (a missing id relates to nothing), the related
// object's id and record name (empty for one that has none yet).
struct PrefetchedRelation
{
    ObjectID relatedID;
    QString recordName;
};
using PrefetchedRelations = QHash<QString, QHash<ObjectID, PrefetchedRelation>>;
// Reads them for objects all of one entity: a few statements per relationship instead of one or two per object.
// Related objects without a record name are loaded, to be given one. Throws StoreError.
PrefetchedRelations prefetchRelations(ManagedObjectContext &context, const QList<ManagedObject *> &objects);

// Writes the object's syncable attributes into the record (no value removes the field); with relations, also a
// reference per to-one relationship, to the related object's record name (given one, and kept in it, when it has
// none yet), the related object taken from `prefetched` where it holds the relationship. Externally stored bytes
// become asset files in the private temporary folder.
void fill(ManagedObject &object, CKRecord &record, bool withRelations, const PrefetchedRelations *prefetched = nullptr);
// A new record of the object's entity, filled. Its name is the object's recordID when it has one (so a record whose
// stored system fields are lost keeps its name), else a new UUID. The object is not changed.
CKRecord makeRecord(ManagedObject &object, const CKRecordZoneID &zoneID, bool withRelations,
                    const PrefetchedRelations *prefetched = nullptr);
// The record rebuilt from the object's recordData and filled; none without readable system fields.
std::optional<CKRecord> getRecord(ManagedObject &object, bool withRelations,
                                  const PrefetchedRelations *prefetched = nullptr);
// getRecord, else makeRecord with its system fields kept in the object at once.
CKRecord getOrMakeRecord(ManagedObject &object, const CKRecordZoneID &zoneID, bool withRelations,
                         const PrefetchedRelations *prefetched = nullptr);
// Keeps the record's name in recordID and its system fields in recordData.
void setSystemFields(ManagedObject &object, const CKRecord &record);

// What applying a fetched record came to.
struct RecordUpdate
{
    // Every reference found its local object.
    bool relationsSolved = true;
    // Every asset's file could be read; an attribute whose file could not keeps its value.
    bool assetsRead = true;
};
// Writes the record's fields into the object, its relations and its system fields; `synced` is the caller's.
RecordUpdate update(ManagedObject &object, const CKRecord &record);
// Sets the to-one relationships from the record's references: a missing field clears the relationship (records
// are written with their relations), a reference to a record without local object leaves it as it is and makes
// the answer false.
bool solveRelations(ManagedObject &object, const CKRecord &record);

// A new object of the record's type with the record applied; none when the type names no entity.
std::pair<ManagedObject *, RecordUpdate> insertObject(ManagedObjectContext &context, const CKRecord &record);
template <class T> std::pair<T *, RecordUpdate> insertObject(ManagedObjectContext &context, const CKRecord &record)
{
    T *object = new T(&context);
    const RecordUpdate result = update(*object, record);
    return {object, result};
}

// The first object of the entity whose recordID is the name (compared literally); none on any failure.
ManagedObject *fetchObject(ManagedObjectContext &context, const QString &entityName, const QString &recordName,
                           const QList<SortDescriptor> &sortDescriptors = {});
template <class T>
T *fetchObject(ManagedObjectContext &context, const QString &recordName,
               const QList<SortDescriptor> &sortDescriptors = {})
{
    return dynamic_cast<T *>(fetchObject(context, T::entityName(), recordName, sortDescriptors));
}
// The first object of the entity whose attribute `key` equals the value; none on any failure.
ManagedObject *fetchObject(ManagedObjectContext &context, const QString &entityName, const QString &key,
                           const CKRecordValue &value, const QList<SortDescriptor> &sortDescriptors = {});
// The same, throwing StoreError when the store cannot be read (the engine fails a batch rather than take a
// failed lookup for a missing object).
ManagedObject *fetchObjectOrThrow(ManagedObjectContext &context, const QString &entityName, const QString &key,
                                  const CKRecordValue &value);

// Asset files the mapping wrote are removed once no operation that sends them is left: an operation holds the
// files of its records from when it is queued until it ended.
void retainTemporaryAssetFiles(const QList<CKRecord> &records);
void releaseTemporaryAssetFiles(const QList<CKRecord> &records);
// Removes the asset files of fetched records (the backend writes them in the private temporary folder; nothing
// outside it is touched).
void removeFetchedAssetFiles(const QList<CKRecord> &records);

// The log of relation solving (the default category, not the engine's).
const Logger &defaultSyncLog();
