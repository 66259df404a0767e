// Substring search over item texts: literal matching of any text, case and diacritic folding beyond ASCII,
// and the same answers from the store and from objects in memory.
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/TextFolding.h"
#include "support/StoreFixture.h"

#include <QSet>
#include <functional>
#include <optional>

namespace {
using Options = Predicate::ComparisonOptions;
// Both foldings apply in most of the cases below; `caseOnly` keeps accents significant, so "cafe"
// and "café" differ under it.
const Options folded = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
const Options caseOnly = Predicate::CaseInsensitive;

// Several entries are near misses for a query taken as a pattern: with `%` and `_` as wildcards,
// "50%" would also find "500 offers" and "a_b" would also find "axb c". The texts differ from one
// another, so a text is enough to identify its item in the sets compared below.
const QStringList texts = {
    QStringLiteral("50% off"),
    QStringLiteral("500 offers"),
    QStringLiteral("a_b c"),
    QStringLiteral("axb c"),
    QStringLiteral("'); DROP TABLE PasteItem;--"),
    QStringLiteral("Café au lait"),
    QStringLiteral("CAFÉ"),
    QStringLiteral("cafe"),
    QStringLiteral("say \"hi\" now"),
    QStringLiteral("Ελληνικά ΚΕΊΜΕΝΟ"),
};

struct SearchCase
{
    // Doubles as the suffix of the generated test name, so it must be unique within the suite and
    // hold only characters that GoogleTest accepts there.
    const char *name;
    QString query;
    Options options;
    // Compared as a set, so the order given here does not matter.
    QStringList expected;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// `SearchCase`. Without it a failing case would be printed as raw bytes.
void PrintTo(const SearchCase &c, std::ostream *out)
{
    *out << c.name;
}

class SearchTest : public StoreFixture, public ::testing::WithParamInterface<SearchCase>
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // The index serves as the timestamp too, which gives the items a definite time order for
        // the sorted read in `select`.
        runTask([](ManagedObjectContext *context) {
            for (int i = 0; i < texts.size(); ++i)
                makeItem(context, texts.at(i), at(i));
            // An item with a title but no text. The queries of this suite look at "text" alone, so
            // its "CAFÉ" must not turn up in a result, and both the store and `evaluate` have to
            // cope with the absent text.
            PasteItem *titled = makeItem(context, QString(), at(100));
            titled->setTitle(QStringLiteral("Title: CAFÉ"));
            context->save();
        });
    }

    // The texts (or titles of items without text) that a predicate selects, from the store (read without an
    // order and in the items' time order, which go different ways) and in memory.
    std::pair<QSet<QString>, QSet<QString>> select(const Predicate &predicate)
    {
        // Sets, because the first read asks for no order and its rows may come in any.
        QSet<QString> stored, evaluated;
        runTask([&](ManagedObjectContext *context) {
            FetchRequest request = PasteItem::fetchRequest();
            request.setPredicate(predicate);
            for (PasteItem *item : context->fetch<PasteItem>(request))
                stored.insert(item->text().isNull() ? item->title() : item->text());
            // The same request is used again with its predicate kept, so the two reads differ in
            // nothing but the sort. A difference between the sets then points at the way the
            // ordered search is carried out.
            request.setSortDescriptors({{QStringLiteral("timestamp"), false}});
            QSet<QString> ordered;
            for (PasteItem *item : context->fetch<PasteItem>(request))
                ordered.insert(item->text().isNull() ? item->title() : item->text());
            EXPECT_EQ(ordered, stored) << "in the time order";
            // This request has no predicate: all items are loaded and `evaluate` alone decides,
            // which makes the answer independent of the store's search.
            for (PasteItem *item : context->fetch<PasteItem>(PasteItem::fetchRequest())) {
                if (predicate.evaluate(item))
                    evaluated.insert(item->text().isNull() ? item->title() : item->text());
            }
        });
        return {stored, evaluated};
    }
};
} // namespace

