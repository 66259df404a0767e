/*
 * Brings the custom zone and then the database subscription into being, and afterwards tells the
 * delegate or starts a fetch. A set-up pass runs on the work queue and blocks there while cloud
 * operations finish; their completions report to the pass only through flags, read after each
 * wait. A retryable failure schedules a whole new pass, so the steps have to be repeatable. The
 * resets clear the flags and raise the generation, which turns retries scheduled earlier into
 * no-ops.
 */
#include "CloudSyncKit/CKError+Rules.h"
#include "CloudSyncKit/CloudSyncManager.h"
#include "Platform/Logger.h"
#include "Platform/UserDefaults.h"

namespace {
QString zonesDescription(const QList<CKRecordZone> &zones)
{
    QStringList descriptions;
    for (const CKRecordZone &zone : zones)
        descriptions.append(zone.zoneID.description());
    return descriptions.join(QStringLiteral(", "));
}
} // namespace

void CloudSyncManager::setUpEnvironment()
{
    // The life flag is captured beside this because the block may outlast the engine; it has to be
    // tested before a member is touched.
    m_workQueue.async([this, life = m_life] {
        if (life->alive)
            runSetUp();
    });
}

// Blocks its thread at both waits, so it is run from the work queue and not by the caller of
// setUpEnvironment(). A creation or subscription that failed or was skipped leaves its flag false,
// and the pass ends quietly at the next test.
void CloudSyncManager::runSetUp()
{
    createCustomZone();
    // The zone check may add a creation while this waits; the wait covers it.
    cloudQueue().waitUntilAllOperationsAreFinished();
    if (!m_life->alive || !createdCustomZone())
        return;
    subscribeToPrivateChanges();
    cloudQueue().waitUntilAllOperationsAreFinished();
    // Setters start passes too, so an environment that is already ready ends the pass here; the
    // delegate is not told again until a reset clears the flag.
    if (!m_life->alive || !subscribedToPrivateChanges() || environmentIsReady())
        return;
    if (!delegate()) {
        fetchDatabaseChanges();
    } else {
        MainQueue::async([this, life = m_life] {
            if (!life->alive)
                return;
            // Looked up again because the delegate may have been replaced or cleared before the
            // main queue got here.
            if (CloudSyncKitManagerDelegate *told = delegate())
                told->customZoneDidReady();
        });
    }
    std::lock_guard lock(m_mutex);
    m_environmentIsReady = true;
}

void CloudSyncManager::createCustomZone()
{
    // checkCustomZone() does nothing unless the zone is marked as created, so a first run with
    // sync off sends no request at all.
    if (createdCustomZone() || !enableCustomZoneSync() || !coreDataIsReady()) {
        checkCustomZone();
        return;
    }
    auto operation =
        std::make_shared<CKModifyRecordZonesOperation>(QList<CKRecordZone>{customZone()}, QList<CKRecordZoneID>{});
    operation->modifyRecordZonesCompletionBlock = [this, life = m_life](const QList<CKRecordZone> &saved,
                                                                        const QList<CKRecordZoneID> &,
                                                                        const std::optional<CKError> &error) {
        if (!life->alive)
            return;
        const Logger &log = cloudManagerLog();
        if (error) {
            log.error(u"Create custom zone error: %1", error->localizedDescription());
            if (retryIfPossible(*error, &log, guardedRetry([this] { setUpEnvironment(); })))
                setSyncStatus(SyncStatus::waitingForRetry());
            else
                setSyncStatus(SyncStatus::stop(*error));
            return;
        }
        log.info(u"Create custom zone ok: %1", zonesDescription(saved));
        // The stored mark outlives the process, so the next launch checks the zone instead of
        // creating it.
        defaults().setValue(QString::fromLatin1(createdCustomZoneDefaultsKey), true);
        std::lock_guard lock(m_mutex);
        m_createdCustomZone = true;
    };
    addOperation(operation, privateDatabase());
}

