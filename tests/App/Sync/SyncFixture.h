// The sync manager over the in-memory server with a store of its own, for the sync tests: set up and ready, with
// helpers to add items, run passes to their end, read the server and look at what was logged since the start.
#pragma once

#include "App/Core/Settings.h"
#include "App/Sync/CloudKitManager.h"
#include "CloudSyncKit/ManagedObject+CKRecord.h"
#include "Platform/CloudKit/Memory/MemoryCloudServer.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PersistenceController.h"
#include "support/FakeClock.h"
#include "support/MainQueueWait.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A manager whose record saves can be watched and interrupted by the test.
class TestManager : public CloudKitManager
{
public:
    using CloudKitManager::CloudKitManager;
    // The hook sees the records before they go any further, so a test can change the server or the
    // store between the choice of records and their save. The hook returns nothing and the save
    // goes ahead after it. The qualified call picks the CloudSyncManager version directly, without
    // virtual dispatch, and takes over the completion.
    void saveRecords(const QList<CKRecord> &records, Database database, CKRecordSavePolicy savePolicy,
                     std::function<void(const QList<CKRecord> &, const std::optional<CKError> &)> completion) override
    {
        // Calling an empty std::function throws, and tests that do not watch the saves leave this
        // one unset.
        if (beforeSave)
            beforeSave(records);
        CloudSyncManager::saveRecords(records, database, savePolicy, std::move(completion));
    }
    std::function<void(const QList<CKRecord> &records)> beforeSave;

protected:
    // Each machine keeps its tokens apart, as separate processes do.
    UserDefaults &defaults() const override { return m_defaults; }

private:
    // Mutable because defaults() is const but gives out a reference that can be written through.
    mutable UserDefaults m_defaults;
};

class CloudKitManagerTest : public testing::Test
{
protected:
    // Settings come first, then the store, the container and the manager, since the manager is
    // built on the other two and sync must already be switched on in the shared defaults. The rest
    // waits until the start of the engine is over, so that a test begins with an idle manager.
    void SetUp() override
    {
        platform.setStandardDefaults(std::make_unique<UserDefaults>());
        platform.setSharedDefaults(std::make_unique<UserDefaults>());
        platform.sharedDefaults().setValue(rawValue(SettingsKey::enableSync), true);
        store = std::make_unique<PersistenceController>(folder.filePath(QStringLiteral("Tavrelin.sqlite")));
        store->loadPersistentStoresAndWait();
        client = server.makeContainer(QStringLiteral("alice"));
        manager = std::make_unique<TestManager>(*store, *client);
        manager->setCoreDataIsReady(true);
        manager->setEnableCustomZoneSync(true);
        // An EXPECT does not end SetUp, so after a failure here the steps below still run.
        EXPECT_TRUE(waitUntil([this] { return manager->environmentIsReady(); }));
        // Three waits in this order: the engine says it has stopped, its queued operations finish,
        // and then blocks left on the main queue run. Draining the main queue earlier would miss
        // blocks posted by the last operations.
        waitUntil([this] { return manager->syncStatus().kind() == CloudSyncManager::SyncStatus::Kind::stop; });
        manager->cloudQueue().waitUntilAllOperationsAreFinished();
        FakeClock::drainMainQueue();
        // Only what this test logs from here on counts.
        firstLine = Logger::recentLines(1e9).size();
    }

    // The manager was built on references to the store and the container, so it goes first. The
    // main queue is then drained while the store still exists, for blocks that may still use it.
    void TearDown() override
    {
        manager.reset();
        FakeClock::drainMainQueue();
        store.reset();
    }

    // The number of lines counted at the end of SetUp serves as an index: with 40 lines logged by
    // then, the answer starts at index 40. This holds only as long as the log still gives back
    // those earlier lines.
    QStringList linesSinceStart() const { return Logger::recentLines(1e9).mid(firstLine); }
    // Counts lines, not occurrences: a line that has the text twice adds one.
    int linesContaining(const QString &text) const
    {
        int count = 0;
        for (const QString &line : linesSinceStart())
            count += line.contains(text) ? 1 : 0;
        return count;
    }
    // The numbers a message of the form "<prefix><number><suffix>" was logged with, in order.
    QList<int> numbersLogged(const QString &prefix, const QString &suffix) const
    {
        // Both parts are escaped, so brackets or dots in a message stand for themselves. The
        // pattern is not anchored, so a time stamp before the prefix does no harm. With the prefix
        // "Saved " and the suffix " records", a line ending in "Saved 12 records" gives 12. A line
        // gives one number at most, that of its first match.
        const QRegularExpression pattern(QRegularExpression::escape(prefix) + QStringLiteral("(\\d+)") +
                                         QRegularExpression::escape(suffix));
        QList<int> numbers;
        for (const QString &line : linesSinceStart()) {
            const QRegularExpressionMatch match = pattern.match(line);
            if (match.hasMatch())
                numbers.append(match.captured(1).toInt());
        }
        return numbers;
    }

