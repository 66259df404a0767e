// Two devices of one account kept in step through the engine: what one uploads the other fetches and applies, over
// the in-memory server and over a PostgreSQL cluster; then the faults a fetch meets, each ending with both stores
// equal; references whose targets come late or never; and local edits a fetched record must not overwrite.
#include "SyncedStore.h"

#include "CloudSyncKit/ManagedObject+CKRecord.h"
#include "CloudSyncKit/UserDefaults+ChangeToken.h"
#include "Platform/CloudKit/Memory/MemoryCloudServer.h"
#include "Platform/Platform.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PasteStats.h"
#include "support/CloudBackends.h"
#include "support/FakeClock.h"
#include "support/StoreFixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using Kind = CloudSyncManager::SyncStatus::Kind;

// Gives the first object in whatever order the fetch returns, or null when there is none. It
// identifies an object only while the store holds one of that entity.
template <class T> T *firstOf(ManagedObjectContext *context)
{
    const QList<T *> objects = context->fetch<T>(FetchRequest(T::entityName()));
    return objects.isEmpty() ? nullptr : objects.first();
}

// Compared before and after a sync to see whether asset files were left behind.
QStringList privateTemporaryFiles()
{
    return QDir(Platform::privateTemporaryDirectory()).entryList(QDir::Files);
}

// An item with its list, application (and its exclusion rule), pasteboard data and the statistics: every entity,
// every kind of attribute, externally stored bytes among them.
void makeEveryEntity(ManagedObjectContext *context)
{
    auto *app = new Application(context);
    app->setBundleID(QStringLiteral("org.example.Editor"));
    app->setName(QStringLiteral("Editor"));
    app->setIcon(QByteArray(4096, 'i'));
    app->markModified();
    auto *rule = new ExcludeRule(context);
    rule->setEnabled(false);
    // The relation is set from the rule's side, so the rule's record has to carry a reference to
    // the application.
    rule->setApp(app);
    rule->markModified();
    auto *list = new PasteList(context);
    // Quotes and a percent sign would be damaged by careless quoting or formatting on the way; the
    // test compares the name after the trip.
    list->setName(QStringLiteral("Work \"quoted\" 100%"));
    list->setSortWeight(3);
    list->markModified();
    auto *item = new PasteItem(context);
    item->setText(QStringLiteral("copied text"));
    // A fixed time in UTC, so the value does not depend on the machine's time zone.
    item->setTimestamp(QDateTime(QDate(2024, 3, 1), QTime(9, 30), QTimeZone::utc()));
    // The count is also the handle by which the test finds this item's record later.
    item->setCopyCount(4);
    item->setUrlData(QByteArrayLiteral("inline bytes"));
    // The byte values run from a dozen bytes inline to 50000 in the pasteboard data, so small and
    // large values both make the trip.
    item->setThumbnailImage(QByteArray(20000, 't'));
    item->setApp(app);
    item->setList(list);
    item->markModified();
    auto *data = new PasteItemData(context);
    data->setValue(QStringLiteral("pasteboardData"), QByteArray(50000, 'd'));
    data->markModified();
    // Linked once both objects exist. In the records the item and its data point at each other, so
    // whichever arrives first refers to one not there yet.
    item->setItemData(data);
    auto *stats = new PasteStats(context);
    stats->setTotalCopyCount(12);
    stats->markModified();
}

// The parameter names the server behind both devices; the test body is the same for each.
class RoundTrip : public testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        // New defaults for each test, so no token or zone flag of an earlier one is found.
        platform.setStandardDefaults(std::make_unique<UserDefaults>());
        // Any name other than "memory" selects the PostgreSQL cluster.
        backend = QByteArray(GetParam()) == "memory" ? makeMemoryBackend() : makePostgresBackend();
        // Two clients of the same account see the same private database, which is how one device's
        // upload reaches the other.
        firstClient = backend->container(QStringLiteral("alice"));
        secondClient = backend->container(QStringLiteral("alice"));
        first = std::make_unique<SyncedStore>(*firstClient);
        second = std::make_unique<SyncedStore>(*secondClient);
        // Both devices are ready before the first edit, so what the tests upload reaches the
        // second one through an explicit fetch.
        first->setUp();
        second->setUp();
    }

    FakeClock clock;
    Platform platform;
    std::unique_ptr<CloudBackend> backend;
    std::unique_ptr<CloudContainer> firstClient;
    std::unique_ptr<CloudContainer> secondClient;
    std::unique_ptr<SyncedStore> first;
    std::unique_ptr<SyncedStore> second;
};

