// Predicates mean the same in the store and in memory, also where values are missing, and read well.
#include "TavrelinKit/PasteList.h"
#include "support/StoreFixture.h"

#include <QSet>

namespace {
// Runs each predicate twice over the same three items, once as part of a fetch request and once by
// evaluating it on fetched objects, and expects the same selection. The fixture fills the store
// before each case, and the cases build their predicates from the id of the list it made. The
// items differ in which values they lack, because missing values are where a query and a
// comparison in memory most easily disagree. Two further tests check how predicates read as text
// and that misfit ones are refused when fetched.
struct PredicateCase
{
    const char *name;
    // A function and not a finished predicate, because the cases are registered before a fixture
    // has made the list whose id some of them need.
    std::function<Predicate(const ObjectID &list)> make;
    // Compared as a set, so the order of the names does not matter.
    QStringList expected;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of PredicateCase;
// failures then show the name of the case instead of its raw bytes.
void PrintTo(const PredicateCase &c, std::ostream *out)
{
    *out << c.name;
}

// StoreFixture supplies the store and the test base class, and WithParamInterface adds just
// GetParam().
class PredicateTest : public StoreFixture, public ::testing::WithParamInterface<PredicateCase>
{
protected:
    void SetUp() override
    {
        // The base has to set up first, since runTask below works on its store.
        StoreFixture::SetUp();
        runTask([&](ManagedObjectContext *context) {
            auto *list = new PasteList(context);
            list->setName(QStringLiteral("Work"));
            listID = list->objectID();
            // "alpha" has a text, a title and a list, at second 10. "beta" has no title and no
            // list, is out of the full list and was copied 5 times, at second 20. The third has no
            // text and no list, at second 30. A new item here changes the expected names of many
            // cases.
            PasteItem *a = makeItem(context, QStringLiteral("alpha"), at(10));
            a->setTitle(QStringLiteral("first"));
            a->setList(list);
            PasteItem *b = makeItem(context, QStringLiteral("beta"), at(20));
            b->setRemovedFromAll(true);
            b->setCopyCount(5);
            PasteItem *c = makeItem(context, QString(), at(30));
            c->setTitle(QStringLiteral("gamma title"));
            c->setBaseUniformType(QStringLiteral("public.image"));
            context->save();
        });
    }

    // The items a predicate selects, named by text or title.
    QSet<QString> select(const Predicate &predicate, bool inMemory)
    {
        QSet<QString> names;
        runTask([&](ManagedObjectContext *context) {
            FetchRequest request = PasteItem::fetchRequest();
            // In memory the request stays without a predicate, so that the items it should reject
            // are evaluated as well.
            if (!inMemory)
                request.setPredicate(predicate);
            for (PasteItem *item : context->fetch<PasteItem>(request)) {
                // In the store round the fetch has already decided, and the predicate is not
                // evaluated a second time.
                if (!inMemory || predicate.evaluate(item))
                    names.insert(item->text().isNull() ? item->title() : item->text());
            }
        });
        return names;
    }