    // Makes the items in the view context and saves them together in one save. The ids are
    // gathered afterwards in the order of creation, so the id at index 2 belongs to "item 2".
    QList<ObjectID> addItems(int count)
    {
        QList<PasteItem *> items;
        ManagedObjectContext *context = store->viewContext();
        for (int i = 0; i < count; ++i) {
            auto *item = new PasteItem(context);
            item->setText(QStringLiteral("item %1").arg(i));
            item->setTimestamp(clock.now());
            item->markModified();
            items.append(item);
        }
        context->save();
        QList<ObjectID> ids;
        for (PasteItem *item : items)
            ids.append(item->objectID());
        return ids;
    }

    // Counts the objects of one entity whose synced attribute is false, through the background
    // context. performAndWait returns only after the block has run, which is why the block can
    // write to a local by reference.
    qint64 unsyncedCount(const QString &entity = PasteItem::entityName())
    {
        FetchRequest request(entity);
        request.setPredicate(Predicate::compare(QStringLiteral("synced"), Predicate::Equal, false));
        qint64 count = 0;
        store->backgroundContext()->performAndWait([&] { count = store->backgroundContext()->count(request); });
        return count;
    }

    // Runs one pass chain to its end; answers the errors its completion got (one per call).
    QList<std::optional<CKError>> upload(int limit = 100)
    {
        // The completion holds its own share of the list, so a call that comes after this function
        // has returned still writes to living memory.
        auto ended = std::make_shared<QList<std::optional<CKError>>>();
        manager->syncUnsyncedObjects(limit, [ended](const std::optional<CKError> &error) { ended->append(error); });
        waitUntil([&] { return !ended->isEmpty(); });
        // The first completion ends the wait above, but the pass may have more to do. Emptying
        // both queues before the list is copied lets a second, unwanted completion show up in the
        // answer.
        manager->cloudQueue().waitUntilAllOperationsAreFinished();
        FakeClock::drainMainQueue();
        return *ended;
    }

    // Asks the server through the manager for one record of the custom zone and waits for the
    // reply. A failed fetch and an empty result both give nullopt, so a test cannot tell them
    // apart by this answer.
    std::optional<CKRecord> serverRecord(const QString &recordName)
    {
        std::optional<CKRecord> found;
        bool done = false;
        manager->fetchRecords(
            {CKRecordID{recordName, manager->customZone().zoneID}}, CloudSyncManager::Database::privateDatabase,
            [&](const CloudSyncManager::RecordsResult &result) {
                // The result is either a list of records or something else, and get_if gives null
                // for the latter. The done flag is set in both cases, or a failure would leave the
                // wait running.
                if (const auto *records = std::get_if<QList<CKRecord>>(&result); records && !records->isEmpty())
                    found = records->first();
                done = true;
            });
        waitUntil([&] { return done; });
        return found;
    }

    // The view context is refreshed first so that it does not answer with a value it held before
    // the pass wrote the record name. The id must belong to an object that still exists, since the
    // pointer is used without a test.
    QString recordNameOf(const ObjectID &id)
    {
        store->viewContext()->refreshAllObjects();
        return store->viewContext()->existingObject(id)->value(QStringLiteral("recordID")).toString();
    }

    // The order of these members matters, because C++ destroys them from last to first: the
    // manager before the container and the store, the store before the folder its file lies in,
    // and the container before the server.
    FakeClock clock;
    Platform platform;
    MemoryCloudServer server;
    QTemporaryDir folder;
    std::unique_ptr<PersistenceController> store;
    std::unique_ptr<MemoryCloudContainer> client;
    std::unique_ptr<TestManager> manager;
    qsizetype firstLine = 0;
};

// True for exactly one call without an error. A list of one nullopt passes; an empty list (no call
// came) and a list of two nullopts (called twice) both fail. The size is tested first, so first()
// is not reached on an empty list.
inline bool endedOnceWell(const QList<std::optional<CKError>> &completions)
{
    return completions.size() == 1 && !completions.first();
}
