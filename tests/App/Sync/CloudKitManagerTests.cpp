// The program's sync manager over the in-memory server: upload passes (batches, halving on too-large answers,
// waiting when the server asks to, edits made while a batch is on its way, a failed save of new record names),
// batched deletion, deleting the items the server refused, the checks and the last-sync text.
#include "App/Lists/PasteList+Extension.h"
#include "App/Sync/CloudKitManager.h"
#include "CloudSyncKit/ManagedObject+CKRecord.h"
#include "Platform/CloudKit/Memory/MemoryCloudServer.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "SyncFixture.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PasteStats.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreError.h"
#include "support/EnglishStrings.h"
#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <future>

namespace {

// With 0 failed items the error itself is limitExceeded. With more, it is a partialFailure whose
// per-item errors are each limitExceeded, so tooLarge(2) blames record-0 and record-1. The two
// shapes let a test check that "too large" is recognised at the top level as well as inside a
// partial failure.
CKError tooLarge(int failedItems)
{
    CKError error(failedItems ? CKError::partialFailure : CKError::limitExceeded, QStringLiteral("too large"));
    QHash<CKRecordID, CKError> items;
    for (int i = 0; i < failedItems; ++i)
        items.insert(CKRecordID{QStringLiteral("record-%1").arg(i), CKRecordZoneID{QStringLiteral("Tavrelin"), {}}},
                     CKError(CKError::limitExceeded));
    if (failedItems)
        error.setPartialErrorsByItemID(items);
    return error;
}

// The sizes of the record saves (or deletions) the server received, in order.
QList<qsizetype> batchesAtServer(const MemoryCloudServer &server, bool deletions = false)
{
    // Reads the server's request log, which also holds the requests it answered with an error, so
    // refused batches are counted like accepted ones. A modify request that carries nothing of the
    // wanted kind is skipped: an upload adds no 0 to the list of deletions, and a deletion adds
    // none to the list of saves.
    QList<qsizetype> sizes;
    for (const MemoryCloudServer::ReceivedRequest &request : server.receivedRequests()) {
        const qsizetype size = deletions ? request.deletedRecords : request.savedRecords;
        if (request.kind == MemoryCloudServer::RequestKind::modifyRecords && size > 0)
            sizes.append(size);
    }
    return sizes;
}

TEST_F(CloudKitManagerTest, AnUploadGoesInBatchesOfTheLimitAndMarksEveryObjectSynced)
{
    const QList<ObjectID> ids = addItems(250);
    const auto ended = upload(100);
    // The list has one entry for each time the completion ran, so a size of 1 shows that the three
    // batches share a single completion.
    ASSERT_EQ(ended.size(), 1);
    EXPECT_FALSE(ended.first());
    EXPECT_EQ(batchesAtServer(server), (QList<qsizetype>{100, 100, 50}));
    EXPECT_EQ(unsyncedCount(), 0);
    EXPECT_EQ(manager->syncStatus(), CloudSyncManager::SyncStatus::stop());
    // A non-empty name shows that the pass also stored the record name on the local object. Later
    // passes and deletions find the server's record through that name.
    const QString name = recordNameOf(ids.at(42));
    ASSERT_FALSE(name.isEmpty());
    const std::optional<CKRecord> record = serverRecord(name);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->objectForKey(QStringLiteral("text")), std::optional<CKRecordValue>(QStringLiteral("item 42")));

    // Nothing left: the next pass sends nothing and still ends well.
    EXPECT_TRUE(endedOnceWell(upload(100)));
    // The log covers the whole test, so a request from the second pass would show up as a fourth
    // entry.
    EXPECT_EQ(batchesAtServer(server).size(), 3);
}

