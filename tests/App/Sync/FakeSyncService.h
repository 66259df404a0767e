/*
 * Answers the status queries from public members that a test sets directly, and appends one word
 * to calls for each command, so a test can compare which commands came and in what order. No
 * command does sync work: a fetch runs its completion at once, before returning, with fetchError,
 * and deleteUnsyncedItems keeps the failure it was given.
 */
#pragma once
// A sync service whose status the test sets, recording the commands it is given.
#include "App/Sync/SyncService.h"

#include <QStringList>

class FakeSyncService : public SyncService
{
public:
    // Null, so code under test has to manage without an engine behind the service.
    CloudSyncManager *engine() const override { return nullptr; }
    CloudSyncManager::SyncStatus syncStatus() const override { return status; }
    QString lastSyncDescription() const override { return lastSync; }
    bool hasServer() const override { return server; }
    void setEnableCustomZoneSync(bool enable) override { calls << (enable ? "enable" : "disable"); }
    void scheduleSync() override { calls << "schedule"; }
    void resetEnvironment() override { calls << "resetEnvironment"; }
    void fetchDatabaseChanges(CloudSyncManager::FetchCompletion completion) override
    {
        calls << "fetch";
        if (completion)
            completion(fetchError);
    }
    void deleteUnsyncedItems(const CKError &failure) override
    {
        calls << "deleteUnsynced";
        deletedFor = failure;
    }
    void syncLocalData() override { calls << "syncLocalData"; }
    void purgeLocalData() override { calls << "purgeLocalData"; }

    CloudSyncManager::SyncStatus status = CloudSyncManager::SyncStatus::stop();
    QString lastSync = QStringLiteral("A few seconds ago");
    bool server = true;
    std::optional<CKError> fetchError;
    std::optional<CKError> deletedFor;
    QStringList calls;
};