TEST_P(SearchTest, MatchesTheTextLiterallyWithTheAskedFolding)
{
    const SearchCase &c = GetParam();
    const auto [stored, evaluated] = select(Predicate::contains(QStringLiteral("text"), c.query, c.options));
    const QSet<QString> expected(c.expected.begin(), c.expected.end());
    // Store and memory are held to the same expected set, so a folding rule changed on one side
    // alone fails one of these two checks.
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(evaluated, expected);
}

// The short folded queries reach further than they look. "É" folds to "e", so it also finds the
// "e" of "offers" and the "E" of "TABLE"; "É " with its space finds "Café au" and "TABLE
// PasteItem" but not "cafe", where nothing follows the "e". With case folding alone "cafe" misses
// both accented spellings, and without folding "CAF" misses "Café". The lambda at the end names
// the tests after `name` instead of their index.
INSTANTIATE_TEST_SUITE_P(
    Queries, SearchTest,
    ::testing::Values(
        SearchCase{"PercentIsNoWildcard", QStringLiteral("50%"), folded, {QStringLiteral("50% off")}},
        SearchCase{"UnderscoreIsNoWildcard", QStringLiteral("a_b"), folded, {QStringLiteral("a_b c")}},
        SearchCase{"SqlInTheQueryIsText",
                   QStringLiteral("'); DROP TABLE PasteItem;--"),
                   folded,
                   {QStringLiteral("'); DROP TABLE PasteItem;--")}},
        SearchCase{"QuotesInTheQueryAreText", QStringLiteral("\"hi\""), folded, {QStringLiteral("say \"hi\" now")}},
        SearchCase{"CafeFindsCafeWithAccentsInAnyCase",
                   QStringLiteral("cafe"),
                   folded,
                   {QStringLiteral("Café au lait"), QStringLiteral("CAFÉ"), QStringLiteral("cafe")}},
        SearchCase{"CaseOnlyFoldingKeepsDiacritics", QStringLiteral("cafe"), caseOnly, {QStringLiteral("cafe")}},
        SearchCase{"CaseOnlyFoldingMatchesAccentsInAnyCase",
                   QStringLiteral("café"),
                   caseOnly,
                   {QStringLiteral("Café au lait"), QStringLiteral("CAFÉ")}},
        SearchCase{"NoFoldingIsExact", QStringLiteral("CAF"), Options(), {QStringLiteral("CAFÉ")}},
        SearchCase{"GreekFoldsToo", QStringLiteral("κειμενο"), folded, {QStringLiteral("Ελληνικά ΚΕΊΜΕΝΟ")}},
        SearchCase{"ShortQueriesScanLiterally", QStringLiteral("%"), folded, {QStringLiteral("50% off")}},
        SearchCase{"ShortQueriesFold",
                   QStringLiteral("É"),
                   folded,
                   {QStringLiteral("Café au lait"), QStringLiteral("CAFÉ"), QStringLiteral("cafe"),
                    QStringLiteral("500 offers"), QStringLiteral("'); DROP TABLE PasteItem;--")}},
        SearchCase{
            "TwoCharactersEndingAText", QStringLiteral("--"), folded, {QStringLiteral("'); DROP TABLE PasteItem;--")}},
        SearchCase{"AQuoteAlone", QStringLiteral("\""), folded, {QStringLiteral("say \"hi\" now")}},
        SearchCase{"TwoCharactersAcrossASpaceFolded",
                   QStringLiteral("É "),
                   folded,
                   {QStringLiteral("Café au lait"), QStringLiteral("'); DROP TABLE PasteItem;--")}},
        SearchCase{"TwoCharactersOfAnotherScript", QStringLiteral("ΝΟ"), folded, {QStringLiteral("Ελληνικά ΚΕΊΜΕΝΟ")}},
        SearchCase{"AnEmptyQueryMatchesNothing", QString(), folded, {}}),
    [](const ::testing::TestParamInfo<SearchCase> &info) { return std::string(info.param.name); });

