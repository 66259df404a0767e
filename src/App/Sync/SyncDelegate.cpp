/*
 * Decides when sync and deletion passes run. Local changes lead to sync operations and the store's
 * remote-change signal to deletion operations; both wait out a delay on the main queue, restarted
 * by each new request, before an operation joins the sync queue. A change made while a sync is
 * running is remembered in a flag and looked at again when the status turns to stop. The history
 * token, guarded by a mutex and saved to a file, tells a deletion pass where to start and the
 * clean-up after wake how much history may go.
 */
#include "App/Sync/SyncDelegate.h"

#include "App/Core/Application+Extension.h"
#include "App/Core/Settings.h"
#include "App/Lists/PasteList+Extension.h"
#include "App/Sync/CloudKitManager.h"
#include "App/Sync/DeletionOperation.h"
#include "App/Sync/SyncOperation.h"
#include "Platform/Clock.h"
#include "Platform/Logger.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PasteStats.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreError.h"

namespace {
const Logger &logger()
{
    static const Logger log(QStringLiteral("SyncDelegate"));
    return log;
}
} // namespace

SyncDelegate::SyncDelegate(CloudKitManager &manager, PersistenceController &store, OperationQueue &syncQueue,
                           WorkItem &delaySyncWorkItem, WorkItem &delayPersistentHistoryWorkItem,
                           std::optional<HistoryToken> &lastToken, QString tokenFile, QObject *parent)
    : QObject(parent), m_manager(manager), m_store(store), m_syncQueue(syncQueue),
      m_delaySyncWorkItem(delaySyncWorkItem), m_delayPersistentHistoryWorkItem(delayPersistentHistoryWorkItem),
      m_lastToken(lastToken), m_tokenFile(std::move(tokenFile))
{
    Platform::shared().notificationCenter().addObserver(
        QString::fromLatin1(CloudSyncManager::syncStatusDidChangeNotification), this,
        [this](const Notification &) {
            const CloudSyncManager::SyncStatus status = m_manager.syncStatus();
            // Any status other than stop leaves the flag set, so a change noted during a pass
            // survives until that pass has ended.
            if (!m_changedWhileBusy || status.kind() != CloudSyncManager::SyncStatus::Kind::stop)
                return;
            // A failure leaves the change for the next pass that runs, as any change made while sync fails.
            m_changedWhileBusy = false;
            if (!status.error())
                scheduleSyncIfUnsynced();
        },
        NotificationCenter::Delivery::PostingThread, &m_manager);
}

SyncDelegate::~SyncDelegate()
{
    // Cancels both delayed items, so no new operation is queued on behalf of a delegate that is
    // going away.
    m_delaySyncWorkItem.cancel();
    m_delayPersistentHistoryWorkItem.cancel();
    // Cleared only while it still points here, so a delegate installed in the meantime is not
    // detached.
    if (m_manager.delegate() == this)
        m_manager.setDelegate(nullptr);
}

std::optional<HistoryToken> SyncDelegate::lastToken() const
{
    // Returns a copy made under the lock, because the deletion operation and the main thread both
    // use the token.
    std::lock_guard lock(m_tokenMutex);
    return m_lastToken;
}

void SyncDelegate::setLastToken(const std::optional<HistoryToken> &token)
{
    std::lock_guard lock(m_tokenMutex);
    m_lastToken = token;
    // An empty token clears the value in memory but leaves the file with the last token written to
    // it.
    if (!token)
        return;
    try {
        // Written while the lock is held, so two callers cannot leave the file and the memory with
        // different tokens. If writing fails, the new token still applies in memory.
        token->writeToFile(m_tokenFile);
    } catch (const StoreError &error) {
        logger().error(u"Could not write token data: %1", error.message());
    }
}

void SyncDelegate::scheduleSyncOperation(std::function<void()> completion)
{
    // Each call cancels the waiting item and starts the delay again, while the callbacks collect
    // in a list of their own. Three calls in quick succession thus give one operation that runs
    // all the callbacks they passed.
    m_delaySyncWorkItem.cancel();
    if (completion)
        m_pendingSyncCompletions.append(std::move(completion));
    QPointer<SyncDelegate> self(this);
    m_delaySyncWorkItem = WorkItem([self] {
        if (!self)
            return;
        // The list is emptied before the operation is queued, so a callback added from now on
        // belongs to the next pass.
        const QList<std::function<void()>> completions = std::exchange(self->m_pendingSyncCompletions, {});
        self->addSyncOperation([completions] {
            for (const auto &done : completions)
                done();
        });
    });
    MainQueue::asyncAfter(debounceSeconds, m_delaySyncWorkItem);
}

