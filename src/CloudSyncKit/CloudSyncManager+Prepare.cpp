/*
 * Turns local objects into what an upload or a deletion needs: records with a map from record name
 * to object id, or plain record ids. It also resets objects for a full upload and counts those
 * still waiting. Store errors are logged or passed over and then treated as nothing found. Apart
 * from countUnsyncedObjects, the methods use the context directly, so they must be called on its
 * queue.
 */
#include "CloudSyncKit/CKError+Rules.h"
#include "CloudSyncKit/CloudSyncManager.h"
#include "CloudSyncKit/ManagedObject+CKRecord.h"
#include "Platform/Logger.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/StoreError.h"

namespace {
FetchRequest unsyncedRequest(const QString &entityName)
{
    FetchRequest request(entityName);
    request.setPredicate(Predicate::compare(QStringLiteral("synced"), Predicate::Equal, false));
    return request;
}
} // namespace

// Appends to both containers without clearing them, so calls for several entities can gather one
// upload. If the read fails, they stay as they were.
void CloudSyncManager::prepareUnsynced(const QString &entityName, ManagedObjectContext *context,
                                       QList<CKRecord> &records, QHash<QString, ObjectID> &objectIDsByRecordName)
{
    const Logger &log = cloudManagerLog();
    log.info(u"Prepare unsynced %1", entityName);
    QList<ManagedObject *> objects;
    try {
        objects = context->fetch(unsyncedRequest(entityName));
        log.info(u"Fetch unsynced %1 count: %2", entityName, objects.size());
    } catch (const StoreError &error) {
        log.error(u"Fetch unsynced %1 error: %2", entityName, error.message());
        return;
    }
    prepareRecords(objects, context, records, objectIDsByRecordName);
}

// Reads ids without loading the objects. An empty list can mean nothing unsynced or a failed read;
// only the log tells which.
ObjectIDList CloudSyncManager::unsyncedObjectIDs(const QString &entityName, ManagedObjectContext *context)
{
    const Logger &log = cloudManagerLog();
    log.info(u"Prepare unsynced %1", entityName);
    try {
        const ObjectIDList ids = context->fetchObjectIDs(unsyncedRequest(entityName));
        log.info(u"Fetch unsynced %1 count: %2", entityName, ids.size());
        return ids;
    } catch (const StoreError &error) {
        log.error(u"Fetch unsynced %1 error: %2", entityName, error.message());
        return {};
    }
}

void CloudSyncManager::prepareRecords(const QList<ManagedObject *> &objects, ManagedObjectContext *context,
                                      QList<CKRecord> &records, QHash<QString, ObjectID> &objectIDsByRecordName)
{
    if (objects.isEmpty())
        return;
    const Logger &log = cloudManagerLog();
    // Names the whole list in the log after its first object, so the list is expected to hold a
    // single entity.
    const QString entityName = objects.first()->entity().name;
    PrefetchedRelations prefetched;
    try {
        prefetched = prefetchRelations(*context, objects);
    } catch (const StoreError &error) {
        // Each record then reads its relations by itself.
        log.error(u"Fetch relations of unsynced %1 error: %2", entityName, error.message());
    }
    const CKRecordZoneID zoneID = customZone().zoneID;
    // Counts what earlier calls left: with 200 records present and 50 objects to come, room is
    // made for 250.
    records.reserve(records.size() + objects.size());
    objectIDsByRecordName.reserve(objectIDsByRecordName.size() + objects.size());
    for (ManagedObject *object : objects) {
        const CKRecord record = getOrMakeRecord(*object, zoneID, true, &prefetched);
        log.debug(u"%1 with recordID %2 is ready to sync", entityName, record.recordID().recordName);
        records.append(record);
        // This entry is how the object is found again once the server has answered. Two objects
        // with the same record name would share one entry, and the later one would hold it.
        objectIDsByRecordName.insert(record.recordID().recordName, object->objectID());
    }
}

// Without recordID and recordData an object no longer points to its former record, and synced set
// to false makes unsyncedRequest find it. The changes are left in the context; saving them is up
// to the caller.
void CloudSyncManager::prepareToResync(const QString &entityName, ManagedObjectContext *context)
{
    const Logger &log = cloudManagerLog();
    log.info(u"Prepare to resync %1", entityName);
    QList<ManagedObject *> objects;
    try {
        objects = context->fetch(FetchRequest(entityName));
    } catch (const StoreError &error) {
        log.error(u"Prepare to resync %1 error: %2", entityName, error.message());
        return;
    }
    for (ManagedObject *object : objects) {
        object->setValue(QStringLiteral("recordID"), QVariant());
        object->setValue(QStringLiteral("recordData"), QVariant());
        object->setValue(QStringLiteral("synced"), false);
    }
    log.info(u"%1 to resync count: %2", entityName, objects.size());
}

// Gathers ids and deletes nothing itself. Objects without a record are skipped, so 10 objects of
// which 7 have one give 7 ids.
QList<CKRecordID> CloudSyncManager::prepareToDelete(const QString &entityName, ManagedObjectContext *context)
{
    const Logger &log = cloudManagerLog();
    log.info(u"Prepare to delete %1", entityName);
    QList<ManagedObject *> objects;
    try {
        objects = context->fetch(FetchRequest(entityName));
    } catch (const StoreError &error) {
        log.error(u"Prepare to delete %1 error: %2", entityName, error.message());
        return {};
    }
    QList<CKRecordID> recordIDs;
    for (ManagedObject *object : objects) {
        if (const std::optional<CKRecord> record = getRecord(*object, true))
            recordIDs.append(record->recordID());
    }
    log.info(u"%1 to delete count: %2", entityName, recordIDs.size());
    return recordIDs;
}

void CloudSyncManager::countUnsyncedObjects(std::function<void(int count)> completion)
{
    ManagedObjectContext *context = managedObjectContext();
    int total = 0;
    // Blocks the caller until the counting is done, which is why the block may refer to total by
    // reference. The answer is queued afterwards and so takes a copy.
    context->performAndWait([&] {
        for (const QString &entity : syncedEntities()) {
            try {
                // Caught entity by entity: counts of 3, a failure and 4 give 7.
                total += int(context->count(unsyncedRequest(entity)));
            } catch (const StoreError &) {
                // An entity that cannot be counted adds nothing.
            }
        }
    });
    MainQueue::async([completion, total] {
        if (completion)
            completion(total);
    });
}
