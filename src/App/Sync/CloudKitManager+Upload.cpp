#include "App/Sync/CloudKitManager.h"

#include "CloudSyncKit/CKError+Rules.h"
#include "CloudSyncKit/ManagedObject+CKRecord.h"
#include "Platform/Logger.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PasteStats.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreError.h"

void CloudKitManager::syncUnsyncedObjects(int batchLimit, Completion completion)
{
    cloudManagerLog().info(u"Start sync unsynced objects with %1 batch limit...", batchLimit);
    ManagedObjectContext *context = m_store.backgroundContext();
    setSyncStatus(SyncStatus::syncing());
    context->perform(
        whileAlive([this, context, batchLimit, completion] { runUploadPass(context, batchLimit, completion); }));
}

QString CloudKitManager::derivedRecordName(const ManagedObject &object)
{
    const QString entity = object.entity().name;
    if (entity == PasteStats::entityName())
        return QStringLiteral("PasteStats.default");
    if (const auto *list = dynamic_cast<const PasteList *>(&object))
        return list->listType() == PasteList::allListType ? QStringLiteral("PasteList.all") : QString();
    if (const auto *application = dynamic_cast<const Application *>(&object))
        return application->bundleID().isEmpty() ? QString() : QStringLiteral("Application.") + application->bundleID();
    if (const auto *rule = dynamic_cast<const ExcludeRule *>(&object)) {
        const Application *application = rule->app();
        return application && !application->bundleID().isEmpty()
                   ? QStringLiteral("ExcludeRule.") + application->bundleID()
                   : QString();
    }
    return {};
}

void CloudKitManager::assignDerivedRecordNames(ManagedObjectContext *context)
{
    try {
        for (const QString &entity : {PasteStats::entityName(), PasteList::entityName(), Application::entityName(),
                                      ExcludeRule::entityName()}) {
            FetchRequest request(entity);
            request.setPredicate(Predicate::compare(QStringLiteral("synced"), Predicate::Equal, false));
            for (ManagedObject *object : context->fetch(request)) {
                if (!object->value(QStringLiteral("recordID")).toString().isEmpty() ||
                    !object->value(QStringLiteral("recordData")).toByteArray().isEmpty())
                    continue;
                const QString name = derivedRecordName(*object);
                if (!name.isEmpty())
                    object->setValue(QStringLiteral("recordID"), name);
            }
        }
        if (context->hasChanges())
            context->save();
    } catch (const StoreError &error) {
        cloudManagerLog().error(u"Could not name the objects every machine makes: %1", error.message());
    }
}

std::optional<CKError> CloudKitManager::saveZoneChanges()
{
    ManagedObjectContext *context = managedObjectContext();
    context->performAndWait([this, context] { assignDerivedRecordNames(context); });
    return CloudSyncManager::saveZoneChanges();
}

void CloudKitManager::runUploadPass(ManagedObjectContext *context, int batchLimit, Completion completion)
{
    assignDerivedRecordNames(context);
    QList<CKRecord> records;
    QHash<QString, ObjectID> objectIDsByRecordName;
    std::optional<CKError> preparationFailure;
    context->performAndWait([&] {
        for (const QString &entity : {PasteStats::entityName(), PasteItem::entityName(), PasteItemData::entityName(),
                                      PasteList::entityName(), Application::entityName(), ExcludeRule::entityName()}) {
            prepareUnsynced(entity, context, records, objectIDsByRecordName);
            // New objects got their record names just now; a record must not go up before its name is stored, or
            // a crash before the marks are saved would send it again as a second record. Saved entity by entity:
            // the next entity reads relations to these objects, and each such read looks through the context's
            // unsaved objects.
            try {
                if (context->hasChanges())
                    context->save();
            } catch (const StoreError &error) {
                preparationFailure =
                    CKError(CKError::internalError,
                            QStringLiteral("The new record names could not be saved: %1").arg(error.message()));
                return;
            }
        }
    });
    if (preparationFailure) {
        endUploadPass(preparationFailure, batchLimit, completion);
        return;
    }

    QList<SyncFuture> futures;
    for (const QList<CKRecord> &batch : chunked(records, batchLimit)) {
        cloudManagerLog().info(u"Create future for %1 unsynced records", batch.size());
        futures.append(saveFuture(batch, objectIDsByRecordName, context));
    }
    SyncFuture::merge(futures, [] {
        cloudManagerLog().debug(u"Sync unsynced objects receive value");
    }).sink([this, alive = m_alive, batchLimit, completion](const SyncFuture::Result &outcome) {
        if (*alive)
            endUploadPass(outcome, batchLimit, completion);
    });
}

