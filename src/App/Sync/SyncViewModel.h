#pragma once
// The status model behind the Sync pane: mirrors the sync service's status and turns it into the one line the pane
// shows (waiting, syncing, the time of the last sync, or a warning with the failure's description). Follows the
// engine's status notifications. Main thread only.
#include "App/Sync/SyncErrorDetail.h"
#include "CloudSyncKit/CloudSyncManager.h"

#include <QObject>

#include <optional>

class SyncService;

class SyncViewModel : public QObject
{
    Q_OBJECT
public:
    struct LastSyncStatus
    {
        QString statusText;
        // Only when the engine stopped with an error.
        std::optional<SyncErrorDetail> errorDetail;
    };

    // Reads the status of the service (the shared one when none is given) and fills the line at once.
    explicit SyncViewModel(SyncService *service = nullptr, QObject *parent = nullptr);

    const CloudSyncManager::SyncStatus &syncStatus() const { return m_syncStatus; }
    const LastSyncStatus &lastSyncStatus() const { return m_lastSyncStatus; }

    // Recomputes the line from syncStatus().
    void refreshLastSyncStatus();
    // The line of a stopped engine, with or without the error it stopped with.
    void stoppedStatus(const std::optional<CKError> &error);

Q_SIGNALS:
    // Sent on every assignment, also of an equal value, so every refresh is heard.
    void syncStatusChanged();
    void lastSyncStatusChanged(const SyncViewModel::LastSyncStatus &status);

private:
    SyncService &service() const;
    void setLastSyncStatus(LastSyncStatus status);

    SyncService *m_service;
    CloudSyncManager::SyncStatus m_syncStatus;
    LastSyncStatus m_lastSyncStatus;
};
Q_DECLARE_METATYPE(SyncViewModel::LastSyncStatus)
