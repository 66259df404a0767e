// Items saved and deleted reach the full-text indexes later, through the search backlog: searches answer exactly
// meanwhile, and once the backlog is applied the indexes hold exactly the items' folded texts. Their segments are
// merged at idle a step at a time, each step leaving both indexes whole.
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/PredicateCompiler.h"
#include "TavrelinKit/SearchIndexBacklog.h"
#include "TavrelinKit/SearchIndexMerger.h"
#include "TavrelinKit/StoreConnection.h"
#include "TavrelinKit/StoreSlicedRead.h"
#include "TavrelinKit/TextFolding.h"
#include "support/FakeClock.h"
#include "support/StoreFixture.h"

#include <QSet>
#include <QThread>
#include <sqlite3.h>

namespace {
const auto folded = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;

class SearchIndexBacklogTest : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        runTask([](ManagedObjectContext *context) {
            const QStringList texts{u"Café au lait"_qs, u"tea time"_qs, u"ab"_qs, u"zebra crossing"_qs,
                                    u"Été indien"_qs};
            for (int i = 0; i < texts.size(); ++i)
                makeItem(context, texts.at(i), at(i));
            makeItem(context, QString(), at(10))->setTitle(u"Title: Lait"_qs);
            context->save();
        });
        // The saves' backlog applied: the indexes hold every item.
        store().waitForBackgroundTasks();
        raw = std::make_unique<StoreConnection>(storePath(), StoreConnection::ReadWrite);
        raw->configure();
    }

    void TearDown() override
    {
        raw.reset();
        StoreFixture::TearDown();
    }

    qint64 idOf(const QString &text) const
    {
        return raw->queryInt(u"SELECT id FROM PasteItem WHERE text = ? OR title = ?"_qs, {text, text});
    }
    qint64 backlogSize() const { return raw->queryInt(u"SELECT count(*) FROM PasteItemSearchBacklog"_qs); }

    // A copy of an item under another id with another text, written as a save writes it.
    void insertCopy(qint64 from, qint64 id, const QString &text) const
    {
        raw->execute(u"CREATE TEMP TABLE copied AS SELECT * FROM PasteItem WHERE id = %1"_qs.arg(from));
        StoreStatement change = raw->prepare(u"UPDATE temp.copied SET id = ?, text = ?, textFolded = ?"_qs);
        change.bindAll({qlonglong(id), text, TextFolding::searchForm(text)});
        change.run();
        raw->execute(u"INSERT INTO PasteItem SELECT * FROM temp.copied; DROP TABLE temp.copied"_qs);
    }
    void setText(qint64 id, const QString &text) const
    {
        StoreStatement change = raw->prepare(u"UPDATE PasteItem SET text = ?, textFolded = ? WHERE id = ?"_qs);
        change.bindAll({text, TextFolding::searchForm(text), qlonglong(id)});
        change.run();
    }
    void remove(qint64 id) const { raw->execute(u"DELETE FROM PasteItem WHERE id = %1"_qs.arg(id)); }

    // The items whose text or title holds the needle, read by the search plan through its SQL and, where it has
    // them, through its sets of row ids read alone (which may name deleted items), and in slices of the ids.
    QList<QSet<qint64>> found(const QString &needle, PredicateCompiler::SearchPlan plan) const
    {
        const EntityDescription &entity = *ManagedObjectModel::shared().entity(u"PasteItem"_qs);
        const Predicate condition = Predicate::orPredicate(
            {Predicate::contains(u"text"_qs, needle, folded), Predicate::contains(u"title"_qs, needle, folded)});
        const CompiledPredicate where = PredicateCompiler::whereClause(entity, condition, plan);
        QList<QSet<qint64>> answers{QSet<qint64>()};
        StoreStatement rows = raw->prepare(u"SELECT id FROM PasteItem WHERE "_qs + where.sql);
        rows.bindAll(where.bindings);
        while (rows.next())
            answers.first().insert(rows.int64(0));
        if (!where.idSources.isEmpty()) {
            answers.append(QSet<qint64>());
            for (qsizetype i = 0; i < where.idSources.size(); ++i) {
                StoreStatement ids = raw->prepare(where.idSources.at(i));
                ids.bindAll(where.idSourceBindings.at(i));
                while (ids.next())
                    answers.last().insert(ids.int64(0));
            }
            answers.last().intersect(existing());
        }
        // The same condition read a few ids at a time, as a large store's readers read it in slices.
        if (plan == PredicateCompiler::UnorderedSearch) {
            const StoreSlicedRead::Plan slices =
                StoreSlicedRead::planFor(entity, PredicateCompiler::whereClause(entity, condition, plan, true));
            std::vector<qint64> ids;
            const qint64 last = raw->queryInt(u"SELECT max(id) FROM PasteItem"_qs);
            for (qint64 low = 0; low < last; low += 2)
                StoreSlicedRead::readSlice(*raw, slices, low, low + 2, ids);
            answers.append(QSet<qint64>(ids.begin(), ids.end()));
        }
        return answers;
    }

    QSet<qint64> existing() const
    {
        QSet<qint64> ids;
        StoreStatement rows = raw->prepare(u"SELECT id FROM PasteItem"_qs);
        while (rows.next())
            ids.insert(rows.int64(0));
        return ids;
    }

    // The items whose folded text or title holds the folded needle, read row by row.
    QSet<qint64> holding(const QString &needle) const
    {
        QSet<qint64> ids;
        StoreStatement rows = raw->prepare(
            u"SELECT id FROM PasteItemSearchContent WHERE tavrelin_has(textFolded, ?1) OR tavrelin_has(titleFolded, ?1)"_qs);
        rows.bind(1, TextFolding::searchForm(needle));
        while (rows.next())
            ids.insert(rows.int64(0));
        return ids;
    }

    void expectSearchesExact() const
    {
        const QString needles[] = {u"a"_qs,    u"é"_qs,   u"ab"_qs,    u"e "_qs, u"lait"_qs,
                                   u"cafe"_qs, u"new"_qs, u"zebra"_qs, u"wo"_qs, u"zz"_qs};
        for (const QString &needle : needles) {
            for (const auto plan : {PredicateCompiler::IndexedSearch, PredicateCompiler::OrderedIndexedSearch,
                                    PredicateCompiler::UnorderedSearch}) {
                for (const QSet<qint64> &answer : found(needle, plan))
                    EXPECT_EQ(answer, holding(needle)) << needle.toStdString() << " with plan " << plan;
            }
        }
    }

    // Whether an index holds exactly what the items' folded texts give.
    bool indexMatchesItems(const QString &index) const
    {
        // On a connection of its own: a failed check leaves a read open on its connection.
        StoreConnection check(storePath(), StoreConnection::ReadWrite);
        try {
            check.execute(u"INSERT INTO %1(%1, rank) VALUES ('integrity-check', 1)"_qs.arg(index));
            return true;
        } catch (const StoreError &) {
            return false;
        }
    }

    std::unique_ptr<StoreConnection> raw;
    FakeClock clock;
};
} // namespace