TEST_F(CloudKitManagerTest, ALongHistoryGoesUpInFullBatchesAcrossEntitiesAndAnEditOnItsWayStaysUnsynced)
{
    // Long enough to be prepared a part at a time while earlier batches are on their way; every third item has
    // its data, so batches hold records of two entities.
    const QList<ObjectID> ids = addItems(2551);
    ManagedObjectContext *view = store->viewContext();
    // Indexes 0, 3, ... 2550 get a data object, which is 2550 / 3 + 1 = 851 of them. Together with
    // the 2551 items that makes 3402 objects to upload.
    for (int i = 0; i < ids.size(); i += 3)
        view->existingObject<PasteItem>(ids[i])->setItemData(new PasteItemData(view));
    view->save();
    // Starts at -1 because 0 is a possible count; the wait below ends as soon as the completion
    // has stored a number that is not negative.
    int total = -1;
    manager->countUnsyncedObjects([&total](int count) { total = count; });
    ASSERT_TRUE(waitUntil([&total] { return total >= 0; }));
    ASSERT_EQ(total, 2551 + 851);

    int batch = 0;
    QString edited;
    // The hook runs with the records of a batch already made but before the server has them. On
    // the 15th batch it edits the object behind the first record and blocks until that edit is
    // saved, so the edit falls between making the record and marking the batch synced. The task
    // has to run on another thread than the blocked one, and the wait also keeps alive the locals
    // that it captures by reference.
    manager->beforeSave = [&](const QList<CKRecord> &records) {
        if (++batch != 15)
            return;
        edited = records.first().recordID().recordName;
        std::promise<void> done;
        store->performBackgroundTask([&](ManagedObjectContext *context) {
            // The first record of the batch may belong to either entity, so the object is looked
            // up by record type and name and changed through generic keys instead of the setters
            // of PasteItem.
            ManagedObject *object = fetchObject(*context, records.first().recordType(), edited);
            // The date moves on by a second so that the stored object differs from the one the
            // record was made from; the pass must then leave its unsynced mark alone.
            object->setValue(QStringLiteral("updateDate"),
                             object->value(QStringLiteral("updateDate")).toDateTime().addSecs(1));
            object->setValue(QStringLiteral("synced"), false);
            context->save();
            done.set_value();
        });
        done.get_future().wait();
    };
    EXPECT_TRUE(endedOnceWell(upload(100)));
    // With 3402 objects this gives 34 batches of 100 and a last one of 2. Preparing in parts must
    // not leave a short batch at the end of each part.
    QList<qsizetype> expected(total / 100, 100);
    expected.append(total % 100); // batches are cut as from one list, not from each part prepared
    EXPECT_EQ(batchesAtServer(server), expected);
    // Both entities are added up because the edited object may be an item or a data object.
    EXPECT_EQ(unsyncedCount() + unsyncedCount(PasteItemData::entityName()), 1) << "only the object edited on its way";

    manager->beforeSave = {};
    EXPECT_TRUE(endedOnceWell(upload(100)));
    // The second pass carries just the object edited during batch 15, as a batch of its own.
    EXPECT_EQ(batchesAtServer(server).last(), 1);
    EXPECT_EQ(unsyncedCount() + unsyncedCount(PasteItemData::entityName()), 0);
    // 2549 = 3 × 849 + 2, so this item has no data object, while 2547 = 3 × 849 has one. Both lie
    // near the end of the list and so show that the later parts arrived complete.
    const std::optional<CKRecord> item = serverRecord(recordNameOf(ids.at(2549)));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->objectForKey(QStringLiteral("text")), std::optional<CKRecordValue>(QStringLiteral("item 2549")));
    const std::optional<CKRecord> withData = serverRecord(recordNameOf(ids.at(2547)));
    ASSERT_TRUE(withData && withData->objectForKey(QStringLiteral("itemData")));
    // Follows the reference from the item to its data record and, below, the one back from the
    // data to the item. Both ends have to name each other's record, whichever batches carried
    // them.
    const CKReference data = std::get<CKReference>(*withData->objectForKey(QStringLiteral("itemData")));
    const std::optional<CKRecord> dataRecord = serverRecord(data.recordID.recordName);
    ASSERT_TRUE(dataRecord);
    EXPECT_EQ(std::get<CKReference>(*dataRecord->objectForKey(QStringLiteral("pasteItem"))).recordID.recordName,
              withData->recordID().recordName);
}

// One chain of refused passes: limits lists the batch limit of each expected pass in order, and
// lastMessage is the log line that has to appear exactly once when the chain gives up.
struct HalvingCase
{
    const char *name;
    int startLimit;
    CKError error;
    QList<int> limits;
    const char *lastMessage;
};

class UploadHalving : public CloudKitManagerTest, public testing::WithParamInterface<HalvingCase>
{
};

