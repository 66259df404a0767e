// The sync service of a configured sync server: the Sync pane, its status model and the failure alerts reach the
// program's sync manager and its delegate through it.
#pragma once

#include "App/Sync/SyncService.h"

class CloudKitManager;
class PersistenceController;
class SyncDelegate;

class CloudKitSyncService : public SyncService
{
public:
    CloudKitSyncService(CloudKitManager &manager, SyncDelegate &delegate, PersistenceController &store);

    // Whether the platform's cloud container reaches a configured sync server.
    static bool serverConfigured();

    CloudSyncManager *engine() const override;
    CloudSyncManager::SyncStatus syncStatus() const override;
    QString lastSyncDescription() const override;
    bool hasServer() const override { return true; }
    void setEnableCustomZoneSync(bool enable) override;
    void scheduleSync() override;
    void resetEnvironment() override;
    void fetchDatabaseChanges(CloudSyncManager::FetchCompletion completion) override;
    void deleteUnsyncedItems(const CKError &failure) override;
    // Forgets the sync state, marks every object for upload as new, then sets up again (the first pass follows).
    void syncLocalData() override;
    // Forgets the sync state and erases the local data; the history token moves past the erase, so its deletions
    // stay on this machine and never reach the server. Then sets up again.
    void purgeLocalData() override;

private:
    CloudKitManager &m_manager;
    SyncDelegate &m_delegate;
    PersistenceController &m_store;
};
