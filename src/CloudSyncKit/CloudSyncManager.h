#pragma once
// The sync engine: keeps a store's synced entities in step with one custom zone of the account's private cloud
// database. It sets up the zone and the database subscription, fetches the zone's changes and applies them to the
// subclass's context, and offers the record operations the application's uploads use. A subclass supplies the
// entities, the zone, the primary keys and the context. One lock guards the fields, flags and buffers, so any
// thread may read and write them; no lock is held while the engine calls out.

#include "Platform/CloudKit/CloudOperations.h"
#include "Platform/Dispatch.h"
#include "TavrelinKit/ObjectID.h"
#include "TavrelinKit/ObjectIDList.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <variant>

class ManagedObject;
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

    // The author of the saves that apply fetched changes (and only of those), so readers of the store's history
    // can tell them from local edits.
    static constexpr const char *fetchedChangesTransactionAuthor = "CloudSyncKit.fetchedChanges";

    using FetchCompletion = std::function<void(const std::optional<CKError> &error)>;
    using SyncRelationsHandler = std::function<void(std::function<void()> done)>;
    using RecordsResult = std::variant<QList<CKRecord>, CKError>;
    using RecordsCompletion = std::function<void(const RecordsResult &result)>;

    // The databases are those of the platform's cloud container; a subclass may replace them.
    explicit CloudSyncManager(QObject *parent = nullptr);
    // A subclass whose engine may go while work runs calls stopAllWork() in its own destructor first.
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

    // Whether changes were fetched since the stored tokens were last cleared (a first run, a reset).
    bool hasFetchedChanges() const;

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

    // Set-up: schedules the zone creation (or check) and the subscription on the work queue; once both are there
    // the delegate is told on the main queue (without a delegate a fetch starts). A step retried after the
    // server's interval runs the whole set-up again.
    virtual void setUpEnvironment();
    virtual void createCustomZone();
    virtual void checkCustomZone();
    virtual void subscribeToPrivateChanges();
    // Forgets the zone and the subscription, then sets up again.
    virtual void resetEnvironment();
    // Forgets every stored state and flag and starts nothing. Retries scheduled before either reset do nothing.
    virtual void resetSyncState();

    // Fetches the custom zone's changes since the stored tokens and applies them; the completion runs once on the
    // main queue with the error the fetch ended with (at once, with none, while sync is off). A fetch asked for
    // while one runs starts after it.
    virtual void fetchDatabaseChanges(FetchCompletion completion = {});
    // Fetches the zones' changes, applying them batch by batch; the tokens move only after a batch was saved, the
    // database token with the zone's last batch. Expired tokens and retries repeat the fetch with the same
    // completion, which still runs once.
    virtual void fetchZoneChanges(CloudDatabase *database,
                                  const std::optional<CKServerChangeToken> &databaseChangeToken,
                                  const QList<CKRecordZoneID> &zoneIDs, FetchCompletion completion);
    // Applies and empties the changed and deleted buffers in the subclass's context, in one save of its own author,
    // and waits for it. On any failure (a save, a lookup, an unreadable asset) nothing of the batch is kept and the
    // error is answered.
    virtual std::optional<CKError> saveZoneChanges();
    // Tries the references of the kept records once more, empties the list, saves; the completion runs on the main
    // queue afterwards.
    virtual void solvePendingRelations(std::function<void()> completion);
    SyncRelationsHandler syncRelationsHandler() const;
    void setSyncRelationsHandler(SyncRelationsHandler handler);

    QList<CKRecord> changedRecords() const;
    QList<QPair<QString, CKRecordID>> deletedRecordsWithTypeIDs() const;
    QList<CKRecord> relationPendingSolveRecords() const;

    // The record operations: one operation each on cloudQueue, the outcome handed unchanged to the completion on
    // the main queue; they log, retry and change no status.
    virtual void
    saveRecords(const QList<CKRecord> &records, Database database, CKRecordSavePolicy savePolicy,
                std::function<void(const QList<CKRecord> &saved, const std::optional<CKError> &error)> completion = {});
    virtual void deleteRecords(
        const QList<CKRecordID> &recordIDs, Database database, CKRecordSavePolicy savePolicy,
        std::function<void(const QList<CKRecordID> &deleted, const std::optional<CKError> &error)> completion = {});
    // Follows the cursor to the query's end; the records gathered so far come first.
    virtual void continueQuery(const CKQueryCursor &cursor, const QList<CKRecord> &records, Database database,
                               RecordsCompletion completion = {});
    // A failure answers only the error, even when some records arrived.
    virtual void fetchRecords(const QList<CKRecordID> &recordIDs, Database database, RecordsCompletion completion = {});
    virtual void performQuery(std::shared_ptr<CKQueryOperation> operation, Database database,
                              RecordsCompletion completion = {});
    // One page: its records, the cursor of the next one and the error, whatever they are.
    virtual void
    performQueryPage(std::shared_ptr<CKQueryOperation> operation, Database database,
                     std::function<void(const QList<CKRecord> &records, const std::optional<CKQueryCursor> &cursor,
                                        const std::optional<CKError> &error)>
                         completion = {});

    // Uploads and their marks. Each returns at once and answers on the main queue; with sync off nothing is sent
    // and the answer is no error. A saved record's object is marked synced only when its updateDate is still the
    // one the record carried (an edit made meanwhile goes with the next upload); either way it keeps the server's
    // system fields. A failed save of the marks is answered as the error.
    using BatchCompletion = std::function<void(const std::optional<CKError> &error)>;
    using RecordCompletion =
        std::function<void(const std::optional<CKRecord> &saved, const std::optional<CKError> &error)>;
    virtual void saveAndSync(const QList<CKRecord> &records, const QHash<QString, ObjectID> &objectIDsByRecordName,
                             ManagedObjectContext *context, CKRecordSavePolicy savePolicy,
                             BatchCompletion completion = {});
    // The records of objects of the context (called on its queue), if the server's record is unchanged.
    virtual void saveAndSync(const QList<ManagedObject *> &objects, ManagedObjectContext *context,
                             BatchCompletion completion = {});
    // One object of the subclass's context (called on its queue).
    virtual void saveAndSync(ManagedObject *object, RecordCompletion completion = {});
    // The same with a reference to another record under the key; with sync off the answer comes before returning.
    virtual void saveAndSync(ManagedObject *object, const CKRecord &referenceTo, const QString &key,
                             CKReference::Action action, RecordCompletion completion = {});
    // Deletes the record the object's system fields name; an object without them answers no error at once.
    virtual void deleteRecord(ManagedObject *object, BatchCompletion completion = {});

    // Per entity, on the context's queue: the unsynced objects' records (new ones get their record name and system
    // fields now) and their record names; clearing every object's sync state (not saved); the record IDs of every
    // object that has system fields.
    void prepareUnsynced(const QString &entityName, ManagedObjectContext *context, QList<CKRecord> &records,
                         QHash<QString, ObjectID> &objectIDsByRecordName);
    // The same in two steps, for an upload that prepares a long list a part at a time: the ids of the entity's
    // unsynced objects (logged as prepareUnsynced logs its fetch; none when they cannot be read), and the records of
    // some objects of one entity, their relations read for all of them at once.
    ObjectIDList unsyncedObjectIDs(const QString &entityName, ManagedObjectContext *context);
    void prepareRecords(const QList<ManagedObject *> &objects, ManagedObjectContext *context, QList<CKRecord> &records,
                        QHash<QString, ObjectID> &objectIDsByRecordName);
    void prepareToResync(const QString &entityName, ManagedObjectContext *context);
    QList<CKRecordID> prepareToDelete(const QString &entityName, ManagedObjectContext *context);
    // The unsynced objects of every synced entity, answered on the main queue.
    void countUnsyncedObjects(std::function<void(int count)> completion);

