/*
 * Holds the engine's shared state and the services its set-up leans on: locked accessors, the
 * cloud queue, the status with its notice, guarded retries and shutdown. A setter that affects
 * set-up stores its value under the lock, then schedules a pass. Record buffers and the relations
 * handler are handed out as copies, so callers use them without the lock. The lock is recursive,
 * which lets a method holding it call another that takes it.
 */
#include "CloudSyncKit/CloudSyncManager.h"
#include "CloudSyncKit/UserDefaults+ChangeToken.h"

#include "Platform/Clock.h"
#include "Platform/CloudKit/CloudOperations.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"

CloudSyncManager::CloudSyncManager(QObject *parent) : QObject(parent)
{
    CloudContainer &container = Platform::shared().cloudContainer();
    m_privateDatabase = container.privateCloudDatabase();
    m_publicDatabase = container.publicCloudDatabase();
}

CloudSyncManager::~CloudSyncManager()
{
    stopAllWork();
}

// The order matters. Clearing alive first makes pending blocks return early, cancelling lets a
// set-up pass that waits on the cloud queue get on, and the empty block then runs only after what
// the serial queue already held. On the work queue itself that last wait would never end, so it is
// skipped.
void CloudSyncManager::stopAllWork()
{
    m_life->alive = false;
    OperationQueue &queue = cloudQueue();
    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    if (!m_workQueue.isCurrent())
        m_workQueue.sync([] {});
}

CloudSyncKitManagerDelegate *CloudSyncManager::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

// Kept as a bare pointer, so its owner has to clear it on the main queue, where the delegate is
// called, before destroying it.
void CloudSyncManager::setDelegate(CloudSyncKitManagerDelegate *delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = delegate;
}

CloudDatabase *CloudSyncManager::privateDatabase() const
{
    std::lock_guard lock(m_mutex);
    return m_privateDatabase;
}

void CloudSyncManager::setPrivateDatabase(CloudDatabase *database)
{
    std::lock_guard lock(m_mutex);
    m_privateDatabase = database;
}

CloudDatabase *CloudSyncManager::publicDatabase() const
{
    std::lock_guard lock(m_mutex);
    return m_publicDatabase;
}

void CloudSyncManager::setPublicDatabase(CloudDatabase *database)
{
    std::lock_guard lock(m_mutex);
    m_publicDatabase = database;
}

bool CloudSyncManager::coreDataIsReady() const
{
    std::lock_guard lock(m_mutex);
    return m_coreDataIsReady;
}

// Schedules a pass on every call, even for false or an unchanged value; createCustomZone() decides
// whether there is anything to create.
void CloudSyncManager::setCoreDataIsReady(bool ready)
{
    {
        std::lock_guard lock(m_mutex);
        m_coreDataIsReady = ready;
    }
    setUpEnvironment();
}

bool CloudSyncManager::enableCustomZoneSync() const
{
    std::lock_guard lock(m_mutex);
    return m_enableCustomZoneSync;
}

void CloudSyncManager::setEnableCustomZoneSync(bool enable)
{
    {
        std::lock_guard lock(m_mutex);
        m_enableCustomZoneSync = enable;
        // Retries scheduled while sync was on do nothing once it is off.
        if (!enable)
            ++m_generation;
    }
    setUpEnvironment();
}

bool CloudSyncManager::environmentIsReady() const
{
    std::lock_guard lock(m_mutex);
    return m_environmentIsReady;
}

// An unset member means the defaults have not been read yet; the first answer is then kept. A
// later write to the defaults alone goes unseen, so code that changes the mark must set the member
// too.
bool CloudSyncManager::createdCustomZone() const
{
    std::lock_guard lock(m_mutex);
    if (!m_createdCustomZone)
        m_createdCustomZone = defaults().boolForKey(QString::fromLatin1(createdCustomZoneDefaultsKey));
    return *m_createdCustomZone;
}

bool CloudSyncManager::subscribedToPrivateChanges() const
{
    std::lock_guard lock(m_mutex);
    return m_subscribedToPrivateChanges;
}

CloudSyncManager::SyncStatus CloudSyncManager::syncStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_syncStatus;
}

void CloudSyncManager::setSyncStatus(const SyncStatus &status)
{
    std::lock_guard lock(m_mutex);
    // A second syncing() in a row moves no date and posts nothing, while stop(error) given twice
    // does both each time, since such stops never compare equal.
    const bool same = m_syncStatus == status;
    m_syncStatus = status;
    if (same)
        return;
    // The last sync date is the moment of the last change of status, entering a sync included.
    setLastSyncDate(Clock::current().now());
    // Posted under the lock, so the notices of writes from different threads keep the writes' order.
    QPointer<CloudSyncManager> self(this);
    // The notice carries no status: a listener that calls syncStatus() gets the current one, which
    // may be newer than the change that posted it.
    MainQueue::async([self] {
        if (self)
            Platform::shared().notificationCenter().post(QString::fromLatin1(syncStatusDidChangeNotification), self);
    });
}