TEST_P(RoundTrip, ObjectsOfEveryEntityTheirDeletionAndAClearedRelationReachTheOtherStore)
{
    // Listed beforehand, so files already in the directory are not taken for leftovers of this
    // sync.
    const QStringList files = privateTemporaryFiles();
    const int unsolved = logLinesContaining(QStringLiteral("still not solved"));
    first->edit(makeEveryEntity);
    // Upload and fetch return the error, if there was one, so false means success.
    ASSERT_FALSE(first->upload());
    EXPECT_EQ(privateTemporaryFiles(), files) << "the upload's asset files are removed once it ended";
    ASSERT_FALSE(second->fetch());

    const QMap<QString, QString> sent = first->snapshot();
    // One object each of Application, ExcludeRule, PasteList, PasteItem, PasteItemData and
    // PasteStats. The count guards the comparison after it, which two empty stores would pass.
    EXPECT_EQ(sent.size(), 6);
    EXPECT_EQ(second->snapshot(), sent);
    PasteItem *item = firstOf<PasteItem>(second->viewContext());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->list()->name(), QStringLiteral("Work \"quoted\" 100%"));
    EXPECT_EQ(item->app()->bundleID(), QStringLiteral("org.example.Editor"));
    EXPECT_EQ(item->itemData()->value(QStringLiteral("pasteboardData")).toByteArray(), QByteArray(50000, 'd'));
    EXPECT_TRUE(item->synced());
    EXPECT_EQ(privateTemporaryFiles(), files) << "fetched asset files are removed once the batch was applied";
    // Items arrive before their lists and applications, and item and data refer to each other: all resolve.
    EXPECT_EQ(logLinesContaining(QStringLiteral("still not solved")), unsolved);
    EXPECT_TRUE(second->engine().relationPendingSolveRecords().isEmpty());

    first->edit([](ManagedObjectContext *context) {
        PasteItem *item = firstOf<PasteItem>(context);
        // The cleared relation has to travel as a change of its own; if the upload merely left the
        // field out, the other store could keep the old list.
        item->setList(nullptr);
        item->markModified();
    });
    ASSERT_FALSE(first->upload());
    ASSERT_FALSE(second->fetch());
    EXPECT_EQ(firstOf<PasteItem>(second->viewContext())->list(), nullptr);
    EXPECT_EQ(second->snapshot(), first->snapshot());

    // Looked up while the item still exists, since the local deletion two steps on removes the
    // object it is found by.
    const CKRecordID itemID = first->recordIDOf(QStringLiteral("PasteItem"), QStringLiteral("copyCount"), 4);
    // The server's record is deleted separately from the local object, and the second device
    // learns of it by fetching.
    ASSERT_FALSE(first->deleteRecords({itemID}));
    first->edit([](ManagedObjectContext *context) { context->deleteObject(firstOf<PasteItem>(context)); });
    ASSERT_FALSE(second->fetch());
    EXPECT_EQ(firstOf<PasteItem>(second->viewContext()), nullptr);
    EXPECT_EQ(firstOf<PasteItemData>(second->viewContext()), nullptr) << "the data goes with its item";
    EXPECT_EQ(second->snapshot(), first->snapshot());

    // The text has to match the engine's log line letter for letter. Finding it shows that the log
    // is being captured, without which the zero for tokens would mean nothing.
    EXPECT_GT(logLinesContaining(QStringLiteral("FetchChanges stared")), 0);
    EXPECT_EQ(logLinesContaining(QStringLiteral("CKServerChangeToken:")), 0) << "tokens are never logged";
}