void CloudSyncManager::checkCustomZone()
{
    if (!createdCustomZone())
        return;
    auto operation = std::make_shared<CKFetchRecordZonesOperation>(QList<CKRecordZoneID>{customZone().zoneID});
    operation->fetchRecordZonesCompletionBlock = [this, life = m_life](const QHash<CKRecordZoneID, CKRecordZone> &zones,
                                                                       const std::optional<CKError> &error) {
        if (!life->alive)
            return;
        const Logger &log = cloudManagerLog();
        if (!error) {
            if (!zones.isEmpty())
                return;
            log.error(u"Custom zone reported as existing, but it doesn't exist. Creating.");
            {
                std::lock_guard lock(m_mutex);
                // Set to false rather than emptied: an empty value would make createdCustomZone()
                // read the stored mark again, which still says true, and the creation below would
                // turn back into a check.
                m_createdCustomZone = false;
            }
            createCustomZone();
            return;
        }
        log.error(u"Failed to check for custom zone existence: %1", error->localizedDescription());
        if (retryIfPossible(*error, &log, guardedRetry([this] { setUpEnvironment(); }))) {
            setSyncStatus(SyncStatus::waitingForRetry());
            return;
        }
        log.error(u"Irrecoverable error when fetching custom zone, assuming it doesn't exist: %1",
                  error->localizedDescription());
        setSyncStatus(SyncStatus::stop(*error));
        // guardedRetry() notes the generation now, so a reset or switch-off that comes before the
        // main queue runs this block cancels it.
        MainQueue::async(guardedRetry([this] {
            {
                std::lock_guard lock(m_mutex);
                m_createdCustomZone = false;
            }
            // The whole set-up, so that a zone made again also gets the engine ready.
            setUpEnvironment();
        }));
    };
    addOperation(operation, privateDatabase());
}

// The flag lives only in memory, so a new process subscribes again, under the same ID as long as
// the zone keeps its name.
void CloudSyncManager::subscribeToPrivateChanges()
{
    if (!enableCustomZoneSync() || subscribedToPrivateChanges())
        return;
    CKDatabaseSubscription subscription;
    subscription.subscriptionID = createdPrivateSubscriptionKey();
    subscription.notificationInfo.shouldSendContentAvailable = true;
    auto operation =
        std::make_shared<CKModifySubscriptionsOperation>(QList<CKDatabaseSubscription>{subscription}, QStringList{});
    operation->modifySubscriptionsCompletionBlock = [this, life = m_life](const QList<CKDatabaseSubscription> &,
                                                                          const QStringList &,
                                                                          const std::optional<CKError> &error) {
        if (!life->alive)
            return;
        const Logger &log = cloudManagerLog();
        if (error) {
            log.error(u"Subscribe change error: %1", error->localizedDescription());
            if (retryIfPossible(*error, &log, guardedRetry([this] { setUpEnvironment(); })))
                setSyncStatus(SyncStatus::waitingForRetry());
            else
                setSyncStatus(SyncStatus::stop(*error));
            return;
        }
        log.info(u"Subscribe change succeed");
        std::lock_guard lock(m_mutex);
        m_subscribedToPrivateChanges = true;
    };
    addOperation(operation, privateDatabase());
}

// The change tokens stay stored, so a later fetch goes on from them; resetSyncState() drops them
// too.
void CloudSyncManager::resetEnvironment()
{
    defaults().removeObject(QString::fromLatin1(createdCustomZoneDefaultsKey));
    {
        std::lock_guard lock(m_mutex);
        m_createdCustomZone = false;
        m_subscribedToPrivateChanges = false;
        m_environmentIsReady = false;
        ++m_generation;
    }
    setUpEnvironment();
}

void CloudSyncManager::resetSyncState()
{
    for (const char *key : {createdCustomZoneDefaultsKey, databaseChangeTokenDefaultsKey, zoneChangeTokenDefaultsKey,
                            lastSyncDateDefaultsKey})
        defaults().removeObject(QString::fromLatin1(key));
    std::lock_guard lock(m_mutex);
    m_createdCustomZone = false;
    m_subscribedToPrivateChanges = false;
    m_environmentIsReady = false;
    ++m_generation;
}