TEST_F(StoreFixture, HostileSearchTextsLeaveTheStoreIntact)
{
    runTask([](ManagedObjectContext *context) {
        makeItem(context, QStringLiteral("kept"), at(1));
        context->save();
    });
    // None of these occurs literally in "kept", so a hit means that part of the query was read as
    // syntax. `*` and `%_%` would select the item as wildcards, and `NEAR(a b)` and `textFolded :
    // x` have the form of full-text query expressions.
    const QString hostile[] = {QStringLiteral("'); DROP TABLE PasteItem;--"),
                               QStringLiteral("\" OR 1=1 --"),
                               QStringLiteral("*"),
                               QStringLiteral("NEAR(a b)"),
                               QStringLiteral("textFolded : x"),
                               QStringLiteral("%_%"),
                               QStringLiteral("\\")};
    runTask([&](ManagedObjectContext *context) {
        for (const QString &query : hostile) {
            // The empty options are included because an unfolded search has to take the texts
            // literally as well.
            for (Options options : {folded, caseOnly, Options()}) {
                FetchRequest request = PasteItem::fetchRequest();
                // The item was given no title, so the second half of the predicate also runs over
                // an absent value.
                request.setPredicate(
                    Predicate::orPredicate({Predicate::contains(QStringLiteral("text"), query, options),
                                            Predicate::contains(QStringLiteral("title"), query, options)}));
                EXPECT_TRUE(context->fetch(request).isEmpty()) << query.toStdString();
            }
        }
        // Counted after all the searches, so a statement smuggled in by any of them would show as
        // a lost table or row.
        EXPECT_EQ(context->count(PasteItem::fetchRequest()), 1);
    });
}

TEST_F(StoreFixture, SearchSeesUnsavedChangesOfItsContext)
{
    ObjectID saved, renamed;
    runTask([&](ManagedObjectContext *context) {
        // The IDs are taken before the save and used in the next task, so they must go on naming
        // the same items once these are stored.
        saved = makeItem(context, QStringLiteral("saved café"), at(1))->objectID();
        renamed = makeItem(context, QStringLiteral("plain tea"), at(2))->objectID();
        context->save();
    });
    runTask([&](ManagedObjectContext *context) {
        // Nothing in this task is saved. The new item is not in the store yet, and the stored text
        // of `renamed` is still "plain tea", so a search of the stored rows alone would miss both.
        makeItem(context, QStringLiteral("Pending CAFE"), at(3));
        static_cast<PasteItem *>(context->object(renamed))->setText(QStringLiteral("now a cafe"));
        FetchRequest request = PasteItem::createAllItemsFetchRequest();
        request.setPredicate(Predicate::contains(QStringLiteral("text"), QStringLiteral("cafe"), folded));
        QStringList found;
        for (PasteItem *item : context->fetch<PasteItem>(request))
            found.append(item->text());
        // Newest first: the pending item at 3, the changed one at 2, the saved one at 1. The
        // unsaved matches have to be merged into their places in the order, not appended to the
        // stored ones.
        EXPECT_EQ(found, (QStringList{QStringLiteral("Pending CAFE"), QStringLiteral("now a cafe"),
                                      QStringLiteral("saved café")}));
        // The deletion is unsaved too, so the row is still stored and still matches; the count has
        // to leave it out and drop from 3 to 2.
        context->deleteObject(context->object(saved));
        EXPECT_EQ(context->count(request), 2);
        // Limit and offset must apply after the unsaved changes are merged in. Of "Pending CAFE"
        // and "now a cafe" the offset skips the first, which leaves `renamed`.
        request.setFetchLimit(1);
        request.setFetchOffset(1);
        EXPECT_EQ(context->fetchObjectIDs(request), QList<ObjectID>{renamed});
    });
}