// The parameter becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Backends, RoundTrip, testing::Values("memory", "postgres"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// Two devices over the in-memory server, whose faults the tests inject.
class SyncFaults : public testing::Test
{
protected:
    // Leaves both devices not set up, because one test has to plant a fault before the zone is
    // made.
    void SetUp() override
    {
        platform.setStandardDefaults(std::make_unique<UserDefaults>());
        firstClient = server.makeContainer(QStringLiteral("alice"));
        secondClient = server.makeContainer(QStringLiteral("alice"));
        first = std::make_unique<SyncedStore>(*firstClient);
        second = std::make_unique<SyncedStore>(*secondClient);
    }

    void setUpBoth()
    {
        first->setUp();
        second->setUp();
    }

    void addItem(const QString &text)
    {
        // The text is captured by reference, which is sound only because the edit runs the block
        // before it returns.
        first->edit([this, &text](ManagedObjectContext *context) {
            auto *item = new PasteItem(context);
            item->setText(text);
            // The store refuses an item without a time, and the fake clock makes the value
            // predictable.
            item->setTimestamp(clock.now());
            item->markModified();
        });
    }

    // Empty when no token is stored, so two absent tokens also compare equal.
    std::optional<CKServerChangeToken> storedToken(SyncedStore &device, const char *key)
    {
        return changeToken(device.engine().engineDefaults(), QString::fromLatin1(key));
    }

    FakeClock clock;
    Platform platform;
    MemoryCloudServer server;
    std::unique_ptr<MemoryCloudContainer> firstClient;
    std::unique_ptr<MemoryCloudContainer> secondClient;
    std::unique_ptr<SyncedStore> first;
    std::unique_ptr<SyncedStore> second;
};

TEST_F(SyncFaults, AZoneFetchRetriedAfterTheServersIntervalEndsOnce)
{
    setUpBoth();
    addItem(QStringLiteral("one"));
    ASSERT_FALSE(first->upload());
    // Only the next zone fetch fails, with a retry interval of two seconds. The database fetch
    // before it goes through.
    server.failNext(MemoryCloudServer::RequestKind::fetchZoneChanges, 1,
                    CKError(CKError::serviceUnavailable, QStringLiteral("busy"), 2.0));
    int completions = 0;
    second->engine().fetchDatabaseChanges([&completions](const std::optional<CKError> &error) {
        EXPECT_FALSE(error);
        ++completions;
    });
    ASSERT_TRUE(waitUntil([this] { return second->engine().syncStatus().kind() == Kind::waitingForRetry; }));
    // Everything still queued is run first, so a completion sent too early would be counted before
    // the check for zero.
    second->engine().cloudQueue().waitUntilAllOperationsAreFinished();
    FakeClock::drainMainQueue();
    EXPECT_EQ(completions, 0) << "the failed zone fetch hands the end over to its retry";

    // The retry waits on the fake clock, so moving it by the interval the server named sets it off
    // without real waiting.
    clock.advance(2.0);
    ASSERT_TRUE(waitUntil([&completions] { return completions > 0; }));
    second->engine().cloudQueue().waitUntilAllOperationsAreFinished();
    // Ten more seconds would let a second timer fire; the count staying at one shows that none was
    // left.
    clock.advance(10);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(second->engine().syncStatus(), CloudSyncManager::SyncStatus::stop());
    EXPECT_EQ(second->snapshot(), first->snapshot());
}