void SyncDelegate::addSyncOperation(std::function<void()> completion)
{
    logger().debug(u"Add Sync Operation to sync queue");
    auto operation = std::make_shared<SyncOperation>(m_manager);
    operation->completion = std::move(completion);
    m_syncQueue.addOperation(operation);
}

void SyncDelegate::onContextObjectsDidChange()
{
    // The change is remembered only if sync is enabled, the environment is ready and the status is
    // not stop, since the flag is acted on by a later change to stop. In the other cases nothing
    // is queued.
    if (!m_manager.mayStartPass()) {
        // A pass, a pushed fetch or a retry is under way: its upload may have been prepared before this change.
        if (sharedDefaults().boolForKey(SettingsKey::enableSync) && m_manager.environmentIsReady() &&
            m_manager.syncStatus().kind() != CloudSyncManager::SyncStatus::Kind::stop) {
            m_changedWhileBusy = true;
            logger().debug(u"Queue for sync operation once the running sync has stopped");
            return;
        }
        logger().debug(u"Queue for sync operation stopped because of the current status can not sync");
        return;
    }
    logger().debug(u"Queue for sync operation because of object content changed");
    scheduleSyncOperation();
}

void SyncDelegate::scheduleSyncIfUnsynced()
{
    // The engine's own saves (fetched changes, objects marked synced) change the view context too; only what is
    // still unsynced after the pass needs another one. Counted on a task context: the main thread never waits.
    QPointer<SyncDelegate> self(this);
    const QStringList entities = m_manager.syncedEntities();
    m_store.performBackgroundTask([self, entities](ManagedObjectContext *context) {
        qint64 unsynced = 0;
        for (const QString &entity : entities) {
            FetchRequest request(entity);
            request.setPredicate(Predicate::compare(QStringLiteral("synced"), Predicate::Equal, false));
            try {
                unsynced += context->count(request);
            } catch (const StoreError &) {
                // What cannot be counted waits for the next pass.
            }
        }
        // This ends the cycle: a pass whose own saves set the flag finds nothing unsynced here and
        // starts no further pass. An entity that could not be counted adds 0.
        if (unsynced == 0)
            return;
        // Back to the main queue, because the delayed work item is handled there; the delegate is
        // tested there too, just before use.
        MainQueue::async([self] {
            if (!self)
                return;
            logger().debug(u"Queue for sync operation because of object content changed while syncing");
            self->scheduleSyncOperation();
        });
    });
}

void SyncDelegate::onRemoteChange()
{
    Q_ASSERT(MainQueue::isCurrent());
    logger().debug(u"On remote change");
    // An operation still waiting will read the token and the history when it starts, so it covers
    // this change as well. One already executing may have read the history before the change, so
    // it does not count and another is scheduled.
    if (const std::shared_ptr<DeletionOperation> waiting = m_lastDeletion.lock();
        waiting && !waiting->isExecuting() && !waiting->isFinished()) {
        logger().debug(u"Deletaion Operation has been queued.");
        return;
    }
    m_delayPersistentHistoryWorkItem.cancel();
    QPointer<SyncDelegate> self(this);
    m_delayPersistentHistoryWorkItem = WorkItem([self] {
        if (self)
            self->addDeletionOperation();
    });
    MainQueue::asyncAfter(debounceSeconds, m_delayPersistentHistoryWorkItem);
}

void SyncDelegate::addDeletionOperation()
{
    logger().debug(u"Add Deletion Operation to sync queue");
    // Must be a shared pointer, because the operation calls shared_from_this. The member
    // m_lastDeletion only watches it and does not keep it alive.
    auto operation = std::make_shared<DeletionOperation>(this);
    m_lastDeletion = operation;
    m_syncQueue.addOperation(operation);
}

void SyncDelegate::observePersistentStoreRemoteChanges()
{
    // exchange returns the old value: false on the first call, which connects, and true
    // afterwards. A second connection would handle each signal twice.
    if (std::exchange(m_observingRemoteChanges, true))
        return;
    connect(&m_store, &PersistenceController::persistentStoreRemoteChange, this, [this] { onRemoteChange(); });
}

