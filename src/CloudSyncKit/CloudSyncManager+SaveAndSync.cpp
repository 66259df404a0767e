/*
 * Uploads local objects and then marks them synced, provided they were not edited while the upload
 * was under way. The updateDate that was sent is compared with the object in the context and,
 * inside the save's write transaction, with the store; an object that differs stays unsynced for a
 * later upload. Batches pass through queueMarks and markQueued, which join several answers into
 * one save, while single objects go through finishOneObject. Both ways end in markSaved.
 */
#include "CloudSyncKit/CKError+Rules.h"
#include "CloudSyncKit/CloudSyncManager.h"
#include "CloudSyncKit/ManagedObject+CKRecord.h"
#include "Platform/Logger.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/StoreError.h"

namespace {
// Names the record's field as well as the object's attribute, which is what makes the two dates
// comparable.
const QString updateDateKey = QStringLiteral("updateDate");

// A date to compare, none for no date. Dates are compared as they are: two in local time with the same offset
// compare without a conversion through the time zone, which looks at the zone's file every time.
std::optional<QDateTime> dateOf(const QVariant &value)
{
    // A null value gives an invalid date and so nullopt. Two missing dates then compare as equal
    // and do not count as an edit.
    QDateTime date = value.toDateTime();
    return date.isValid() ? std::optional<QDateTime>(std::move(date)) : std::nullopt;
}

// A missing field, a value of another type and an invalid date all give nullopt, the same answer
// dateOf gives for an object without a date.
std::optional<QDateTime> uploadedUpdateDate(const CKRecord &record)
{
    const std::optional<CKRecordValue> field = record.objectForKey(updateDateKey);
    if (!field || !std::holds_alternative<QDateTime>(*field) || !std::get<QDateTime>(*field).isValid())
        return std::nullopt;
    return std::get<QDateTime>(*field);
}

// Puts a local store error into the error type the completions take. The upload itself has
// succeeded by then.
CKError saveFailure(const StoreError &error)
{
    return CKError(CKError::internalError,
                   QStringLiteral("The synced state could not be saved: %1").arg(error.message()));
}

// An object whose record the server saved, and the updateDate that record carried.
struct Confirmed
{
    ManagedObject *object;
    // Empty if the record carried no usable date.
    std::optional<QDateTime> sent;
};

// The objects for the ids, read together entity by entity.
QHash<ObjectID, ManagedObject *> objectsFor(ManagedObjectContext &context, const QList<ObjectID> &ids)
{
    // Grouped because a list of ids belongs to one entity: ids of entities 2, 5 and 2 make two
    // lists and two reads.
    QHash<int, ObjectIDList> byEntity;
    for (const ObjectID &id : ids) {
        // An id without an entity is skipped, and an object that no longer exists is missing from
        // the result, so callers must expect gaps.
        if (const EntityDescription *entity = id.entity()) {
            auto list = byEntity.find(entity->index);
            if (list == byEntity.end())
                list = byEntity.insert(entity->index, ObjectIDList(*entity));
            list->append(id);
        }
    }
    QHash<ObjectID, ManagedObject *> objects;
    objects.reserve(ids.size());
    for (const ObjectIDList &list : std::as_const(byEntity)) {
        for (ManagedObject *object : context.existingObjects(list))
            objects.insert(object->objectID(), object);
    }
    return objects;
}

// Marks synced those of the objects still as they were uploaded: an edit saved (here or by another context) while
// the record was on its way moved updateDate, and that edit has not gone up yet. Run inside the save's write
// transaction, so no edit saved elsewhere comes between the look at the store and the mark.
void markUnchanged(ManagedObjectContext &context, const QList<Confirmed> &confirmed)
{
    QHash<int, ObjectIDList> byEntity;
    for (const Confirmed &entry : confirmed) {
        auto list = byEntity.find(entry.object->entity().index);
        if (list == byEntity.end())
            list = byEntity.insert(entry.object->entity().index, ObjectIDList(entry.object->entity()));
        list->append(entry.object->objectID());
    }
    // Read from the store and not from the objects in memory, because an edit saved by another
    // context shows up there first.
    QHash<ObjectID, QVariant> stored;
    for (const ObjectIDList &ids : std::as_const(byEntity))
        stored.insert(context.storedValues(ids, updateDateKey));
    for (const Confirmed &entry : confirmed) {
        const auto found = stored.constFind(entry.object->objectID());
        // A row never saved, or gone meanwhile, has nothing newer than what went up.
        if (found == stored.cend() || dateOf(*found) == entry.sent)
            entry.object->setValue(QStringLiteral("synced"), true);
    }
}

// Marks the objects of the saved records and saves; answers the save's failure.
std::optional<CKError> markSaved(ManagedObjectContext &context, const QList<CKRecord> &saved,
                                 const QHash<QString, CKRecord> &uploadedByName,
                                 const QHash<QString, ObjectID> &objectIDsByRecordName)
{
    try {
        // A first pass gathers the ids so that the objects are read together; the second pass then
        // pairs each record with its object.
        QList<ObjectID> ids;
        ids.reserve(saved.size());
        for (const CKRecord &record : saved) {
            const auto found = objectIDsByRecordName.constFind(record.recordID().recordName);
            // A record the caller gave no object for is passed over.
            if (found != objectIDsByRecordName.cend())
                ids.append(*found);
        }
        const QHash<ObjectID, ManagedObject *> objects = objectsFor(context, ids);
        QList<Confirmed> confirmed;
        confirmed.reserve(objects.size());
        for (const CKRecord &record : saved) {
            const auto found = objectIDsByRecordName.constFind(record.recordID().recordName);
            if (found == objectIDsByRecordName.cend())
                continue;
            ManagedObject *object = objects.value(*found);
            // The object was deleted while its record was on its way.
            if (!object)
                continue;
            // Compares with the record that was sent, since its date tells which state of the
            // object went up. The server's copy stands in if the sent one is not in the map.
            const CKRecord &uploaded = uploadedByName.value(record.recordID().recordName, record);
            const std::optional<QDateTime> sent = uploadedUpdateDate(uploaded);
            // Catches an edit made in this context, saved or not. markUnchanged later catches
            // those other contexts have saved.
            if (dateOf(object->value(updateDateKey)) == sent)
                confirmed.append({object, sent});
            // Done for edited objects too: their next upload then builds on the version the server
            // has just saved, which the ifServerRecordUnchanged policy compares against.
            setSystemFields(*object, record);
        }
        // The check holds references to context and to the local list confirmed. It must be
        // removed before this scope ends, or a later save would run it on a list that is gone.
        context.setWillWriteCheck([&context, &confirmed] { markUnchanged(context, confirmed); });
        try {
            context.save();
        } catch (...) {
            // Removes the check for any kind of exception and throws it on. A StoreError becomes
            // the answer below; others leave the function.
            context.setWillWriteCheck({});
            throw;
        }
        context.setWillWriteCheck({});
    } catch (const StoreError &error) {
        return saveFailure(error);
    }
    return std::nullopt;
}
} // namespace