// Only the database token counts; a stored zone token alone leaves this false.
bool CloudSyncManager::hasFetchedChanges() const
{
    return changeToken(defaults(), QString::fromLatin1(databaseChangeTokenDefaultsKey)).has_value();
}

std::optional<QDateTime> CloudSyncManager::lastSyncDate() const
{
    const QVariant value = defaults().objectForKey(QString::fromLatin1(lastSyncDateDefaultsKey));
    // A missing value, or one of another type such as text, answers nothing instead of being
    // converted.
    if (value.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return value.toDateTime();
}

void CloudSyncManager::setLastSyncDate(const std::optional<QDateTime> &date)
{
    const QString key = QString::fromLatin1(lastSyncDateDefaultsKey);
    if (date)
        defaults().setValue(key, *date);
    else
        defaults().removeObject(key);
}

QStringList CloudSyncManager::syncedEntities() const
{
    qFatal("Need implemetation");
}

QHash<QString, QString> CloudSyncManager::primaryKeys() const
{
    qFatal("Need implemetation");
}

CKRecordZone CloudSyncManager::customZone() const
{
    qFatal("Need implemetation");
}

ManagedObjectContext *CloudSyncManager::managedObjectContext()
{
    qFatal("Need implemetation");
}

QString CloudSyncManager::createdPrivateSubscriptionKey() const
{
    std::lock_guard lock(m_mutex);
    if (!m_createdPrivateSubscriptionKey)
        m_createdPrivateSubscriptionKey = QStringLiteral("PrivateSubscriptionID-") + customZone().zoneID.zoneName;
    return *m_createdPrivateSubscriptionKey;
}

// The lock makes simultaneous first callers share one queue. It is released on return, so callers
// wait on the queue without holding it, and completions can take it to set their flags.
OperationQueue &CloudSyncManager::cloudQueue()
{
    std::lock_guard lock(m_mutex);
    if (!m_cloudQueue)
        m_cloudQueue = std::make_unique<OperationQueue>(QStringLiteral("CloudSyncKitManager.cloud"));
    return *m_cloudQueue;
}

QPair<QString, std::optional<CKRecordValue>> CloudSyncManager::primaryKeyAndValue(const CKRecord &record) const
{
    // If primaryKeys() maps Note to uuid, a Note record gives uuid and that field's value, while a
    // type not listed gives recordID and the record's name.
    const QString key = primaryKeys().value(record.recordType(), QStringLiteral("recordID"));
    if (key == QLatin1String("recordID"))
        return {key, CKRecordValue(record.recordID().recordName)};
    return {key, record.objectForKey(key)};
}

UserDefaults &CloudSyncManager::defaults() const
{
    return Platform::shared().standardDefaults();
}

quint64 CloudSyncManager::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

std::function<void()> CloudSyncManager::guardedRetry(std::function<void()> block)
{
    // Noted when the retry is made, not when it runs: one made in generation 3 does nothing once a
    // reset has moved to 4.
    const quint64 scheduledIn = generation();
    return [this, life = m_life, scheduledIn, block = std::move(block)] {
        if (life->alive && generation() == scheduledIn)
            block();
    };
}

CloudSyncManager::SyncRelationsHandler CloudSyncManager::syncRelationsHandler() const
{
    std::lock_guard lock(m_mutex);
    return m_syncRelationsHandler;
}

void CloudSyncManager::setSyncRelationsHandler(SyncRelationsHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_syncRelationsHandler = std::move(handler);
}

QList<CKRecord> CloudSyncManager::changedRecords() const
{
    std::lock_guard lock(m_mutex);
    return m_changedRecords;
}

QList<QPair<QString, CKRecordID>> CloudSyncManager::deletedRecordsWithTypeIDs() const
{
    std::lock_guard lock(m_mutex);
    return m_deletedRecordsWithTypeIDs;
}

QList<CKRecord> CloudSyncManager::relationPendingSolveRecords() const
{
    std::lock_guard lock(m_mutex);
    return m_relationPendingSolveRecords;
}

CloudDatabase *CloudSyncManager::databaseFor(Database which) const
{
    return which == Database::publicDatabase ? publicDatabase() : privateDatabase();
}

void CloudSyncManager::addOperation(std::shared_ptr<CloudDatabaseOperation> operation, CloudDatabase *database)
{
    // Set before queuing, since the queue may start the operation at once.
    operation->database = database;
    cloudQueue().addOperation(std::move(operation));
}
