// The program's side of sync over the in-memory server: debounced passes, deletion passes and the history token
// they move, and the retention purge.
#include "SyncFixture.h"

#include "App/Sync/CloudKitSyncService.h"
#include "App/Sync/DeletionOperation.h"
#include "App/Sync/SyncDelegate.h"
#include "TavrelinKit/PasteList.h"

namespace {

class SyncDelegateTest : public CloudKitManagerTest
{
protected:
    // The delegate is built on the manager and the store, so the base fixture has to make them
    // first. It also shares the fixture's queue, delay items and lastToken, which is how the tests
    // see a pass move the token.
    void SetUp() override
    {
        CloudKitManagerTest::SetUp();
        tokenFile = folder.filePath(QStringLiteral("token.data"));
        delegate =
            std::make_unique<SyncDelegate>(*manager, *store, queue, delaySync, delayHistory, lastToken, tokenFile);
    }
    void TearDown() override
    {
        // Operations hold a plain pointer to the delegate, so the queue has to be empty before the
        // delegate goes, and the delegate has to go before the manager and the store under it.
        queue.waitUntilAllOperationsAreFinished();
        delegate.reset();
        CloudKitManagerTest::TearDown();
    }

    // Runs one deletion pass from the token to its end.
    void runDeletionPass()
    {
        bool done = false;
        auto operation = std::make_shared<DeletionOperation>(delegate.get());
        // Set before the operation is queued, because it may run and finish as soon as it is
        // added.
        operation->completion = [&done] { done = true; };
        queue.addOperation(operation);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        manager->cloudQueue().waitUntilAllOperationsAreFinished();
        FakeClock::drainMainQueue();
    }

    std::optional<HistoryToken> currentToken()
    {
        std::optional<HistoryToken> token;
        // Read on the background context's own queue; it marks the end of the history as stored so
        // far.
        store->backgroundContext()->performAndWait([&] { token = store->backgroundContext()->currentHistoryToken(); });
        return token;
    }

    // Deletes in a background task and returns once it is saved. Without an author the deletion
    // counts as made on this machine; with the author of fetched changes it looks like one that
    // came from the server.
    void deleteItem(const ObjectID &id, const QString &author = {})
    {
        std::promise<void> done;
        store->performBackgroundTask([&](ManagedObjectContext *context) {
            if (!author.isEmpty())
                context->setTransactionAuthor(author);
            context->deleteObject(context->existingObject(id));
            context->save();
            done.set_value();
        });
        done.get_future().wait();
    }

    OperationQueue queue{QStringLiteral("syncQueue")};
    WorkItem delaySync;
    WorkItem delayHistory;
    std::optional<HistoryToken> lastToken;
    QString tokenFile;
    std::unique_ptr<SyncDelegate> delegate;
};

TEST_F(SyncDelegateTest, EditsLessThanASecondApartStartOnePassThatRunsEveryWaitingCompletion)
{
    addItems(2);
    int completions = 0;
    // The edits come at 0, 0.3 and 0.6 seconds, and the loop ends at 0.9. The step of 0.6 leads to
    // 1.5, which is 0.9 after the last edit and too early; the step of 0.1 completes the second.
    // Each edit starts the wait again, but all three completions are kept for the one pass.
    for (int i = 0; i < 3; ++i) {
        delegate->onContextObjectsDidChange();
        delegate->scheduleSyncOperation([&completions] { ++completions; });
        clock.advance(0.3);
        FakeClock::drainMainQueue();
    }
    clock.advance(0.6);
    FakeClock::drainMainQueue();
    EXPECT_EQ(linesContaining(QStringLiteral("Add Sync Operation to sync queue")), 0) << "a second after the last";
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return completions == 3; }));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(linesContaining(QStringLiteral("Add Sync Operation to sync queue")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("Start sync unsynced objects with")), 1);
    EXPECT_EQ(unsyncedCount(), 0);
    EXPECT_GE(linesContaining(QStringLiteral("fetchRecordZoneChangesCompletionBlock finished")), 1)
        << "the pass fetches after its upload";
}

TEST_F(SyncDelegateTest, AnEditWhileSyncMayNotRunSchedulesNothing)
{
    platform.sharedDefaults().setValue(rawValue(SettingsKey::enableSync), false);
    delegate->onContextObjectsDidChange();
    // Twice the delay, so a pass that had been scheduled would have started by now.
    clock.advance(2);
    FakeClock::drainMainQueue();
    EXPECT_EQ(linesContaining(QStringLiteral("Queue for sync operation stopped")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("Add Sync Operation")), 0);
}

