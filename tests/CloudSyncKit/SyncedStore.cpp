/*
 * Stands in for one device of a sync test and turns the engine's asynchronous calls into blocking
 * ones. Construction loads a store in a temporary folder and hands the engine both cloud
 * databases; setUp() then has to run before the other calls can rely on the zone. upload() and
 * edit() work on the view context, while the engine writes what it fetches through the background
 * context, so fetch() drains the main queue before the view context is read. snapshot() renders
 * the objects as sorted text, which lets two devices be compared.
 */
#include "SyncedStore.h"

#include "CloudSyncKit/ManagedObject+CKRecord.h"
#include "Platform/Logger.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "support/FakeClock.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

QStringList StoreSyncManager::syncedEntities() const
{
    return ManagedObjectModel::shared().syncedEntityNames();
}

// upload() puts new records in this zone and recordIDOf() builds its IDs from it, so both name
// records in the same place.
CKRecordZone StoreSyncManager::customZone() const
{
    return CKRecordZone{CKRecordZoneID{QStringLiteral("Tavrelin"), CKCurrentUserDefaultName}};
}

ManagedObjectContext *StoreSyncManager::managedObjectContext()
{
    return m_store.backgroundContext();
}

SyncedStore::SyncedStore(CloudContainer &container)
{
    // The engine keeps a reference to the store, so the store is created and loaded before the
    // engine exists.
    m_store = std::make_unique<PersistenceController>(m_folder.filePath(QStringLiteral("store/Tavrelin.sqlite")));
    m_store->loadPersistentStoresAndWait();
    m_engine = std::make_unique<StoreSyncManager>(*m_store);
    m_engine->setPrivateDatabase(container.privateCloudDatabase());
    m_engine->setPublicDatabase(container.publicCloudDatabase());
}

SyncedStore::~SyncedStore()
{
    // The engine goes first because its destructor stops all work that still uses the store.
    // Draining the main queue next lets blocks already posted there run while the store is alive;
    // only then is the store released.
    m_engine.reset();
    FakeClock::drainMainQueue();
    m_store.reset();
}

void SyncedStore::setUp()
{
    // Having no delegate is what makes the set-up end with its own fetch, and the second wait
    // below counts on that.
    m_engine->setDelegate(nullptr);
    m_engine->setCoreDataIsReady(true);
    m_engine->setEnableCustomZoneSync(true);
    EXPECT_TRUE(waitUntil([this] { return m_engine->environmentIsReady(); })) << "the set-up did not end";
    // Without a delegate the set-up ends with a fetch of its own.
    waitUntil([this] { return m_engine->syncStatus().kind() == CloudSyncManager::SyncStatus::Kind::stop; });
    // A stop status does not show that the queues are empty. The empty block waits for work queued
    // ahead of it, then the cloud operations finish, and last the main queue runs what those two
    // left for it.
    m_engine->workQueue().sync([] {});
    m_engine->cloudQueue().waitUntilAllOperationsAreFinished();
    FakeClock::drainMainQueue();
}

// Works in two passes: it builds a record for each unsynced object the filter takes, then marks as
// synced only the objects whose records come back in the saved list. An object whose record was
// refused stays unsynced, so the next upload picks it up again.
std::optional<CKError> SyncedStore::upload(const std::function<bool(const ManagedObject &object)> &filter,
                                           const std::function<void(CKRecord &record)> &change)
{
    QList<CKRecord> records;
    const CKRecordZoneID zoneID = m_engine->customZone().zoneID;
    ManagedObjectContext *context = viewContext();
    for (const QString &entity : ManagedObjectModel::shared().syncedEntityNames()) {
        FetchRequest request(entity);
        request.setPredicate(Predicate::compare(QStringLiteral("synced"), Predicate::Equal, false));
        for (ManagedObject *object : context->fetch(request)) {
            if (filter && !filter(*object))
                continue;
            // An object without a record gets a new one in the custom zone, and the record's
            // system fields are stored on the object at once, before anything is sent.
            std::optional<CKRecord> record = getRecord(*object, true);
            if (!record) {
                record = makeRecord(*object, zoneID, true);
                setSystemFields(*object, *record);
            }
            // The change is applied to the record alone, so a test can send values that differ
            // from what the local object holds.
            if (change)
                change(*record);
            records.append(*record);
        }
    }
    // Keeps the system fields set in the loop, whatever becomes of the save on the server.
    context->save();
    // With nothing to send the engine is not called, and the answer is the same as for a
    // successful upload.
    if (records.isEmpty())
        return std::nullopt;
    bool done = false;
    std::optional<CKError> failure;
    // Under this policy the server refuses a record whose change tag is out of date, so a device
    // that missed a change gets an error instead of overwriting it.
    m_engine->saveRecords(
        records, CloudSyncManager::Database::privateDatabase, CKRecordSavePolicy::ifServerRecordUnchanged,
        [&](const QList<CKRecord> &saved, const std::optional<CKError> &error) {
            failure = error;
            for (const CKRecord &record : saved) {
                // An object that can no longer be found is skipped.
                if (ManagedObject *object = fetchObject(*context, record.recordType(), record.recordID().recordName)) {
                    setSystemFields(*object, record);
                    object->setValue(QStringLiteral("synced"), true);
                }
            }
            context->save();
            // Set last, after the objects are marked and saved, so the wait below cannot end too
            // early.
            done = true;
        });
    EXPECT_TRUE(waitUntil([&done] { return done; })) << "the upload did not end";
    return failure;
}

