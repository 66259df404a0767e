/*
 * Runs createPredicate() against a small stored set of paste items and compares the labels of the
 * fetched items with an expected set. The fixture saves ten items whose texts, titles, types,
 * applications and times differ where the rules and the search are meant to tell them apart. Each
 * parameter gives a kind of list, the JSON rule for a smart list and the search text. The test
 * body picks or makes the list, and select() puts the predicate into a fetch request on the
 * context that holds the items.
 */
#include "App/Lists/PasteItem+Predicate.h"

#include "ListStoreFixture.h"

#include <QSet>

namespace {

enum class ListKind
{
    none,
    all,
    normal,
    smart,
};

struct SelectionCase
{
    const char *name;
    ListKind list;
    const char *ruleJson; // smart lists only; may be unreadable
    // Left as {} it is a null string and means no search, whereas a single space does count as
    // one.
    QString queryText;
    QSet<QString> expected; // item labels
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failure messages instead of the bytes of the struct.
void PrintTo(const SelectionCase &c, std::ostream *os)
{
    *os << c.name;
}

// Items, each labelled by its checksum. It is Monday 2025-10-27 10:00 in Berlin; the day before lasted 25 hours.
class ItemPredicate : public ListStoreFixture, public testing::WithParamInterface<SelectionCase>
{
protected:
    void SetUp() override
    {
        ListStoreFixture::SetUp();
        // A fatal assertion in the base set-up returns only from that function, so without this
        // check the items would be made on a fixture that is not ready.
        if (HasFatalFailure())
            return;
        // Has to exist before the items, because "in-list" joins it below.
        normalList = makeList(PasteList::normalListType);
        item("cafe-au-lait", u"Café au lait", {}, u"public.text", u"public.utf8-plain-text");
        // Stays stored but is hidden from the unfiltered All list. Searches and smart lists still
        // return it, which is how the expected sets tell these paths apart.
        item("cafe-noir", u"Cafe noir", {}, u"public.text", u"public.utf8-plain-text")->setRemovedFromAll(true);
        item("in-list", u"kept in a list", {}, u"public.text", u"public.utf8-plain-text")->setList(normalList);
        // Has no text, so the "cafe" searches can reach it through the title alone. Its two types
        // differ, which lets a rule for public.png match the concrete type and a rule for
        // public.image match the base type.
        item("screenshot", {}, u"CAFÉ menu", u"public.image", u"public.png")
            ->setAppBundleID(QStringLiteral("org.gimp.GIMP"));
        // No concrete type is set here, so a rule for public.url has to match the base type.
        item("link", u"https://example.org/cafe", {}, u"public.url", {});
        item("space", u"two words", {}, u"public.text", {});
        // The next four items sit on both sides of two midnights. 00:00:00 on the 27th is today,
        // 23:59:59 and 00:00:00 on the 26th are yesterday, and 23:59:59 on the 25th is neither.
        item("midnight", u"m", {}, u"public.text", {}, inBerlin(2025, 10, 27));
        item("late-yesterday", u"ly", {}, u"public.text", {}, inBerlin(2025, 10, 26, 23, 59, 59));
        // Because of the extra hour, 24 hours before midnight of the 27th is 01:00 on the 26th. A
        // "yesterday" computed as 24 hours would miss this item.
        item("start-yesterday", u"sy", {}, u"public.text", {}, inBerlin(2025, 10, 26));
        item("day-before", u"db", {}, u"public.text", {}, inBerlin(2025, 10, 25, 23, 59, 59));
        context->save();
    }

    // Makes an item in the shared context and returns it, so that the caller can change one more
    // property before the save. The label goes into the checksum, where select() reads it back.
    // The default time is 09:00 today, one hour before the fixture's present.
    PasteItem *item(const char *label, QStringView text, QStringView title, QStringView baseType,
                    QStringView secondaryType, const QDateTime &timestamp = inBerlin(2025, 10, 27, 9))
    {
        auto *item = new PasteItem(context);
        item->setChecksum(QString::fromLatin1(label));
        // A null view leaves the property unset rather than storing an empty string; title and
        // concrete type follow the same rule.
        if (!text.isNull())
            item->setText(text.toString());
        if (!title.isNull())
            item->setTitle(title.toString());
        item->setBaseUniformType(baseType.toString());
        if (!secondaryType.isNull())
            item->setSecondaryUniformType(secondaryType.toString());
        // A default for each item, which "screenshot" then replaces, so the application rules have
        // a single item to find.
        item->setAppBundleID(QStringLiteral("org.example.Editor"));
        item->setTimestamp(timestamp);
        return item;
    }

    // Collects the labels in a set, so the order of the fetch has no influence on the comparison.
    QSet<QString> select(const PasteList *list, const QString &queryText)
    {
        FetchRequest request = PasteItem::fetchRequest();
        request.setPredicate(createPredicate(list, queryText));
        QSet<QString> labels;
        for (PasteItem *item : context->fetch<PasteItem>(request))
            labels.insert(item->checksum());
        return labels;
    }

