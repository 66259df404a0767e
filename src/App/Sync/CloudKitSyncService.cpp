/*
 * Forwards status, environment and fetch calls to the sync manager, and scheduling to the
 * delegate, holding just references to its three collaborators, which must therefore outlive it.
 * Two methods do more: they reset the sync state first, then work on the store in a background
 * task, and when that succeeds they end with the manager setting up its environment again.
 */
#include "App/Sync/CloudKitSyncService.h"

#include "App/Sync/CloudKitManager.h"
#include "App/Sync/SyncDelegate.h"
#include "Platform/CloudKit/Postgres/PostgresCloudContainer.h"
#include "Platform/Dispatch.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreError.h"

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("CloudKitSyncService"));
    return log;
}
} // namespace

CloudKitSyncService::CloudKitSyncService(CloudKitManager &manager, SyncDelegate &delegate, PersistenceController &store)
    : m_manager(manager), m_delegate(delegate), m_store(store)
{}

bool CloudKitSyncService::serverConfigured()
{
    // This looks at the container's type only: any container other than the unconfigured one
    // counts as a server, whether or not it answers at the moment.
    return !dynamic_cast<UnconfiguredCloudContainer *>(&Platform::shared().cloudContainer());
}

CloudSyncManager *CloudKitSyncService::engine() const
{
    return &m_manager;
}

CloudSyncManager::SyncStatus CloudKitSyncService::syncStatus() const
{
    return m_manager.syncStatus();
}

QString CloudKitSyncService::lastSyncDescription() const
{
    return m_manager.lastSyncDescription();
}

void CloudKitSyncService::setEnableCustomZoneSync(bool enable)
{
    m_manager.setEnableCustomZoneSync(enable);
}

void CloudKitSyncService::scheduleSync()
{
    m_delegate.scheduleSyncOperation();
}

void CloudKitSyncService::resetEnvironment()
{
    m_manager.resetEnvironment();
}

void CloudKitSyncService::fetchDatabaseChanges(CloudSyncManager::FetchCompletion completion)
{
    m_manager.fetchDatabaseChanges(std::move(completion));
}

void CloudKitSyncService::deleteUnsyncedItems(const CKError &failure)
{
    m_manager.deleteUnsyncedItems(failure);
}

void CloudKitSyncService::syncLocalData()
{
    m_manager.resetSyncState();
    // Local references let the task capture the delegate and the manager without this, so it
    // depends on their lifetimes and not on the service's.
    SyncDelegate &delegate = m_delegate;
    CloudKitManager &manager = m_manager;
    m_store.performBackgroundTask([&delegate, &manager](ManagedObjectContext *context) {
        // prepareAllForResync posts this callback to the main queue after its save, so set-up
        // starts once the objects have been prepared.
        delegate.prepareAllForResync(context, [&manager] { manager.setUpEnvironment(); });
    });
}

void CloudKitSyncService::purgeLocalData()
{
    m_manager.resetSyncState();
    SyncDelegate &delegate = m_delegate;
    CloudKitManager &manager = m_manager;
    PersistenceController &store = m_store;
    store.performBackgroundTask([&delegate, &manager, &store](ManagedObjectContext *context) {
        store.eraseAllData(context, [&delegate, &manager, &store](const std::optional<StoreError> &error) {
            if (error) {
                logger().error(u"Purging the local data failed: %1", error->localizedDescription());
                return;
            }
            // The erase's own transaction is behind this token, so the deletion pass never sends it.
            store.performBackgroundTask([&delegate, &manager](ManagedObjectContext *context) {
                // Read in a new task after the erase has reported success, so the token covers the
                // erase.
                const std::optional<HistoryToken> token = context->currentHistoryToken();
                MainQueue::async([&delegate, &manager, token] {
                    // An empty token is skipped because setLastToken would clear the position held
                    // in memory. The token goes in before set-up, since the passes that follow
                    // read it.
                    if (token)
                        delegate.setLastToken(token);
                    manager.setUpEnvironment();
                });
            });
        });
    });
}
