/*
 * Pins the JSON in which a FilterRule is stored and how it is read back. One table compares the
 * encoder's output byte for byte and decodes the same text, one feeds the decoder other spellings
 * it has to accept, and one lists input it has to refuse together with the error it reports. Each
 * table has a case struct, a PrintTo that shows the case name, and a fixture whose single test
 * runs for each case.
 */
#include "SmartListCore/FilterRule.h"

#include <QTimeZone>
#include <gtest/gtest.h>

// Stands outside the unnamed namespace because gtest looks it up in the namespace of the
// argument's type.
void PrintTo(const PredicateType &condition, std::ostream *os)
{
    *os << condition.debugDescription().toStdString();
}

namespace {

QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), QTimeZone::utc());
}

struct EncodingCase
{
    const char *name;
    FilterRule rule;
    // The exact text. Dates are seconds since the start of 2001 in UTC: 2024-01-01 is 8400 days
    // later, and 8400 * 86400 = 725760000. Half a second before that start is -0.5. The compose
    // type is stored as a number, 1 for all and 0 for any.
    const char *json;
};

void PrintTo(const EncodingCase &c, std::ostream *os)
{
    *os << c.name;
}

class FilterRuleEncoding : public testing::TestWithParam<EncodingCase>
{
};

TEST_P(FilterRuleEncoding, WritesTheStoredFormAndReadsItBack)
{
    const EncodingCase &c = GetParam();
    const auto encoded = c.rule.encode();
    ASSERT_TRUE(encoded);
    // Compares bytes, so the alphabetical member order, the missing white space, the plain slash
    // and the unescaped é are all part of the stored form.
    EXPECT_EQ(encoded->toStdString(), c.json);

    // Reads the literal from the table and not the encoder's output, so a matching mistake in both
    // directions cannot go unnoticed.
    const auto decoded = FilterRule::decode(c.json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->ruleName, c.rule.ruleName);
    EXPECT_EQ(decoded->composeType, c.rule.composeType);
    EXPECT_EQ(decoded->predicateTypes, c.rule.predicateTypes);
}

INSTANTIATE_TEST_SUITE_P(
    StoredForms, FilterRuleEncoding,
    testing::Values(
        EncodingCase{"LinkList",
                     {"Link", ComposeType::all, {PredicateType::uniformType("public.url")}},
                     R"({"composeType":1,"predicateTypes":[{"uniformType":"public.url"}],"ruleName":"Link"})"},
        EncodingCase{
            "NoConditions", {"", ComposeType::any, {}}, R"({"composeType":0,"predicateTypes":[],"ruleName":""})"},
        EncodingCase{"WholeDayAndThisWeek",
                     {"Dates",
                      ComposeType::any,
                      {PredicateType::creationDate(CreationDateType::staticDate(utc(2024, 1, 1))),
                       PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::thisWeek))}},
                     R"({"composeType":0,"predicateTypes":[{"creationDate":{"staticDate":725760000}},)"
                     R"({"creationDate":{"dynamicDate":"thisWeek"}}],"ruleName":"Dates"})"},
        EncodingCase{"FractionalDateBeforeReference",
                     {"Old",
                      ComposeType::all,
                      {PredicateType::creationDate(CreationDateType::staticDate(utc(2000, 12, 31, 23, 59, 59, 500)))}},
                     R"({"composeType":1,"predicateTypes":[{"creationDate":{"staticDate":-0.5}}],"ruleName":"Old"})"},
        EncodingCase{"TextsKeptVerbatim",
                     {"Café \"q\"",
                      ComposeType::all,
                      {PredicateType::appBundleID("org.example.App"), PredicateType::containText("a/b\\c")}},
                     R"({"composeType":1,"predicateTypes":[{"appBundleID":"org.example.App"},)"
                     R"({"containText":"a/b\\c"}],"ruleName":"Café \"q\""})"}),
    [](const auto &info) { return std::string(info.param.name); });

