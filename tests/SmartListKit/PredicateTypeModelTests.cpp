// Condition rows of the rule editor: what a row starts with, which row the add button appends, what a row stands
// for when the rule is saved, and the texts the rows show.
#include "SmartListKit/PredicateTypeModel.h"
#include "SmartListKit/SmartListModelProtocol.h"
#include "SmartListKit/SmartListVocabulary.h"
#include "support/FakeClock.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Builds rows from plain conditions, applies one operation and compares the conditions or buffers
// that come out. A row holds its condition and, beside it, a date buffer and a text buffer, and
// the two sides can drift apart until the rule is saved. A FakeClock placed before the rows are
// built fixes the date for rows whose condition has none. The vocabulary test at the end needs no
// rows and compares the shown texts directly.
const QDateTime now(QDate(2025, 3, 4), QTime(9, 30), QTimeZone::utc());
// Differs from now in both day and time, so a buffer filled from the clock cannot pass for one
// filled from the condition.
const QDateTime fixedDay(QDate(2024, 12, 24), QTime(12, 0), QTimeZone::utc());

PredicateType fixedDate(const QDateTime &date)
{
    return PredicateType::creationDate(CreationDateType::staticDate(date));
}

PredicateType relativeDate(DynamicDateType date)
{
    return PredicateType::creationDate(CreationDateType::dynamicDate(date));
}

// Makes a separate model for each condition, in the given order, so changing one row leaves the
// others and the source list untouched.
PredicateTypeModelList rowsOf(const QList<PredicateType> &types)
{
    PredicateTypeModelList rows;
    for (const PredicateType &type : types)
        rows.append(std::make_shared<PredicateTypeModel>(type));
    return rows;
}

// Reads the conditions only. An edit that has reached just a buffer does not show up here.
QList<PredicateType> typesOf(const PredicateTypeModelList &rows)
{
    QList<PredicateType> types;
    for (const auto &row : rows)
        types.append(row->predicateType());
    return types;
}

TEST(PredicateTypeModel, BuffersStartFromTheCondition)
{
    // Has to exist before the rows are constructed, since a row takes the current time in its
    // constructor.
    FakeClock clock(now);
    struct Case
    {
        const char *name;
        PredicateType condition;
        QDateTime date;
        QString text;
    };
    // Only a fixed date fills the date buffer from the condition, and only keywords fill the text
    // buffer. A relative date such as this week is not resolved to a day; its row starts from now,
    // like the application and content type rows.
    const QList<Case> cases = {
        {"keywords", PredicateType::containText(QStringLiteral("abc")), now, QStringLiteral("abc")},
        {"fixed date", fixedDate(fixedDay), fixedDay, QString()},
        {"relative date", relativeDate(DynamicDateType::thisWeek), now, QString()},
        {"application", PredicateType::appBundleID(QStringLiteral("org.example.Editor")), now, QString()},
        {"content type", PredicateType::uniformType(QStringLiteral("public.image")), now, QString()},
    };
    for (const Case &c : cases) {
        const PredicateTypeModel row(c.condition);
        EXPECT_EQ(row.predicateType(), c.condition) << c.name;
        EXPECT_EQ(row.placeholderDate(), c.date) << c.name;
        EXPECT_EQ(row.placeholderText(), c.text) << c.name;
    }
}

TEST(PredicateTypeModel, AddAppendsTheFirstMissingKindOrAnotherApplicationRow)
{
    const PredicateType app = PredicateType::defaultAppBundleID();
    const PredicateType today = PredicateType::defaultCreationDate();
    const PredicateType text = PredicateType::defaultUniformType();
    const PredicateType untitled = PredicateType::defaultContainText();
    // Not the default content type, which shows that kinds are compared and not values: with this
    // row present, the content type kind counts as taken.
    const PredicateType image = PredicateType::uniformType(QStringLiteral("public.image"));
    struct Case
    {
        const char *name;
        QList<PredicateType> rows;
        bool distinctKinds;
        QList<PredicateType> expected;
    };
    // With distinct kinds, the first one missing in the order application, date, content type,
    // text is added: application and image give a date row next, and a list with every kind stays
    // as it is. Without that limit another application row is added, even if one is there already.
    const QList<Case> cases = {
        {"all, no rows", {}, true, {app}},
        {"all, application and content type", {app, image}, true, {app, image, today}},
        {"all, date only", {today}, true, {today, app}},
        {"all, three kinds", {app, today, image}, true, {app, today, image, untitled}},
        {"all, every kind", {app, today, text, untitled}, true, {app, today, text, untitled}},
        {"any, an application row exists", {app}, false, {app, app}},
        {"any, every kind", {app, today, text, untitled}, false, {app, today, text, untitled, app}},
    };
    for (const Case &c : cases) {
        PredicateTypeModelList rows = rowsOf(c.rows);
        appendDefaultPredicate(rows, c.distinctKinds);
        EXPECT_EQ(typesOf(rows), c.expected) << c.name;
    }
}

