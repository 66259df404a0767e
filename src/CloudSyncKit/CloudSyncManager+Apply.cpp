/*
 * Applies fetched record changes and deletions to the local store, in two stages.
 * saveZoneChanges() takes the collected batch, updates or inserts objects and saves them in one
 * go; records whose relations found no target are kept for solvePendingRelations(), which tries
 * them again in a later save. Both stages save through FetchedChangesSave, which protects newer
 * local edits. The shared lists are touched only under the mutex, and the store work happens on
 * the context's queue.
 */
#include "CloudSyncKit/CKError+Rules.h"
#include "CloudSyncKit/CloudSyncManager.h"
#include "CloudSyncKit/ManagedObject+CKRecord.h"
#include "Platform/Logger.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/StoreError.h"

#include <algorithm>

namespace {

bool hasReference(const CKRecord &record)
{
    const auto &fields = record.fields();
    return std::any_of(fields.cbegin(), fields.cend(),
                       [](const auto &field) { return std::holds_alternative<CKReference>(field.second); });
}

std::optional<QDateTime> updateDateOf(const CKRecord &record)
{
    const std::optional<CKRecordValue> value = record.objectForKey(QStringLiteral("updateDate"));
    if (const QDateTime *date = value ? std::get_if<QDateTime>(&*value) : nullptr; date && date->isValid())
        return *date;
    return std::nullopt;
}

// One save of fetched changes: its own transaction author, and a check inside the save's write transaction that
// keeps an unsynced local edit newer than the record it was about to be replaced by (the store is read there, so an
// edit saved while the batch was being applied counts too). Such an object keeps its values and stays unsynced; it
// takes only the record's system fields, so its next upload carries the server's change tag.
class FetchedChangesSave
{
public:
    explicit FetchedChangesSave(ManagedObjectContext &context) : m_context(context) {}

    // A record without a valid updateDate gets no guard, as there is nothing to compare a local
    // edit with; its values then stand. The object is held as a plain pointer, so guard() and
    // save() belong in the same block on the context's queue.
    void guard(ManagedObject *object, const CKRecord &record)
    {
        if (std::optional<QDateTime> date = updateDateOf(record))
            m_guards.append({object, *date});
    }

    void save()
    {
        // The author and the check belong to the context, which outlives this save, so both are
        // put back on success and on failure. A check left behind would call into a
        // FetchedChangesSave that no longer exists.
        const QString author = m_context.transactionAuthor();
        m_context.setTransactionAuthor(QString::fromLatin1(CloudSyncManager::fetchedChangesTransactionAuthor));
        m_context.setWillWriteCheck([this] { keepNewerLocalEdits(); });
        try {
            m_context.save();
        } catch (...) {
            m_context.setWillWriteCheck({});
            m_context.setTransactionAuthor(author);
            throw;
        }
        m_context.setWillWriteCheck({});
        m_context.setTransactionAuthor(author);
    }

private:
    struct Guard
    {
        ManagedObject *object;
        QDateTime recordDate;
    };

    void keepNewerLocalEdits()
    {
        for (const Guard &guard : std::as_const(m_guards)) {
            ManagedObject *object = guard.object;
            if (object->isDeleted())
                continue;
            // The object in memory already carries the record's values, so the local edit can only
            // be found in the store. No stored values means there is no edit to keep, and a synced
            // row has none either.
            const QVariantHash stored = m_context.storedValues(object);
            if (stored.isEmpty() || stored.value(QStringLiteral("synced")).toBool())
                continue;
            // An object the server never confirmed (one named by what it is, made on this machine too) takes the
            // record of its name: that is the one all machines share.
            if (stored.value(QStringLiteral("recordData")).toByteArray().isEmpty())
                continue;
            const QDateTime local = stored.value(QStringLiteral("updateDate")).toDateTime();
            // A tie goes to the record. With a local edit of 10:05 and a record of 10:03 the edit
            // is kept; with both at 10:03 the record's values stay.
            if (!local.isValid() || local <= guard.recordDate)
                continue;
            // The stored synced value is copied back with the rest, which undoes the true that
            // saveZoneChanges() has set. The two skipped keys keep what the record brought.
            for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
                if (it.key() != QLatin1String("recordID") && it.key() != QLatin1String("recordData"))
                    object->setValue(it.key(), it.value());
            }
        }
    }

    ManagedObjectContext &m_context;
    QList<Guard> m_guards;
};

} // namespace

bool CloudSyncManager::isSyncedType(const QString &recordType) const
{
    // A type the model knows but that is not among the synced entities is refused as well.
    return ManagedObjectModel::shared().entity(recordType) && syncedEntities().contains(recordType);
}