TEST_F(SyncFaults, ExpiredDatabaseAndZoneTokensAreDroppedAndTheFetchStartsOver)
{
    setUpBoth();
    addItem(QStringLiteral("before"));
    ASSERT_FALSE(first->upload());
    ASSERT_FALSE(second->fetch());
    // By now the second device has stored both a database and a zone token, and the server accepts
    // neither any more.
    server.expireTokens(QStringLiteral("alice"));
    addItem(QStringLiteral("after"));
    ASSERT_FALSE(first->upload());

    // The database token is refused, dropped and the fetch begun again; then the same happens with
    // the zone token. The caller sees one fetch without an error.
    EXPECT_FALSE(second->fetch());
    EXPECT_EQ(second->snapshot(), first->snapshot());
    EXPECT_EQ(second->snapshot().size(), 2);
    EXPECT_EQ(logLinesContaining(QStringLiteral("Database change token expired")), 1);
    EXPECT_EQ(logLinesContaining(QStringLiteral("Change token expired, resetting token and trying again")), 1);
    EXPECT_FALSE(second->fetch()) << "the tokens stored after starting over work";
    // Three fetches, three completions: starting over twice inside the second one added none.
    EXPECT_EQ(second->completions(), 3);
}

TEST_F(SyncFaults, ABatchThatCannotBeSavedKeepsNothingAndItsTokensStayBehind)
{
    setUpBoth();
    addItem(QStringLiteral("good"));
    addItem(QStringLiteral("broken"));
    // A record the store refuses: an item without its time.
    ASSERT_FALSE(first->upload({}, [](CKRecord &record) {
        // The time is taken out of the record on its way to the server only. The first device's
        // own item keeps it and can be sent again whole.
        if (record.objectForKey(QStringLiteral("text")) == CKRecordValue(QStringLiteral("broken")))
            record.removeObject(QStringLiteral("timestamp"));
    }));
    // Both tokens as they stand before the bad batch, to be compared after it.
    const auto zoneToken = storedToken(*second, CloudSyncManager::zoneChangeTokenDefaultsKey);
    const auto databaseToken = storedToken(*second, CloudSyncManager::databaseChangeTokenDefaultsKey);

    const std::optional<CKError> failed = second->fetch();
    ASSERT_TRUE(failed);
    EXPECT_EQ(second->engine().syncStatus().kind(), Kind::stop);
    EXPECT_TRUE(second->engine().syncStatus().error());
    // The good item must not stay either: items and tokens move forward together or not at all.
    EXPECT_TRUE(second->snapshot().isEmpty()) << "the whole batch was rolled back";
    // Had the token moved on, the next fetch would begin after this batch and the good item would
    // be missing for good.
    EXPECT_EQ(storedToken(*second, CloudSyncManager::zoneChangeTokenDefaultsKey), zoneToken);
    EXPECT_EQ(storedToken(*second, CloudSyncManager::databaseChangeTokenDefaultsKey), databaseToken);

    // Both items are marked again and sent without the change to the record, so the server then
    // holds a complete one.
    first->edit([](ManagedObjectContext *context) {
        for (PasteItem *item : context->fetch<PasteItem>(FetchRequest(PasteItem::entityName())))
            item->markModified();
    });
    ASSERT_FALSE(first->upload());
    EXPECT_FALSE(second->fetch());
    EXPECT_EQ(second->snapshot(), first->snapshot());
    EXPECT_EQ(second->snapshot().size(), 2) << "the good item of the failed batch came with the next fetch";
}

TEST_F(SyncFaults, AFetchedAssetThatCannotBeReadFailsItsBatch)
{
    setUpBoth();
    first->edit([this](ManagedObjectContext *context) {
        auto *item = new PasteItem(context);
        item->setText(QStringLiteral("with a picture"));
        item->setTimestamp(clock.now());
        // The picture has to travel as an asset for this test to work, because it is the
        // downloaded file that gets removed.
        item->setThumbnailImage(QByteArray(5000, 'p'));
        item->markModified();
    });
    ASSERT_FALSE(first->upload());
    const auto zoneToken = storedToken(*second, CloudSyncManager::zoneChangeTokenDefaultsKey);
    StoreSyncManager &engine = second->engine();
    // Runs when the records and their files have arrived but the batch is not yet saved, the
    // moment at which a file can go missing.
    engine.beforeSavingZoneChanges = [&engine] {
        for (const CKRecord &record : engine.changedRecords()) {
            for (const auto &[key, value] : record.fields()) {
                // Only fields that hold an asset have a file; other kinds of value are passed
                // over.
                if (const auto *asset = std::get_if<CKAsset>(&value))
                    QFile::remove(asset->fileURL);
            }
        }
    };
    const std::optional<CKError> failed = second->fetch();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code(), CKError::assetFileNotFound);
    EXPECT_TRUE(second->snapshot().isEmpty());
    // The unchanged token makes the next fetch ask for the same batch again, which brings new
    // files.
    EXPECT_EQ(storedToken(*second, CloudSyncManager::zoneChangeTokenDefaultsKey), zoneToken);

    // Left in place, the hook would remove the files of the next fetch too.
    engine.beforeSavingZoneChanges = {};
    EXPECT_FALSE(second->fetch());
    EXPECT_EQ(second->snapshot(), first->snapshot());
    EXPECT_EQ(firstOf<PasteItem>(second->viewContext())->thumbnailImage(), QByteArray(5000, 'p'));
}

