/*
 * Checks how a list's filter rule is read and replaced, and how a new store is filled with default
 * data. The rule tests make one list through the fixture and compare its name, rule data, sync
 * flag and date after a call. The default-data tests run createDefaultData, reopen the store where
 * saved state matters, and read back the lists together with the PasteStats flags that decide what
 * a later run still creates.
 */
#include "App/Lists/PasteList+Extension.h"

#include "ListStoreFixture.h"

#include "TavrelinKit/PasteStats.h"

namespace {

class StoredRule : public ListStoreFixture
{
};

TEST_F(StoredRule, ReadsAsNoneWhenAbsentOrUnreadable)
{
    EXPECT_FALSE(filterRule(makeList(PasteList::normalListType)));
    // Valid JSON without the rule's fields counts as no rule, just like missing data or text that
    // is no JSON.
    EXPECT_FALSE(filterRule(makeList(PasteList::smartListType, "{}")));
    EXPECT_FALSE(filterRule(makeList(PasteList::smartListType, "not json")));
    const auto rule =
        filterRule(makeList(PasteList::smartListType,
                            R"({"composeType":1,"predicateTypes":[{"uniformType":"public.url"}],"ruleName":"Link"})"));
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->ruleName, "Link");
}

TEST_F(StoredRule, UpdateRenamesStoresAndMarksTogether)
{
    PasteList *list = makeList(PasteList::smartListType);
    // Set first, so that the check after the update can tell a cleared flag from one that was
    // never set.
    list->setSynced(true);
    const FilterRule rule{"Renamed", ComposeType::any, {PredicateType::containText("x")}};

    // The result is true-like on failure and false-like on success, as the failed encoding below
    // shows from the other side.
    EXPECT_FALSE(updateFilterRule(list, rule));
    EXPECT_EQ(list->name(), "Renamed");
    EXPECT_EQ(list->filterRuleData(), *rule.encode());
    EXPECT_FALSE(list->synced());
    EXPECT_EQ(list->updateDate(), clock.now());
}

TEST_F(StoredRule, FailedEncodingChangesNothing)
{
    PasteList *list = makeList(PasteList::smartListType, "{}");
    list->setSynced(true);
    // A default-constructed QDateTime is invalid, and that date is what makes the rule impossible
    // to encode.
    const FilterRule unencodable{
        "Renamed", ComposeType::all, {PredicateType::creationDate(CreationDateType::staticDate(QDateTime()))}};

    EXPECT_TRUE(updateFilterRule(list, unencodable));
    EXPECT_EQ(list->name(), "List");
    EXPECT_EQ(list->filterRuleData(), "{}");
    EXPECT_TRUE(list->synced());
}

class DefaultData : public ListStoreFixture
{
protected:
    // The tests compare this result by index, so they rely on the request returning the lists by
    // rising sortWeight.
    QList<PasteList *> lists() { return context->fetch<PasteList>(PasteList::listFetchRequestWithoutAll()); }

    int excludeRuleRuns = 0;
    // Counts its calls and creates nothing. It captures this, so it must not be called after the
    // fixture is gone.
    std::function<void(ManagedObjectContext *)> createExcludeRules = [this](ManagedObjectContext *) {
        ++excludeRuleRuns;
    };
};

struct ExpectedList
{
    QString name;
    qint16 listType;
    qint16 listStyle;
    qint16 sortWeight;
    std::optional<FilterRule> rule;
};

TEST_F(DefaultData, FreshStoreGetsTheDefaultListsAndFlags)
{
    createDefaultData(context, createExcludeRules);
    // Reopening makes the checks below read what was saved, not objects still pending in the old
    // context.
    reopenStore();

    // No string table is loaded in tests, so each default name shows as its key.
    const CreationDateType today = CreationDateType::dynamicDate(DynamicDateType::today);
    const QList<ExpectedList> expected = {
        {"\U0001F4CC", 0, 1, 0, std::nullopt},
        {"common.today", 1, 1, 1, FilterRule{"Today", ComposeType::all, {PredicateType::creationDate(today)}}},
        {"common.text", 1, 0, 2, FilterRule{"Text", ComposeType::all, {PredicateType::uniformType("public.text")}}},
        {"common.image", 1, 2, 3, FilterRule{"Image", ComposeType::all, {PredicateType::uniformType("public.image")}}},
        {"common.link", 1, 1, 4, FilterRule{"Link", ComposeType::all, {PredicateType::uniformType("public.url")}}},
    };
    const QList<PasteList *> stored = lists();
    // Stops the test on a mismatch, because the loop uses the stored index to reach into expected.
    ASSERT_EQ(stored.size(), expected.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(stored[i]->name(), expected[i].name);
        EXPECT_EQ(stored[i]->listType(), expected[i].listType);
        EXPECT_EQ(stored[i]->listStyle(), expected[i].listStyle);
        EXPECT_EQ(stored[i]->sortWeight(), expected[i].sortWeight);
        EXPECT_FALSE(stored[i]->synced());
        const auto rule = filterRule(stored[i]);
        ASSERT_EQ(rule.has_value(), expected[i].rule.has_value());
        if (rule) {
            EXPECT_EQ(rule->ruleName, expected[i].rule->ruleName);
            EXPECT_EQ(rule->composeType, ComposeType::all);
            EXPECT_EQ(rule->predicateTypes, expected[i].rule->predicateTypes);
        }
    }
    EXPECT_EQ(excludeRuleRuns, 1);
    PasteStats *stats = PasteStats::findPasteStats(context);
    ASSERT_TRUE(stats);
    EXPECT_TRUE(stats->defaultListCreated());
    EXPECT_TRUE(stats->defaultExcludeRulesCreated());
    EXPECT_FALSE(stats->synced());
}

TEST_F(DefaultData, SecondStartCreatesNothingAndDoesNotSave)
{
    createDefaultData(context, createExcludeRules);
    reopenStore();
    // Taken after the first run and the reopening, so only a save by the second run could change
    // it.
    const auto tokenBefore = context->currentHistoryToken();

    createDefaultData(context, createExcludeRules);

    EXPECT_EQ(lists().size(), 5);
    EXPECT_EQ(excludeRuleRuns, 1);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(context->currentHistoryToken(), tokenBefore);
}

TEST_F(DefaultData, ListsAlreadyMadeOnlyAddTheExclusionRules)
{
    PasteStats *stats = PasteStats::getOrCreatePasteStats(context);
    // The flag is set while no list exists. The empty result below thus shows that the flag, not a
    // search for lists, decides whether they are made.
    stats->setDefaultListCreated(true);
    context->save();

    createDefaultData(context, createExcludeRules);

    EXPECT_TRUE(lists().isEmpty());
    EXPECT_EQ(excludeRuleRuns, 1);
    EXPECT_TRUE(PasteStats::findPasteStats(context)->defaultExcludeRulesCreated());
}

TEST_F(DefaultData, WithoutAnExclusionRuleCreatorItsFlagStaysUnset)
{
    createDefaultData(context);

    EXPECT_EQ(lists().size(), 5);
    // With the flag unset, a later run that does pass a creator can still make the rules.
    EXPECT_FALSE(PasteStats::findPasteStats(context)->defaultExcludeRulesCreated());
}

} // namespace
