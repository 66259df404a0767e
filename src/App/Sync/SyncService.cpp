/*
 * Keeps one pointer to the installed service, which it does not own, and falls back to a no-server
 * service while that is null. The fallback's status and its fetches carry the same
 * not-authenticated error.
 */
#include "App/Sync/SyncService.h"

#include "Platform/Dispatch.h"

namespace {
SyncService *installedService = nullptr;
}

SyncService &SyncService::shared()
{
    static NoServerSyncService noServer;
    return installedService ? *installedService : noServer;
}

void SyncService::setShared(SyncService *service)
{
    installedService = service;
}

CKError NoServerSyncService::noServerError()
{
    return CKError(CKError::notAuthenticated, QStringLiteral("no sync server is configured"));
}

CloudSyncManager::SyncStatus NoServerSyncService::syncStatus() const
{
    return CloudSyncManager::SyncStatus::stop(noServerError());
}

QString NoServerSyncService::lastSyncDescription() const
{
    //% "Never"
    return qtTrId("sync.never-sync");
}

void NoServerSyncService::fetchDatabaseChanges(CloudSyncManager::FetchCompletion completion)
{
    // Queued, so the completion does not run inside the caller's own call.
    if (completion)
        MainQueue::async([completion] { completion(noServerError()); });
}