TEST_P(UploadHalving, TooLargeAnswersHalveTheLimitUntilTheyCannot)
{
    const HalvingCase &c = GetParam();
    constexpr int itemCount = 100;
    addItems(itemCount);
    // The count has to exceed all the requests of the longest chain, or a late batch would be
    // accepted. For 100 items the limits 100, 50, 25, 12, 6, 3 and 1 take 1 + 2 + 4 + 9 + 17 + 34
    // + 100 = 167 requests, well under 1000.
    server.failNext(MemoryCloudServer::RequestKind::modifyRecords, 1000, c.error);
    const auto ended = upload(c.startLimit);
    ASSERT_EQ(ended.size(), 1) << "the chain's completion runs once";
    ASSERT_TRUE(ended.first());
    // Every pass of the chain sends all the items again, in batches of its limit.
    QList<qsizetype> expected;
    // Builds the batch sizes of each pass one after another. A limit of 12 gives eight batches of
    // 12 and one of 4; a limit of 6 gives sixteen of 6 and one of 4.
    for (const int limit : c.limits) {
        for (int left = itemCount; left > 0; left -= limit)
            expected.append(std::min(limit, left));
    }
    EXPECT_EQ(batchesAtServer(server), expected);
    EXPECT_EQ(linesContaining(QString::fromUtf8(c.lastMessage)), 1);
    EXPECT_EQ(manager->syncStatus().kind(), CloudSyncManager::SyncStatus::Kind::stop);
    ASSERT_TRUE(manager->syncStatus().error());
    // The code is that of the outer error, so a chain ended by a partial failure reports
    // partialFailure and not the limitExceeded of its items.
    EXPECT_EQ(manager->syncStatus().error()->code(), c.error.code());
    EXPECT_EQ(unsyncedCount(), itemCount);
}

// The limit is halved in whole numbers, 25 to 12 and 3 to 1, and the chain ends at 1 because no
// smaller batch exists. Two refused items halve just as a refused request does. With a single
// refused item a smaller batch cannot help, so that chain stops after its first pass, at the limit
// of 6 it started with.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadHalving,
    testing::Values(
        HalvingCase{
            "plain", 100, tooLarge(0), {100, 50, 25, 12, 6, 3, 1}, "Set sync status to stop. Waiting next trigger"},
        HalvingCase{"severalItems",
                    100,
                    tooLarge(2),
                    {100, 50, 25, 12, 6, 3, 1},
                    "Set sync status to stop. Waiting next trigger"},
        HalvingCase{"oneItem", 6, tooLarge(1), {6}, "No more half limit, it's the 6, stop trying"}),
    [](const testing::TestParamInfo<HalvingCase> &info) { return std::string(info.param.name); });

TEST_F(CloudKitManagerTest, AnAnswerAskingToWaitRetriesAfterTheWaitAndEndsOnce)
{
    addItems(3);
    // The third argument is the wait the server asks for, in seconds. One failure is queued, so
    // the retry is accepted.
    server.failNext(MemoryCloudServer::RequestKind::modifyRecords, 1,
                    CKError(CKError::serviceUnavailable, QStringLiteral("busy"), 30.0));
    int completions = 0;
    std::optional<CKError> ended;
    manager->syncUnsyncedObjects(100, [&](const std::optional<CKError> &error) {
        ++completions;
        ended = error;
    });
    // This log line has to be seen before the clock is moved: it tells that the retry has been
    // arranged. Advancing earlier could let the 29 seconds pass before there is a wait to measure.
    ASSERT_TRUE(waitUntil([&] { return linesContaining(QStringLiteral("Time is up, try again")) == 1; }));
    FakeClock::drainMainQueue();
    // While it waits, the pass still counts as syncing and its completion has not run.
    EXPECT_EQ(manager->syncStatus().kind(), CloudSyncManager::SyncStatus::Kind::syncing);
    // 29 seconds leave the 30-second wait one second short; the step of 1 below reaches it
    // exactly.
    clock.advance(29);
    FakeClock::drainMainQueue();
    EXPECT_EQ(batchesAtServer(server), (QList<qsizetype>{3})) << "nothing more before the wait is over";
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    // Lets everything still queued finish before the count is read, so that a second call of the
    // completion would be seen.
    manager->cloudQueue().waitUntilAllOperationsAreFinished();
    FakeClock::drainMainQueue();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(ended);
    EXPECT_EQ(batchesAtServer(server), (QList<qsizetype>{3, 3})) << "the same limit again";
    EXPECT_EQ(unsyncedCount(), 0);
}

