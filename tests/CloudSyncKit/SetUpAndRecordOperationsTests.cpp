// The set-up in the states the engine meets it (sync off, store not loaded, zone made on an earlier run, ready
// already, with and without a delegate), counted by the requests that reach the server; and the record operations:
// which database they use, a query followed over its pages, a fetch by ID that fails.
#include "SyncedStore.h"

#include "Platform/CloudKit/Memory/MemoryCloudServer.h"
#include "Platform/Platform.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

namespace {

// Passes every request on and counts them by kind.
class CountingDatabase : public CloudDatabase
{
public:
    // The wrapped database is held by reference, so whatever hands it out, here the fixture's
    // client, has to outlive the wrapper.
    explicit CountingDatabase(CloudDatabase &inner) : m_inner(inner) {}

    CloudDatabaseScope databaseScope() const override { return m_inner.databaseScope(); }
    void modifyRecordZones(const QList<CKRecordZone> &save, const QList<CKRecordZoneID> &remove,
                           std::function<void(CKModifyRecordZonesResult)> done) override
    {
        // Counted before the request is passed on, so one the server refuses counts as well. The
        // completion goes through untouched.
        ++zoneSaves;
        m_inner.modifyRecordZones(save, remove, std::move(done));
    }
    void fetchRecordZones(const QList<CKRecordZoneID> &zoneIDs,
                          std::function<void(CKFetchRecordZonesResult)> done) override
    {
        ++zoneChecks;
        m_inner.fetchRecordZones(zoneIDs, std::move(done));
    }
    void modifySubscriptions(const QList<CKDatabaseSubscription> &save, const QStringList &remove,
                             std::function<void(CKModifySubscriptionsResult)> done) override
    {
        ++subscriptions;
        m_inner.modifySubscriptions(save, remove, std::move(done));
    }
    void fetchDatabaseChanges(const std::optional<CKServerChangeToken> &since, int limit,
                              std::function<void(CKDatabaseChangesPage)> done) override
    {
        ++databaseFetches;
        m_inner.fetchDatabaseChanges(since, limit, std::move(done));
    }
    void fetchZoneChanges(const CKRecordZoneID &zoneID, const std::optional<CKServerChangeToken> &since, int limit,
                          std::function<void(CKZoneChangesPage)> done) override
    {
        // Passed on without a count, as is the fetch by ID below; the tests here judge those by
        // their results.
        m_inner.fetchZoneChanges(zoneID, since, limit, std::move(done));
    }
    void modifyRecords(const QList<CKRecord> &save, const QList<CKRecordID> &remove, CKRecordSavePolicy policy,
                       bool atomic, std::function<void(CKModifyRecordsResult)> done) override
    {
        ++recordSaves;
        m_inner.modifyRecords(save, remove, policy, atomic, std::move(done));
    }
    void fetchRecords(const QList<CKRecordID> &recordIDs, std::function<void(CKFetchRecordsResult)> done) override
    {
        m_inner.fetchRecords(recordIDs, std::move(done));
    }
    void performQuery(const CKQuery &query, const std::optional<CKQueryCursor> &cursor,
                      const std::optional<CKRecordZoneID> &zoneID, int limit,
                      std::function<void(CKQueryPage)> done) override
    {
        // Each further page is a request of its own with a cursor, so this counts pages, not
        // queries.
        ++queryPages;
        m_inner.performQuery(query, cursor, zoneID, limit, std::move(done));
    }

