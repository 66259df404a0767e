#pragma once
// The sync engine: keeps a store's synced entities in step with one custom zone of the account's private cloud
// database. This object holds the engine's state (status and last sync date, the zone and subscription flags), its
// queues and the databases; a subclass supplies the entities, the zone, the primary keys and the context. Every
// field is guarded by one lock, so any thread may read and write it.

#include "Platform/CloudKit/CloudDatabase.h"
#include "Platform/Dispatch.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <memory>
#include <mutex>

class ManagedObjectContext;
class UserDefaults;

// Told on the main queue once the custom zone and the database subscription are ready.
class CloudSyncKitManagerDelegate
{
public:
    virtual ~CloudSyncKitManagerDelegate() = default;
    virtual void customZoneDidReady() = 0;
};

class CloudSyncManager : public QObject
{
    Q_OBJECT
public:
    // Idle, syncing, or waiting for a retry; a stop may carry the error the last work ended with.
    class SyncStatus
    {
    public:
        enum class Kind
        {
            stop,
            syncing,
            waitingForRetry,
        };
        static SyncStatus stop(std::optional<CKError> error = std::nullopt) { return {Kind::stop, std::move(error)}; }
        static SyncStatus syncing() { return {Kind::syncing, std::nullopt}; }
        static SyncStatus waitingForRetry() { return {Kind::waitingForRetry, std::nullopt}; }

        Kind kind() const { return m_kind; }
        const std::optional<CKError> &error() const { return m_error; }
        // A stop carrying an error equals nothing, not even the same stop: every failure is news.
        bool operator==(const SyncStatus &other) const { return m_kind == other.m_kind && !m_error && !other.m_error; }

    private:
        SyncStatus(Kind kind, std::optional<CKError> error) : m_kind(kind), m_error(std::move(error)) {}
        Kind m_kind;
        std::optional<CKError> m_error;
    };

    enum class Database
    {
        privateDatabase,
        publicDatabase,
    };

    static constexpr const char *createdCustomZoneDefaultsKey = "kCreatedCustomZoneDefaultsKey";
    static constexpr const char *databaseChangeTokenDefaultsKey = "kDatabaseChangeTokenDefaultsKey";
    static constexpr const char *zoneChangeTokenDefaultsKey = "kZoneChangeTokenDefaultsKey";
    static constexpr const char *lastSyncDateDefaultsKey = "kLastSyncDateDefaultsKey";
    // Posted on the main queue, with the engine as object, whenever the status changes.
    static constexpr const char *syncStatusDidChangeNotification = "CloudSyncManagerSyncStatusDidChanged";

    // The databases are those of the platform's cloud container; a subclass may replace them.
    explicit CloudSyncManager(QObject *parent = nullptr);
    ~CloudSyncManager() override;

    CloudSyncKitManagerDelegate *delegate() const;
    void setDelegate(CloudSyncKitManagerDelegate *delegate);
    CloudDatabase *privateDatabase() const;
    void setPrivateDatabase(CloudDatabase *database);
    CloudDatabase *publicDatabase() const;
    void setPublicDatabase(CloudDatabase *database);

    bool coreDataIsReady() const;
    void setCoreDataIsReady(bool ready);
    bool enableCustomZoneSync() const;
    void setEnableCustomZoneSync(bool enable);
    bool environmentIsReady() const;
    // Read from the standard defaults on first use; only the engine changes it afterwards.
    bool createdCustomZone() const;
    bool subscribedToPrivateChanges() const;

    SyncStatus syncStatus() const;
    // Stores the status; a different one moves the last sync date and posts the change on the main queue.
    void setSyncStatus(const SyncStatus &status);
    std::optional<QDateTime> lastSyncDate() const;
    void setLastSyncDate(const std::optional<QDateTime> &date);

    // What a subclass supplies. Calling one that was not overridden stops the process.
    virtual QStringList syncedEntities() const;
    virtual QHash<QString, QString> primaryKeys() const;
    virtual CKRecordZone customZone() const;
    virtual ManagedObjectContext *managedObjectContext();

    // "PrivateSubscriptionID-" and the custom zone's name, fixed at the first read.
    QString createdPrivateSubscriptionKey() const;
    OperationQueue &cloudQueue();
    // The attribute that identifies a fetched record's object and its value: the type's primary key, else
    // "recordID" with the record's name.
    QPair<QString, std::optional<CKRecordValue>> primaryKeyAndValue(const CKRecord &record) const;

protected:
    UserDefaults &defaults() const;
    SerialQueue &workQueue() { return m_workQueue; }

private:
    mutable std::recursive_mutex m_mutex;
    CloudSyncKitManagerDelegate *m_delegate = nullptr;
    CloudDatabase *m_privateDatabase = nullptr;
    CloudDatabase *m_publicDatabase = nullptr;
    bool m_coreDataIsReady = false;
    bool m_enableCustomZoneSync = false;
    bool m_environmentIsReady = false;
    mutable std::optional<bool> m_createdCustomZone;
    bool m_subscribedToPrivateChanges = false;
    SyncStatus m_syncStatus = SyncStatus::stop();
    mutable std::optional<QString> m_createdPrivateSubscriptionKey;
    SerialQueue m_workQueue{QStringLiteral("CloudSyncKitManager")};
    std::unique_ptr<OperationQueue> m_cloudQueue;
};