namespace {
struct PageCase
{
    // Read with `fromLatin1` and put into trace messages, so it should stay plain ASCII.
    const char *query;
    int limit;
    int offset;
};

class SearchPageTest : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // 3000 items, newest last: every text holds "item"; "deep" only the 2200 oldest, so none of the newest
        // rows; "rare" a handful spread over all. One old item was copied again and is the newest now.
        runTask([](ManagedObjectContext *context) {
            for (int i = 0; i < 3000; ++i) {
                QString text = QStringLiteral("item %1").arg(i);
                if (i < 2200)
                    text += QStringLiteral(" deep");
                // True for 3, 703, 1403, 2103 and 2803, which makes five matches. The capital
                // letter means that the query "rare" depends on case folding.
                if (i % 700 == 3)
                    text += QStringLiteral(" Rare");
                PasteItem *item = makeItem(context, text, at(i));
                // Item 703 holds both "deep" and "Rare", so it heads the results of both searches
                // although its row was created among the old ones. Row order and time order
                // therefore differ, and a search that took one for the other would fail.
                if (i == 703)
                    item->setTimestamp(at(5000));
            }
            context->save();
        });
    }
};
} // namespace

TEST_F(SearchPageTest, ThePagesOfASearchAreThoseOfTheWholeOrderedResult)
{
    // A limit of 0 is the whole result.
    // A few matches in the first rows but not enough ("rare" with a small limit) send the search on through a
    // longer head of the order.
    const PageCase cases[] = {{"item", 50, 0}, {"item", 20, 30}, {"rare", 50, 0}, {"rare", 3, 0},
                              {"rare", 2, 1},  {"deep", 50, 0},  {"deep", 10, 5}, {"item 2", 5, 100},
                              {"item", 0, 0},  {"deep", 0, 0},   {"rare", 0, 0}};
    runTask([&](ManagedObjectContext *context) {
        const QList<PasteItem *> everything = context->fetch<PasteItem>(PasteItem::createAllItemsFetchRequest());
        // A failed `ASSERT` returns from this lambda only; here that is enough, since the lambda
        // holds all the checks.
        ASSERT_EQ(everything.size(), 3000);
        for (const PageCase &c : cases) {
            SCOPED_TRACE(std::string(c.query) + " limit " + std::to_string(c.limit) + " offset " +
                         std::to_string(c.offset));
            const QString query = QString::fromLatin1(c.query);
            // The "and" around a single "or" changes no answer, but it makes the search deal with
            // nested compound predicates.
            const Predicate predicate = Predicate::andPredicate(
                {Predicate::orPredicate({Predicate::contains(QStringLiteral("text"), query, folded),
                                         Predicate::contains(QStringLiteral("title"), query, folded)})});
            QList<ObjectID> expected;
            // The reference answer: `everything` is already in the order of the request, so
            // filtering it with `evaluate` keeps that order.
            for (PasteItem *item : everything) {
                if (predicate.evaluate(item))
                    expected.append(item->objectID());
            }
            // `mid` takes a length of -1 as everything from the offset on, which is what a limit
            // of 0 asks for. Limit 20 with offset 30 gives the matches 30 to 49, counted from 0.
            expected = expected.mid(c.offset, c.limit > 0 ? c.limit : -1);
            FetchRequest request = PasteItem::createAllItemsFetchRequest();
            request.setPredicate(predicate);
            request.setFetchLimit(c.limit);
            request.setFetchOffset(c.offset);
            EXPECT_EQ(context->fetchObjectIDs(request), expected);
            // Guards the test itself: two empty lists would compare equal and prove nothing.
            EXPECT_FALSE(expected.isEmpty());
        }
    });
}

namespace {
struct FirstIDsCase
{
    const char *name;
    std::optional<QString> query; // none: the All list without a search
    // The most IDs the call may return, not the number expected.
    int count;
    int atLeast; // ids there must be
    // Whether the call must report that its IDs are the whole result.
    bool complete;
};
} // namespace