// An edit while a pass or a pushed fetch runs is not lost until the next edit: once the engine stops, a pass
// follows when something is still unsynced.
struct EditWhileBusyCase
{
    // One way for the engine to stop after an edit made while it was busy: whether an unsynced
    // item exists, the error it stops with, and how many passes have to follow.
    const char *name;
    bool unsyncedItem;
    std::optional<CKError> stopError;
    int passes;
};

class EditWhileBusyTest : public SyncDelegateTest, public ::testing::WithParamInterface<EditWhileBusyCase>
{
};

TEST_P(EditWhileBusyTest, APassFollowsWhenTheEngineStopsWithSomethingUnsynced)
{
    const EditWhileBusyCase &c = GetParam();
    if (c.unsyncedItem)
        addItems(1);
    // Makes the engine look busy without real work, so the edit below meets a delegate that may
    // not start a pass.
    manager->setSyncStatus(CloudSyncManager::SyncStatus::syncing());
    FakeClock::drainMainQueue();
    delegate->onContextObjectsDidChange();
    clock.advance(2);
    FakeClock::drainMainQueue();
    EXPECT_EQ(linesContaining(QStringLiteral("Add Sync Operation")), 0) << "not while the engine works";

    // The steps below follow the chain one link at a time: the main queue delivers the stop, a
    // background task looks for unsynced objects, the main queue takes its answer, and after the
    // one-second delay the pass is queued. Leaving out a step would have the count read before the
    // pass could start.
    manager->setSyncStatus(CloudSyncManager::SyncStatus::stop(c.stopError));
    FakeClock::drainMainQueue();
    store->waitForBackgroundTasks();
    FakeClock::drainMainQueue();
    clock.advance(1);
    FakeClock::drainMainQueue();
    // The pass needs the main queue, which only this thread drains.
    ASSERT_TRUE(waitUntil([&] { return queue.operationCount() == 0; }));
    EXPECT_EQ(linesContaining(QStringLiteral("Add Sync Operation")), c.passes);
    if (c.passes > 0) {
        EXPECT_EQ(unsyncedCount(), 0) << "the edit went up";
    }

    // A second stop without a new edit starts nothing more.
    manager->setSyncStatus(CloudSyncManager::SyncStatus::syncing());
    manager->setSyncStatus(CloudSyncManager::SyncStatus::stop());
    FakeClock::drainMainQueue();
    store->waitForBackgroundTasks();
    clock.advance(2);
    FakeClock::drainMainQueue();
    EXPECT_EQ(linesContaining(QStringLiteral("Add Sync Operation")), c.passes);
}

// Something unsynced is needed for a pass to follow, but it is not enough: after a stop with an
// error none starts, even with an item waiting.
INSTANTIATE_TEST_SUITE_P(
    SyncDelegate, EditWhileBusyTest,
    ::testing::Values(EditWhileBusyCase{"StopWithUnsyncedEdit", true, std::nullopt, 1},
                      EditWhileBusyCase{"StopWithNothingUnsynced", false, std::nullopt, 0},
                      EditWhileBusyCase{"StopWithError", true, CKError(CKError::networkFailure, QString()), 0}),
    [](const ::testing::TestParamInfo<EditWhileBusyCase> &info) { return std::string(info.param.name); });

TEST_F(SyncDelegateTest, ADeletionPassSendsLocalDeletionsOnceAndMovesTheTokenPastThem)
{
    const QList<ObjectID> ids = addItems(3);
    ASSERT_TRUE(endedOnceWell(upload()));
    // Read while the object still exists; after the deletion its name can no longer be looked up
    // locally.
    const QString deletedName = recordNameOf(ids[0]);
    deleteItem(ids[0]);
    // No token is set yet, so the pass reads the history from its beginning. It has to end at this
    // point, past the deletion.
    const std::optional<HistoryToken> afterDeletion = currentToken();

    runDeletionPass();
    EXPECT_FALSE(serverRecord(deletedName));
    EXPECT_TRUE(serverRecord(recordNameOf(ids[1])));
    ASSERT_TRUE(lastToken);
    EXPECT_EQ(lastToken->toString(), afterDeletion->toString());
    EXPECT_EQ(HistoryToken::readFromFile(tokenFile)->toString(), afterDeletion->toString()) << "kept in the file";

    // Nothing new since: the token stays, and nothing is sent again.
    runDeletionPass();
    ASSERT_TRUE(lastToken) << "a pass that reads nothing keeps the token";
    EXPECT_EQ(lastToken->toString(), afterDeletion->toString());
    // Counted over both passes: the first one logged it and the second found nothing to send.
    EXPECT_EQ(linesContaining(QStringLiteral("Deleting ")), 1);
}