class ReadyCounter : public CloudSyncKitManagerDelegate
{
public:
    void customZoneDidReady() override
    {
        // The delegate is to be told on the main queue, even when a retry finishes the set-up.
        EXPECT_TRUE(MainQueue::isCurrent());
        ++calls;
    }
    int calls = 0;
};

TEST_F(SyncFaults, AZoneCreationRetriedAfterTheServersIntervalCompletesTheSetUp)
{
    // Planted before the first device makes its zone, so its first attempt is the one that fails.
    server.failNext(MemoryCloudServer::RequestKind::modifyZones, 1,
                    CKError(CKError::zoneBusy, QStringLiteral("busy"), 3.0));
    ReadyCounter delegate;
    StoreSyncManager &engine = first->engine();
    engine.setDelegate(&delegate);
    // The set-up is taken step by step here so that the test can stop while the retry is waiting.
    engine.setCoreDataIsReady(true);
    // The store's readiness has to be taken in before sync is switched on.
    engine.workQueue().sync([] {});
    engine.setEnableCustomZoneSync(true);
    ASSERT_TRUE(waitUntil([&engine] { return engine.syncStatus().kind() == Kind::waitingForRetry; }));
    engine.cloudQueue().waitUntilAllOperationsAreFinished();
    FakeClock::drainMainQueue();
    // The failed attempt must not count as done, or uploads would go to a zone that does not
    // exist.
    EXPECT_FALSE(engine.environmentIsReady());

    clock.advance(3.0);
    ASSERT_TRUE(waitUntil([&engine] { return engine.environmentIsReady(); }));
    FakeClock::drainMainQueue();
    // Told once, after the retry succeeded, and not for the attempt that failed.
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_TRUE(engine.createdCustomZone());

    addItem(QStringLiteral("after the retry"));
    ASSERT_FALSE(first->upload());
    // This device is set up only now, and its set-up alone brings the item over: no fetch is asked
    // for before the comparison.
    second->setUp();
    EXPECT_EQ(second->snapshot(), first->snapshot());
    EXPECT_EQ(second->snapshot().size(), 1);
    // The delegate is local to the test, while the engine lives on until the fixture goes.
    engine.setDelegate(nullptr);
}

TEST_F(SyncFaults, APurgedZoneStopsTheFetchWithItsCodeAndAFreshStartRestoresIt)
{
    setUpBoth();
    addItem(QStringLiteral("kept"));
    ASSERT_FALSE(first->upload());
    ASSERT_FALSE(second->fetch());
    // The name must be that of the engine's own zone, or the fetch below would not notice.
    server.purgeZone(QStringLiteral("alice"), QStringLiteral("Tavrelin"));

    const std::optional<CKError> ended = second->fetch();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code(), CKError::userDeletedZone);
    ASSERT_TRUE(second->engine().syncStatus().error());
    // The status keeps the same code the caller received, so code that watches only the status can
    // tell a purge from another failure.
    EXPECT_EQ(second->engine().syncStatus().error()->code(), CKError::userDeletedZone);

    // Starting over: both forget the server's state, the first sends everything again under the same names.
    first->engine().resetSyncState();
    second->engine().resetSyncState();
    first->edit([](ManagedObjectContext *context) {
        for (PasteItem *item : context->fetch<PasteItem>(FetchRequest(PasteItem::entityName()))) {
            // Both have to be reset: the record data belongs to the purged zone, and the flag
            // would pass the item off as already sent.
            item->setRecordData({});
            item->setSynced(false);
        }
    });
    // The order matters: the first device makes the zone again and fills it before the second is
    // set up and fetches from it.
    first->setUp();
    ASSERT_FALSE(first->upload());
    second->setUp();
    EXPECT_EQ(second->snapshot(), first->snapshot());
    EXPECT_EQ(second->snapshot().size(), 1) << "the item came back under its own name, not as a second one";
}

