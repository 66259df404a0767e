#pragma once
// What the Sync pane, its status model and the failure alerts ask of the program's sync manager: its status and
// last-sync text, and the commands the user gives. The program installs the manager's own; until a sync server is
// configured the shared one is the no-server service, which reports that sync is not set up.
#include "CloudSyncKit/CloudSyncManager.h"

#include <QObject>

class SyncService
{
public:
    virtual ~SyncService() = default;

    // The service in use; the no-server service when none was installed.
    static SyncService &shared();
    // Installs the service (not owned; nullptr goes back to the no-server service).
    static void setShared(SyncService *service);

    // The engine whose notifications announce status changes; none without a server.
    virtual CloudSyncManager *engine() const = 0;
    virtual CloudSyncManager::SyncStatus syncStatus() const = 0;
    // The localized time of the last sync ("Never", "A few seconds ago", ...).
    virtual QString lastSyncDescription() const = 0;
    // False while no sync server is configured: the status then says so, and nothing is shown unasked.
    virtual bool hasServer() const = 0;

    virtual void setEnableCustomZoneSync(bool enable) = 0;
    // A pass a second from now, replacing a request still pending.
    virtual void scheduleSync() = 0;
    virtual void resetEnvironment() = 0;
    virtual void fetchDatabaseChanges(CloudSyncManager::FetchCompletion completion) = 0;
    // Deletes the local items whose records the failure names as too large.
    virtual void deleteUnsyncedItems(const CKError &failure) = 0;
    // After the server's data were reset: forget the sync state, then upload every local object again.
    virtual void syncLocalData() = 0;
    // After the server's data were reset: forget the sync state, erase the local data (locally only), set up again.
    virtual void purgeLocalData() = 0;
};

// The service while no sync server is configured: a stop with a not-authenticated error whose text says so; the
// commands change nothing and a fetch answers that error.
class NoServerSyncService : public SyncService
{
public:
    CloudSyncManager *engine() const override { return nullptr; }
    CloudSyncManager::SyncStatus syncStatus() const override;
    QString lastSyncDescription() const override;
    bool hasServer() const override { return false; }
    void setEnableCustomZoneSync(bool) override {}
    void scheduleSync() override {}
    void resetEnvironment() override {}
    void fetchDatabaseChanges(CloudSyncManager::FetchCompletion completion) override;
    void deleteUnsyncedItems(const CKError &) override {}
    void syncLocalData() override {}
    void purgeLocalData() override {}

    static CKError noServerError();
};
