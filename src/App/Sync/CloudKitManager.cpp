/*
 * Adapts the general sync engine to one store and wraps its callback-style saves and deletions as
 * futures. A batch handed to saveFuture goes to saveAndSync, whose callback settles the promise;
 * the upload pass listens to that result to decide whether to prepare more, end or retry. The
 * status those passes set is what isSyncStopped reads back, and mayStartPass builds on it;
 * syncUnsyncedObjects does not ask mayStartPass itself, so that check belongs to whoever triggers
 * a pass. Two things are shared between threads: the zone name with its cached zone, under one
 * mutex, and the alive flag that queued blocks test before touching the manager.
 */
#include "App/Sync/CloudKitManager.h"

#include "App/Core/Settings.h"
#include "CloudSyncKit/CKError+Rules.h"
#include "Platform/Clock.h"
#include "Platform/CloudKit/CloudDatabase.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PasteStats.h"
#include "TavrelinKit/PersistenceController.h"

#include <QLocale>

#include <cmath>

CloudKitManager &CloudKitManager::shared()
{
    // Held through a pointer that is never deleted, so the destructor does not run at program exit
    // while other threads may still hold work.
    static CloudKitManager *manager =
        new CloudKitManager(PersistenceController::shared(), Platform::shared().cloudContainer());
    return *manager;
}

CloudKitManager::CloudKitManager(PersistenceController &store, CloudContainer &container, QObject *parent)
    : CloudSyncManager(parent), m_store(store)
{
    setPrivateDatabase(container.privateCloudDatabase());
    setPublicDatabase(container.publicCloudDatabase());
}

CloudKitManager::~CloudKitManager()
{
    *m_alive = false;
    // The flag is cleared first, so a wrapped block that starts while the work is being stopped,
    // or later, finds it false and does nothing.
    stopAllWork();
}

QStringList CloudKitManager::syncedEntities() const
{
    // The upload pass and deleteAllRecords each keep their own entity list, so an entity added
    // here has to be considered there too.
    return {PasteItem::entityName(), PasteStats::entityName(),  PasteItemData::entityName(),
            PasteList::entityName(), Application::entityName(), ExcludeRule::entityName()};
}

CKRecordZone CloudKitManager::customZone() const
{
    std::lock_guard lock(m_zoneMutex);
    // Reads the name member directly: customZoneName() takes the same non-recursive mutex and
    // would deadlock here. A name set after this first read no longer changes the zone, so it has
    // to be set before.
    if (!m_storedCustomZone)
        m_storedCustomZone = CKRecordZone{CKRecordZoneID{m_customZoneName, CKCurrentUserDefaultName}};
    return *m_storedCustomZone;
}

ManagedObjectContext *CloudKitManager::managedObjectContext()
{
    return m_store.backgroundContext();
}

QString CloudKitManager::customZoneName() const
{
    std::lock_guard lock(m_zoneMutex);
    return m_customZoneName;
}

void CloudKitManager::setCustomZoneName(const QString &name)
{
    std::lock_guard lock(m_zoneMutex);
    m_customZoneName = name;
}

bool CloudKitManager::isSyncStopped() const
{
    // One copy is taken so that the kind and the error tested below belong to the same moment.
    const SyncStatus status = syncStatus();
    if (status.kind() != SyncStatus::Kind::stop) {
        cloudManagerLog().debug(u"Sync is not stopped yet");
        return false;
    }
    // A pass that ended with an error counts as not stopped, which keeps mayStartPass false until
    // the status changes.
    if (status.error()) {
        cloudManagerLog().debug(u"Sync is stopped with error: %1", status.error()->localizedDescription());
        return false;
    }
    return true;
}

bool CloudKitManager::mayStartPass() const
{
    const Logger &log = cloudManagerLog();
    if (!sharedDefaults().boolForKey(SettingsKey::enableSync)) {
        log.debug(u"Sync is not enabled");
        return false;
    }
    if (!environmentIsReady()) {
        log.debug(u"Environment is not ready");
        return false;
    }
    if (!isSyncStopped()) {
        log.debug(u"Sync is not stopped without error");
        return false;
    }
    return true;
}

bool CloudKitManager::canSync()
{
    return shared().mayStartPass();
}