void CloudKitManager::endUploadPass(const std::optional<CKError> &outcome, int batchLimit, Completion completion)
{
    const Logger &log = cloudManagerLog();
    if (!outcome) {
        log.info(u"End sync unsynced objects successfuly");
        setSyncStatus(SyncStatus::stop());
        if (completion)
            completion(std::nullopt);
        return;
    }
    const CKError error = *outcome;
    log.error(u"End sync unsynced objects with error: %1", error.localizedDescription());
    if (batchLimit >= 3 && handleLimitExceeded(error, &log, whileAlive([this, error, batchLimit, completion] {
                                                   halveUploadLimit(error, batchLimit, completion);
                                               }))) {
        log.info(u"Start sync unsynced objects, set half limit of %1", batchLimit);
        return;
    }
    if (retryIfPossible(error, &log,
                        whileAlive([this, batchLimit, completion] { syncUnsyncedObjects(batchLimit, completion); }))) {
        log.info(u"Time is up, try again to sync unsynced objects");
        return;
    }
    log.info(u"Set sync status to stop. Waiting next trigger");
    setSyncStatus(SyncStatus::stop(error));
    if (completion)
        completion(error);
}

void CloudKitManager::halveUploadLimit(const CKError &error, int batchLimit, Completion completion)
{
    if (error.partialErrorsByItemID().size() == 1) {
        cloudManagerLog().error(u"No more half limit, it's the %1, stop trying", batchLimit);
        setSyncStatus(SyncStatus::stop(error));
        if (completion)
            completion(error);
        return;
    }
    syncUnsyncedObjects(batchLimit / 2, completion);
}

void CloudKitManager::deleteRecordIDs(const QSet<CKRecordID> &recordIDs, Completion completion)
{
    const Logger &log = cloudManagerLog();
    log.info(u"Start delete recordIDs with %1 batch limit...", deletionBatchSize);
    setSyncStatus(SyncStatus::syncing());
    QList<SyncFuture> futures;
    for (const QList<CKRecordID> &batch : chunked(recordIDs.values(), deletionBatchSize)) {
        log.info(u"Create future for %1 to delete recordIDs", batch.size());
        futures.append(deleteFuture(batch));
    }
    SyncFuture::merge(futures).sink([this, alive = m_alive, completion](const SyncFuture::Result &outcome) {
        if (!*alive)
            return;
        if (outcome) {
            cloudManagerLog().error(u"End delete recordIDs with error: %1", outcome->localizedDescription());
            setSyncStatus(SyncStatus::stop(*outcome));
        } else {
            cloudManagerLog().info(u"End delete recordIDs successfuly");
            setSyncStatus(SyncStatus::stop());
        }
        if (completion)
            completion(outcome);
    });
}

void CloudKitManager::deleteUnsyncedItems(const CKError &failure)
{
    ManagedObjectContext *context = m_store.backgroundContext();
    context->perform(whileAlive([this, context, failure] { deleteUnsyncedItems(context, failure); }));
}

void CloudKitManager::deleteUnsyncedItems(ManagedObjectContext *context, const CKError &failure)
{
    // Only what the server refused as too large goes: the items of those records, never other unsynced work.
    QStringList refusedNames;
    const auto &items = failure.partialErrorsByItemID();
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        if (it.value().code() == CKError::limitExceeded)
            refusedNames.append(it.key().recordName);
    }
    try {
        QSet<PasteItem *> doomed;
        for (const QString &name : std::as_const(refusedNames)) {
            if (auto *item = fetchObject<PasteItem>(*context, name))
                doomed.insert(item);
            else if (auto *data = fetchObject<PasteItemData>(*context, name); data && data->pasteItem())
                doomed.insert(data->pasteItem());
        }
        cloudManagerLog().debug(u"Fetch unsynced items count: %1", doomed.size());
        for (PasteItem *item : std::as_const(doomed))
            context->deleteObject(item);
        context->save();
    } catch (const StoreError &error) {
        cloudManagerLog().error(u"Fetch unsynced items error: %1", error.message());
    }
}
