// A live query with a first page: a long result is reported as its first ids, then as a whole once the read on
// a task context is back; only the latest fetch or change is reported, and nothing of a change is lost on the way.
#include "TavrelinKit/FetchedResultsController.h"
#include "support/StoreFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <stdexcept>

namespace {
constexpr int kItems = 30;
constexpr int kPage = 5;

Predicate inAllList()
{
    return Predicate::compare(QStringLiteral("removedFromAll"), Predicate::Equal, false);
}

struct SnapshotRecorder
{
    explicit SnapshotRecorder(FetchedResultsController *controller)
    {
        QObject::connect(controller, &FetchedResultsController::didChangeContent, &receiver,
                         [this](const FetchedResultsSnapshot &snapshot) { snapshots.append(snapshot); });
    }
    QObject receiver;
    QList<FetchedResultsSnapshot> snapshots;
};

class FetchedResultsPageTest : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        runTask([&](ManagedObjectContext *context) {
            for (int i = 0; i < kItems; ++i)
                ids.prepend(makeItem(context, QStringLiteral("item %1").arg(i), at(i))->objectID());
            context->save();
        });
        controller = std::make_unique<FetchedResultsController>(request(inAllList()), viewContext());
        controller->setFirstPageSize(kPage);
        recorder = std::make_unique<SnapshotRecorder>(controller.get());
    }

    void TearDown() override
    {
        recorder.reset();
        controller.reset();
        StoreFixture::TearDown();
    }

    static FetchRequest request(const Predicate &predicate)
    {
        FetchRequest request = PasteItem::createAllItemsFetchRequest();
        request.setPredicate(predicate);
        return request;
    }

    // Lets the main queue deliver until the controller holds its whole result and reads nothing more.
    bool waitUntilComplete()
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            drainMainQueue();
            if (controller->isComplete() && !controller->isReadingWholeResult())
                return true;
            QThread::msleep(1);
        }
        return false;
    }

    QList<ObjectID> ids; // newest first
    std::unique_ptr<FetchedResultsController> controller;
    std::unique_ptr<SnapshotRecorder> recorder;
};
} // namespace

TEST_F(FetchedResultsPageTest, ReportsTheFirstPageThenTheWholeResultInOrder)
{
    controller->performFetch();
    ASSERT_EQ(recorder->snapshots.size(), 1);
    EXPECT_EQ(recorder->snapshots.at(0).itemIdentifiers, ids.mid(0, kPage));
    EXPECT_FALSE(recorder->snapshots.at(0).isComplete);
    EXPECT_FALSE(controller->isComplete());

    ASSERT_TRUE(waitUntilComplete());
    ASSERT_EQ(recorder->snapshots.size(), 2);
    EXPECT_EQ(recorder->snapshots.at(1).itemIdentifiers, ids);
    EXPECT_TRUE(recorder->snapshots.at(1).isComplete);
    EXPECT_EQ(controller->fetchedObjectIDs(), ids);
}

TEST_F(FetchedResultsPageTest, AShortResultIsWholeAtOnce)
{
    controller->setPredicate(Predicate::compare(QStringLiteral("timestamp"), Predicate::GreaterOrEqual, at(27)));
    controller->performFetch();
    ASSERT_EQ(recorder->snapshots.size(), 1);
    EXPECT_EQ(recorder->snapshots.at(0).itemIdentifiers, ids.mid(0, 3));
    EXPECT_TRUE(recorder->snapshots.at(0).isComplete);
}

TEST_F(FetchedResultsPageTest, ANewerFetchDropsTheWholeResultOfAnOlderOne)
{
    controller->performFetch();
    controller->setPredicate(Predicate::compare(QStringLiteral("timestamp"), Predicate::GreaterOrEqual, at(10)));
    controller->performFetch();
    ASSERT_TRUE(waitUntilComplete());

    const QList<ObjectID> newer = ids.mid(0, kItems - 10);
    ASSERT_EQ(recorder->snapshots.size(), 3);
    EXPECT_EQ(recorder->snapshots.at(1).itemIdentifiers, newer.mid(0, kPage));
    EXPECT_EQ(recorder->snapshots.at(2).itemIdentifiers, newer);
    EXPECT_TRUE(recorder->snapshots.at(2).isComplete);
}

