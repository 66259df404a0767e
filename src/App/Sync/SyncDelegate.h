// The program's side of sync: what starts a sync pass or a deletion pass and when (both debounced by a second,
// run one at a time on the sync queue), the history token that deletion passes move and its file, the first-run
// data once the zone is ready, the retention purge and the preparation for a complete re-upload.
#pragma once

#include "CloudSyncKit/CloudSyncManager.h"
#include "Platform/Dispatch.h"
#include "TavrelinKit/HistoryToken.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CloudKitManager;
class DeletionOperation;
class ManagedObjectContext;
class PersistenceController;

class SyncDelegate : public QObject, public CloudSyncKitManagerDelegate
{
    Q_OBJECT
public:
    // The queue, the work items and the token are the owner's; the token file is written on each new token.
    SyncDelegate(CloudKitManager &manager, PersistenceController &store, OperationQueue &syncQueue,
                 WorkItem &delaySyncWorkItem, WorkItem &delayPersistentHistoryWorkItem,
                 std::optional<HistoryToken> &lastToken, QString tokenFile, QObject *parent = nullptr);
    ~SyncDelegate() override;

    static constexpr double debounceSeconds = 1.0;

    std::optional<HistoryToken> lastToken() const;
    // A present token is also written to the token file; none leaves the file as it is.
    void setLastToken(const std::optional<HistoryToken> &token);
    CloudKitManager &manager() const { return m_manager; }

    // One sync pass a second after the last request; a request replaces the pending one, whose completion then
    // runs with the pass that replaced it.
    void scheduleSyncOperation(std::function<void()> completion = {});
    void addSyncOperation(std::function<void()> completion = {});
    // The view context changed: a pass when sync may run now; while a pass or fetch runs (or waits to retry), one
    // as soon as the engine stops without an error, so the change never waits for the next edit.
    void onContextObjectsDidChange();
    // Saves reached the store: a deletion pass a second after the last of them, unless one is waiting in the
    // queue already (it will read them); one running gets another after it.
    void onRemoteChange();
    void addDeletionOperation();
    void observePersistentStoreRemoteChanges();
    // The engine's zone and subscription are ready: the first pass, the first-run data after it, and deletion
    // passes from now on.
    void customZoneDidReady() override;
    // The system woke: a stop with an error no longer blocks passes.
    void onSystemDidWake();

    // Runs on a task context: history before the token goes, then items older than the retention setting leave
    // (from the All list only, when they are in a list); saves.
    static void purgeHistoryAndOldItems(ManagedObjectContext *context, const std::optional<HistoryToken> &token);
    // Items last changed more than `days` × 86,400 s ago and still in the All list; answers how many were handled.
    static int purgeOldItems(int days, ManagedObjectContext *context);
    // Every synced object loses its record and is uploaded again as new; saves, then the completion on the main
    // queue.
    void prepareAllForResync(ManagedObjectContext *context, std::function<void()> completion = {});

private:
    void scheduleSyncIfUnsynced();

    CloudKitManager &m_manager;
    PersistenceController &m_store;
    OperationQueue &m_syncQueue;
    WorkItem &m_delaySyncWorkItem;
    WorkItem &m_delayPersistentHistoryWorkItem;
    std::optional<HistoryToken> &m_lastToken;
    QString m_tokenFile;
    mutable std::mutex m_tokenMutex;
    QList<std::function<void()>> m_pendingSyncCompletions;
    std::weak_ptr<DeletionOperation> m_lastDeletion;
    bool m_observingRemoteChanges = false;
    bool m_changedWhileBusy = false;
};