    // Atomic, so that a request raised on one of the engine's queues and a read in the test do not
    // race.
    std::atomic<int> zoneSaves = 0, zoneChecks = 0, subscriptions = 0, databaseFetches = 0, recordSaves = 0,
                     queryPages = 0;

private:
    CloudDatabase &m_inner;
};

class ReadyCounter : public CloudSyncKitManagerDelegate
{
public:
    void customZoneDidReady() override { ++calls; }
    int calls = 0;
};

class EngineOverCountedServer : public testing::Test
{
protected:
    // Besides the test framework, the table-driven test calls this once per row, so it has to
    // rebuild everything from nothing.
    void SetUp() override
    {
        platform.setStandardDefaults(std::make_unique<UserDefaults>());
        // This replaces the client of an earlier call. A device built on that client must be gone
        // by then.
        client = server.makeContainer(QStringLiteral("alice"));
        counted = std::make_unique<CountingDatabase>(*client->privateCloudDatabase());
        publicCounted = std::make_unique<CountingDatabase>(*client->publicCloudDatabase());
        device = std::make_unique<SyncedStore>(*client);
        // Both wrappers go in before sync is switched on, so the set-up's requests already pass
        // through the counters. The engine gets plain pointers; the fixture keeps ownership.
        device->engine().setPrivateDatabase(counted.get());
        device->engine().setPublicDatabase(publicCounted.get());
    }

    // Lets the work already started run to its end, on the engine's two queues and the main queue,
    // so that counts can be compared without a timed wait.
    void settle()
    {
        StoreSyncManager &engine = device->engine();
        // Work finished on one queue may start more on another: a completion on the main queue can
        // add a cloud operation, which only the next round waits for.
        for (int round = 0; round < 3; ++round) {
            // The empty block is a barrier: once it has run, the blocks queued before it have run
            // too.
            engine.workQueue().sync([] {});
            engine.cloudQueue().waitUntilAllOperationsAreFinished();
            FakeClock::drainMainQueue();
        }
    }