protected:
    // The standard defaults of the process, where the engine keeps its state.
    virtual UserDefaults &defaults() const;
    SerialQueue &workQueue() { return m_workQueue; }
    // Ends the engine's work: nothing more is started or delivered, the queued operations are cancelled, and this
    // returns once the running operation and set-up have ended.
    void stopAllWork();

private:
    struct Life
    {
        std::atomic<bool> alive{true};
    };
    struct FetchRun;
    struct ZoneFetchAttempt;

    // What a saved batch leaves to be marked, and the batches waiting for the context's queue.
    struct PendingMarks
    {
        QList<CKRecord> saved;
        QHash<QString, CKRecord> uploadedByName;
        QHash<QString, ObjectID> objectIDsByRecordName;
        BatchCompletion completion;
    };
    struct MarkQueue
    {
        std::mutex mutex;
        QHash<ManagedObjectContext *, QList<PendingMarks>> waiting;
    };
    static void queueMarks(const std::shared_ptr<MarkQueue> &queue, ManagedObjectContext *context, PendingMarks marks);
    static void markQueued(const std::shared_ptr<MarkQueue> &queue, ManagedObjectContext *context);

    CloudDatabase *databaseFor(Database which) const;
    void addOperation(std::shared_ptr<CloudDatabaseOperation> operation, CloudDatabase *database);
    // Runs a query page after the records gathered so far, following its cursor to the end.
    void runQuery(std::shared_ptr<CKQueryOperation> operation, std::shared_ptr<QList<CKRecord>> gathered,
                  Database database, RecordsCompletion completion);
    void runSetUp();
    quint64 generation() const;
    // A retry that does nothing once the engine was reset, sync switched off or the engine is gone.
    std::function<void()> guardedRetry(std::function<void()> block);
    void startDatabaseFetch(const std::shared_ptr<FetchRun> &run);
    void endOfFetch(const std::shared_ptr<FetchRun> &run, const std::optional<CKError> &error);
    void finishFetch(const std::shared_ptr<FetchRun> &run, const std::optional<CKError> &error);
    bool isSyncedType(const QString &recordType) const;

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
    quint64 m_generation = 0;
    QList<CKRecord> m_changedRecords;
    QList<QPair<QString, CKRecordID>> m_deletedRecordsWithTypeIDs;
    QList<CKRecord> m_relationPendingSolveRecords;
    SyncRelationsHandler m_syncRelationsHandler;
    bool m_fetchRunning = false;
    QList<FetchCompletion> m_waitingFetches;
    std::shared_ptr<Life> m_life = std::make_shared<Life>();
    std::shared_ptr<MarkQueue> m_marks = std::make_shared<MarkQueue>();
    SerialQueue m_workQueue{QStringLiteral("CloudSyncKitManager")};
    std::unique_ptr<OperationQueue> m_cloudQueue;
};