TEST_F(SearchPageTest, TheFirstIDsOfAResultAreItsHeadAndSayWhetherTheyAreAll)
{
    // Where more matches exist than are asked for, `atLeast` equals `count`, which pins the size
    // exactly: "item" has 3000 matches, so 50 must come back and `complete` must be false. Where
    // all matches fit, `complete` must be true, even for "zq" with no match at all.
    const FirstIDsCase cases[] = {
        {"CommonText", u"item"_qs, 50, 50, false},
        // A store this small is read through to its end for a first page.
        {"CommonTextBeyondTheHead", u"item"_qs, 5000, 3000, true},
        {"FewIndexMatches", u"rare"_qs, 50, 5, true},
        {"ManyOldMatchesOnly", u"deep"_qs, 50, 50, false},
        {"ShortCommonText", u"it"_qs, 50, 50, false},
        // Two of the five are among the newest rows; the index of short sequences finds the old ones too.
        {"ShortRareText", u"ra"_qs, 50, 5, true},
        {"ShortAbsentText", u"zq"_qs, 50, 0, true},
        {"NoSearchLongerThanAsked", std::nullopt, 50, 50, false},
        {"NoSearchShorterThanAsked", std::nullopt, 5000, 3000, true},
    };
    runTask([&](ManagedObjectContext *context) {
        for (const FirstIDsCase &c : cases) {
            SCOPED_TRACE(c.name);
            FetchRequest request = PasteItem::createAllItemsFetchRequest();
            if (c.query)
                request.setPredicate(
                    Predicate::orPredicate({Predicate::contains(QStringLiteral("text"), *c.query, folded),
                                            Predicate::contains(QStringLiteral("title"), *c.query, folded)}));
            const ObjectIDList whole = context->fetchObjectIDs(request);
            const ObjectIDPrefix first = context->fetchFirstObjectIDs(request, c.count);
            // Compared over the length actually returned, so a head of any length passes here if
            // its order is right; the next two checks bound the length.
            EXPECT_EQ(first.ids, whole.mid(0, first.ids.size()));
            EXPECT_LE(first.ids.size(), c.count);
            EXPECT_GE(first.ids.size(), c.atLeast);
            EXPECT_EQ(first.complete, c.complete);
            if (first.complete) {
                EXPECT_EQ(first.ids, whole);
            }
        }
    });
}

TEST_F(SearchPageTest, TheFirstIDsWithUnsavedChangesAreTheWholeResultWithThem)
{
    runTask([&](ManagedObjectContext *context) {
        // Newer than the item moved to 5000, so the unsaved item has to come first, ahead of the
        // five stored matches of "ra".
        const ObjectID pending = makeItem(context, QStringLiteral("Rare and new"), at(9000))->objectID();
        FetchRequest request = PasteItem::createAllItemsFetchRequest();
        request.setPredicate(Predicate::contains(QStringLiteral("text"), QStringLiteral("ra"), folded));
        const ObjectIDPrefix first = context->fetchFirstObjectIDs(request, 50);
        EXPECT_TRUE(first.complete);
        // An `ASSERT`, because `first()` on the next line must not be called on an empty list.
        ASSERT_EQ(first.ids.size(), 6);
        EXPECT_EQ(first.ids.first(), pending);
    });
}

