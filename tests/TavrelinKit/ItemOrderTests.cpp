// The items' order that the store keeps between saves: after every kind of change (made here or by another
// process, small or large, with the history deleted in between) a whole ordered fetch (its search read at once or in
// slices), the first few of it and a count give what sorting and filtering every item afresh gives.
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/StoreSlicedRead.h"
#include "support/StoreFixture.h"

#include <QScopeGuard>
#include <algorithm>

namespace {
// Search options that ignore case and accents: the needles below are upper case ("ALP", "PH")
// while the stored texts are lower case, so without them those searches would match no text and
// prove little.
const auto folded = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;

// Seeds 30 items in two lists and compares each kind of fetch with an answer worked out from the
// item objects themselves. Tests change the store and call expectOrderOfEveryQuery() after each
// change, so an order that misses an update shows up at the change that caused it.
class ItemOrderTest : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        runTask([&](ManagedObjectContext *context) {
            auto *work = new PasteList(context);
            work->setName(QStringLiteral("Work"));
            auto *home = new PasteList(context);
            home->setName(QStringLiteral("Home"));
            // Odd numbers become "alpha 1", "alpha 3" and so on, and the fifteen even ones all
            // read "beta". Times tie in pairs: item 2 gets at(1), the time of item 1, and item 5
            // gets at(4), the time of item 4.
            for (int i = 0; i < 30; ++i) {
                // Every third item shares its time with the one before, so the row id decides between them.
                PasteItem *item = makeItem(context, i % 2 ? QStringLiteral("alpha %1").arg(i) : QStringLiteral("beta"),
                                           at(i - (i % 3 == 2 ? 1 : 0)));
                if (i % 5 == 0)
                    item->setList(work);
                // Runs after the Work line, so item 0, which meets both conditions, ends in Home.
                // Work then holds 5, 10, 15, 20 and 25, Home holds 0, 7, 14, 21 and 28, and the
                // rest have no list.
                if (i % 7 == 0)
                    item->setList(home);
                item->setRemovedFromAll(i % 4 == 0);
            }
            context->save();
            // Only the ids are kept, because each later task works in another context and has to
            // look the lists up again there.
            m_work = work->objectID();
            m_home = home->objectID();
        });
    }

    struct Query
    {
        const char *name;
        Predicate predicate;
    };

    // Built afresh for each pass from m_work alone, so the Home list can be deleted without
    // changing what is asked. The shapes differ on purpose: a comparison standing alone, the same
    // one inside an "and" of one part, null on either side of equality, and searches of three, two
    // and one letters. On the seeded items, the one-letter search in Work finds 10 and 20, the
    // "beta" items there.
    QList<Query> queries() const
    {
        const QVariant work = QVariant::fromValue(m_work);
        const Predicate inAll = Predicate::compare(QStringLiteral("removedFromAll"), Predicate::Equal, false);
        return {
            {"everything", Predicate::truePredicate()},
            {"the All list", Predicate::andPredicate({inAll})},
            {"removed from All", Predicate::compare(QStringLiteral("removedFromAll"), Predicate::Equal, true)},
            {"a list", Predicate::compare(QStringLiteral("list"), Predicate::Equal, work)},
            {"no list", Predicate::compare(QStringLiteral("list"), Predicate::Equal, QVariant())},
            {"not that list", Predicate::compare(QStringLiteral("list"), Predicate::NotEqual, work)},
            {"in some list", Predicate::compare(QStringLiteral("list"), Predicate::NotEqual, QVariant())},
            {"a search in the All list",
             Predicate::andPredicate(
                 {inAll, Predicate::orPredicate({
                             Predicate::contains(QStringLiteral("text"), QStringLiteral("ALP"), folded),
                             Predicate::contains(QStringLiteral("title"), QStringLiteral("ALP"), folded),
                         })})},
            {"a two-letter search in text or title",
             Predicate::orPredicate({Predicate::contains(QStringLiteral("text"), QStringLiteral("PH"), folded),
                                     Predicate::contains(QStringLiteral("title"), QStringLiteral("PH"), folded)})},
            {"a one-letter search in a list",
             Predicate::andPredicate({Predicate::compare(QStringLiteral("list"), Predicate::Equal, work),
                                      Predicate::contains(QStringLiteral("text"), QStringLiteral("b"), folded)})},
        };
    }

    // Every query in both orders, fetched whole (the searches' matches read at once and in slices of the ids),
    // fetched for its first few and counted, against every item sorted and filtered in memory.
    void expectOrderOfEveryQuery(bool onViewContext = false)
    {
        // The span is a setting shared by the whole process. The guard puts it back however this
        // method ends, or later tests would go on with 0.
        const qint64 span = StoreSlicedRead::smallestSpan();
        const auto spanKept = qScopeGuard([span] { StoreSlicedRead::setSmallestSpan(span); });
        for (const Query &query : queries()) {
            for (const bool ascending : {false, true}) {
                SCOPED_TRACE(std::string(query.name) + (ascending ? ", oldest first" : ", newest first"));
                QList<ObjectID> fetched;
                QList<ObjectID> sliced;
                QList<ObjectID> first;
                QList<ObjectID> expected;
                // Starts at -1 so that a fetch that never ran cannot pass: the four lists would
                // all be empty and agree, but -1 would differ from a size of 0.
                qint64 counted = -1;
                // The fetches and the items they are judged by come from one context in one block.
                // The answer therefore has to fit what that context sees, even when another
                // process has saved something it has not noticed yet.
                const auto fetch = [&](ManagedObjectContext *context) {
                    FetchRequest request = PasteItem::fetchRequest();
                    request.setPredicate(query.predicate);
                    request.setSortDescriptors({{QStringLiteral("timestamp"), ascending}});
                    // Set again on each round, because the sliced fetch below leaves the span at 0
                    // for the next one.
                    StoreSlicedRead::setSmallestSpan(span);
                    fetched = context->fetchObjectIDs(request).toList();
                    StoreSlicedRead::setSmallestSpan(0);
                    sliced = context->fetchObjectIDs(request).toList();
                    counted = context->count(request);
                    // The limit goes on a copy, which leaves the request that was counted without
                    // one.
                    FetchRequest limited = request;
                    limited.setFetchLimit(3);
                    first = context->fetchObjectIDs(limited).toList();

                    // Fetched with neither predicate nor sort, so that the expected list owes
                    // nothing to the order being tested.
                    QList<PasteItem *> items = context->fetch<PasteItem>(PasteItem::fetchRequest());
                    // Equal times fall back to the row id, and newest first reverses both parts of
                    // the key. Of two items at at(1), the one with the lower row id comes first in
                    // ascending order and second in descending order. Comparing the times alone
                    // would leave such pairs in an arbitrary order.
                    std::sort(items.begin(), items.end(), [&](PasteItem *a, PasteItem *b) {
                        const auto key = [](PasteItem *item) {
                            return std::pair(item->timestamp().toMSecsSinceEpoch(), item->objectID().rowID());
                        };
                        return ascending ? key(a) < key(b) : key(a) > key(b);
                    });
                    for (PasteItem *item : std::as_const(items)) {
                        if (query.predicate.evaluate(item))
                            expected.append(item->objectID());
                    }
                };
                if (onViewContext)
                    fetch(viewContext());
                else
                    runTask(fetch);
                EXPECT_EQ(fetched, expected);
                EXPECT_EQ(sliced, expected) << "read in slices";
                // mid() returns what there is when fewer than three items match, so short and
                // empty results need no case of their own.
                EXPECT_EQ(first, expected.mid(0, 3)) << "the first few";
                EXPECT_EQ(counted, expected.size());
            }
        }
    }

    // Runs a change on a task context of the store, or of a second controller standing for another process.
    void change(const std::function<void(ManagedObjectContext *)> &block, PersistenceController *other = nullptr)
    {
        if (other)
            runTask(*other, block);
        else
            runTask(block);
    }

    // Picks items by their position in text order, counted from 0, and not by row id or time.
    // Positions shift as steps add and delete items, so the same condition can take other items
    // later.
    static QList<PasteItem *> itemsWhere(ManagedObjectContext *context, const std::function<bool(int)> &take)
    {
        FetchRequest request = PasteItem::fetchRequest();
        request.setSortDescriptors({{QStringLiteral("text"), true}});
        QList<PasteItem *> items = context->fetch<PasteItem>(request);
        QList<PasteItem *> taken;
        for (int i = 0; i < items.size(); ++i) {
            if (take(i))
                taken.append(items.at(i));
        }
        return taken;
    }

    ObjectID m_work;
    ObjectID m_home;
};
} // namespace