    ObjectID listID;
};

// An invalid QVariant as the value asks whether the text is missing.
Predicate text(Predicate::Operator op, const QVariant &value)
{
    return Predicate::compare(QStringLiteral("text"), op, value);
}
} // namespace

TEST_P(PredicateTest, SelectsTheSameItemsInTheStoreAndInMemory)
{
    // Built here and not earlier because listID is set by SetUp.
    const Predicate predicate = GetParam().make(listID);
    const QSet<QString> expected(GetParam().expected.begin(), GetParam().expected.end());
    EXPECT_EQ(select(predicate, false), expected) << predicate.toString().toStdString();
    EXPECT_EQ(select(predicate, true), expected) << predicate.toString().toStdString();
}

// A comparison with a missing value is false, and its negation is true, so a condition and its
// negation together cover the three items. For text > "alz" only "beta" matches; the negation
// gives "alpha" and the item without text, which plain SQL would drop because its comparison is
// null. The names become parts of test names, so they must be unique and contain no spaces.
INSTANTIATE_TEST_SUITE_P(
    Predicates, PredicateTest,
    ::testing::Values(
        PredicateCase{
            "EmptyAndMatchesAll", [](auto) { return Predicate::andPredicate({}); }, {"alpha", "beta", "gamma title"}},
        PredicateCase{"EmptyOrMatchesNothing", [](auto) { return Predicate::orPredicate({}); }, {}},
        PredicateCase{"NotOfEmptyOrMatchesAll",
                      [](auto) { return Predicate::notPredicate(Predicate::orPredicate({})); },
                      {"alpha", "beta", "gamma title"}},
        PredicateCase{
            "EqualSkipsMissingValues", [](auto) { return text(Predicate::Equal, QStringLiteral("alpha")); }, {"alpha"}},
        PredicateCase{"NotEqualIncludesMissingValues",
                      [](auto) { return text(Predicate::NotEqual, QStringLiteral("alpha")); },
                      {"beta", "gamma title"}},
        PredicateCase{"NegatedEqualIncludesMissingValues",
                      [](auto) { return Predicate::notPredicate(text(Predicate::Equal, QStringLiteral("alpha"))); },
                      {"beta", "gamma title"}},
        PredicateCase{
            "EqualNoneFindsMissingValues", [](auto) { return text(Predicate::Equal, QVariant()); }, {"gamma title"}},
        PredicateCase{"NotEqualNoneFindsPresentValues",
                      [](auto) { return text(Predicate::NotEqual, QVariant()); },
                      {"alpha", "beta"}},
        PredicateCase{"OrderingSkipsMissingValues",
                      [](auto) { return text(Predicate::Greater, QStringLiteral("a")); },
                      {"alpha", "beta"}},
        PredicateCase{"NegatedOrderingIncludesMissingValues",
                      [](auto) { return Predicate::notPredicate(text(Predicate::Greater, QStringLiteral("alz"))); },
                      {"alpha", "gamma title"}},
        PredicateCase{"NegatedContainsIncludesMissingValues",
                      [](auto) {
                          // "ALP" matches "alpha" without regard to case, so the negation leaves
                          // "beta" and the item without text.
                          return Predicate::notPredicate(Predicate::contains(
                              QStringLiteral("text"), QStringLiteral("ALP"), Predicate::CaseInsensitive));
                      },
                      {"beta", "gamma title"}},
        PredicateCase{
            "BooleansCompare",
            [](auto) { return Predicate::compare(QStringLiteral("removedFromAll"), Predicate::Equal, false); },
            {"alpha", "gamma title"}},
        PredicateCase{
            "IntegersCompare",
            [](auto) { return Predicate::compare(QStringLiteral("copyCount"), Predicate::GreaterOrEqual, 5); },
            {"beta"}},
        PredicateCase{"DatesFallInInclusiveRanges",
                      [](auto) {
                          // The bounds are exactly the times of "alpha" and "beta", so either
                          // would be missing if its end of the range were exclusive.
                          return Predicate::between(QStringLiteral("timestamp"), StoreFixture::at(10),
                                                    StoreFixture::at(20));
                      },
                      {"alpha", "beta"}},
        PredicateCase{"NegatedRangeIsOutside",
                      [](auto) {
                          // The exact complement: both bounds fall out and only the item at second
                          // 30 is left.
                          return Predicate::notPredicate(Predicate::between(
                              QStringLiteral("timestamp"), StoreFixture::at(10), StoreFixture::at(20)));
                      },
                      {"gamma title"}},
        PredicateCase{"RelationshipsCompareByObject",
                      [](const ObjectID &list) {
                          // A relationship is compared with the id of its target, wrapped in a
                          // QVariant.
                          return Predicate::compare(QStringLiteral("list"), Predicate::Equal,
                                                    QVariant::fromValue(list));
                      },
                      {"alpha"}},
        PredicateCase{"MissingRelationships",
                      [](auto) { return Predicate::compare(QStringLiteral("list"), Predicate::Equal, QVariant()); },
                      {"beta", "gamma title"}},
        PredicateCase{"NestedNegationsFollowDeMorgan",
                      [](auto) {
                          // The inner AND contains NOT TRUE and so is false for every item, which
                          // reduces the OR to text == "alpha". Its negation gives "beta" and the
                          // item without text. "beta" is out of the full list, so it would be lost
                          // if the inner negation went missing.
                          return Predicate::notPredicate(Predicate::orPredicate(
                              {text(Predicate::Equal, QStringLiteral("alpha")),
                               Predicate::andPredicate(
                                   {Predicate::compare(QStringLiteral("removedFromAll"), Predicate::Equal, true),
                                    Predicate::notPredicate(Predicate::truePredicate())})}));
                      },
                      {"beta", "gamma title"}}),
    [](const ::testing::TestParamInfo<PredicateCase> &info) { return std::string(info.param.name); });

TEST(PredicateText, ReadsLikeTheConditionItStandsFor)
{
    // The OR inside the AND needs parentheses to read correctly, the quotes inside the value need
    // escaping, and the options appear as the letters c and d after CONTAINS.
    const Predicate predicate = Predicate::andPredicate(
        {Predicate::compare(QStringLiteral("removedFromAll"), Predicate::Equal, false),
         Predicate::orPredicate(
             {Predicate::contains(QStringLiteral("text"), QStringLiteral("a \"b\""),
                                  Predicate::CaseInsensitive | Predicate::DiacriticInsensitive),
              Predicate::contains(QStringLiteral("title"), QStringLiteral("x"), Predicate::CaseInsensitive)}),
         Predicate::notPredicate(Predicate::compare(QStringLiteral("appBundleID"), Predicate::Equal, QVariant()))});
    EXPECT_EQ(
        predicate.toString(),
        QStringLiteral("removedFromAll == false AND (text CONTAINS[cd] \"a \\\"b\\\"\" OR title CONTAINS[c] \"x\") "
                       "AND NOT (appBundleID == nil)"));
    // The texts agree with what the empty forms select: an empty AND matches everything and an
    // empty OR nothing.
    EXPECT_EQ(Predicate::andPredicate({}).toString(), QStringLiteral("TRUEPREDICATE"));
    EXPECT_EQ(Predicate::orPredicate({}).toString(), QStringLiteral("FALSEPREDICATE"));
    // at() is static, so no fixture is needed. Its argument counts seconds from a fixed start, and
    // the text gives the times in UTC with milliseconds.
    EXPECT_EQ(Predicate::between(QStringLiteral("timestamp"), StoreFixture::at(0), StoreFixture::at(1)).toString(),
              QStringLiteral("timestamp BETWEEN {2024-03-01T09:00:00.000Z, 2024-03-01T09:00:01.000Z}"));
}

TEST_F(StoreFixture, UnknownKeysAndMisfitValuesAreErrors)
{
    // An unknown key, an ordering of a to-one relationship, a text search in a number, and
    // `items`, which is a relationship of PasteList and not of the PasteItem fetched below.
    // Building them does not throw; the entity is known only when the request runs.
    const Predicate bad[] = {
        Predicate::compare(QStringLiteral("nope"), Predicate::Equal, 1),
        Predicate::compare(QStringLiteral("list"), Predicate::Less, QVariant::fromValue(ObjectID())),
        Predicate::contains(QStringLiteral("copyCount"), QStringLiteral("1")),
        Predicate::compare(QStringLiteral("items"), Predicate::Equal, QVariant()),
    };
    runTask([&](ManagedObjectContext *context) {
        for (const Predicate &predicate : bad) {
            FetchRequest request = PasteItem::fetchRequest();
            request.setPredicate(predicate);
            try {
                context->fetch(request);
                // Reached only when the fetch accepts the predicate; its text tells which one it
                // was.
                ADD_FAILURE() << predicate.toString().toStdString();
            } catch (const StoreError &error) {
                // The code sets a badly formed request apart from other store errors, such as the
                // ValidationFailed of a save.
                EXPECT_EQ(error.code(), StoreError::InvalidRequest);
            }
        }
    });
}
