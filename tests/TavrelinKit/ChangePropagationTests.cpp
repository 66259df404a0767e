// Saves of any context or process reach the view context, its live queries and the remote-change signal.
#include "TavrelinKit/FetchedResultsController.h"
#include "TavrelinKit/PasteList.h"
#include "support/StoreFixture.h"

namespace {
// Narrows the stock request to items not taken off the list; the sort order stays as that request
// set it, and the tests below expect the newest item first.
FetchRequest allListRequest()
{
    FetchRequest request = PasteItem::createAllItemsFetchRequest();
    request.setPredicate(Predicate::compare(QStringLiteral("removedFromAll"), Predicate::Equal, false));
    return request;
}

// Counts the remote-change signals of a controller.
struct RemoteChangeCounter
{
    // The receiver is the context object of the connection, so the connection ends with the
    // counter. The lambda holds this, so the counter has to stay where it was built.
    explicit RemoteChangeCounter(PersistenceController *store)
    {
        QObject::connect(store, &PersistenceController::persistentStoreRemoteChange, &receiver,
                         [this](const HistoryToken &) { ++count; });
    }
    QObject receiver;
    int count = 0;
};

// Keeps every snapshot a live query reports.
struct SnapshotRecorder
{
    // Has to be connected before performFetch if the first snapshot is to be counted, since only
    // signals sent after this point are recorded.
    explicit SnapshotRecorder(FetchedResultsController *controller)
    {
        QObject::connect(controller, &FetchedResultsController::didChangeContent, &receiver,
                         [this](const FetchedResultsSnapshot &snapshot) { snapshots.append(snapshot); });
    }
    int count() const { return int(snapshots.size()); }
    // Needs at least one snapshot, which is why the tests assert the count before calling it.
    const FetchedResultsSnapshot &last() const { return snapshots.last(); }
    QObject receiver;
    QList<FetchedResultsSnapshot> snapshots;
};

// Unites the change sets of all notifications, so a test need not know how many there were. Assign
// an empty ChangeSet to look at a later step alone.
struct ChangeRecorder
{
    explicit ChangeRecorder(ManagedObjectContext *context)
    {
        QObject::connect(context, &ManagedObjectContext::objectsDidChange, &receiver,
                         [this](const ChangeSet &changes) { merged.unite(changes); });
    }
    QObject receiver;
    ChangeSet merged;
};

class ChangePropagationTest : public StoreFixture
{
protected:
    // Saves one item from a task context and returns its ID. The lambda writes to a local by
    // reference, so this relies on runTask returning only after the task has run. The second sets
    // the timestamp, and with it the place in the list.
    ObjectID saveItemInTask(const QString &text, int second)
    {
        ObjectID id;
        runTask([&](ManagedObjectContext *context) {
            id = makeItem(context, text, at(second))->objectID();
            context->save();
        });
        return id;
    }
};
} // namespace

TEST_F(ChangePropagationTest, ATaskSaveAndDeletionReachTheViewContextAsInsertedAndDeletedIDs)
{
    ChangeRecorder recorder(viewContext());
    RemoteChangeCounter remote(&store());

    const ObjectID id = saveItemInTask(QStringLiteral("first"), 1);
    // Compares the whole set, so an extra inserted ID fails as well as a missing one.
    EXPECT_EQ(recorder.merged.inserted, QSet<ObjectID>{id});
    EXPECT_EQ(remote.count, 1);
    // Loads the object into the view context before the deletion, so that the test can watch what
    // becomes of an object already held there.
    auto *seen = viewContext()->existingObject<PasteItem>(id);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->text(), QStringLiteral("first"));

    // Drops the insertion recorded above; without this the check for an empty inserted set would
    // fail.
    recorder.merged = ChangeSet();
    runTask([&](ManagedObjectContext *context) {
        context->deleteObject(context->object(id));
        context->save();
    });
    EXPECT_EQ(recorder.merged.deleted, QSet<ObjectID>{id});
    EXPECT_TRUE(recorder.merged.inserted.isEmpty());
    // The counter is not reset, so this is one signal for each of the two saves.
    EXPECT_EQ(remote.count, 2);
    // The pointer held from before stays readable and reports the deletion, while a new lookup by
    // ID finds nothing.
    EXPECT_TRUE(seen->isDeleted());
    EXPECT_EQ(viewContext()->existingObject(id), nullptr);
}