    PasteList *normalList = nullptr;
};

// Has to list each item made in SetUp(); the cases that expect everything, or everything but a
// few, are built from it.
const QSet<QString> everyItem = {"cafe-au-lait", "cafe-noir", "in-list",        "screenshot",      "link",
                                 "space",        "midnight",  "late-yesterday", "start-yesterday", "day-before"};

// Takes the set by value, so everyItem stays whole and calls can be nested to drop several labels.
QSet<QString> without(QSet<QString> set, const QString &label)
{
    set.remove(label);
    return set;
}

TEST_P(ItemPredicate, SelectsTheItemsOfTheListAndSearch)
{
    const SelectionCase &c = GetParam();
    // Stays null for ListKind::none, so that createPredicate() is also tried without a list.
    const PasteList *list = nullptr;
    switch (c.list) {
    case ListKind::none:
        break;
    case ListKind::all:
        list = PasteList::getOrCreateDefaultAllList(context);
        break;
    case ListKind::normal:
        list = normalList;
        break;
    case ListKind::smart:
        list = makeList(PasteList::smartListType, QByteArray(c.ruleJson));
        break;
    }
    EXPECT_EQ(select(list, c.queryText), c.expected);
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores. A composeType of 0 selects items that meet one of the conditions, and 1 those
// that meet all of them: without conditions, 0 gives the empty set and 1 gives everyItem. A rule
// that cannot be read restricts nothing, so with the search "noir" just "cafe-noir" is left. The
// search ignores accents but containText does not: "CAFE" finds "Cafe noir" and the link, not
// "Café au lait".
INSTANTIATE_TEST_SUITE_P(
    Lists, ItemPredicate,
    testing::Values(
        SelectionCase{"AllListHidesItemsRemovedFromIt", ListKind::all, nullptr, {}, without(everyItem, "cafe-noir")},
        SelectionCase{"NoListIsTheAllList", ListKind::none, nullptr, {}, without(everyItem, "cafe-noir")},
        SelectionCase{"SearchFoldsCaseAndDiacriticsAndFindsRemovedItems",
                      ListKind::all,
                      nullptr,
                      "cafe",
                      {"cafe-au-lait", "cafe-noir", "screenshot", "link"}},
        SelectionCase{"SearchWithAccentFindsPlainSpelling",
                      ListKind::all,
                      nullptr,
                      "CAFÉ",
                      {"cafe-au-lait", "cafe-noir", "screenshot", "link"}},
        SelectionCase{"SpaceIsASearch",
                      ListKind::all,
                      nullptr,
                      " ",
                      {"cafe-au-lait", "cafe-noir", "in-list", "screenshot", "space"}},
        SelectionCase{"NormalListKeepsItsItems", ListKind::normal, nullptr, {}, {"in-list"}},
        SelectionCase{"NormalListNarrowedBySearch", ListKind::normal, nullptr, "cafe", {}},
        SelectionCase{"NormalListSearchStaysInTheList", ListKind::normal, nullptr, "a", {"in-list"}},
        SelectionCase{"AnyWithoutConditionsSelectsNothing",
                      ListKind::smart,
                      R"({"ruleName":"R","composeType":0,"predicateTypes":[]})",
                      {},
                      {}},
        SelectionCase{"AllWithoutConditionsSelectsEverything",
                      ListKind::smart,
                      R"({"ruleName":"R","composeType":1,"predicateTypes":[]})",
                      {},
                      everyItem},
        SelectionCase{"UnreadableRuleShowsEverything", ListKind::smart, R"({})", {}, everyItem},
        SelectionCase{"UnreadableRuleNarrowedBySearch",
                      ListKind::smart,
                      R"({"ruleName":"R","composeType":2})",
                      "noir",
                      {"cafe-noir"}},
        SelectionCase{"ContainedTextFoldsCaseButNotDiacritics",
                      ListKind::smart,
                      R"({"ruleName":"R","composeType":1,"predicateTypes":[{"containText":"CAFE"}]})",
                      {},
                      {"cafe-noir", "link"}},
        SelectionCase{
            "EmptyContainedTextIsLeftOut",
            ListKind::smart,
            R"({"ruleName":"R","composeType":0,"predicateTypes":[{"containText":""},{"uniformType":"public.url"}]})",
            {},
            {"link"}},
        SelectionCase{
            "ContentTypeMatchesRootOrConcreteType",
            ListKind::smart,
            R"({"ruleName":"R","composeType":0,"predicateTypes":[{"uniformType":"public.png"},{"uniformType":"public.url"}]})",
            {},
            {"screenshot", "link"}},
        SelectionCase{
            "AllOfTypeAndApplication",
            ListKind::smart,
            R"({"ruleName":"R","composeType":1,"predicateTypes":[{"uniformType":"public.image"},{"appBundleID":"org.gimp.GIMP"}]})",
            {},
            {"screenshot"}},
        SelectionCase{"ApplicationIsExact",
                      ListKind::smart,
                      R"({"ruleName":"R","composeType":1,"predicateTypes":[{"appBundleID":"org.gimp.gimp"}]})",
                      {},
                      {}},
        SelectionCase{"RuleAndSearch",
                      ListKind::smart,
                      R"({"ruleName":"R","composeType":1,"predicateTypes":[{"uniformType":"public.text"}]})",
                      "cafe",
                      {"cafe-au-lait", "cafe-noir"}},
        SelectionCase{"TodayStartsAtMidnight",
                      ListKind::smart,
                      R"({"ruleName":"R","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"today"}}]})",
                      {},
                      without(without(without(everyItem, "late-yesterday"), "start-yesterday"), "day-before")},
        SelectionCase{
            "YesterdayIsTheWholeCalendarDayBefore",
            ListKind::smart,
            R"({"ruleName":"R","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"yesterday"}}]})",
            {},
            {"late-yesterday", "start-yesterday"}},
        // 783137000 s after 2001 is 2025-10-26 03:03:20 in Berlin, in the middle of the 25-hour day.
        SelectionCase{
            "FixedDateIsItsWholeDay",
            ListKind::smart,
            R"({"ruleName":"R","composeType":1,"predicateTypes":[{"creationDate":{"staticDate":783137000}}]})",
            {},
            {"late-yesterday", "start-yesterday"}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