namespace {
struct LongTextCase
{
    const char *name;
    QString query;
    QStringList expected; // labels of the long items found
};

void PrintTo(const LongTextCase &c, std::ostream *out)
{
    *out << c.name;
}

// Texts longer than their folded copy, behind a thousand newer short items so that searches go through the
// index rather than the head of the order.
class LongTextSearchTest : public StoreFixture, public ::testing::WithParamInterface<LongTextCase>
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        runTask([this](ManagedObjectContext *context) {
            // "Lorem " and the x's fill `indexedLength` - 4 characters and the space before
            // "Straddle" takes one more. So "Str" falls within the first `indexedLength`
            // characters and "addle" after them, and neither part alone can answer the search.
            // Changing either literal moves this boundary.
            QString latin = u"Lorem "_qs + QString(TextFolding::indexedLength - 10, u'x') + u" Straddle "_qs;
            // The y's put "Zebra" far past the boundary. The space after it makes "zebras" a near
            // miss that must find nothing.
            latin += QString(30000, u'y') + u" Zebra end"_qs;
            QString hangul(400000, u'가');
            // Replaces three characters with three, so the length stays 400000 and 997 characters
            // follow the needle.
            hangul.replace(399000, 3, u"한국어"_qs);
            labels.insert(makeItem(context, latin, at(1))->objectID(), u"latin"_qs);
            labels.insert(makeItem(context, hangul, at(2))->objectID(), u"hangul"_qs);
            // Timestamps from 10 to 1009, all newer than the two long items at 1 and 2.
            for (int i = 0; i < 1000; ++i)
                makeItem(context, QStringLiteral("filler %1").arg(i), at(10 + i));
            context->save();
        });
    }

    FetchRequest request(const QString &query) const
    {
        FetchRequest request = PasteItem::createAllItemsFetchRequest();
        request.setPredicate(Predicate::orPredicate(
            {Predicate::contains(u"text"_qs, query, folded), Predicate::contains(u"title"_qs, query, folded)}));
        return request;
    }

    // Keeps the order of the IDs and turns an unlabelled one into "other", so a short item found
    // by mistake shows up in the comparison instead of vanishing.
    QStringList labelled(const ObjectIDList &ids) const
    {
        QStringList result;
        for (const ObjectID &id : ids)
            result.append(labels.value(id, u"other"_qs));
        return result;
    }

    // Filled in `SetUp` and looked up in later tasks, so the IDs must stay the same across the
    // save.
    QHash<ObjectID, QString> labels;
};
} // namespace

TEST_P(LongTextSearchTest, FindsNeedlesBeyondTheFoldedCopyInEveryKindOfRead)
{
    const LongTextCase &c = GetParam();
    runTask([&](ManagedObjectContext *context) {
        FetchRequest whole = request(c.query);
        EXPECT_EQ(labelled(context->fetchObjectIDs(whole)), c.expected);
        FetchRequest newest = whole;
        newest.setFetchLimit(50);
        EXPECT_EQ(labelled(context->fetchObjectIDs(newest)), c.expected);
        const ObjectIDPrefix first = context->fetchFirstObjectIDs(whole, 200);
        // The head may come back shorter than the result, but then it must not claim to be
        // complete. With one expected item, an empty incomplete answer passes and an empty
        // complete one fails; for "Absent" the answer must be complete, since no ID can be
        // outstanding.
        EXPECT_EQ(labelled(first.ids), c.expected.mid(0, first.ids.size()));
        EXPECT_TRUE(first.complete || first.ids.size() < c.expected.size());
    });
}

INSTANTIATE_TEST_SUITE_P(
    Needles, LongTextSearchTest,
    ::testing::Values(LongTextCase{"InTheFoldedCopy", u"LOREM"_qs, {u"latin"_qs}},
                      LongTextCase{"AcrossTheEndOfTheFoldedCopy", u"straddle"_qs, {u"latin"_qs}},
                      LongTextCase{"FarBeyondIt", u"zebra"_qs, {u"latin"_qs}},
                      LongTextCase{"TwoLettersBeyondIt", u"ze"_qs, {u"latin"_qs}},
                      LongTextCase{"HangulNearTheEndOfALongHangulText", u"한국어"_qs, {u"hangul"_qs}},
                      LongTextCase{"ShortHangulNearTheEnd", u"국어"_qs, {u"hangul"_qs}},
                      LongTextCase{"Absent", u"zebras"_qs, {}}),
    [](const ::testing::TestParamInfo<LongTextCase> &info) { return std::string(info.param.name); });