TEST_F(ChangePropagationTest, TheAllListQueryReportsNewOrderAndUpdatedItems)
{
    const ObjectID older = saveItemInTask(QStringLiteral("older"), 1);
    const ObjectID removed = saveItemInTask(QStringLiteral("removed"), 2);
    runTask([&](ManagedObjectContext *context) {
        // Goes through a save of its own, so the item is stored as hidden before the query first
        // runs.
        static_cast<PasteItem *>(context->object(removed))->setRemovedFromAll(true);
        context->save();
    });

    FetchedResultsController controller(allListRequest(), viewContext());
    SnapshotRecorder reports(&controller);
    controller.performFetch();
    // The first fetch itself counts as a report, so later counts are one higher than the number of
    // changes.
    ASSERT_EQ(reports.count(), 1);
    EXPECT_EQ(reports.last().itemIdentifiers, QList<ObjectID>{older});

    const ObjectID newer = saveItemInTask(QStringLiteral("newer"), 3);
    ASSERT_EQ(reports.count(), 2);
    EXPECT_EQ(reports.last().itemIdentifiers, (QList<ObjectID>{newer, older}));
    // A new item shows up in the order only; the reloaded list is for items that were shown before
    // and changed.
    EXPECT_TRUE(reports.last().reloadedItemIdentifiers.isEmpty());

    // An edit of a shown item is a reload; a new timestamp also moves it to the top.
    auto *shown = static_cast<PasteItem *>(controller.objectAt(1));
    // The order is newer, older at this point, so index 1 is the older item. The pointer is kept
    // to check that the edit made in another context reaches this very object.
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), QStringLiteral("older"));
    runTask([&](ManagedObjectContext *context) {
        auto *item = static_cast<PasteItem *>(context->object(older));
        item->setTitle(QStringLiteral("renamed"));
        // Later than the 3 seconds of the newer item, which moves the edited one to the front.
        item->setTimestamp(at(4));
        context->save();
    });
    // One save that both edits and moves the item gives one report, not two.
    ASSERT_EQ(reports.count(), 3);
    EXPECT_EQ(reports.last().itemIdentifiers, (QList<ObjectID>{older, newer}));
    EXPECT_EQ(reports.last().reloadedItemIdentifiers, QList<ObjectID>{older});
    EXPECT_EQ(shown->title(), QStringLiteral("renamed"));

    // A change of an item the query does not show is no report.
    runTask([&](ManagedObjectContext *context) {
        static_cast<PasteItem *>(context->object(removed))->setTitle(QStringLiteral("hidden"));
        context->save();
    });
    // Still three, so the save of the hidden item sent no snapshot.
    EXPECT_EQ(reports.count(), 3);
}

TEST_F(ChangePropagationTest, AViewContextSaveIsReportedToItsOwnLiveQueries)
{
    FetchedResultsController controller(allListRequest(), viewContext());
    SnapshotRecorder reports(&controller);
    controller.performFetch();
    // Created directly in the view context after the fetch, so the query has to learn of it from a
    // save in its own context rather than from a task.
    PasteItem *item = makeItem(viewContext(), QStringLiteral("typed here"), at(1));
    viewContext()->save();
    // Lets work queued on the main thread run, so that a report delivered that way has arrived
    // before the count is checked.
    drainMainQueue();
    // One report from the fetch of the empty list and one from the save.
    ASSERT_EQ(reports.count(), 2);
    EXPECT_EQ(reports.last().itemIdentifiers, QList<ObjectID>{item->objectID()});
}