TEST_F(CloudKitManagerTest, AnEditSavedWhileItsBatchIsOnItsWayStaysUnsyncedAndGoesWithTheNextPass)
{
    const ObjectID id = addItems(1).first();
    // The flag lives behind a shared pointer because the lambda is not mutable and could not
    // change a captured bool; copies of the hook share it too. The exchange below returns true
    // once, so the second upload passes through without another edit.
    auto once = std::make_shared<bool>(true);
    manager->beforeSave = [this, id, once](const QList<CKRecord> &) {
        if (!std::exchange(*once, false))
            return;
        // The hook waits for the edit to be saved before it lets the batch go on. Without the wait
        // the edit could land before or after the whole pass, and the test would depend on timing.
        std::promise<void> edited;
        store->performBackgroundTask([&](ManagedObjectContext *context) {
            auto *item = context->existingObject<PasteItem>(id);
            item->setText(QStringLiteral("edited"));
            item->setUpdateDate(item->updateDate().addSecs(1));
            item->setSynced(false);
            context->save();
            edited.set_value();
        });
        edited.get_future().wait();
    };
    EXPECT_TRUE(endedOnceWell(upload()));
    EXPECT_EQ(unsyncedCount(), 1) << "the edit has not gone up";
    const QString name = recordNameOf(id);
    ASSERT_TRUE(serverRecord(name));
    // The server has the text from when the record was made. The batch succeeded, yet the object
    // stays unsynced because it changed afterwards.
    EXPECT_EQ(serverRecord(name)->objectForKey(QStringLiteral("text")),
              std::optional<CKRecordValue>(QStringLiteral("item 0")));

    EXPECT_TRUE(endedOnceWell(upload()));
    EXPECT_EQ(unsyncedCount(), 0);
    EXPECT_EQ(recordNameOf(id), name) << "the same record, not a second one";
    EXPECT_EQ(serverRecord(name)->objectForKey(QStringLiteral("text")),
              std::optional<CKRecordValue>(QStringLiteral("edited")));
}

TEST_F(CloudKitManagerTest, NothingGoesUpWhenTheNewRecordNamesCannotBeSaved)
{
    addItems(2);
    int sent = 0;
    manager->beforeSave = [&sent](const QList<CKRecord> &) { ++sent; };
    // The check is set on the context's own queue and makes its writes throw, as a full disk
    // would. New record names have to be stored before anything is sent: otherwise the server
    // could hold records whose names no local object knows, and the next upload would create them
    // a second time.
    store->backgroundContext()->performAndWait([this] {
        store->backgroundContext()->setWillWriteCheck(
            [] { throw StoreError(StoreError::SaveFailed, QStringLiteral("disk full")); });
    });
    const auto ended = upload();
    ASSERT_EQ(ended.size(), 1);
    EXPECT_TRUE(ended.first()) << "the pass ends with the failure";
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(manager->syncStatus().error());

    // Lifts the check and then drops the changes that the failed save left pending in the context,
    // so the next pass starts from what is stored.
    store->backgroundContext()->performAndWait([this] {
        store->backgroundContext()->setWillWriteCheck({});
        store->backgroundContext()->rollback();
    });
    // Clears the error left by the failed pass; mayStartPass() refuses for as long as the status
    // holds one.
    manager->setSyncStatus(CloudSyncManager::SyncStatus::stop());
    EXPECT_TRUE(endedOnceWell(upload()));
    // The hook counts batches, not records: both items go in one.
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(unsyncedCount(), 0);
}