// A default-constructed QDateTime is invalid and has no number to store. The encoder must return
// nothing and report the reason, not write a made-up date.
TEST(FilterRuleEncoding, RefusesAnInvalidDate)
{
    const FilterRule rule{"Broken", ComposeType::all, {PredicateType::creationDate(CreationDateType::staticDate({}))}};
    CodingError error;
    EXPECT_FALSE(rule.encode(&error));
    EXPECT_EQ(error.kind, CodingError::Kind::invalidValue);
}

TEST(FilterRuleEncoding, EveryConditionKindSurvivesARoundTrip)
{
    FilterRule rule{"All kinds", ComposeType::any, {}};
    // Starts from the default conditions and adds each dynamic date, so a new one is covered as
    // soon as allDynamicDateTypes lists it.
    rule.predicateTypes = PredicateType::defaultPredicateTypes();
    for (DynamicDateType type : allDynamicDateTypes())
        rule.predicateTypes.append(PredicateType::creationDate(CreationDateType::dynamicDate(type)));
    // The milliseconds are there to show that the fraction survives being stored as a number of
    // seconds.
    rule.predicateTypes.append(
        PredicateType::creationDate(CreationDateType::staticDate(utc(2031, 7, 9, 13, 14, 15, 123))));

    const auto decoded = FilterRule::decode(*rule.encode());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->predicateTypes, rule.predicateTypes);
}

// JSON that the encoder would not write in this form but the decoder must still accept, with the
// name and conditions it has to yield.
struct AcceptedCase
{
    const char *name;
    const char *json;
    QString ruleName;
    QList<PredicateType> conditions;
};

void PrintTo(const AcceptedCase &c, std::ostream *os)
{
    *os << c.name;
}

class FilterRuleDecoding : public testing::TestWithParam<AcceptedCase>
{
};

TEST_P(FilterRuleDecoding, ReadsTheRule)
{
    const AcceptedCase &c = GetParam();
    CodingError error;
    const auto rule = FilterRule::decode(c.json, &error);
    // Prints the decoder's own explanation, since an empty result alone would not say what it
    // objected to.
    ASSERT_TRUE(rule) << error.debugDescription.toStdString();
    EXPECT_EQ(rule->ruleName, c.ruleName);
    EXPECT_EQ(rule->predicateTypes, c.conditions);
}

// What an unrecognised dynamic date turns into. Names are matched by exact case, so "Yesterday"
// reads as today just as "lastWeek" does. An unknown key inside creationDate, by contrast, makes
// the whole rule fail in the rejection table.
const CreationDateType today = CreationDateType::dynamicDate(DynamicDateType::today);

INSTANTIATE_TEST_SUITE_P(
    Inputs, FilterRuleDecoding,
    testing::Values(
        AcceptedCase{"EscapedSlashes",
                     R"({"ruleName":"a\/b","composeType":1,"predicateTypes":[{"appBundleID":"x\/y"}]})",
                     "a/b",
                     {PredicateType::appBundleID("x/y")}},
        AcceptedCase{
            "MembersInAnyOrderAndUnknownOnesIgnored",
            R"({"predicateTypes":[{"appBundleID":"com.apple.Finder","extra":1}],"ruleName":"R","composeType":0})",
            "R",
            {PredicateType::appBundleID("com.apple.Finder")}},
        AcceptedCase{"UnknownDynamicDateReadsAsToday",
                     R"({"ruleName":"R","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"lastWeek"}},)"
                     R"({"creationDate":{"dynamicDate":"Yesterday"}}]})",
                     "R",
                     {PredicateType::creationDate(today), PredicateType::creationDate(today)}},
        AcceptedCase{
            "StaticDateInUtc",
            R"({"ruleName":"R","composeType":1,"predicateTypes":[{"creationDate":{"staticDate":725760000.25}}]})",
            "R",
            {PredicateType::creationDate(CreationDateType::staticDate(utc(2024, 1, 1, 0, 0, 0, 250)))}}),
    [](const auto &info) { return std::string(info.param.name); });