TEST_F(ChangePropagationTest, ASaveOfAnotherProcessReachesTheViewContextAndTheRemoteChangeSignal)
{
    const ObjectID local = saveItemInTask(QStringLiteral("local"), 1);
    FetchedResultsController controller(allListRequest(), viewContext());
    // Fetches before the recorder below exists, so the first snapshot is not counted and the other
    // side's save is expected as report number one.
    controller.performFetch();
    auto *shown = viewContext()->existingObject<PasteItem>(local);
    ASSERT_NE(shown, nullptr);
    // Reads the old text into the view context first; the later check then shows that an object
    // already loaded is refreshed.
    EXPECT_EQ(shown->text(), QStringLiteral("local"));

    RemoteChangeCounter remote(&store());
    SnapshotRecorder reports(&controller);
    // A second controller stands in for the other process.
    std::unique_ptr<PersistenceController> other = openSecondController();
    ObjectID remoteID;
    runTask(*other, [&](ManagedObjectContext *context) {
        // The insertion and the edit share one save, so exactly one signal and one snapshot are
        // expected for both.
        remoteID = makeItem(context, QStringLiteral("from elsewhere"), at(2))->objectID();
        static_cast<PasteItem *>(context->object(local))->setText(QStringLiteral("changed elsewhere"));
        context->save();
    });
    // IDs handed out by two controllers must not collide.
    EXPECT_NE(remoteID, local);

    // The poll timer may have found the change already; asking again finds nothing more.
    store().checkForRemoteChanges();
    ASSERT_EQ(remote.count, 1);
    ASSERT_EQ(reports.count(), 1);
    // The new item has the later timestamp and comes first, and only the edited one counts as
    // reloaded.
    const FetchedResultsSnapshot snapshot = reports.last();
    EXPECT_EQ(snapshot.itemIdentifiers, (QList<ObjectID>{remoteID, local}));
    EXPECT_EQ(snapshot.reloadedItemIdentifiers, QList<ObjectID>{local});
    EXPECT_EQ(shown->text(), QStringLiteral("changed elsewhere"));

    // Nothing new: no second report.
    store().checkForRemoteChanges();
    EXPECT_EQ(remote.count, 1);
}

TEST_F(ChangePropagationTest, UnsavedChangesOfTheViewContextSurviveAMergeOfOtherColumns)
{
    const ObjectID id = saveItemInTask(QStringLiteral("text"), 1);
    auto *item = viewContext()->existingObject<PasteItem>(id);
    // Left unsaved on purpose, so the object has a pending title when the task's save is merged
    // into it.
    item->setTitle(QStringLiteral("my title"));
    runTask([&](ManagedObjectContext *context) {
        // Touches a different column from the pending edit. The merge has to take over this value
        // without putting back the stored title.
        static_cast<PasteItem *>(context->object(id))->setCopyCount(7);
        context->save();
    });
    EXPECT_EQ(item->title(), QStringLiteral("my title"));
    EXPECT_EQ(item->copyCount(), 7);
    // Writes the title after the merge; the count of 7 must not be overwritten with the older
    // value.
    viewContext()->save();
    drainMainQueue();

    PasteItem *check = nullptr;
    // Reads both values through a task context to check what was stored, not just what the view
    // context holds.
    runTask([&](ManagedObjectContext *context) {
        check = static_cast<PasteItem *>(context->existingObject(id));
        EXPECT_EQ(check->title(), QStringLiteral("my title"));
        EXPECT_EQ(check->copyCount(), 7);
    });
}

TEST_F(ChangePropagationTest, ObjectsHaveTheirPermanentIDFromInsertionOn)
{
    PasteItem *item = makeItem(viewContext(), QStringLiteral("new"), at(1));
    // Taken before any save, so it can be compared with the ID the object has afterwards.
    const ObjectID before = item->objectID();
    EXPECT_FALSE(before.isNull());
    // The lookup must give the same object, not a copy, even though it is not saved yet.
    EXPECT_EQ(viewContext()->existingObject(before), item);
    viewContext()->save();
    EXPECT_EQ(item->objectID(), before);
    // The URI form must lead back to an equal ID.
    EXPECT_EQ(ObjectID::fromURIRepresentation(before.uriRepresentation()), before);

    ObjectID seen;
    runTask([&](ManagedObjectContext *context) {
        auto *found = context->existingObject<PasteItem>(before);
        // A fatal assertion leaves only the lambda, not the test. The ID declared outside then
        // stays null, and the comparison at the end fails too.
        ASSERT_NE(found, nullptr);
        seen = found->objectID();
    });
    EXPECT_EQ(seen, before);
}