TEST_F(CloudKitManagerTest, DeletionsGoInBatchesOf400AndAFailureEndsThemWithoutRetry)
{
    const QList<ObjectID> ids = addItems(1000);
    ASSERT_TRUE(endedOnceWell(upload()));
    QSet<CKRecordID> recordIDs;
    for (const ObjectID &id : ids)
        recordIDs.insert(CKRecordID{recordNameOf(id), manager->customZone().zoneID});

    // The outer optional tells whether the completion has run, the inner one whether it brought an
    // error. A single optional could not tell "not yet ended" from "ended well".
    std::optional<std::optional<CKError>> ended;
    manager->deleteRecordIDs(recordIDs, [&](const std::optional<CKError> &error) { ended = error; });
    ASSERT_TRUE(waitUntil([&] { return ended.has_value(); }));
    EXPECT_FALSE(*ended);
    EXPECT_EQ(batchesAtServer(server, true), (QList<qsizetype>{400, 400, 200}));
    // The local items are still there, since deleteRecordIDs acts on the server's records alone,
    // so their names can still be looked up.
    EXPECT_FALSE(serverRecord(recordNameOf(ids.first())));
    EXPECT_EQ(manager->syncStatus(), CloudSyncManager::SyncStatus::stop());

    // Nothing to delete: no request, a clean stop.
    ended.reset();
    manager->deleteRecordIDs({}, [&](const std::optional<CKError> &error) { ended = error; });
    ASSERT_TRUE(waitUntil([&] { return ended.has_value(); }));
    EXPECT_FALSE(*ended);

    ended.reset();
    server.failNext(MemoryCloudServer::RequestKind::modifyRecords, 1,
                    CKError(CKError::serviceUnavailable, QStringLiteral("busy"), 5.0));
    manager->deleteRecordIDs({CKRecordID{QStringLiteral("gone"), manager->customZone().zoneID}},
                             [&](const std::optional<CKError> &error) { ended = error; });
    ASSERT_TRUE(waitUntil([&] { return ended.has_value(); }));
    ASSERT_TRUE(*ended);
    // Goes past the 5 seconds the server asked for, so a retry would have become due by now. The
    // single 1 in the list below is the refused request itself.
    clock.advance(10);
    FakeClock::drainMainQueue();
    EXPECT_EQ(batchesAtServer(server, true), (QList<qsizetype>{400, 400, 200, 1})) << "no retry";
    ASSERT_TRUE(manager->syncStatus().error());
    EXPECT_EQ(manager->syncStatus().error()->code(), int(CKError::serviceUnavailable));
}

TEST_F(CloudKitManagerTest, OnlyTheItemsTheServerRefusedAsTooLargeAreDeleted)
{
    const QList<ObjectID> ids = addItems(4);
    QString dataRecordName;
    ObjectID dataID;
    // Gives the third item a data object and sets fixed record names, so that the failure below
    // can name them without an upload. None of the four items has been synced.
    store->viewContext()->performAndWait([&] {
        ManagedObjectContext *context = store->viewContext();
        auto *data = new PasteItemData(context);
        data->setValue(QStringLiteral("pasteItem"),
                       QVariant::fromValue<ManagedObject *>(context->existingObject(ids[2])));
        for (int i = 0; i < 4; ++i)
            context->existingObject(ids[i])->setValue(QStringLiteral("recordID"), QStringLiteral("item-%1").arg(i));
        data->setValue(QStringLiteral("recordID"), QStringLiteral("data-2"));
        context->save();
        dataID = data->objectID();
    });
    const CKRecordZoneID zone = manager->customZone().zoneID;
    CKError failure(CKError::partialFailure);
    // Three refusals, each for a different path: an item that is too large, a data record that is
    // too large and stands for its item, and an item refused for another reason. The fourth item
    // is not named at all.
    failure.setPartialErrorsByItemID(
        {{CKRecordID{QStringLiteral("item-0"), zone}, CKError(CKError::limitExceeded)},
         {CKRecordID{QStringLiteral("data-2"), zone}, CKError(CKError::limitExceeded)},
         {CKRecordID{QStringLiteral("item-1"), zone}, CKError(CKError::serverRejectedRequest)}});
    // The deletion works in the context it is handed, so it has to run on that context's queue.
    store->backgroundContext()->performAndWait(
        [&] { manager->deleteUnsyncedItems(store->backgroundContext(), failure); });
    FakeClock::drainMainQueue();
    ManagedObjectContext *view = store->viewContext();
    // The deletions were made through the background context; the view context has to drop what it
    // holds to see them.
    view->refreshAllObjects();
    EXPECT_FALSE(view->existingObject(ids[0]));
    EXPECT_TRUE(view->existingObject(ids[1])) << "another error is not too large";
    EXPECT_FALSE(view->existingObject(ids[2])) << "the item of a data record that was too large";
    EXPECT_TRUE(view->existingObject(ids[3])) << "unsynced, but not refused";
}

