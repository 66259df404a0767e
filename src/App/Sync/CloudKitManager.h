// The program's sync manager: the engine answered for this store (its six synced entities, the "Tavrelin" zone,
// the store's background context), the checks the rest of the program asks (may a pass run, the last-sync
// text), and the passes that change the zone on the program's own initiative: uploading what is unsynced in
// batches, deleting record IDs in batches, deleting items the server refused.
#pragma once

#include "App/Sync/SyncFuture.h"
#include "CloudSyncKit/CloudSyncManager.h"

#include <QSet>

#include <atomic>
#include <variant>

class CloudContainer;
class PersistenceController;

class CloudKitManager : public CloudSyncManager
{
public:
    using Completion = std::function<void(const std::optional<CKError> &error)>;

    // The manager of the shared store and the platform's cloud container, made on first use.
    static CloudKitManager &shared();
    // Whether the shared manager may start a pass now: sync switched on, the zone ready, and no work running and no
    // error left from the last.
    static bool canSync();

    CloudKitManager(PersistenceController &store, CloudContainer &container, QObject *parent = nullptr);
    ~CloudKitManager() override;

    QStringList syncedEntities() const override;
    QHash<QString, QString> primaryKeys() const override { return {}; }
    // Built from the zone name on the first read and kept.
    CKRecordZone customZone() const override;
    ManagedObjectContext *managedObjectContext() override;
    // Fetched records find the objects every machine makes under their derived names.
    std::optional<CKError> saveZoneChanges() override;

    QString customZoneName() const;
    void setCustomZoneName(const QString &name);

    // Stopped without an error.
    bool isSyncStopped() const;
    // The checks of canSync() on this manager.
    bool mayStartPass() const;
    // "Never", "A few seconds ago", minutes, hours, or the short date and time from a day on.
    QString lastSyncDescription() const;

    SyncFuture saveFuture(const QList<CKRecord> &records, const QHash<QString, ObjectID> &objectIDsByRecordName,
                          ManagedObjectContext *context);
    SyncFuture deleteFuture(const QList<CKRecordID> &recordIDs);
    // Deletes the records of every stored object but the statistics, in one request; answers how many went.
    void deleteAllRecords(std::function<void(const std::variant<int, CKError> &result)> completion);

    // What every machine makes for itself (the All list, the statistics, an application by its bundle identifier
    // and its exclusion rule) is one object of all machines: its record name is derived from what it is. None for
    // anything else.
    static QString derivedRecordName(const ManagedObject &object);
    // Gives such objects that have no record name yet theirs, and saves; on the context's queue.
    void assignDerivedRecordNames(ManagedObjectContext *context);

    // Uploads every unsynced object in batches of the limit. A too-large answer starts again with half the limit
    // (down to 1, not for a single record too large by itself), an answer asking to wait starts again after the
    // wait; the completion runs once, when the chain of passes ends. Callable from any thread.
    void syncUnsyncedObjects(int batchLimit, Completion completion = {});
    // Deletes the records in batches of 400; the completion runs once.
    void deleteRecordIDs(const QSet<CKRecordID> &recordIDs, Completion completion = {});
    static constexpr int deletionBatchSize = 400;
    // Deletes, locally, the items whose records the failure names as too large (the item of a data record too).
    void deleteUnsyncedItems(const CKError &failure);
    void deleteUnsyncedItems(ManagedObjectContext *context, const CKError &failure);

private:
    struct UploadPass;
    void runUploadPass(ManagedObjectContext *context, int batchLimit, Completion completion);
    // On the context's queue: prepares the next objects, saves their new record names and hands their batches on.
    void prepareUploadRecords(const std::shared_ptr<UploadPass> &pass);
    void uploadBatchEnded(const std::shared_ptr<UploadPass> &pass, qsizetype count,
                          const std::optional<CKError> &outcome);
    void prepareMoreIfNeeded(const std::shared_ptr<UploadPass> &pass);
    void endUploadPass(const std::optional<CKError> &outcome, int batchLimit, Completion completion);
    void halveUploadLimit(const CKError &error, int batchLimit, Completion completion);
    // Runs the block unless the manager has gone meanwhile.
    std::function<void()> whileAlive(std::function<void()> block);

    PersistenceController &m_store;
    QString m_customZoneName = QStringLiteral("Tavrelin");
    mutable std::optional<CKRecordZone> m_storedCustomZone;
    mutable std::mutex m_zoneMutex;
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};