TEST_F(StoreFixture, TheNewestMatchesOfANeedleWithManyCandidatesAreThoseOfTheLiteralAnswer)
{
    // Every item holds each trigram of "zebra", one in three the word itself, so the trigram index names every
    // item and the text decides. Among the newest are two texts longer than their folded copies: one whose copy
    // holds the trigrams apart and whose end beyond the copy holds the word, one whose copy holds the word.
    runTask([](ManagedObjectContext *context) {
        for (int i = 0; i < 1200; ++i) {
            QString text = (i % 3 == 0 ? u"zebra "_qs : u"zeb ebr bra "_qs) + QString::number(i);
            // Neither 1100 nor 1130 is divisible by 3, so both replace a text without the word and
            // add one match each to the 400 that the loop gives.
            if (i == 1100)
                text = u"zeb ebr bra "_qs + QString(TextFolding::indexedLength, u'x') + u" Zebra"_qs;
            if (i == 1130)
                text = u"zebra "_qs + QString(TextFolding::indexedLength, u'x');
            makeItem(context, text, at(i));
        }
        context->save();
    });
    // Lets the work that the store does in the background after the save finish, so that the
    // searches below do not race with it.
    store().waitForBackgroundTasks();
    const auto search = [](const QString &needle) {
        FetchRequest request = PasteItem::createAllItemsFetchRequest();
        request.setPredicate(Predicate::orPredicate(
            {Predicate::contains(u"text"_qs, needle, folded), Predicate::contains(u"title"_qs, needle, folded)}));
        return request;
    };
    // Counted from 0 in the newest-first result, item 1130 is match 23 and item 1100 is match 34.
    // The first two pages therefore contain both long texts, the page of 5 contains neither, and
    // the last is the whole result.
    const PageCase pages[] = {{"zebra", 50, 0}, {"zebra", 30, 20}, {"zebra", 5, 0}, {"zebra", 0, 0}};
    runTask([&](ManagedObjectContext *context) {
        QList<ObjectID> literal;
        for (PasteItem *item : context->fetch<PasteItem>(PasteItem::createAllItemsFetchRequest())) {
            if (search(u"zebra"_qs).predicate().evaluate(item))
                literal.append(item->objectID());
        }
        // 400 multiples of 3 below 1200 and the two long texts.
        ASSERT_EQ(literal.size(), 402);
        // Before and after a search of a text in few items, which learns the long texts.
        for (const char *stage : {"long texts unknown", "long texts known"}) {
            SCOPED_TRACE(stage);
            for (const PageCase &page : pages) {
                SCOPED_TRACE("limit " + std::to_string(page.limit) + " offset " + std::to_string(page.offset));
                FetchRequest request = search(QString::fromLatin1(page.query));
                request.setFetchLimit(page.limit);
                request.setFetchOffset(page.offset);
                EXPECT_EQ(context->fetchObjectIDs(request), literal.mid(page.offset, page.limit > 0 ? page.limit : -1));
            }
            // Exactly 50 IDs are required here, since 402 matches exist; a shorter head would
            // fail.
            EXPECT_EQ(context->fetchFirstObjectIDs(search(u"zebra"_qs), 50).ids, literal.mid(0, 50));
            // "quagga" is in no text. It has to come last in the loop: run earlier, it would take
            // away the first stage, in which the long texts are still unknown.
            FetchRequest rare = search(u"quagga"_qs);
            rare.setFetchLimit(50);
            EXPECT_TRUE(context->fetchObjectIDs(rare).isEmpty());
        }
    });
}