TEST_F(CloudKitManagerTest, LastSyncTextByTheTimeSinceTheLastSync)
{
    // The expected texts are English, so the translator has to be installed before a description
    // is asked for.
    EnglishStrings english;
    QCoreApplication::installTranslator(&english);
    manager->setLastSyncDate(std::nullopt);
    EXPECT_EQ(manager->lastSyncDescription(), QStringLiteral("Never"));
    // Each pair sits on either side of a boundary. Less than 60 seconds, and a date in the future
    // (-5), read as a few seconds. Minutes are rounded, so 3599.5 / 60 = 59.99 gives 60, while
    // hours are cut down, so 86399 / 3600 = 23.99 gives 23.
    const struct
    {
        double secondsAgo;
        QString text;
    } cases[] = {
        {59.4, QStringLiteral("A few seconds ago")}, {-5, QStringLiteral("A few seconds ago")},
        {60, QStringLiteral("1 minutes ago")},       {3599.5, QStringLiteral("60 minutes ago")},
        {3600, QStringLiteral("1 hours ago")},       {86399, QStringLiteral("23 hours ago")},
    };
    for (const auto &c : cases) {
        // Milliseconds keep the fractions: 59.4 becomes 59400 ms before now, and -5 becomes 5000
        // ms after it.
        manager->setLastSyncDate(clock.now().addMSecs(qint64(-c.secondsAgo * 1000)));
        EXPECT_EQ(manager->lastSyncDescription(), c.text) << c.secondsAgo;
    }
    // From exactly 86400 seconds on, the text names a point in time instead of an age. It is
    // checked just for the local time in the locale's short format, so the test does not depend on
    // how the day is written.
    const QDateTime dayAgo = clock.now().addSecs(-86400);
    manager->setLastSyncDate(dayAgo);
    const QString text = manager->lastSyncDescription();
    EXPECT_TRUE(text.contains(QLocale().toString(dayAgo.toLocalTime().time(), QLocale::ShortFormat)))
        << text.toStdString();
    QCoreApplication::removeTranslator(&english);
}

TEST_F(CloudKitManagerTest, PassesMayStartOnlyWhenSyncIsOnReadyAndStoppedWithoutError)
{
    EXPECT_TRUE(manager->mayStartPass());
    manager->setSyncStatus(CloudSyncManager::SyncStatus::waitingForRetry());
    EXPECT_FALSE(manager->mayStartPass());
    manager->setSyncStatus(CloudSyncManager::SyncStatus::stop(CKError(CKError::networkFailure)));
    EXPECT_FALSE(manager->mayStartPass());
    // Puts the status back to a clean stop first, so the switch turned off below is the one reason
    // left to refuse.
    manager->setSyncStatus(CloudSyncManager::SyncStatus::stop());
    platform.sharedDefaults().setValue(rawValue(SettingsKey::enableSync), false);
    // Counted beforehand because setting up or the refusals above may already have logged such a
    // line.
    const int before = linesContaining(QStringLiteral("Sync is not"));
    EXPECT_FALSE(manager->mayStartPass());
    EXPECT_EQ(linesContaining(QStringLiteral("Sync is not")) - before, 1) << "only the switch is reported";
}

} // namespace

