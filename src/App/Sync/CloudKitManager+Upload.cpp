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

#include <mutex>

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

namespace {
// Objects prepared at a time: their relations are read together and their new record names saved in one save.
constexpr qsizetype objectsPerPreparation = 1000;
// The next objects are prepared while fewer records than this are on their way, so the server always has the next
// batch at hand and the records in memory stay few.
constexpr qsizetype recordsAhead = 2 * objectsPerPreparation;
} // namespace

// One upload pass: what is left to prepare, entity by entity in upload order, and the batches on their way.
struct CloudKitManager::UploadPass
{
    ManagedObjectContext *context = nullptr;
    int batchLimit = 0;
    Completion completion;
    // Touched on the context's queue only.
    QList<ObjectIDList> unprepared;
    QList<CKRecord> undispatched; // prepared, but fewer than a batch
    QHash<QString, ObjectID> undispatchedNames;

    std::mutex mutex;
    qsizetype recordsOnTheirWay = 0;
    bool preparing = true;
    bool allPrepared = false;
    bool ended = false;
    // While a part's batches are handed on, the pass ends only after the last of them: whoever waits for the end
    // finds every batch of the pass with the engine.
    bool dispatching = false;
    std::optional<std::optional<CKError>> endedWhileDispatching;
};

void CloudKitManager::runUploadPass(ManagedObjectContext *context, int batchLimit, Completion completion)
{
    assignDerivedRecordNames(context);
    auto pass = std::make_shared<UploadPass>();
    pass->context = context;
    pass->batchLimit = batchLimit;
    pass->completion = std::move(completion);
    for (const QString &entity : {PasteStats::entityName(), PasteItem::entityName(), PasteItemData::entityName(),
                                  PasteList::entityName(), Application::entityName(), ExcludeRule::entityName()}) {
        const ObjectIDList ids = unsyncedObjectIDs(entity, context);
        if (!ids.isEmpty())
            pass->unprepared.append(ids);
    }
    prepareUploadRecords(pass);
}

void CloudKitManager::prepareUploadRecords(const std::shared_ptr<UploadPass> &pass)
{
    {
        std::lock_guard lock(pass->mutex);
        if (pass->ended)
            return;
    }
    ManagedObjectContext *context = pass->context;
    // The objects of the records on their way are read again when they are marked, and no work of sync holds an
    // object of this context from one block to the next: starting empty keeps a long upload from piling up
    // objects whose upkeep (the context's trims walk all of them) would grow with every part.
    if (!context->hasChanges())
        context->reset();
    QList<CKRecord> records = std::exchange(pass->undispatched, {});
    QHash<QString, ObjectID> objectIDsByRecordName = std::exchange(pass->undispatchedNames, {});
    qsizetype objects = 0;
    while (objects < objectsPerPreparation && !pass->unprepared.isEmpty()) {
        ObjectIDList &ids = pass->unprepared.first();
        const qsizetype count = std::min(objectsPerPreparation - objects, ids.size());
        const ObjectIDList part = ids.mid(0, count);
        ids.remove(0, count);
        if (ids.isEmpty())
            pass->unprepared.removeFirst();
        objects += count;
        try {
            prepareRecords(context->existingObjects(part), context, records, objectIDsByRecordName);
        } catch (const StoreError &error) {
            cloudManagerLog().error(u"Fetch unsynced %1 error: %2", part.first().entityName(), error.message());
        }
    }
    // New objects got their record names just now; a record must not go up before its name is stored, or a crash
    // before the marks are saved would send it again as a second record.
    try {
        if (context->hasChanges())
            context->save();
    } catch (const StoreError &error) {
        {
            std::lock_guard lock(pass->mutex);
            if (std::exchange(pass->ended, true))
                return;
        }
        endUploadPass(CKError(CKError::internalError,
                              QStringLiteral("The new record names could not be saved: %1").arg(error.message())),
                      pass->batchLimit, pass->completion);
        return;
    }

    // Batches are cut from the records in order, as if all were prepared at once: a short rest waits for the next
    // records unless none follow.
    const bool last = pass->unprepared.isEmpty();
    const qsizetype ready = last ? records.size() : records.size() / pass->batchLimit * pass->batchLimit;
    pass->undispatched = records.mid(ready);
    for (const CKRecord &record : std::as_const(pass->undispatched))
        pass->undispatchedNames.insert(record.recordID().recordName,
                                       objectIDsByRecordName.take(record.recordID().recordName));
    records.resize(ready);
    bool endsNow = false;
    {
        std::lock_guard lock(pass->mutex);
        if (pass->ended)
            return;
        pass->recordsOnTheirWay += ready;
        pass->allPrepared = last;
        pass->preparing = false;
        endsNow = last && pass->recordsOnTheirWay == 0;
        if (endsNow)
            pass->ended = true;
        pass->dispatching = !endsNow;
    }
    if (endsNow) {
        endUploadPass(std::nullopt, pass->batchLimit, pass->completion);
        return;
    }
    for (const QList<CKRecord> &batch : chunked(records, pass->batchLimit)) {
        QHash<QString, ObjectID> names;
        names.reserve(batch.size());
        for (const CKRecord &record : batch)
            names.insert(record.recordID().recordName, objectIDsByRecordName.value(record.recordID().recordName));
        const qsizetype count = batch.size();
        cloudManagerLog().info(u"Create future for %1 unsynced records", count);
        saveFuture(batch, names, context).sink([this, alive = m_alive, pass, count](const SyncFuture::Result &outcome) {
            if (*alive)
                uploadBatchEnded(pass, count, outcome);
        });
    }
    std::optional<std::optional<CKError>> outcome;
    {
        std::lock_guard lock(pass->mutex);
        pass->dispatching = false;
        outcome = std::exchange(pass->endedWhileDispatching, std::nullopt);
    }
    if (outcome) {
        endUploadPass(*outcome, pass->batchLimit, pass->completion);
        return;
    }
    prepareMoreIfNeeded(pass);
}

void CloudKitManager::uploadBatchEnded(const std::shared_ptr<UploadPass> &pass, qsizetype count,
                                       const std::optional<CKError> &outcome)
{
    bool ends = false;
    {
        std::lock_guard lock(pass->mutex);
        if (pass->ended)
            return;
        pass->recordsOnTheirWay -= count;
        // The pass ends with the first failure; batches already on their way still mark what they saved.
        ends = outcome || (pass->allPrepared && pass->recordsOnTheirWay == 0);
        pass->ended = ends;
        if (ends && pass->dispatching) {
            pass->endedWhileDispatching = outcome;
            return;
        }
    }
    if (!outcome)
        cloudManagerLog().debug(u"Sync unsynced objects receive value");
    if (ends) {
        endUploadPass(outcome, pass->batchLimit, pass->completion);
        return;
    }
    prepareMoreIfNeeded(pass);
}

void CloudKitManager::prepareMoreIfNeeded(const std::shared_ptr<UploadPass> &pass)
{
    {
        std::lock_guard lock(pass->mutex);
        if (pass->ended || pass->preparing || pass->allPrepared || pass->recordsOnTheirWay >= recordsAhead)
            return;
        pass->preparing = true;
    }
    pass->context->perform(whileAlive([this, pass] { prepareUploadRecords(pass); }));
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