    // Members are destroyed in reverse order: the device first, then the counters its engine
    // points to, then the client and the server behind them.
    FakeClock clock;
    Platform platform;
    MemoryCloudServer server;
    std::unique_ptr<MemoryCloudContainer> client;
    std::unique_ptr<CountingDatabase> counted;
    std::unique_ptr<CountingDatabase> publicCounted;
    std::unique_ptr<SyncedStore> device;
};

TEST_F(EngineOverCountedServer, TheSetUpMakesWhatIsMissingAndTellsTheDelegateOnce)
{
    struct Case
    {
        const char *name;
        bool syncOn;
        bool storeLoaded;
        bool zoneMadeEarlier;
        bool withDelegate;
        // The number of set-ups asked for. Switching sync is the first, so 1 adds no explicit call
        // and 2 adds one.
        int setUps;
        // Expected requests to the private database over the whole row, not for its last set-up
        // alone.
        int zoneSaves, zoneChecks, subscriptions, databaseFetches;
        bool ready;
        int delegateCalls;
    };
    // In the last row the first set-up saves the zone, adds the subscription and tells the
    // delegate; the second only checks the zone. That gives 1 save, 1 check, 1 subscription and
    // still 1 delegate call.
    const Case cases[] = {
        {"sync off, zone never made", false, true, false, false, 1, 0, 0, 0, 0, false, 0},
        {"sync off, zone made on an earlier run", false, true, true, false, 1, 0, 1, 0, 0, false, 0},
        {"store not loaded yet", true, false, false, false, 1, 0, 0, 0, 0, false, 0},
        {"no delegate: the engine fetches", true, true, false, false, 1, 1, 0, 1, 1, true, 0},
        {"a delegate is told instead", true, true, false, true, 1, 1, 0, 1, 0, true, 1},
        {"a set-up once ready checks the zone only", true, true, false, true, 2, 1, 1, 1, 0, true, 1},
    };
    for (const Case &c : cases) {
        // New counters start at zero, and the new defaults hold no zone flag from the row before.
        // The first row is built twice, once by the framework and once here.
        SetUp();
        if (c.zoneMadeEarlier) {
            // Must be stored before the engine is told about the store and sync below, as it
            // stands for what an earlier run left behind.
            device->engine().engineDefaults().setValue(
                QString::fromLatin1(CloudSyncManager::createdCustomZoneDefaultsKey), true);
        }
        ReadyCounter delegate;
        StoreSyncManager &engine = device->engine();
        engine.setDelegate(c.withDelegate ? &delegate : nullptr);
        engine.setCoreDataIsReady(c.storeLoaded);
        // The store's state has to be taken in before sync is switched, so that each row tests one
        // known starting state.
        settle();
        engine.setEnableCustomZoneSync(c.syncOn);
        settle();
        for (int i = 1; i < c.setUps; ++i) {
            engine.setUpEnvironment();
            settle();
        }
        EXPECT_EQ(counted->zoneSaves, c.zoneSaves) << c.name;
        EXPECT_EQ(counted->zoneChecks, c.zoneChecks) << c.name;
        EXPECT_EQ(counted->subscriptions, c.subscriptions) << c.name;
        EXPECT_EQ(counted->databaseFetches, c.databaseFetches) << c.name;
        EXPECT_EQ(engine.environmentIsReady(), c.ready) << c.name;
        EXPECT_EQ(delegate.calls, c.delegateCalls) << c.name;
        // The delegate is local to this row and the engine holds only its address.
        engine.setDelegate(nullptr);
        // The device goes before the next row replaces the client and counters, which its engine
        // still uses.
        device.reset();
    }
}

TEST_F(EngineOverCountedServer, AFetchWhileSyncIsOffAnswersAtOnceAndAsksNothing)
{
    bool answered = false;
    // The device was not set up, so sync is still off. The flag is captured by reference and set
    // by the completion.
    device->engine().fetchDatabaseChanges([&answered](const std::optional<CKError> &error) {
        EXPECT_FALSE(error);
        answered = true;
    });
    // Checked before anything is drained: an answer sent through a queue would still be missing
    // here.
    EXPECT_TRUE(answered) << "on the caller's thread, before the call returns";
    settle();
    EXPECT_EQ(counted->databaseFetches, 0);
    EXPECT_FALSE(device->engine().lastSyncDate()) << "the status did not change";
}

TEST_F(EngineOverCountedServer, AResetForgetsEveryStoredStateAndStartsNothing)
{
    device->setUp();
    // Without a date to lose, the check after the reset would pass for nothing.
    ASSERT_TRUE(device->engine().lastSyncDate());
    // Taken before the reset and compared with the same sum at the end, so a set-up started by the
    // reset would show as a difference.
    const int requests = counted->zoneSaves + counted->zoneChecks + counted->subscriptions;
    device->engine().resetSyncState();
    settle();
    // The defaults are read directly, since an accessor could report a cleared state while the
    // stored value remained for the next run.
    for (const char *key :
         {CloudSyncManager::createdCustomZoneDefaultsKey, CloudSyncManager::databaseChangeTokenDefaultsKey,
          CloudSyncManager::zoneChangeTokenDefaultsKey, CloudSyncManager::lastSyncDateDefaultsKey})
        EXPECT_FALSE(device->engine().engineDefaults().objectForKey(QString::fromLatin1(key)).isValid()) << key;
    EXPECT_FALSE(device->engine().lastSyncDate());
    EXPECT_FALSE(device->engine().createdCustomZone());
    EXPECT_FALSE(device->engine().environmentIsReady());
    EXPECT_EQ(counted->zoneSaves + counted->zoneChecks + counted->subscriptions, requests);
}

TEST_F(EngineOverCountedServer, RecordOperationsUseTheDatabaseTheyNameAndFollowAQueryToItsEnd)
{
    device->setUp();
    StoreSyncManager &engine = device->engine();
    const CKRecordZoneID zone = engine.customZone().zoneID;
    QList<CKRecord> records;
    // Two full pages and five records more, so a query has to follow two cursors and fetch three
    // pages.
    for (int i = 0; i < 2 * CloudLimits::defaultPageSize + 5; ++i) {
        // The number is padded to three digits, so the eighth record is note-007.
        CKRecord record(QStringLiteral("Note"),
                        CKRecordID{QStringLiteral("note-%1").arg(i, 3, 10, QLatin1Char('0')), zone});
        record.setObject(QStringLiteral("order"), qint64(i));
        records.append(record);
    }
    int saved = 0;
    // CloudKit takes at most 400 records in one request, so the rest goes in a second one; hence
    // two saves and two completions.
    for (const QList<CKRecord> &chunk : {records.mid(0, 400), records.mid(400)})
        engine.saveRecords(chunk, CloudSyncManager::Database::privateDatabase, CKRecordSavePolicy::allKeys,
                           [&saved](const QList<CKRecord> &, const std::optional<CKError> &error) {
                               EXPECT_FALSE(error);
                               ++saved;
                           });
    // Without a completion the outcome is dropped; the request still goes to the database it names.
    engine.saveRecords(records.mid(0, 1), CloudSyncManager::Database::publicDatabase, CKRecordSavePolicy::allKeys);
    settle();
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(counted->recordSaves, 2);
    EXPECT_EQ(publicCounted->recordSaves, 1);

    CKQuery query;
    query.recordType = QStringLiteral("Note");
    // Sorting by the running number makes the result comparable with the saved list index by
    // index.
    query.sortDescriptors = {{QStringLiteral("order"), true}};
    int completions = 0;
    QList<CKRecord> found;
    // Each query gets a new operation, since a CloudKit operation runs only once.
    auto queryOperation = [&query, &zone] {
        auto operation = std::make_shared<CKQueryOperation>(query);
        operation->zoneID = zone;
        return operation;
    };
    engine.performQuery(queryOperation(), CloudSyncManager::Database::privateDatabase,
                        [&](const CloudSyncManager::RecordsResult &result) {
                            ++completions;
                            // An error leaves the list empty, and the size check below then stops
                            // the test.
                            if (const auto *list = std::get_if<QList<CKRecord>>(&result))
                                found = *list;
                        });
    settle();
    EXPECT_EQ(counted->queryPages, 3);
    // The three pages are gathered into one result; the caller is not called per page.
    EXPECT_EQ(completions, 1);
    // Fatal on a mismatch, because the loop below indexes both lists.
    ASSERT_EQ(found.size(), records.size());
    for (int i = 0; i < found.size(); ++i)
        ASSERT_EQ(found.at(i).recordID().recordName, records.at(i).recordID().recordName) << i;

    std::optional<CKQueryCursor> cursor;
    QList<CKRecord> page;
    engine.performQueryPage(
        queryOperation(), CloudSyncManager::Database::privateDatabase,
        [&](const QList<CKRecord> &records, const std::optional<CKQueryCursor> &next, const std::optional<CKError> &) {
            page = records;
            cursor = next;
        });
    settle();
    EXPECT_EQ(page.size(), CloudLimits::defaultPageSize);
    EXPECT_TRUE(cursor);
    // The three pages from before and this one.
    EXPECT_EQ(counted->queryPages, 4) << "one page, no cursor followed";

    std::optional<CloudSyncManager::RecordsResult> fetched;
    // One ID exists and one does not, so the request half succeeds.
    engine.fetchRecords({records.at(0).recordID(), CKRecordID{QStringLiteral("missing"), zone}},
                        CloudSyncManager::Database::privateDatabase,
                        [&fetched](const CloudSyncManager::RecordsResult &result) { fetched = result; });
    settle();
    ASSERT_TRUE(fetched);
    ASSERT_TRUE(std::holds_alternative<CKError>(*fetched)) << "a failure gives only the error";
    // Either code will do: the error may cover the whole request or name the missing record
    // itself.
    EXPECT_TRUE(std::get<CKError>(*fetched).code() == CKError::partialFailure ||
                std::get<CKError>(*fetched).code() == CKError::unknownItem);
}

} // namespace