namespace {

// A second machine of the same account, with what every machine makes for itself made before sync starts.
struct Machine
{
    // The order matters: the store is loaded and the machine's own list, statistics and first-run
    // lists are saved before a manager exists, as on a machine that was used before sync was
    // turned on. Every machine logs in as the same user of the one server and so shares its
    // records, but each needs a folder of its own for its store.
    Machine(MemoryCloudServer &server, const QString &folder, qint64 pasteCount)
    {
        store = std::make_unique<PersistenceController>(folder + QStringLiteral("/Tavrelin.sqlite"));
        store->loadPersistentStoresAndWait();
        makeOwnObjects(pasteCount);
        client = server.makeContainer(QStringLiteral("alice"));
        manager = std::make_unique<TestManager>(*store, *client);
        manager->setCoreDataIsReady(true);
        manager->setEnableCustomZoneSync(true);
        // Waits until the zone is set up and the first work has stopped, then empties both queues,
        // so that sync() below starts from rest.
        EXPECT_TRUE(waitUntil([this] { return manager->environmentIsReady(); }));
        waitUntil([this] { return manager->syncStatus().kind() == CloudSyncManager::SyncStatus::Kind::stop; });
        manager->cloudQueue().waitUntilAllOperationsAreFinished();
        FakeClock::drainMainQueue();
    }
    ~Machine()
    {
        // The manager was built on the store, so it goes first. Draining the main queue then runs
        // the calls it had posted while the store still exists.
        manager.reset();
        FakeClock::drainMainQueue();
        store.reset();
    }
    void makeOwnObjects(qint64 pasteCount)
    {
        ManagedObjectContext *context = store->viewContext();
        store->setUpDefaultAllList();
        PasteStats *stats = PasteStats::getOrCreatePasteStats(context);
        stats->setValue(QStringLiteral("totalPasteCount"), pasteCount);
        stats->markModified();
        context->save();
        createDefaultData(context);
    }
    qint64 count(const QString &entity, const Predicate &predicate = Predicate::truePredicate())
    {
        FetchRequest request(entity);
        request.setPredicate(predicate);
        // Sync writes through other contexts; without the refresh the view could count from
        // objects it already holds.
        store->viewContext()->refreshAllObjects();
        return store->viewContext()->count(request);
    }
    // One full exchange: upload first, then fetch what the server has. An upload error fails the
    // test, while the outcome of the fetch is judged by the counts taken later.
    void sync()
    {
        bool done = false;
        manager->syncUnsyncedObjects(100, [&](const std::optional<CKError> &error) {
            EXPECT_FALSE(error);
            manager->fetchDatabaseChanges([&](const std::optional<CKError> &) { done = true; });
        });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        manager->cloudQueue().waitUntilAllOperationsAreFinished();
        // An empty block on the background context returns once the work queued before it is done,
        // so fetched changes have been applied before the main queue is drained.
        store->backgroundContext()->performAndWait([] {});
        FakeClock::drainMainQueue();
    }

    std::unique_ptr<PersistenceController> store;
    std::unique_ptr<MemoryCloudContainer> client;
    std::unique_ptr<TestManager> manager;
};

TEST(SharedObjects, MachinesShareOneAllListOneStatisticsAndOneOfEachFirstRunList)
{
    FakeClock clock;
    Platform platform;
    platform.setStandardDefaults(std::make_unique<UserDefaults>());
    platform.setSharedDefaults(std::make_unique<UserDefaults>());
    MemoryCloudServer server;
    QTemporaryDir first, second;
    Machine a(server, first.path(), 7);
    a.sync();
    clock.advance(5);
    // The second machine makes its own objects five seconds after the first has uploaded, so both
    // hold a separate All list and statistics until b.sync() brings them together. The last
    // a.sync() lets the first machine take in what that changed.
    Machine b(server, second.path(), 0);
    b.sync();
    a.sync();

    const Predicate all = Predicate::compare(QStringLiteral("listType"), Predicate::Equal, int(PasteList::allListType));
    for (Machine *machine : {&a, &b}) {
        EXPECT_EQ(machine->count(PasteStats::entityName()), 1);
        EXPECT_EQ(machine->count(PasteList::entityName(), all), 1);
        EXPECT_EQ(machine->count(PasteList::entityName()), 6) << "the All list and the five first-run lists";
        // Nothing may stay unsynced after the merge, or the two machines would go on sending each
        // other the same lists.
        EXPECT_EQ(machine->count(PasteList::entityName(),
                                 Predicate::compare(QStringLiteral("synced"), Predicate::Equal, false)),
                  0);
    }
    // The second machine started with a count of 0, so a 7 here has to come from the first one's
    // statistics.
    EXPECT_EQ(PasteStats::getOrCreatePasteStats(b.store->viewContext())->totalPasteCount(), 7)
        << "the newcomer takes the shared statistics";
}

} // namespace