std::optional<CKError> CloudSyncManager::saveZoneChanges()
{
    QList<CKRecord> changed;
    QList<QPair<QString, CKRecordID>> deleted;
    {
        // Swapping empties the shared lists in one step, and the lock is released before the slow
        // store work. The batch is not put back on failure; the returned error is what tells the
        // caller.
        std::lock_guard lock(m_mutex);
        changed.swap(m_changedRecords);
        deleted.swap(m_deletedRecordsWithTypeIDs);
    }
    if (changed.isEmpty() && deleted.isEmpty())
        return std::nullopt;
    const Logger &log = cloudManagerLog();
    log.info(u"saveZoneChanges: %1, deleted %2", changed.size(), deleted.size());

    // Records without references first, so that references within the batch find their targets.
    QList<CKRecord> ordered = changed;
    // The order within each half is kept. If A refers to B and B has no references, B moves ahead
    // of A. If B has a reference too, A may still come first and then has its relation left for
    // solvePendingRelations().
    std::stable_partition(ordered.begin(), ordered.end(), [](const CKRecord &record) { return !hasReference(record); });

    ManagedObjectContext *context = managedObjectContext();
    std::optional<CKError> failure;
    QList<CKRecord> pending;
    // Waiting is required: the block fills failure and pending, which are locals of this function
    // and are read right after it.
    context->performAndWait([&] {
        FetchedChangesSave save(*context);
        try {
            for (const auto &[recordType, recordID] : std::as_const(deleted)) {
                if (!isSyncedType(recordType))
                    continue;
                if (ManagedObject *object = fetchObjectOrThrow(*context, recordType, QStringLiteral("recordID"),
                                                               CKRecordValue(recordID.recordName)))
                    context->deleteObject(object);
            }
            for (const CKRecord &record : std::as_const(ordered)) {
                if (!isSyncedType(record.recordType())) {
                    log.info(u"saveZoneChanges skips a record of the unknown type %1", record.recordType());
                    continue;
                }
                const auto [key, value] = primaryKeyAndValue(record);
                if (!value) {
                    log.info(u"saveZoneChanges error, no primary value, ignore");
                    continue;
                }
                if (key == QLatin1String("recordID"))
                    log.info(u"Save changed record: %1 (%2)", record.recordType(), record.recordID().recordName);
                else
                    log.info(u"Save changed record: %1 (%2)", record.recordType(), Logger::Private(key));
                // Null is read as "not stored yet" and leads to an insert.
                ManagedObject *object = fetchObjectOrThrow(*context, record.recordType(), key, *value);
                const bool existed = object != nullptr;
                if (!object)
                    object = context->insertObject(record.recordType());
                const RecordUpdate result = update(*object, record);
                if (!result.assetsRead) {
                    // One unreadable asset fails the batch: the loop stops, the save is skipped
                    // and the rollback below drops what was applied so far.
                    failure = CKError(CKError::assetFileNotFound, QStringLiteral("A fetched asset cannot be read"));
                    break;
                }
                // The object is saved even so; only its relations are left for later.
                if (!result.relationsSolved)
                    pending.append(record);
                object->setValue(QStringLiteral("synced"), true);
                // An object inserted just now has no earlier local edit to protect.
                if (existed)
                    save.guard(object, record);
            }
            if (!failure)
                save.save();
        } catch (const StoreError &error) {
            log.error(u"saveZoneChanges could not save the fetched changes: %1", error.message());
            failure = CKError(CKError::internalError, QStringLiteral("The fetched changes could not be saved"));
        }
        // Drops the context's unsaved deletions, inserts and updates, so that no half-applied
        // batch slips into a later save.
        if (failure)
            context->rollback();
    });
    // Comes after update() has read the files, and before the failure is returned, so they are
    // removed in either case.
    removeFetchedAssetFiles(changed);
    if (failure)
        return failure;
    // Queued only after a successful save, because solvePendingRelations() looks the objects up
    // again by key.
    std::lock_guard lock(m_mutex);
    m_relationPendingSolveRecords.append(pending);
    return std::nullopt;
}

void CloudSyncManager::solvePendingRelations(std::function<void()> completion)
{
    QList<CKRecord> records;
    {
        std::lock_guard lock(m_mutex);
        records.swap(m_relationPendingSolveRecords);
    }
    if (records.isEmpty()) {
        // Even with nothing to do the completion goes through the main queue, so a caller can rely
        // on it not running inside this call.
        MainQueue::async(std::move(completion));
        return;
    }
    ManagedObjectContext *context = managedObjectContext();
    // On the context's queue, not waiting for it: the main thread stays free while the relations are solved.
    context->perform([this, life = m_life, context, records, completion = std::move(completion)] {
        // The block may run after the manager has gone. It holds its own copy of life to find that
        // out, and touches the manager and the context only while alive is set.
        if (life->alive) {
            FetchedChangesSave save(*context);
            try {
                for (const CKRecord &record : records) {
                    const auto [key, value] = primaryKeyAndValue(record);
                    if (!value)
                        continue;
                    // The object may have been deleted since the batch was saved. It is skipped,
                    // not inserted again.
                    ManagedObject *object = fetchObject(*context, record.recordType(), key, *value);
                    if (!object)
                        continue;
                    if (!solveRelations(*object, record))
                        defaultSyncLog().error(u"Relation for <%1: %2> still not solved", record.recordType(), key);
                    // Time has passed since the batch was saved, so an edit made in between needs
                    // the same protection here.
                    save.guard(object, record);
                }
                save.save();
            } catch (const StoreError &error) {
                cloudManagerLog().error(u"solvePendingRelations could not save: %1", error.message());
                context->rollback();
            }
        }
        // Reached after a failed save and after the manager's end too: the completion says that
        // the attempt is over, not that every relation was solved.
        MainQueue::async(completion);
    });
}