TEST_F(SyncFaults, ARetryThatWaitsWhenTheEngineIsResetDoesNothing)
{
    setUpBoth();
    addItem(QStringLiteral("one"));
    ASSERT_FALSE(first->upload());
    server.failNext(MemoryCloudServer::RequestKind::fetchZoneChanges, 1,
                    CKError(CKError::serviceUnavailable, QStringLiteral("busy"), 2.0));
    int completions = 0;
    second->engine().fetchDatabaseChanges([&completions](const std::optional<CKError> &) { ++completions; });
    ASSERT_TRUE(waitUntil([this] { return second->engine().syncStatus().kind() == Kind::waitingForRetry; }));
    second->engine().cloudQueue().waitUntilAllOperationsAreFinished();
    // The reset comes while the retry waits on the clock, so the retry wakes in an engine whose
    // state is gone.
    second->engine().resetSyncState();

    clock.advance(2.0);
    // The caller of the dropped fetch is still answered, and only once; otherwise it would wait
    // for ever.
    ASSERT_TRUE(waitUntil([&completions] { return completions > 0; }));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(second->engine().syncStatus(), CloudSyncManager::SyncStatus::stop());
    EXPECT_TRUE(second->snapshot().isEmpty()) << "the dropped retry fetched nothing";
    // A retry that carried on would have stored a token, and the new set-up would then skip what
    // came before it.
    EXPECT_FALSE(storedToken(*second, CloudSyncManager::zoneChangeTokenDefaultsKey));

    second->setUp();
    EXPECT_EQ(second->snapshot(), first->snapshot());
}

TEST_F(SyncFaults, AFetchAskedForWhileOneRunsStartsAfterIt)
{
    setUpBoth();
    addItem(QStringLiteral("one"));
    ASSERT_FALSE(first->upload());
    QStringList order;
    // The set-ups may have logged fetches already, so only the increase is compared.
    const int started = logLinesContaining(QStringLiteral("FetchChanges stared"));
    second->engine().fetchDatabaseChanges([&order](const std::optional<CKError> &) { order.append("first"); });
    // Asked for without waiting for the first, so it has to be held back and not run beside it.
    second->engine().fetchDatabaseChanges([&order](const std::optional<CKError> &) { order.append("second"); });
    ASSERT_TRUE(waitUntil([&order] { return order.size() == 2; }));
    EXPECT_EQ(order, (QStringList{"first", "second"}));
    // Two more starts show that the second request got a fetch of its own and was not answered
    // with the result of the first.
    EXPECT_EQ(logLinesContaining(QStringLiteral("FetchChanges stared")), started + 2) << "one after the other";
}