// Changes no local object itself; an object of the same name in this store is not looked up here.
std::optional<CKError> SyncedStore::deleteRecords(const QList<CKRecordID> &recordIDs)
{
    bool done = false;
    std::optional<CKError> failure;
    m_engine->deleteRecords(recordIDs, CloudSyncManager::Database::privateDatabase,
                            CKRecordSavePolicy::ifServerRecordUnchanged,
                            [&](const QList<CKRecordID> &, const std::optional<CKError> &error) {
                                failure = error;
                                done = true;
                            });
    EXPECT_TRUE(waitUntil([&done] { return done; })) << "the deletion did not end";
    return failure;
}

std::optional<CKError> SyncedStore::fetch()
{
    bool done = false;
    std::optional<CKError> ended;
    m_engine->fetchDatabaseChanges([&](const std::optional<CKError> &error) {
        ended = error;
        done = true;
        // Counts across calls, so a test can compare completions() with the number of fetches it
        // made.
        ++m_completions;
    });
    EXPECT_TRUE(waitUntil([&done] { return done; })) << "the fetch did not end";
    // What the fetch saved reaches the view context through the main queue.
    m_store->backgroundContext()->performAndWait([] {});
    FakeClock::drainMainQueue();
    return ended;
}

// Only saves locally; sending the change takes a separate upload(). The drain lets main queue work
// caused by the save finish before the test goes on.
void SyncedStore::edit(const std::function<void(ManagedObjectContext *context)> &block)
{
    block(viewContext());
    viewContext()->save();
    FakeClock::drainMainQueue();
}

// An entry's value looks like "a=1; b=2; parent->X", with attributes first and relations after
// them. Names are sorted so that the text depends on the values alone and not on the order in
// which the keys arrive.
QMap<QString, QString> SyncedStore::snapshot()
{
    QMap<QString, QString> objects;
    ManagedObjectContext *context = viewContext();
    for (const QString &entity : ManagedObjectModel::shared().syncedEntityNames()) {
        for (ManagedObject *object : context->fetch(FetchRequest(entity))) {
            QStringList parts;
            QStringList attributes = syncableAttributes(*object).keys();
            attributes.sort();
            for (const QString &name : std::as_const(attributes)) {
                const QVariant value = object->value(name);
                QString text = value.toString();
                // Bytes are written as hex because they need not be readable text, and dates are
                // converted to UTC so that one instant prints alike whatever its time zone.
                if (value.typeId() == QMetaType::QByteArray)
                    text = QString::fromLatin1(value.toByteArray().toHex());
                else if (value.typeId() == QMetaType::QDateTime)
                    text = value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
                parts.append(name + QLatin1Char('=') + text);
            }
            QStringList relationships = syncableToOneRelationships(*object).keys();
            relationships.sort();
            for (const QString &name : std::as_const(relationships)) {
                // The related object is shown by its record name, since pointers differ between
                // stores. An empty relation ends right after the arrow.
                auto *related = object->value(name).value<ManagedObject *>();
                parts.append(name + QStringLiteral("->") +
                             (related ? related->value(QStringLiteral("recordID")).toString() : QString()));
            }
            // Inserting replaces an equal key, so two objects of one entity with the same recordID
            // would show as a single entry.
            objects.insert(entity + QLatin1Char(' ') + object->value(QStringLiteral("recordID")).toString(),
                           parts.join(QStringLiteral("; ")));
        }
    }
    return objects;
}

// Gives a default-constructed ID when nothing matches. The request sets no sort order, so the
// value should match one object only.
CKRecordID SyncedStore::recordIDOf(const QString &entityName, const QString &key, const QVariant &value)
{
    FetchRequest request(entityName);
    request.setPredicate(Predicate::compare(key, Predicate::Equal, value));
    const QList<ManagedObject *> found = viewContext()->fetch(request);
    if (found.isEmpty())
        return {};
    return CKRecordID{found.first()->value(QStringLiteral("recordID")).toString(), m_engine->customZone().zoneID};
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
int logLinesContaining(const QString &text)
{
    int count = 0;
    for (const QString &line : Logger::recentLines(1e9))
        count += line.contains(text) ? 1 : 0;
    return count;
}
