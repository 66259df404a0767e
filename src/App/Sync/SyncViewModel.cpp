#include "App/Sync/SyncViewModel.h"

#include "App/Sync/SyncService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"

SyncViewModel::SyncViewModel(SyncService *service, QObject *parent)
    : QObject(parent), m_service(service), m_syncStatus(this->service().syncStatus())
{
    refreshLastSyncStatus();
    // Any engine's notification: the status is read from the service, not from the notification.
    Platform::shared().notificationCenter().addObserver(
        QString::fromLatin1(CloudSyncManager::syncStatusDidChangeNotification), this,
        [this](const Notification &) {
            m_syncStatus = this->service().syncStatus();
            Q_EMIT syncStatusChanged();
            refreshLastSyncStatus();
        },
        NotificationCenter::Delivery::MainQueue);
}

SyncService &SyncViewModel::service() const
{
    return m_service ? *m_service : SyncService::shared();
}

void SyncViewModel::refreshLastSyncStatus()
{
    switch (m_syncStatus.kind()) {
    case CloudSyncManager::SyncStatus::Kind::waitingForRetry:
        //% "Waiting for Retry"
        setLastSyncStatus({qtTrId("sync.waiting-for-retry"), std::nullopt});
        break;
    case CloudSyncManager::SyncStatus::Kind::syncing:
        //% "In Syncing..."
        setLastSyncStatus({qtTrId("sync.in-syncing"), std::nullopt});
        break;
    case CloudSyncManager::SyncStatus::Kind::stop:
        stoppedStatus(m_syncStatus.error());
        break;
    }
}

void SyncViewModel::stoppedStatus(const std::optional<CKError> &error)
{
    if (!error) {
        //% "Last Synced: %1"
        setLastSyncStatus({qtTrId("sync.last-synced-%@").arg(service().lastSyncDescription()), std::nullopt});
        return;
    }
    SyncErrorDetail detail = syncErrorDetail(*error);
    QString text;
    // Every warning ends with the pane's link text, which the pane turns into the link.
    switch (detail.errorType) {
    case SyncErrorDetail::ErrorType::quotaExceeded:
        //% "⚠️ Sync server storage is full, Check Detail."
        text = qtTrId("sync.icloud-storage-full.check-detail");
        break;
    case SyncErrorDetail::ErrorType::userDeletedZone:
        //% "⚠️ Sync Server Database Deleted, Check Detail."
        text = qtTrId("sync.icloud-purge.check-detail");
        break;
    default:
        //% "⚠️ Sync Failed, Check Detail."
        text = qtTrId("sync.sync-failed-check-detail");
        break;
    }
    setLastSyncStatus({text, std::move(detail)});
}

void SyncViewModel::setLastSyncStatus(LastSyncStatus status)
{
    m_lastSyncStatus = std::move(status);
    Q_EMIT lastSyncStatusChanged(m_lastSyncStatus);
}