// References: a target that comes in the same batch, in a later one, or never.
TEST_F(SyncFaults, ReferencesResolveWhenTheirTargetsComeLaterAndAreReportedOnceWhenTheyNeverCome)
{
    setUpBoth();
    first->edit([this](ManagedObjectContext *context) {
        auto *list = new PasteList(context);
        list->setName(QStringLiteral("late"));
        list->markModified();
        auto *item = new PasteItem(context);
        item->setText(QStringLiteral("waits for its list"));
        item->setTimestamp(clock.now());
        item->setList(list);
        item->markModified();
        // Enough others that the list lands in the feed's next page.
        for (int i = 0; i < CloudLimits::defaultPageSize; ++i) {
            // With the item these make one record more than a page holds. The list is sent after
            // them, so it cannot be in the first page.
            auto *rule = new ExcludeRule(context);
            rule->markModified();
        }
    });
    // Holds lists back from an upload, which leaves the item on the server pointing at a record
    // that is not there.
    const auto notTheList = [](const ManagedObject &object) { return object.entity().name != PasteList::entityName(); };
    ASSERT_FALSE(first->upload(notTheList));
    // The second upload has only the list left to send, which puts it last in the feed.
    ASSERT_FALSE(first->upload());
    const int unsolved = logLinesContaining(QStringLiteral("still not solved"));
    // One fetch reads both pages; the item waits among the pending relations from the first until
    // the list arrives.
    ASSERT_FALSE(second->fetch());
    PasteItem *item = firstOf<PasteItem>(second->viewContext());
    ASSERT_TRUE(item && item->list());
    EXPECT_EQ(item->list()->name(), QStringLiteral("late"));
    EXPECT_EQ(logLinesContaining(QStringLiteral("still not solved")), unsolved);
    EXPECT_TRUE(second->engine().relationPendingSolveRecords().isEmpty());

    // This time no second upload follows, so the list stays on the first device and the reference
    // has no target.
    first->edit([this](ManagedObjectContext *context) {
        auto *never = new PasteList(context);
        never->setName(QStringLiteral("never sent"));
        auto *orphan = new PasteItem(context);
        orphan->setText(QStringLiteral("orphan"));
        orphan->setTimestamp(clock.now());
        orphan->setList(never);
        orphan->markModified();
    });
    ASSERT_FALSE(first->upload(notTheList));
    ASSERT_FALSE(second->fetch());
    EXPECT_EQ(logLinesContaining(QStringLiteral("Relation for <PasteItem: recordID> still not solved")), unsolved + 1);
    // The unsolved record is dropped once it has been reported, so later fetches do not report it
    // again.
    EXPECT_TRUE(second->engine().relationPendingSolveRecords().isEmpty());
    // The second store now holds two items, so taking the first one found would not be reliable.
    FetchRequest orphans(PasteItem::entityName());
    orphans.setPredicate(Predicate::compare(QStringLiteral("text"), Predicate::Equal, QStringLiteral("orphan")));
    const QList<PasteItem *> found = second->viewContext()->fetch<PasteItem>(orphans);
    ASSERT_EQ(found.size(), 1);
    // The item itself is kept and counts as synced; only its relation stays empty.
    EXPECT_TRUE(found.first()->synced());
    EXPECT_EQ(found.first()->list(), nullptr);
}

TEST_F(SyncFaults, ALocalEditSavedWhileABatchArrivesIsSeenAtSaveTime)
{
    setUpBoth();
    addItem(QStringLiteral("original"));
    ASSERT_FALSE(first->upload());
    ASSERT_FALSE(second->fetch());
    first->edit([](ManagedObjectContext *context) {
        PasteItem *item = firstOf<PasteItem>(context);
        item->setText(QStringLiteral("remote"));
        item->markModified();
    });
    ASSERT_FALSE(first->upload());

    // Another context saves a newer edit after the engine's context last read the item, before the batch is saved.
    clock.setNow(clock.now().addSecs(10));
    StoreSyncManager &engine = second->engine();
    PersistenceController &store = second->store();
    engine.beforeSavingZoneChanges = [&engine, &store] {
        engine.beforeSavingZoneChanges = {};
        StoreFixture::performAndWait(store, [](ManagedObjectContext *context) {
            PasteItem *item = firstOf<PasteItem>(context);
            item->setText(QStringLiteral("local"));
            item->markModified();
            context->save();
        });
    };
    ASSERT_FALSE(second->fetch());
    PasteItem *item = firstOf<PasteItem>(second->viewContext());
    EXPECT_EQ(item->text(), QStringLiteral("local"));
    // The local text has not reached the server yet, so the item must stay marked for upload.
    EXPECT_FALSE(item->synced());
    EXPECT_FALSE(second->upload()) << "it carries the server's change tag";
    // The first device then takes over the local text, and its own older edit gives way.
    ASSERT_FALSE(first->fetch());
    EXPECT_EQ(first->snapshot(), second->snapshot());
}