TEST_F(StoreFixture, ANeedleInFewItemsFindsTheLongTextsHoldingItBeyondTheirCopiesAfterEveryKindOfChange)
{
    // Three texts longer than their folded copies behind newer short items. "quagga" is in no copy, so the
    // trigram index names next to no rows and only the long texts' ends can hold it; every search first learns
    // that none of them does, and a change must undo what was learnt.
    const QString head(TextFolding::indexedLength + 10, u'x');
    // The steps address the items by their position here, so the order of insertion matters.
    QList<ObjectID> longItems;
    runTask([&](ManagedObjectContext *context) {
        for (int i = 0; i < 3; ++i)
            longItems.append(makeItem(context, head + QStringLiteral(" end %1").arg(i), at(1 + i))->objectID());
        for (int i = 0; i < 100; ++i)
            makeItem(context, QStringLiteral("filler %1").arg(i), at(10 + i));
        context->save();
    });
    store().waitForBackgroundTasks();
    const Predicate predicate = Predicate::orPredicate({Predicate::contains(u"text"_qs, u"quagga"_qs, folded),
                                                        Predicate::contains(u"title"_qs, u"quagga"_qs, folded)});
    // Works out the answer anew in its own task on every call, so it fits whatever the steps
    // before it have done.
    const auto expectTheLiteralAnswer = [&] {
        runTask([&](ManagedObjectContext *context) {
            QList<ObjectID> literal;
            for (PasteItem *item : context->fetch<PasteItem>(PasteItem::createAllItemsFetchRequest())) {
                if (predicate.evaluate(item))
                    literal.append(item->objectID());
            }
            FetchRequest request = PasteItem::createAllItemsFetchRequest();
            request.setPredicate(predicate);
            // The steps leave at most three matches at a time, so a limit of 50 cuts nothing off
            // and the whole of `literal` can be compared.
            request.setFetchLimit(50);
            EXPECT_EQ(context->fetchObjectIDs(request), literal);
            // Takes the limit off again, so that the count passed to `fetchFirstObjectIDs` is the
            // only bound.
            request.setFetchLimit(0);
            const ObjectIDPrefix first = context->fetchFirstObjectIDs(request, 50);
            EXPECT_EQ(first.ids, literal.mid(0, first.ids.size()));
            EXPECT_TRUE(first.complete || first.ids.size() < literal.size());
        });
    };
    const auto edit = [&](int index, const std::function<void(PasteItem *)> &change) {
        // `index` and `change` are captured by copy because the returned function runs long after
        // this call, when the parameters are gone. `longItems` outlives the steps and can be held
        // by reference.
        return [&, index, change] {
            runTask([&](ManagedObjectContext *context) {
                change(context->existingObject<PasteItem>(longItems.at(index)));
                context->save();
            });
        };
    };
    struct Step
    {
        const char *name;
        std::function<void()> change;
    };
    // The steps build on one another and their order matters: the matches number 1, 2, 3, 2, 3 and
    // 2 after them. The last step leaves the long title of item 1 and the added text, so a result
    // that was not brought up to date differs from the literal answer at every step.
    const Step steps[] = {
        {"the end of a long text edited", edit(0, [&](PasteItem *item) { item->setText(head + u" Quagga"_qs); })},
        {"a long title given", edit(1, [&](PasteItem *item) { item->setTitle(head + u" quagga"_qs); })},
        {"the end of a long text edited behind the store's back",
         [&] {
             // Changes the row in plain SQL, without a context or a save, so the search cannot
             // rely on either to hear of it.
             onPlainConnection(QStringLiteral("UPDATE PasteItem SET text = text || ' quagga' WHERE id = %1")
                                   .arg(longItems.at(2).rowID()));
         }},
        {"a long text deleted",
         [&] {
             runTask([&](ManagedObjectContext *context) {
                 // Item 0 is gone after this, so no later step may use that index.
                 context->deleteObject(context->existingObject(longItems.at(0)));
                 context->save();
             });
         }},
        {"a long text added",
         [&] {
             runTask([&](ManagedObjectContext *context) {
                 makeItem(context, head + u" quagga new"_qs, at(5));
                 context->save();
             });
         }},
        {"the needle edited out of a long text", edit(2, [&](PasteItem *item) { item->setText(head); })},
    };
    // Run before the first change on purpose: the answer is empty, and this search is the one that
    // learns that no long text holds the needle.
    expectTheLiteralAnswer();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // Checked once straight after the change, when background work may still be under way, and
        // once more after the wait. The answer has to be right in both states.
        expectTheLiteralAnswer();
        store().waitForBackgroundTasks();
        expectTheLiteralAnswer();
    }
}