void SyncDelegate::customZoneDidReady()
{
    logger().debug(u"Queue for sync operation because of cusom zone ready");
    PersistenceController *store = &m_store;
    // The default data is created in the pass's completion, so after that pass and not before it.
    // Capturing the store instead of this keeps the callback independent of the delegate.
    scheduleSyncOperation([store] {
        store->performBackgroundTask(
            [](ManagedObjectContext *context) { createDefaultData(context, createDefaultExcludeRules); });
    });
    observePersistentStoreRemoteChanges();
}

void SyncDelegate::onSystemDidWake()
{
    const CloudSyncManager::SyncStatus status = m_manager.syncStatus();
    // Only a stop with an error is replaced by a plain stop; a sync in progress keeps its status.
    if (status.kind() == CloudSyncManager::SyncStatus::Kind::stop && status.error())
        m_manager.setSyncStatus(CloudSyncManager::SyncStatus::stop());
    logger().error(u"Clean old items...");
    // Taken now and passed by value, so the background task trims up to this point even if a
    // deletion pass moves the token meanwhile.
    const std::optional<HistoryToken> token = lastToken();
    m_store.performBackgroundTask([token](ManagedObjectContext *context) { purgeHistoryAndOldItems(context, token); });
}

void SyncDelegate::purgeHistoryAndOldItems(ManagedObjectContext *context, const std::optional<HistoryToken> &token)
{
    // History goes only up to the token, because later transactions may hold deletions that have
    // not been sent yet. Without a token none is deleted.
    if (token) {
        try {
            context->deleteHistory(*token);
            logger().debug(u"Deleted persist history before %1", Logger::Private(*token));
        } catch (const StoreError &error) {
            logger().error(u"Deleted persist history before %1 failed: %2", Logger::Private(*token), error.message());
        }
    }
    const int days = int(sharedDefaults().integerForKey(SettingsKey::removeHistoryItemsAfter));
    // Zero or fewer days turns purging off. The purge runs as an argument of the log call, so
    // removing that line would stop the purging too.
    if (days > 0)
        logger().debug(u"%1 old paste items has been deleted.", purgeOldItems(days, context));
    try {
        context->save();
    } catch (const StoreError &) {
        // What could not be saved is purged at the next launch or wake.
    }
}

// Changes the context without saving it; the caller saves. Returns how many items were flagged or
// deleted together, or 0 if the fetch failed.
int SyncDelegate::purgeOldItems(int days, ManagedObjectContext *context)
{
    // The widening to 64 bits is needed: 30 days are 2,592,000,000 milliseconds, more than a
    // 32-bit int holds.
    const QDateTime cutOff = Clock::current().now().addMSecs(qint64(days) * -86400 * 1000);
    FetchRequest request(PasteItem::entityName());
    // An item dated exactly at the cut-off stays. Items already flagged are left out, so they are
    // not marked modified again at every purge.
    request.setPredicate(
        Predicate::andPredicate({Predicate::compare(QStringLiteral("updateDate"), Predicate::Less, cutOff),
                                 Predicate::compare(QStringLiteral("removedFromAll"), Predicate::Equal, false)}));
    QList<PasteItem *> items;
    try {
        items = context->fetch<PasteItem>(request);
    } catch (const StoreError &) {
        return 0;
    }
    for (PasteItem *item : std::as_const(items)) {
        // An item in a list is only flagged and stays in the store; one without a list is deleted,
        // and the history entry of that deletion is what a later deletion pass reads.
        if (item->list()) {
            item->setRemovedFromAll(true);
            item->markModified();
        } else {
            context->deleteObject(item);
        }
    }
    return int(items.size());
}

void SyncDelegate::prepareAllForResync(ManagedObjectContext *context, std::function<void()> completion)
{
    for (const QString &entity : {PasteItem::entityName(), PasteStats::entityName(), PasteItemData::entityName(),
                                  PasteList::entityName(), Application::entityName(), ExcludeRule::entityName()})
        m_manager.prepareToResync(entity, context);
    // One save covers all the entities prepared above.
    try {
        context->save();
    } catch (const StoreError &) {
        // Objects whose state could not be cleared keep their records and are not sent again.
    }
    // The callback is posted even when the save failed, so syncLocalData still gets to set up the
    // environment.
    MainQueue::async([completion] {
        if (completion)
            completion();
    });
}