// Marks nothing if the upload reports an error: the objects stay unsynced and are found again by
// the next search for unsynced ones. With sync off it answers without an error, on the main queue.
void CloudSyncManager::saveAndSync(const QList<CKRecord> &records,
                                   const QHash<QString, ObjectID> &objectIDsByRecordName, ManagedObjectContext *context,
                                   CKRecordSavePolicy savePolicy, BatchCompletion completion)
{
    if (!enableCustomZoneSync()) {
        MainQueue::async([completion] {
            if (completion)
                completion(std::nullopt);
        });
        return;
    }
    // Kept by name for the time after the upload, when the marks need the dates that were sent.
    QHash<QString, CKRecord> uploadedByName;
    uploadedByName.reserve(records.size());
    for (const CKRecord &record : records)
        uploadedByName.insert(record.recordID().recordName, record);
    // Captures the shared mark queue and not the manager, so the marks are made even if the
    // manager is gone. The context is a plain pointer and has to outlive the upload.
    saveRecords(records, Database::privateDatabase, savePolicy,
                [marks = m_marks, context, uploadedByName, objectIDsByRecordName,
                 completion](const QList<CKRecord> &saved, const std::optional<CKError> &error) {
                    const Logger &log = cloudManagerLog();
                    if (error) {
                        log.error(u"Save and sync records error: %1", error->localizedDescription());
                        if (completion)
                            completion(error);
                        return;
                    }
                    // Marked on the context's queue without holding up the main thread, which would otherwise
                    // wait for whatever that queue is doing (the preparation of the next records, say).
                    queueMarks(marks, context, {saved, uploadedByName, objectIDsByRecordName, completion});
                });
}