TEST_F(SyncDelegateTest, PurgingTheLocalDataAfterAServerResetKeepsTheEraseOnThisMachine)
{
    const QList<ObjectID> ids = addItems(3);
    ASSERT_TRUE(endedOnceWell(upload()));
    QStringList names;
    for (const ObjectID &id : ids)
        names.append(recordNameOf(id));

    CloudKitSyncService service(*manager, *delegate, *store);
    service.purgeLocalData();
    // The purge is over once it has moved the token past its own deletions and the zone has been
    // set up again.
    ASSERT_TRUE(waitUntil([&] { return lastToken && manager->environmentIsReady(); }));
    manager->cloudQueue().waitUntilAllOperationsAreFinished();
    FakeClock::drainMainQueue();
    // The erase's deletions are behind the token: a deletion pass sends none of them.
    runDeletionPass();
    for (const QString &name : names)
        EXPECT_TRUE(serverRecord(name)) << qPrintable(name) << " stays on the server";
    EXPECT_EQ(linesContaining(QStringLiteral("Deleting ")), 0);
    // What the server holds comes back once the zone is set up again.
    FetchRequest items(PasteItem::entityName());
    // The count is polled because the fetch fills the store in the background after the
    // environment is ready.
    EXPECT_TRUE(waitUntil([&] {
        qint64 count = 0;
        store->backgroundContext()->performAndWait([&] { count = store->backgroundContext()->count(items); });
        return count == 3;
    }));
}

TEST_F(SyncDelegateTest, SyncingTheLocalDataAfterAServerResetUploadsEveryObjectAgain)
{
    addItems(2);
    ASSERT_TRUE(endedOnceWell(upload()));
    // Everything is synced before the call, so the 2 below can come only from syncLocalData
    // marking both objects for upload again.
    ASSERT_EQ(unsyncedCount(), 0);

    CloudKitSyncService service(*manager, *delegate, *store);
    service.syncLocalData();
    ASSERT_TRUE(waitUntil([&] { return unsyncedCount() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return manager->environmentIsReady(); }));
}

TEST_F(SyncDelegateTest, AFailedDeletionKeepsTheStartTokenSoTheSameDeletionsGoAgain)
{
    const QList<ObjectID> ids = addItems(2);
    ASSERT_TRUE(endedOnceWell(upload()));
    const std::optional<HistoryToken> start = currentToken();
    // The token is set between the upload and the deletion, so the failed pass has a known start
    // to keep.
    delegate->setLastToken(start);
    const QString deletedName = recordNameOf(ids[0]);
    deleteItem(ids[0]);

    // One failure is queued: the first pass meets it and the second goes through. The error left
    // in the status does not hold back the second deletion pass.
    server.failNext(MemoryCloudServer::RequestKind::modifyRecords, 1, CKError(CKError::networkFailure));
    runDeletionPass();
    ASSERT_TRUE(lastToken);
    EXPECT_EQ(lastToken->toString(), start->toString());
    ASSERT_TRUE(manager->syncStatus().error());
    EXPECT_TRUE(serverRecord(deletedName));

    runDeletionPass();
    EXPECT_FALSE(serverRecord(deletedName));
}