TEST_F(FetchedResultsPageTest, AChangeKeepsTheWholeResultShownUntilTheNewOneIsRead)
{
    controller->performFetch();
    ASSERT_TRUE(waitUntilComplete());
    recorder->snapshots.clear();

    ObjectID added;
    runTask([&](ManagedObjectContext *context) {
        added = makeItem(context, QStringLiteral("newest"), at(100))->objectID();
        context->save();
    });
    ASSERT_TRUE(waitUntilComplete());

    // Never the first page in place of the long list.
    ASSERT_EQ(recorder->snapshots.size(), 1);
    EXPECT_EQ(recorder->snapshots.at(0).itemIdentifiers, QList<ObjectID>{added} + ids);
    EXPECT_TRUE(recorder->snapshots.at(0).isComplete);
}

TEST_F(FetchedResultsPageTest, UpdatesOfAChangeWhoseReadWasDroppedAreStillReported)
{
    controller->performFetch();
    ASSERT_TRUE(waitUntilComplete());
    recorder->snapshots.clear();

    // Two changes in a row: the first one's read is dropped for the second one's.
    ChangeSet first;
    first.updated = {ids.at(3)};
    Q_EMIT viewContext()->objectsDidChange(first);
    ChangeSet second;
    second.updated = {ids.at(20)};
    Q_EMIT viewContext()->objectsDidChange(second);
    ASSERT_TRUE(waitUntilComplete());

    ASSERT_EQ(recorder->snapshots.size(), 1);
    EXPECT_EQ(recorder->snapshots.at(0).itemIdentifiers, ids);
    EXPECT_EQ(recorder->snapshots.at(0).reloadedItemIdentifiers, (QList<ObjectID>{ids.at(3), ids.at(20)}));
}

TEST_F(FetchedResultsPageTest, UnsavedChangesMadeWhileTheWholeResultIsReadAreInIt)
{
    controller->performFetch();
    PasteItem *typed = makeItem(viewContext(), QStringLiteral("not saved"), at(200));
    ASSERT_TRUE(waitUntilComplete());

    EXPECT_EQ(controller->fetchedObjectIDs(), QList<ObjectID>{typed->objectID()} + ids);
    viewContext()->rollback();
}

TEST_F(FetchedResultsPageTest, AnInterruptCheckStopsOnlyTheFetchesOfItsOwnContext)
{
    // Enough rows that the fetch runs long enough to be checked.
    runTask([&](ManagedObjectContext *context) {
        for (int i = 0; i < 2000; ++i)
            ids.prepend(makeItem(context, QStringLiteral("more %1").arg(i), at(kItems + i))->objectID());
        context->save();
    });
    const FetchRequest everything = request(Predicate());
    // A check that fails stops the fetch as one that answers true does.
    const std::pair<const char *, std::function<bool()>> checks[] = {
        {"answers true", [] { return true; }},
        {"throws", []() -> bool { throw std::runtime_error("check failed"); }},
    };
    // Also once the items' order is read and a whole fetch needs no query.
    for (const bool orderRead : {false, true}) {
        if (orderRead)
            runTask([&](ManagedObjectContext *context) { context->fetchObjectIDs(everything); });
        for (const auto &[name, check] : checks) {
            SCOPED_TRACE(std::string(name) + (orderRead ? ", order read" : ""));
            runTask([&](ManagedObjectContext *context) {
                context->setInterruptCheck(check);
                try {
                    context->fetchObjectIDs(everything);
                    ADD_FAILURE() << "the fetch was not interrupted";
                } catch (const StoreError &error) {
                    EXPECT_EQ(error.code(), StoreError::Interrupted);
                }
            });
        }
    }
    // The next task gets the same pooled connection, without the check.
    runTask([&](ManagedObjectContext *context) { EXPECT_EQ(context->fetchObjectIDs(everything), ids); });
}