// Schedules one markQueued for a context however many batches arrive before it runs. If three
// batches come while the context is busy, the first schedules the work, the other two join the
// list, and one save covers them.
void CloudSyncManager::queueMarks(const std::shared_ptr<MarkQueue> &queue, ManagedObjectContext *context,
                                  PendingMarks marks)
{
    bool first = false;
    {
        std::lock_guard lock(queue->mutex);
        QList<PendingMarks> &waiting = queue->waiting[context];
        // Looked at before the append and under the same lock, so exactly one batch finds the list
        // empty.
        first = waiting.isEmpty();
        waiting.append(std::move(marks));
    }
    // Called after the lock is released, because markQueued takes the same mutex.
    if (first)
        context->perform([queue, context] { markQueued(queue, context); });
}

void CloudSyncManager::markQueued(const std::shared_ptr<MarkQueue> &queue, ManagedObjectContext *context)
{
    QList<PendingMarks> batches;
    {
        std::lock_guard lock(queue->mutex);
        // Taking the list out leaves it empty for this context, so a batch arriving during the
        // save below schedules a run of its own.
        batches = queue->waiting.take(context);
    }
    // Batches that came back while the queue was busy are marked in one save.
    QList<CKRecord> saved;
    QHash<QString, CKRecord> uploadedByName;
    QHash<QString, ObjectID> objectIDsByRecordName;
    // If a record name occurs in two batches, the later entry replaces the earlier one, and the
    // object is compared with the date of its latest upload.
    for (const PendingMarks &batch : std::as_const(batches)) {
        saved += batch.saved;
        uploadedByName.insert(batch.uploadedByName);
        objectIDsByRecordName.insert(batch.objectIDsByRecordName);
    }
    // With no saved record at all the context is not saved. Otherwise the one result counts for
    // all joined batches, and a failed save is reported to each of them.
    const std::optional<CKError> failure =
        saved.isEmpty() ? std::nullopt : markSaved(*context, saved, uploadedByName, objectIDsByRecordName);
    const Logger &log = cloudManagerLog();
    for (const PendingMarks &batch : std::as_const(batches)) {
        if (batch.saved.isEmpty())
            log.info(u"Save and sync records: no changes");
        else if (failure)
            log.error(u"Save and sync records error: %1", failure->localizedDescription());
        else
            log.info(u"Save and sync records: %1 ok", batch.saved.size());
        MainQueue::async([completion = batch.completion, failure] {
            if (completion)
                completion(failure);
        });
    }
}

// Builds the records in the call itself, so it must run where the objects may be read. With sync
// off it passes an empty list on and lets the other overload answer.
void CloudSyncManager::saveAndSync(const QList<ManagedObject *> &objects, ManagedObjectContext *context,
                                   BatchCompletion completion)
{
    if (!enableCustomZoneSync()) {
        saveAndSync(QList<CKRecord>{}, {}, context, CKRecordSavePolicy::ifServerRecordUnchanged, std::move(completion));
        return;
    }
    QList<CKRecord> records;
    QHash<QString, ObjectID> objectIDsByRecordName;
    for (ManagedObject *object : objects) {
        const CKRecord record = getOrMakeRecord(*object, customZone().zoneID, true);
        records.append(record);
        objectIDsByRecordName.insert(record.recordID().recordName, object->objectID());
    }
    saveAndSync(records, objectIDsByRecordName, context, CKRecordSavePolicy::ifServerRecordUnchanged,
                std::move(completion));
}

namespace {
// Marks the one saved record's object in the context and answers the record, or the save's failure.
void finishOneObject(ManagedObjectContext *context, const ObjectID &objectID, const CKRecord &uploaded,
                     const CKRecord &saved, const QString &message, CloudSyncManager::RecordCompletion completion)
{
    // Filled inside performAndWait, which blocks until the context's queue has done the marking.
    // Unlike queueMarks, this way holds up the calling thread.
    std::optional<CKError> failure;
    context->performAndWait([&] {
        // The maps have one entry each, under the name of the saved record, so markSaved can treat
        // it as a batch of one.
        failure = markSaved(*context, {saved}, {{saved.recordID().recordName, uploaded}},
                            {{saved.recordID().recordName, objectID}});
    });
    const Logger &log = cloudManagerLog();
    if (failure)
        log.error(u"Save and sync record %1 failed", failure->localizedDescription());
    else
        log.info(message, saved.recordType());
    MainQueue::async([completion, saved, failure] {
        if (!completion)
            return;
        if (failure)
            completion(std::nullopt, failure);
        else
            completion(saved, std::nullopt);
    });
}
} // namespace