// The three other kinds are present, so the added row must be the text one. Its buffer matters
// because saving takes the keywords from there: a row nobody edits is saved as "Untitled" and not
// as an empty text.
TEST(PredicateTypeModel, NewKeywordRowStartsWithUntitledInItsBuffer)
{
    PredicateTypeModelList rows = rowsOf({PredicateType::defaultAppBundleID(), PredicateType::defaultCreationDate(),
                                          PredicateType::defaultUniformType()});
    appendDefaultPredicate(rows, true);
    EXPECT_EQ(rows.last()->placeholderText(), QStringLiteral("Untitled"));
}

// A plain store with no change signals, as no view listens here. It does not override
// saveEditedRule, so the test runs the protocol's own version, which works through these getters
// and setters and ends in save.
class RuleModel : public SmartListModelProtocol
{
public:
    FilterRule filterRule() const override { return rule; }
    void setFilterRule(const FilterRule &r) override { rule = r; }
    PredicateTypeModelList predicateTypeModels() const override { return rows; }
    void setPredicateTypeModels(const PredicateTypeModelList &r) override { rows = r; }
    void cancel() override {}
    void save() override { saved.append(rule); }
    QList<AppBundle> getAllApplications() const override { return {}; }

    FilterRule rule;
    PredicateTypeModelList rows;
    QList<FilterRule> saved;
};

TEST(PredicateTypeModel, SavedRuleTakesTheBuffersOfKeywordAndFixedDateRowsOnly)
{
    FakeClock clock(now);
    RuleModel model;
    // The rule starts without conditions, so those found in the saved rule must have come from the
    // rows.
    model.rule = {QStringLiteral("Mine"), ComposeType::any, {}};
    model.rows = rowsOf({PredicateType::containText(QStringLiteral("abc")), fixedDate(fixedDay),
                         PredicateType::appBundleID(QStringLiteral("org.example.Editor")), fixedDate(fixedDay)});
    model.rows[0]->setPlaceholderText(QStringLiteral("abd"));
    model.rows[1]->setPlaceholderDate(fixedDay.addDays(3));
    // A row switched from a fixed to a relative date stands for the relative date, whatever its buffer holds.
    model.rows[3]->setPredicateType(relativeDate(DynamicDateType::yesterday));

    model.saveEditedRule();

    ASSERT_EQ(model.saved.size(), 1);
    const FilterRule &saved = model.saved.first();
    EXPECT_EQ(saved.ruleName, QStringLiteral("Mine"));
    EXPECT_EQ(saved.composeType, ComposeType::any);
    // Row 0 takes its keywords from the buffer, abd instead of abc, and row 1 its date, 24
    // December plus three days, so the 27th. Rows 2 and 3 keep their conditions as they are.
    EXPECT_EQ(saved.predicateTypes,
              (QList<PredicateType>{PredicateType::containText(QStringLiteral("abd")), fixedDate(fixedDay.addDays(3)),
                                    PredicateType::appBundleID(QStringLiteral("org.example.Editor")),
                                    relativeDate(DynamicDateType::yesterday)}));
}

// The text of a condition names its kind and leaves out its value: the bundle ID x gives "From the
// App", and a fixed day gives "is the date" without the day.
TEST(SmartListVocabulary, EnglishTextsComeFromTheModulesOwnTable)
{
    EXPECT_EQ(description(ComposeType::any), QStringLiteral("any"));
    EXPECT_EQ(description(PredicateType::defaultContainText()), QStringLiteral("Contain Text"));
    EXPECT_EQ(description(PredicateType::appBundleID(QStringLiteral("x"))), QStringLiteral("From the App"));
    EXPECT_EQ(description(CreationDateType::dynamicDate(DynamicDateType::thisMonth)), QStringLiteral("is this month"));
    EXPECT_EQ(description(CreationDateType::staticDate(fixedDay)), QStringLiteral("is the date"));

    // Identifier and label are joined into one string per type, so a single comparison covers the
    // identifiers, the labels and their order.
    QStringList shown;
    for (const ContentType &type : contentTypes())
        shown.append(type.uniformType + QLatin1Char('=') + type.description);
    EXPECT_EQ(shown, (QStringList{"public.text=Text", "public.image=Image", "public.url=Link", "public.file-url=File",
                                  "com.apple.cocoa.pasteboard.color=Color"}));
}

} // namespace