TEST_F(SearchIndexBacklogTest, SearchesAnswerExactlyBeforeAndAfterTheBacklogIsApplied)
{
    const qint64 cafe = idOf(u"Café au lait"_qs);
    const qint64 tea = idOf(u"tea time"_qs);
    const qint64 zebra = idOf(u"zebra crossing"_qs);
    const qint64 summer = idOf(u"Été indien"_qs);
    const qint64 next = raw->queryInt(u"SELECT max(id) + 1 FROM PasteItem"_qs);
    ASSERT_EQ(backlogSize(), 0);
    ASSERT_TRUE(indexMatchesItems(u"PasteItemSearch"_qs));
    ASSERT_TRUE(indexMatchesItems(u"PasteItemShortSearch"_qs));

    remove(cafe); // held by the indexes: its texts wait for removal
    remove(summer);
    insertCopy(tea, next, u"new words"_qs); // not taken in yet
    insertCopy(tea, next + 1, u"gone"_qs);  // never taken in, then deleted
    remove(next + 1);
    setText(next, u"new world"_qs);          // changed while waiting
    setText(zebra, u"zebra ab wool"_qs);     // held by the indexes: changed there at once
    insertCopy(tea, cafe, u"lait again"_qs); // a deleted item's id used again
    EXPECT_EQ(backlogSize(), 3);
    expectSearchesExact();

    while (SearchIndexBacklog::applySome(*raw, 1000) > 0) {
    }
    EXPECT_EQ(backlogSize(), 0);
    EXPECT_TRUE(indexMatchesItems(u"PasteItemSearch"_qs));
    EXPECT_TRUE(indexMatchesItems(u"PasteItemShortSearch"_qs));
    expectSearchesExact();
}

TEST_F(SearchIndexBacklogTest, ABacklogLeftByAnEarlierRunIsAppliedWhenTheStoreIsLoaded)
{
    remove(idOf(u"tea time"_qs));
    insertCopy(idOf(u"ab"_qs), raw->queryInt(u"SELECT max(id) + 1 FROM PasteItem"_qs), u"later"_qs);
    ASSERT_EQ(backlogSize(), 2);
    ASSERT_FALSE(indexMatchesItems(u"PasteItemShortSearch"_qs));

    std::unique_ptr<PersistenceController> next = openSecondController();
    // Once the file has been checked whole.
    clock.advance(PersistenceController::integrityCheckDelay);
    drainMainQueue();
    next->waitForBackgroundTasks();
    EXPECT_EQ(backlogSize(), 0);
    EXPECT_TRUE(indexMatchesItems(u"PasteItemSearch"_qs));
    EXPECT_TRUE(indexMatchesItems(u"PasteItemShortSearch"_qs));
}