TEST_F(SyncFaults, AHandlerForPendingRelationsReplacesTheEnginesOwnRetry)
{
    setUpBoth();
    first->edit([this](ManagedObjectContext *context) {
        auto *never = new PasteList(context);
        auto *item = new PasteItem(context);
        item->setText(QStringLiteral("orphan"));
        item->setTimestamp(clock.now());
        item->setList(never);
        item->markModified();
    });
    ASSERT_FALSE(
        first->upload([](const ManagedObject &object) { return object.entity().name != PasteList::entityName(); }));
    int handled = 0;
    // The handler is given the rest of the work as a function and has to call it when it is
    // finished; here it does so at once, without solving anything.
    second->engine().setSyncRelationsHandler([&handled](std::function<void()> done) {
        ++handled;
        done();
    });
    const int unsolved = logLinesContaining(QStringLiteral("still not solved"));
    ASSERT_FALSE(second->fetch());
    EXPECT_EQ(handled, 1);
    // The engine's own retry would have reported the record and emptied the list; with a handler
    // set it does neither.
    EXPECT_EQ(second->engine().relationPendingSolveRecords().size(), 1) << "the handler decides what becomes of them";
    EXPECT_EQ(logLinesContaining(QStringLiteral("still not solved")), unsolved);
    // The handler refers to a local counter, so it is removed before the test returns.
    second->engine().setSyncRelationsHandler({});
}

TEST_F(SyncFaults, AnUnsyncedLocalEditNewerThanTheFetchedRecordSurvivesAndAnOlderOneIsReplaced)
{
    struct Case
    {
        const char *name;
        int localEditAfter; // seconds after the other device's edit
        const char *expectedText;
        bool expectedSynced;
    };
    // The row says which side wins: a local edit ten seconds newer stays and is still to be
    // uploaded, one ten seconds older is replaced and counts as synced.
    const Case cases[] = {
        {"newer local edit", 10, "local", false},
        {"older local edit", -10, "remote", true},
    };
    setUpBoth();
    addItem(QStringLiteral("original"));
    ASSERT_FALSE(first->upload());
    ASSERT_FALSE(second->fetch());
    for (const Case &c : cases) {
        // A hundred seconds ahead, so that even the older local edit, ninety seconds ahead, is
        // later than everything before it in the test.
        const QDateTime remoteEdit = clock.now().addSecs(100);
        const auto editText = [](const QString &text) {
            // The text is copied into the returned block, because the reference it came by may be
            // gone when the block runs.
            return [text](ManagedObjectContext *context) {
                PasteItem *item = firstOf<PasteItem>(context);
                item->setText(text);
                item->markModified();
            };
        };
        // The local edit is made first but may carry the later time. What decides is the time on
        // the clock, not the order of the calls.
        clock.setNow(remoteEdit.addSecs(c.localEditAfter));
        second->edit(editText(QStringLiteral("local")));
        clock.setNow(remoteEdit);
        first->edit(editText(QStringLiteral("remote")));
        ASSERT_FALSE(first->upload()) << c.name;
        ASSERT_FALSE(second->fetch()) << c.name;
        PasteItem *item = firstOf<PasteItem>(second->viewContext());
        EXPECT_EQ(item->text(), QString::fromLatin1(c.expectedText)) << c.name;
        EXPECT_EQ(item->synced(), c.expectedSynced) << c.name;
        // Either way the next upload from the second device is no conflict, and both end equal.
        EXPECT_FALSE(second->upload()) << c.name;
        ASSERT_FALSE(first->fetch()) << c.name;
        EXPECT_EQ(first->snapshot(), second->snapshot()) << c.name;
        // Moves past both edits before the next row. Counted from a start at 0, the first row
        // edits at 110 and 100 and ends at 300; the second edits at 390 and 400.
        clock.setNow(remoteEdit.addSecs(200));
    }
}

} // namespace