// The steps build on each other: each one changes the store as the one before left it, and all
// queries are compared after each. The first changes nothing and so checks the seeded items.
// Moving a step changes which items the later ones pick.
TEST_F(ItemOrderTest, EveryFetchAndCountEqualsAFreshSortAfterEachKindOfChange)
{
    // Opened before the first step and kept to the end, so it is already running when its own step
    // comes.
    const std::unique_ptr<PersistenceController> otherProcess = openSecondController();
    struct Step
    {
        const char *name;
        std::function<void(ManagedObjectContext *)> apply;
        // False unless a step says otherwise; true sends the step through the second controller.
        bool elsewhere = false;
    };
    const QList<Step> steps = {
        {"nothing changed", [](ManagedObjectContext *) {}},
        {"items inserted between and beside others",
         [](ManagedObjectContext *context) {
             // Item 11 was seeded with at(10), which leaves at(11) free, so the second new item
             // lands between others. Those at 10, 12 and 13 share a time with seeded items and are
             // placed by row id.
             for (int i = 0; i < 4; ++i)
                 makeItem(context, QStringLiteral("alpine %1").arg(i), at(10 + i));
             makeItem(context, QStringLiteral("newest b"), at(1000));
             context->save();
         }},
        {"copied again: times moved to the front",
         [](ManagedObjectContext *context) {
             // Several items get the very same time, so the front of the order is decided by row
             // ids alone.
             for (PasteItem *item : itemsWhere(context, [](int i) { return i % 6 == 1; }))
                 item->setTimestamp(at(2000));
             context->save();
         }},
        {"removed from and put back into the All list",
         [](ManagedObjectContext *context) {
             for (PasteItem *item : itemsWhere(context, [](int i) { return i % 3 == 0; }))
                 item->setRemovedFromAll(!item->removedFromAll());
             context->save();
         }},
        {"moved between lists and out of them",
         [this](ManagedObjectContext *context) {
             auto *work = context->existingObject<PasteList>(m_work);
             // Works in both directions at once: an item in either list leaves it, and an item
             // without one joins Work.
             for (PasteItem *item : itemsWhere(context, [](int i) { return i % 4 == 1; }))
                 item->setList(item->list() ? nullptr : work);
             context->save();
         }},
        {"items deleted",
         [](ManagedObjectContext *context) {
             for (PasteItem *item : itemsWhere(context, [](int i) { return i % 5 == 2; }))
                 context->deleteObject(item);
             context->save();
         }},
        {"a list deleted, its items kept",
         [this](ManagedObjectContext *context) {
             // No later step or query uses m_home, which names a deleted list from here on.
             context->deleteObject(context->existingObject<PasteList>(m_home));
             context->save();
         }},
        {"another process inserts, changes and deletes",
         [](ManagedObjectContext *context) {
             makeItem(context, QStringLiteral("alpha elsewhere"), at(3000));
             const QList<PasteItem *> items = itemsWhere(context, [](int i) { return i < 2; });
             // at(-50) is earlier than any seeded time, so this item moves to the oldest end while
             // the new one goes to the front.
             items.at(0)->setTimestamp(at(-50));
             context->deleteObject(items.at(1));
             context->save();
         },
         true},
        {"saves of which the history keeps only the last",
         [](ManagedObjectContext *context) {
             // Two separate saves, with the token taken after both. The insert of the first is
             // then cut from the history, so following the history alone would miss this item.
             makeItem(context, QStringLiteral("before the cut"), at(3500));
             context->save();
             for (PasteItem *item : itemsWhere(context, [](int i) { return i == 3; }))
                 item->setTimestamp(at(4000));
             context->save();
             context->deleteHistory(*context->currentHistoryToken());
         }},
        {"most items changed at once",
         [](ManagedObjectContext *context) {
             // Moves every item, in two directions: "beta" has 4 characters and goes 5 seconds
             // later, while a text of 15 characters, a multiple of 3, goes 5 seconds earlier.
             for (PasteItem *item : itemsWhere(context, [](int) { return true; }))
                 item->setTimestamp(item->timestamp().addSecs(item->text().size() % 3 ? 5 : -5));
             context->save();
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        change(step.apply, step.elsewhere ? otherProcess.get() : nullptr);
        expectOrderOfEveryQuery();
    }
}

// Another process that starts after the order was read and saves through its own view context, as the tools that
// fill a running program's store do; the order is read on this process's view context before and after.
TEST_F(ItemOrderTest, FollowsAProcessStartedAfterTheOrderWasRead)
{
    // Has the order read before the second controller exists; without this call the test would not
    // cover a process that starts later.
    expectOrderOfEveryQuery(true);
    {
        const std::unique_ptr<PersistenceController> otherProcess = openSecondController();
        ManagedObjectContext *context = otherProcess->viewContext();
        makeItem(context, QStringLiteral("alpha 10"), at(5000));
        makeItem(context, QStringLiteral("alpha 2"), at(5001));
        context->save();
    }
    // Before and after this process has noticed the other one's save.
    expectOrderOfEveryQuery(true);
    // The check may leave work on the main queue, so the queue is drained before the order is read
    // again.
    store().checkForRemoteChanges();
    drainMainQueue();
    expectOrderOfEveryQuery(true);
    expectOrderOfEveryQuery(false);
}

// Another program writing to the store file with a plain SQLite connection leaves nothing in the history; the
// order still answers as a fresh sort does after each of its changes, and the store's own saves are not taken
// for such changes.
TEST_F(ItemOrderTest, FollowsChangesMadeBehindTheStoresBack)
{
    // Reads the counter through a plain connection on each call, taking the first column of the
    // first row.
    const auto outsideChanges = [this] {
        return onPlainConnection(QStringLiteral("SELECT outsideChanges FROM PasteItemOrderGuard")).value(0).value(0);
    };
    // The fixture has already saved 30 items through the store, so 0 here shows that those saves
    // were not counted.
    EXPECT_EQ(outsideChanges(), 0);
    expectOrderOfEveryQuery();
    expectOrderOfEveryQuery(true);

    // A subquery for the id at a given place in id order, counted from 0. It is evaluated when its
    // statement runs, so it allows for rows that earlier steps inserted or deleted.
    const QString nth = QStringLiteral("(SELECT id FROM PasteItem ORDER BY id LIMIT 1 OFFSET %1)");
    struct Step
    {
        const char *name;
        QString sql;
    };
    // Applied in turn to the same table. The large ids have to stay last, since steps after them
    // would no longer test the kept order. 2147483653 is 2^31 + 5 and 4294967303 is 2^32 + 7, so
    // cut to 32 bits the second would become 7 and could be mistaken for a low row id.
    const Step steps[] = {
        {"an item removed from the All list",
         QStringLiteral("UPDATE PasteItem SET removedFromAll = 1 WHERE id = %1").arg(nth.arg(1))},
        {"an item put back into the All list",
         QStringLiteral("UPDATE PasteItem SET removedFromAll = 0 WHERE id = %1").arg(nth.arg(4))},
        {"an item's time moved to the front",
         QStringLiteral("UPDATE PasteItem SET timestamp = timestamp + 100000 WHERE id = %1").arg(nth.arg(9))},
        {"an item moved into a list",
         QStringLiteral("UPDATE PasteItem SET list = %1 WHERE id = %2").arg(m_work.rowID()).arg(nth.arg(11))},
        {"an item inserted",
         QStringLiteral("INSERT INTO PasteItem (id, timestamp, text, textFolded) SELECT max(id) + 100000, "
                        "min(timestamp) + 1500, 'raw copy', 'raw copy' FROM PasteItem")},
        {"an item deleted", QStringLiteral("DELETE FROM PasteItem WHERE id = %1").arg(nth.arg(13))},
        // Row ids the order cannot hold: the store answers from then on, ids beyond 32 bits included.
        {"items inserted with row ids beyond 31 and 32 bits",
         QStringLiteral("INSERT INTO PasteItem (id, timestamp, text, textFolded) SELECT 2147483653, "
                        "min(timestamp) + 2500, 'alpha far', 'alpha far' FROM PasteItem UNION ALL SELECT 4294967303, "
                        "min(timestamp) + 3500, 'beta farther', 'beta farther' FROM PasteItem")},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Nothing tells the store about the statement: there is no check for remote changes before
        // the comparison, so the fetch itself has to find out.
        onPlainConnection(step.sql);
        expectOrderOfEveryQuery();
    }

    // Taken after the plain statements, so the comparison below covers just the store's own save,
    // which both inserts an item and flips flags.
    const QVariant before = outsideChanges();
    change([](ManagedObjectContext *context) {
        makeItem(context, QStringLiteral("alpha after"), at(6000));
        for (PasteItem *item : itemsWhere(context, [](int i) { return i % 3 == 0; }))
            item->setRemovedFromAll(!item->removedFromAll());
        context->save();
    });
    EXPECT_EQ(outsideChanges(), before);
    expectOrderOfEveryQuery();
}