// Answers with the record, with an error, or with neither. Neither means that sync is off or that
// the server reported no saved record and no error.
void CloudSyncManager::saveAndSync(ManagedObject *object, RecordCompletion completion)
{
    if (!enableCustomZoneSync()) {
        MainQueue::async([completion] {
            if (completion)
                completion(std::nullopt, std::nullopt);
        });
        return;
    }
    const CKRecord record = getOrMakeRecord(*object, customZone().zoneID, true);
    // Only the id is carried through the upload, because the object may be gone by the time the
    // server answers.
    const ObjectID objectID = object->objectID();
    saveRecords({record}, Database::privateDatabase, CKRecordSavePolicy::ifServerRecordUnchanged,
                [this, life = m_life, objectID, record, completion](const QList<CKRecord> &saved,
                                                                    const std::optional<CKError> &error) {
                    // The context is asked from the manager, so without it nothing is marked and
                    // the completion is not called.
                    if (!life->alive)
                        return;
                    ManagedObjectContext *context = managedObjectContext();
                    if (error) {
                        cloudManagerLog().error(u"Save and sync record %1 failed", error->localizedDescription());
                        if (completion)
                            completion(std::nullopt, error);
                        return;
                    }
                    if (saved.isEmpty()) {
                        if (completion)
                            completion(std::nullopt, std::nullopt);
                        return;
                    }
                    finishOneObject(context, objectID, record, saved.first(),
                                    QStringLiteral("Save and sync record %1 successfully"), completion);
                });
}

// Uploads the object with a reference to another record under the given key. With sync off the
// completion runs at once on the calling thread.
void CloudSyncManager::saveAndSync(ManagedObject *object, const CKRecord &referenceTo, const QString &key,
                                   CKReference::Action action, RecordCompletion completion)
{
    if (!enableCustomZoneSync()) {
        if (completion)
            completion(std::nullopt, std::nullopt);
        return;
    }
    CKRecord record = getOrMakeRecord(*object, customZone().zoneID, true);
    // The reference goes onto the record to be sent; no relation is set on the local object here.
    record.setObject(key, CKReference{referenceTo.recordID(), action});
    cloudManagerLog().info(u"Save reference %1 on record: %2", referenceTo.recordID().recordName,
                           record.recordID().recordName);
    const ObjectID objectID = object->objectID();
    saveRecords({record}, Database::privateDatabase, CKRecordSavePolicy::ifServerRecordUnchanged,
                [this, life = m_life, objectID, record, completion](const QList<CKRecord> &saved,
                                                                    const std::optional<CKError> &error) {
                    if (!life->alive)
                        return;
                    ManagedObjectContext *context = managedObjectContext();
                    // Saved records are looked at before the error: one record was sent, so a list
                    // that is not empty means it arrived.
                    if (!saved.isEmpty()) {
                        finishOneObject(context, objectID, record, saved.first(),
                                        QStringLiteral("Save and sync with relation record ok"), completion);
                        return;
                    }
                    // An answer with neither a record nor an error counts as a failure here, so
                    // the completion gets either the record or an error.
                    const CKError failure =
                        error.value_or(CKError(CKError::internalError, QStringLiteral("The server saved no record")));
                    cloudManagerLog().error(u"Save and sync with relation record error: %1",
                                            failure.localizedDescription());
                    if (completion)
                        completion(std::nullopt, failure);
                });
}

// Deletes the record on the server and leaves the local object as it is.
void CloudSyncManager::deleteRecord(ManagedObject *object, BatchCompletion completion)
{
    // Shared by all ways out, so the completion is called later from the main queue even when
    // there is nothing to do.
    const auto answer = [completion](const std::optional<CKError> &error) {
        MainQueue::async([completion, error] {
            if (completion)
                completion(error);
        });
    };
    if (!enableCustomZoneSync()) {
        answer(std::nullopt);
        return;
    }
    const std::optional<CKRecord> record = getRecord(*object, true);
    // An object without a record has nothing on the server to delete, which counts as success.
    if (!record) {
        answer(std::nullopt);
        return;
    }
    deleteRecords({record->recordID()}, Database::privateDatabase, CKRecordSavePolicy::ifServerRecordUnchanged,
                  [answer](const QList<CKRecordID> &, const std::optional<CKError> &error) {
                      if (error)
                          cloudManagerLog().error(u"Delete record error %1", error->localizedDescription());
                      else
                          cloudManagerLog().info(u"Delete record ok");
                      answer(error);
                  });
}
