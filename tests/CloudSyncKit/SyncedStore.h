// One device of the sync tests: a store of its own, an engine over it and a client of the cloud account. The
// engine is a small subclass whose context is the store's background context and whose state lives in defaults of
// its own, so two devices share one process. upload() does what the application's upload pass does.
#pragma once

#include "CloudSyncKit/CloudSyncManager.h"
#include "Platform/UserDefaults.h"
#include "TavrelinKit/ManagedObject.h"
#include "TavrelinKit/PersistenceController.h"
#include "support/MainQueueWait.h"

#include <QMap>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>

class StoreSyncManager : public CloudSyncManager
{
public:
    explicit StoreSyncManager(PersistenceController &store) : m_store(store) {}
    ~StoreSyncManager() override { stopAllWork(); }

    QStringList syncedEntities() const override;
    QHash<QString, QString> primaryKeys() const override { return {}; }
    CKRecordZone customZone() const override;
    ManagedObjectContext *managedObjectContext() override;

    // Runs before each batch is applied, so a test can spoil what arrived.
    std::optional<CKError> saveZoneChanges() override
    {
        if (beforeSavingZoneChanges)
            beforeSavingZoneChanges();
        return CloudSyncManager::saveZoneChanges();
    }
    std::function<void()> beforeSavingZoneChanges;

    UserDefaults &engineDefaults() const { return m_defaults; }
    using CloudSyncManager::workQueue;

protected:
    UserDefaults &defaults() const override { return m_defaults; }

private:
    PersistenceController &m_store;
    mutable UserDefaults m_defaults;
};

class SyncedStore
{
public:
    // The container is the device's client of the account; it must outlive this object.
    explicit SyncedStore(CloudContainer &container);
    ~SyncedStore();

    PersistenceController &store() { return *m_store; }
    ManagedObjectContext *viewContext() { return m_store->viewContext(); }
    StoreSyncManager &engine() { return *m_engine; }

    // Switches sync on with the store loaded and waits until the zone and subscription are there.
    void setUp();
    // Sends every unsynced object the filter takes (records with relations; system fields of the saved records
    // kept, synced set), then waits for the save; answers its error. `change` may alter a record before it is sent.
    std::optional<CKError> upload(const std::function<bool(const ManagedObject &object)> &filter = {},
                                  const std::function<void(CKRecord &record)> &change = {});
    // Deletes the records of the named objects on the server.
    std::optional<CKError> deleteRecords(const QList<CKRecordID> &recordIDs);
    // Fetches and waits for the completion; answers the error it ended with.
    std::optional<CKError> fetch();
    int completions() const { return m_completions; }

    // Runs the block on the view context and saves.
    void edit(const std::function<void(ManagedObjectContext *context)> &block);
    // Every synced object as "Entity recordID" to its syncable attributes and its relations by record name, for
    // comparing two stores.
    QMap<QString, QString> snapshot();
    // The record ID of the first object of the entity the predicate matches.
    CKRecordID recordIDOf(const QString &entityName, const QString &key, const QVariant &value);

private:
    QTemporaryDir m_folder;
    std::unique_ptr<PersistenceController> m_store;
    std::unique_ptr<StoreSyncManager> m_engine;
    int m_completions = 0;
};

// Lines of the in-memory log that contain the text.
int logLinesContaining(const QString &text);

// Snapshots print as their lines in failure messages.
inline void PrintTo(const QMap<QString, QString> &snapshot, std::ostream *out)
{
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it)
        *out << "\n  " << it.key().toStdString() << ": " << it.value().toStdString();
}