QString CloudKitManager::lastSyncDescription() const
{
    const std::optional<QDateTime> date = lastSyncDate();
    if (!date) {
        //% "Never"
        return qtTrId("sync.never-sync");
    }
    // A last sync later than the current clock gives a negative interval, which falls into the
    // "few seconds" case.
    const double interval = double(date->msecsTo(Clock::current().now())) / 1000.0;
    if (interval < 60) {
        //% "A few seconds ago"
        return qtTrId("sync.a-few-seconds-ago");
    }
    // Seconds are rounded before the whole-number division: 119.6 s becomes 120 and gives 2
    // minutes, 119.4 s becomes 119 and gives 1.
    const qint64 minutes = qint64(std::round(interval)) / 60;
    if (interval < 3600) {
        //% "%1 minutes ago"
        return qtTrId("sync.%d-minutes-ago").arg(minutes);
    }
    // Hours are cut, not rounded: 7199 s is 119 minutes and shows as 1 hour.
    if (interval < 86400) {
        //% "%1 hours ago"
        return qtTrId("sync.%d-hours-ago").arg(minutes / 60);
    }
    const QLocale locale;
    const QDateTime local = date->toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(" ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

SyncFuture CloudKitManager::saveFuture(const QList<CKRecord> &records,
                                       const QHash<QString, ObjectID> &objectIDsByRecordName,
                                       ManagedObjectContext *context)
{
    const qsizetype count = records.size();
    cloudManagerLog().info(u"Create future for %1 unsynced records", count);
    // The outer block captures by reference and so must run before this function returns. The
    // inner callback may come later, so it holds its own copies of the count and the promise.
    return SyncFuture([&](SyncFuture::Promise promise) {
        // An empty batch succeeds at once without a request, so a waiting caller still gets its
        // answer.
        if (records.isEmpty()) {
            promise(std::nullopt);
            return;
        }
        // With allKeys the local values overwrite the server's record even if it changed
        // meanwhile; deletions use ifServerRecordUnchanged instead.
        saveAndSync(records, objectIDsByRecordName, context, CKRecordSavePolicy::allKeys,
                    [count, promise](const std::optional<CKError> &error) {
                        if (error) {
                            cloudManagerLog().error(u"Sync %1 records error: %2", count, error->localizedDescription());
                            promise(error);
                            return;
                        }
                        cloudManagerLog().info(u"Sync %1 records succeed.", count);
                        promise(std::nullopt);
                    });
    });
}

SyncFuture CloudKitManager::deleteFuture(const QList<CKRecordID> &recordIDs)
{
    const qsizetype count = recordIDs.size();
    cloudManagerLog().info(u"Create future for %1 to delete recordIDs", count);
    return SyncFuture([&](SyncFuture::Promise promise) {
        if (recordIDs.isEmpty()) {
            promise(std::nullopt);
            return;
        }
        deleteRecords(recordIDs, Database::privateDatabase, CKRecordSavePolicy::ifServerRecordUnchanged,
                      [count, promise](const QList<CKRecordID> &, const std::optional<CKError> &error) {
                          if (error) {
                              cloudManagerLog().error(u"Delete %1 records error: %2", count,
                                                      error->localizedDescription());
                              promise(error);
                              return;
                          }
                          cloudManagerLog().info(u"Delete %1 records succeed.", count);
                          promise(std::nullopt);
                      });
    });
}

void CloudKitManager::deleteAllRecords(std::function<void(const std::variant<int, CKError> &result)> completion)
{
    ManagedObjectContext *context = m_store.backgroundContext();
    // The store is read on the context's own queue. If the manager is gone by the time the block
    // starts, the completion is not called.
    context->perform(whileAlive([this, context, completion] {
        QList<CKRecordID> recordIDs;
        for (const QString &entity : {PasteItem::entityName(), PasteItemData::entityName(), PasteList::entityName(),
                                      Application::entityName(), ExcludeRule::entityName()})
            recordIDs += prepareToDelete(entity, context);
        deleteRecords(recordIDs, Database::privateDatabase, CKRecordSavePolicy::ifServerRecordUnchanged,
                      [completion](const QList<CKRecordID> &deleted, const std::optional<CKError> &error) {
                          if (!completion)
                              return;
                          // The answer holds either the error or the count; after an error, the
                          // number of records already deleted is not passed on.
                          if (error)
                              completion(*error);
                          else
                              completion(int(deleted.size()));
                      });
    }));
}

std::function<void()> CloudKitManager::whileAlive(std::function<void()> block)
{
    // The block owns a share of the flag, so the test is valid even after the manager is
    // destroyed. It is made once, just before the block runs.
    return [alive = m_alive, block = std::move(block)] {
        if (*alive)
            block();
    };
}