TEST_F(SyncDelegateTest, DeletionsOfFetchedChangesAndRecordNamesInUseAgainStayOnTheServer)
{
    const QList<ObjectID> ids = addItems(2);
    ASSERT_TRUE(endedOnceWell(upload()));
    // Starts the pass after the upload, so the history it reads holds just the deletions and the
    // new object made below.
    delegate->setLastToken(currentToken());
    // Both names are read before the objects are deleted.
    const QString fetchedName = recordNameOf(ids[0]);
    const QString reusedName = recordNameOf(ids[1]);
    // Another machine deleted the first: the fetch applied that.
    deleteItem(ids[0], QString::fromLatin1(CloudSyncManager::fetchedChangesTransactionAuthor));
    // The second is replaced by an object under the same record name.
    deleteItem(ids[1]);
    // The history still shows a deletion under this name, but an object in the store now uses it.
    // Sending the deletion would remove the record that belongs to the new item.
    store->viewContext()->performAndWait([&] {
        auto *again = new PasteItem(store->viewContext());
        again->setText(QStringLiteral("again"));
        again->setRecordID(reusedName);
        store->viewContext()->save();
    });

    runDeletionPass();
    EXPECT_EQ(linesContaining(QStringLiteral("Deleting ")), 0);
    EXPECT_TRUE(serverRecord(fetchedName)) << "not sent back";
    EXPECT_TRUE(serverRecord(reusedName));
}

TEST_F(SyncDelegateTest, RemoteChangesWhileADeletionPassWaitsQueueNoOther)
{
    // The changes come at 0 and 0.5 seconds. The step of 0.9 leads to 1.4, past a second after the
    // first but not after the second, so nothing has been queued; at 1.5 one operation is queued
    // for both.
    delegate->onRemoteChange();
    clock.advance(0.5);
    FakeClock::drainMainQueue();
    delegate->onRemoteChange();
    clock.advance(0.9);
    FakeClock::drainMainQueue();
    EXPECT_EQ(linesContaining(QStringLiteral("Add Deletion Operation")), 0);
    clock.advance(0.1);
    FakeClock::drainMainQueue();
    EXPECT_EQ(linesContaining(QStringLiteral("Add Deletion Operation")), 1);
    queue.waitUntilAllOperationsAreFinished();
}

TEST_F(SyncDelegateTest, RetentionTakesOlderItemsOutOfTheAllListOrDeletesThem)
{
    platform.sharedDefaults().setValue(rawValue(SettingsKey::removeHistoryItemsAfter), 30);
    const QDateTime now = clock.now();
    ObjectID inList, inNone, atCutOff, recent;
    ManagedObjectContext *context = store->viewContext();
    auto *list = new PasteList(context);
    list->setValue(QStringLiteral("name"), QStringLiteral("Kept"));
    // Items start out as synced, so an unsynced mark found after the purge has to come from the
    // purge itself.
    const auto make = [&](qint64 secondsAgo, PasteList *inside) {
        auto *item = new PasteItem(context);
        item->setText(QStringLiteral("old"));
        item->setUpdateDate(now.addSecs(-secondsAgo));
        item->setSynced(true);
        if (inside)
            item->setList(inside);
        return item;
    };
    // With a retention of 30 days the cut-off is 30 × 86400 = 2592000 seconds ago. The first two
    // items are a day beyond it, the third lies exactly on it and the last is one day old.
    PasteItem *a = make(31 * 86400, list);
    PasteItem *b = make(31 * 86400, nullptr);
    PasteItem *c = make(30 * 86400, nullptr);
    PasteItem *d = make(86400, nullptr);
    context->save();
    // The items are followed by ID from here on, since the purge runs in another context and
    // deletes one of them.
    inList = a->objectID(), inNone = b->objectID(), atCutOff = c->objectID(), recent = d->objectID();

    std::promise<void> done;
    store->performBackgroundTask([&](ManagedObjectContext *task) {
        SyncDelegate::purgeHistoryAndOldItems(task, std::nullopt);
        done.set_value();
    });
    done.get_future().wait();
    FakeClock::drainMainQueue();
    context->refreshAllObjects();

    // An item kept in a list of its own is not deleted: it leaves the All list and stays in that
    // list. Being marked unsynced carries the removal to the other machines.
    auto *kept = context->existingObject<PasteItem>(inList);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->removedFromAll());
    EXPECT_FALSE(kept->synced()) << "the change goes up";
    EXPECT_EQ(kept->list()->objectID(), list->objectID());
    EXPECT_FALSE(context->existingObject(inNone));
    EXPECT_TRUE(context->existingObject(atCutOff)) << "only strictly older items go";
    EXPECT_TRUE(context->existingObject(recent));
    // The number covers both outcomes: one item deleted and one just taken out of the All list.
    EXPECT_EQ(linesContaining(QStringLiteral("2 old paste items has been deleted.")), 1);
}

} // namespace