TEST_F(SearchIndexBacklogTest, SavesOfTheApplicationLeaveTheIndexesComplete)
{
    runTask([](ManagedObjectContext *context) {
        for (int i = 0; i < 300; ++i)
            makeItem(context, u"saved %1"_qs.arg(i), at(100 + i));
        context->save();
        for (PasteItem *item : context->fetch<PasteItem>(PasteItem::fetchRequest())) {
            if (item->text().startsWith(u"saved 1"_qs) || item->text() == u"ab"_qs)
                context->deleteObject(item);
        }
        context->save();
    });
    store().waitForBackgroundTasks();
    EXPECT_EQ(backlogSize(), 0);
    EXPECT_TRUE(indexMatchesItems(u"PasteItemSearch"_qs));
    EXPECT_TRUE(indexMatchesItems(u"PasteItemShortSearch"_qs));
    expectSearchesExact();
}

namespace {
// Items the indexes took in over many commits, as a store in use takes them in: each commit leaves a segment in
// each index.
class SearchIndexMergeTest : public SearchIndexBacklogTest
{
protected:
    void SetUp() override
    {
        SearchIndexBacklogTest::SetUp();
        const QStringList words{u"lait"_qs, u"zebra"_qs, u"merge"_qs, u"Été"_qs, u"wool"_qs,  u"crossing"_qs,
                                u"new"_qs,  u"ab"_qs,    u"tea"_qs,   u"sky"_qs, u"résumé"_qs};
        const qint64 from = idOf(u"tea time"_qs);
        qint64 next = raw->queryInt(u"SELECT max(id) + 1 FROM PasteItem"_qs);
        for (int commit = 0; commit < 40; ++commit) {
            raw->beginWrite();
            for (int item = 0; item < 20; ++item) {
                QString text;
                for (int word = 0; word < 30; ++word)
                    text += words.at((commit * 7 + item * 3 + word * word) % words.size()) +
                            QString::number((commit * 20 + item + word) % 97) + QLatin1Char(' ');
                insertCopy(from, next++, text);
            }
            raw->commit();
            while (SearchIndexBacklog::applySome(*raw, 1000) > 0) {
            }
        }
    }

    void TearDown() override
    {
        SearchIndexMerger::setStepPages(0);
        SearchIndexBacklogTest::TearDown();
    }

    int segments(const QString &index) const { return SearchIndexMerger::segmentCount(*raw, index); }
    bool bothIndexesMatchItems() const
    {
        return indexMatchesItems(u"PasteItemSearch"_qs) && indexMatchesItems(u"PasteItemShortSearch"_qs);
    }

    const QString trigrams = u"PasteItemSearch"_qs;
    const QString pairs = u"PasteItemShortSearch"_qs;
};
} // namespace

TEST_F(SearchIndexMergeTest, EveryStepLeavesBothIndexesCompleteAndTheEndHasFewSegments)
{
    const int trigramSegments = segments(trigrams);
    const int pairSegments = segments(pairs);
    ASSERT_GT(trigramSegments, 6);
    ASSERT_GT(pairSegments, 6);

    SearchIndexMerger::setStepPages(1);
    SearchIndexMerger merger(*raw);
    int steps = 0;
    while (merger.step(0)) {
        ++steps;
        ASSERT_TRUE(bothIndexesMatchItems()) << "after step " << steps;
    }
    EXPECT_GT(steps, 2);
    EXPECT_LT(segments(trigrams), trigramSegments / 2);
    EXPECT_LT(segments(pairs), pairSegments / 2);
    expectSearchesExact();
    EXPECT_FALSE(SearchIndexMerger(*raw).step(20));
}

TEST_F(SearchIndexMergeTest, TheControllerMergesWhenIdleAndStopsWhenItCloses)
{
    // A page a step: merging these indexes takes more steps than the test waits for.
    SearchIndexMerger::setStepPages(1);
    // Merging sets the segments a level keeps in its first step, after the backlog is applied.
    raw->execute(u"INSERT INTO PasteItemSearch(PasteItemSearch, rank) VALUES ('usermerge', 4)"_qs);
    const auto merging = [this] {
        return raw->queryInt(u"SELECT v FROM PasteItemSearch_config WHERE k = 'usermerge'"_qs) == 2;
    };
    std::unique_ptr<PersistenceController> next = openSecondController();
    runTask(*next, [](ManagedObjectContext *context) {
        makeItem(context, u"one more"_qs, at(500));
        context->save();
    });
    for (int waited = 0; waited < 10000 && !merging(); waited += 10)
        QThread::msleep(10);
    ASSERT_TRUE(merging());

    next.reset();
    // It stopped with work left, and both indexes as complete as at every step.
    EXPECT_TRUE(bothIndexesMatchItems());
    SearchIndexMerger::setStepPages(0);
    SearchIndexMerger rest(*raw);
    EXPECT_TRUE(rest.step(20));
    while (rest.step(20)) {
    }
    EXPECT_TRUE(bothIndexesMatchItems());
    expectSearchesExact();
}