struct RejectedCase
{
    const char *name;
    const char *json;
    // A value of the wrong JSON type, such as "1" for a number, is a typeMismatch. The right type
    // with an unusable value, such as compose type 2 or a date of 1e300, is dataCorrupted, as is
    // text that is not JSON. A null gives valueNotFound and an absent member keyNotFound.
    CodingError::Kind kind;
    // The way from the top of the document to the failing value, with array elements counted from
    // zero: a bad second condition gives predicateTypes, Index 1. A missing member is reported at
    // the object that lacks it, so the path is empty when predicateTypes is absent.
    QStringList codingPath;
    QString description; // empty: the decoder's own wording is not pinned
};

void PrintTo(const RejectedCase &c, std::ostream *os)
{
    *os << c.name;
}

class FilterRuleRejection : public testing::TestWithParam<RejectedCase>
{
};

// One bad condition spoils the whole rule: the decoder gives nothing, not a rule with the
// remaining conditions.
TEST_P(FilterRuleRejection, GivesNoRule)
{
    const RejectedCase &c = GetParam();
    CodingError error;
    EXPECT_FALSE(FilterRule::decode(c.json, &error));
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.codingPath, c.codingPath);
    if (!c.description.isEmpty()) {
        EXPECT_EQ(error.debugDescription, c.description);
    }
}

// Compared character for character with the decoder's message, so the spelling here has to stay
// the same as there.
const QString unknownEnum = QStringLiteral("Unabled to decode enum.");

INSTANTIATE_TEST_SUITE_P(
    Inputs, FilterRuleRejection,
    testing::Values(
        RejectedCase{"CreationDateWithoutKnownKey",
                     R"({"ruleName":"R","composeType":1,"predicateTypes":[{"creationDate":{"lastWeek":1}}]})",
                     CodingError::Kind::dataCorrupted,
                     {"predicateTypes", "Index 0", "creationDate"},
                     unknownEnum},
        RejectedCase{"EmptyCondition",
                     R"({"ruleName":"R","composeType":1,"predicateTypes":[{"uniformType":"public.text"},{}]})",
                     CodingError::Kind::dataCorrupted,
                     {"predicateTypes", "Index 1"},
                     unknownEnum},
        RejectedCase{"ConditionWithOnlyUnknownMembers",
                     R"({"ruleName":"R","composeType":1,"predicateTypes":[{"bundle":"x"}]})",
                     CodingError::Kind::dataCorrupted,
                     {"predicateTypes", "Index 0"},
                     unknownEnum},
        RejectedCase{"ComposeTypeTwo",
                     R"({"ruleName":"R","composeType":2,"predicateTypes":[]})",
                     CodingError::Kind::dataCorrupted,
                     {"composeType"},
                     {}},
        RejectedCase{"ComposeTypeAsString",
                     R"({"ruleName":"R","composeType":"1","predicateTypes":[]})",
                     CodingError::Kind::typeMismatch,
                     {"composeType"},
                     {}},
        RejectedCase{"NullName",
                     R"({"ruleName":null,"composeType":1,"predicateTypes":[]})",
                     CodingError::Kind::valueNotFound,
                     {"ruleName"},
                     {}},
        RejectedCase{
            "MissingConditions", R"({"ruleName":"R","composeType":1})", CodingError::Kind::keyNotFound, {}, {}},
        RejectedCase{
            "DateAsString",
            R"({"ruleName":"R","composeType":1,"predicateTypes":[{"creationDate":{"staticDate":"725760000"}}]})",
            CodingError::Kind::typeMismatch,
            {"predicateTypes", "Index 0", "creationDate", "staticDate"},
            {}},
        RejectedCase{"DateBeyondAnyCalendar",
                     R"({"ruleName":"R","composeType":1,"predicateTypes":[{"creationDate":{"staticDate":1e300}}]})",
                     CodingError::Kind::dataCorrupted,
                     {"predicateTypes", "Index 0", "creationDate", "staticDate"},
                     {}},
        RejectedCase{"TopLevelArray", R"([])", CodingError::Kind::typeMismatch, {}, {}},
        RejectedCase{"NotJson", R"({"ruleName":)", CodingError::Kind::dataCorrupted, {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
