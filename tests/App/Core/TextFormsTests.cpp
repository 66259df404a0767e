/*
 * Checks how stored text is turned into the plain text that gets pasted. The first two
 * parameterized suites call the bullet functions directly on strings: one compares the rewritten
 * text, the other asks whether a text has bulleted lines. The fixture tests then go through
 * plainTextPasteboardItem with items made in a test store, covering the bullet forms, links, items
 * without usable text, and date patterns. The date test depends on the order of its steps, since
 * it changes a shared setting and moves the fixture's clock between checks.
 */
#include "App/Core/PasteItem+TextForms.h"
#include "App/Panel/TimeUtility.h"
#include "PasteStoreFixture.h"

#include <gtest/gtest.h>

namespace {

enum class Transform
{
    dash,
    star,
    numbered,
    removing,
};

// One input and its expected output. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct TransformCase
{
    const char *name;
    Transform transform;
    QString text;
    QString expected;
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const TransformCase &c, std::ostream *out)
{
    *out << c.name;
}

class TextTransform : public testing::TestWithParam<TransformCase>
{
};

TEST_P(TextTransform, WritesEveryLineTrimmedAndEndedByALineFeed)
{
    const TransformCase &c = GetParam();
    QString result;
    switch (c.transform) {
    case Transform::dash:
        result = addingBullet(c.text, BulletStyle::dash);
        break;
    case Transform::star:
        result = addingBullet(c.text, BulletStyle::star);
        break;
    case Transform::numbered:
        result = addingNumberedBullets(c.text);
        break;
    case Transform::removing:
        result = removingBullets(c.text);
        break;
    }
    EXPECT_EQ(result, c.expected);
}

// Numbering counts blank lines but does not write them: a, blank, b gives 1 and 3. A carriage
// return and a line feed are two separators, so they leave a blank second line between them.
// Removing a number works only if it matches the line's position: "2. two" as the first line is
// kept, while as the second line it loses its number. Removing also keeps blank lines, so "a\n" is
// the two lines "a" and "", and each gets a line feed, giving "a\n\n".
INSTANTIATE_TEST_SUITE_P(
    Texts, TextTransform,
    testing::Values(TransformCase{"dashDropsBlankLinesAndIndentation", Transform::dash, u"alpha\n\n  beta  "_qs,
                                  u"- alpha\n- beta\n"_qs},
                    TransformCase{"star", Transform::star, u"alpha\n\n  beta  "_qs, u"* alpha\n* beta\n"_qs},
                    TransformCase{"numberedCountsBlankLines", Transform::numbered, u"a\n\nb"_qs, u"1. a\n3. b\n"_qs},
                    TransformCase{"numberedCarriageReturnLineFeedIsTwoSeparators", Transform::numbered, u"a\r\nb"_qs,
                                  u"1. a\n3. b\n"_qs},
                    TransformCase{"numberedOtherNewlines", Transform::numbered, u"a\u2028b\u0085c\fd\ve\u2029f"_qs,
                                  u"1. a\n2. b\n3. c\n4. d\n5. e\n6. f\n"_qs},
                    TransformCase{"dashOfBlankTextIsEmpty", Transform::dash, u"  \n\t\r\n "_qs, u""_qs},
                    TransformCase{"numberedOfBlankTextIsEmpty", Transform::numbered, u" \n \n"_qs, u""_qs},
                    TransformCase{"removeNumbers", Transform::removing, u"1. one\n2. two"_qs, u"one\ntwo\n"_qs},
                    TransformCase{"removeOnlyTheLinesOwnNumber", Transform::removing, u"2. two"_qs, u"2. two\n"_qs},
                    TransformCase{"removeOnlyTheLeadingNumber", Transform::removing, u"1. step 1. again"_qs,
                                  u"step 1. again\n"_qs},
                    TransformCase{"removeOnlyTheLeadingDash", Transform::removing, u"- a - b"_qs, u"a - b\n"_qs},
                    TransformCase{"removeStar", Transform::removing, u"   * x"_qs, u"x\n"_qs},
                    TransformCase{"removeDashOfDoneTask", Transform::removing, u"- [x] done"_qs, u"[x] done\n"_qs},
                    TransformCase{"removeDashOfOpenTask", Transform::removing, u"- [ ] task"_qs, u"[ ] task\n"_qs},
                    TransformCase{"removeKeepsBlankLines", Transform::removing, u"a\n\nb"_qs, u"a\n\nb\n"_qs},
                    TransformCase{"removeKeepsATrailingNewline", Transform::removing, u"a\n"_qs, u"a\n\n"_qs},
                    TransformCase{"removeNeedsTheSpace", Transform::removing, u"-a\n*b"_qs, u"-a\n*b\n"_qs}),
    [](const testing::TestParamInfo<TransformCase> &info) { return std::string(info.param.name); });

struct BulletTestCase
{
    const char *name;
    QString text;
    bool bulleted;
};

class BulletTest : public testing::TestWithParam<BulletTestCase>
{
};

// One marked line is enough for the whole text to count as bulleted, wherever that line stands.
TEST_P(BulletTest, FindsAMarkerAtTheStartOfATrimmedLine)
{
    EXPECT_EQ(hasBulletedLines(GetParam().text), GetParam().bulleted);
}

// A number is a marker only on the line it counts. In "intro\n1. a" the second line carries a 1,
// so it is ordinary text, while "intro\n2. a" is bulleted. A dash needs the space after it, and
// indentation before a star does not matter.
INSTANTIATE_TEST_SUITE_P(Texts, BulletTest,
                         testing::Values(BulletTestCase{"dashOnSecondLine", u"intro\n- a"_qs, true},
                                         BulletTestCase{"numberOfAnotherLine", u"intro\n1. a"_qs, false},
                                         BulletTestCase{"numberOfItsOwnLine", u"intro\n2. a"_qs, true},
                                         BulletTestCase{"dashWithoutSpace", u"-a"_qs, false},
                                         BulletTestCase{"indentedStar", u"   * x"_qs, true},
                                         BulletTestCase{"openTask", u"- [ ] task"_qs, true},
                                         BulletTestCase{"plain", u"one\ntwo"_qs, false},
                                         BulletTestCase{"empty", u""_qs, false}),
                         [](const testing::TestParamInfo<BulletTestCase> &info) {
                             return std::string(info.param.name);
                         });

// The plain-text pasteboard item of stored items.
class PlainTextPasteboardItemTest : public PasteStoreFixture
{
protected:
    static QString plainText(const PasteboardItem &item)
    {
        EXPECT_EQ(item.types(), QStringList{CommonPasteboardType::string}) << "one plain-text entry only";
        return item.string(CommonPasteboardType::string).value_or(u"<none>"_qs);
    }
};

TEST_F(PlainTextPasteboardItemTest, PlainAndRichTextItemsGetEveryForm)
{
    struct Case
    {
        PreferTextType form;
        QString expected;
    };
    // The first four forms rewrite the text and end the lines with a line feed. The last four hand
    // it back untouched, with its blank line and spaces. markdownForURL is among them because
    // these items are not links.
    const Case cases[] = {
        {PreferTextType::plainTextWithDashBullet, u"- alpha\n- beta\n"_qs},
        {PreferTextType::plainTextWithStarBullet, u"* alpha\n* beta\n"_qs},
        {PreferTextType::plainTextWithNumberedBullet, u"1. alpha\n3. beta\n"_qs},
        {PreferTextType::plainTextWithoutBullet, u"alpha\n\nbeta\n"_qs},
        {PreferTextType::plainText, u"alpha\n\n  beta  "_qs},
        {PreferTextType::originText, u"alpha\n\n  beta  "_qs},
        {PreferTextType::userDefaults, u"alpha\n\n  beta  "_qs},
        {PreferTextType::markdownForURL, u"alpha\n\n  beta  "_qs},
    };
    // Both items hold the same text, so a rich-text item must give exactly what a plain one gives.
    PasteItem *plain = makeTextItem(u"alpha\n\n  beta  "_qs);
    PasteItem *rich = makeRichTextItem(u"alpha\n\n  beta  "_qs);
    for (const Case &c : cases) {
        // The form's number is printed on failure, because the cases have no names.
        EXPECT_EQ(plainText(plainTextPasteboardItem(plain, c.form)), c.expected) << int(c.form);
        EXPECT_EQ(plainText(plainTextPasteboardItem(rich, c.form)), c.expected) << int(c.form);
    }
}

TEST_F(PlainTextPasteboardItemTest, MarkdownFormWritesTheLinkWithItsTitle)
{
    struct Case
    {
        const char *name;
        QString title;
        QString expected;
    };
    // A null title and an empty one differ. Without a title the address serves as the link's
    // label, while an empty title is taken as it is and leaves the brackets empty.
    const Case cases[] = {
        {"titled", u"Example"_qs, u"[Example](https://example.com/a%20b)"_qs},
        {"untitled", QString(), u"[https://example.com/a%20b](https://example.com/a%20b)"_qs},
        {"emptyTitle", u""_qs, u"[](https://example.com/a%20b)"_qs},
    };
    for (const Case &c : cases) {
        // The item's text and URL are given with a plain space and its stored data with %20. The
        // link written must use the encoded spelling.
        PasteItem *link = makeItem(CommonPasteboardType::url, u"https://example.com/a b"_qs,
                                   {{CommonPasteboardType::url, QByteArrayLiteral("https://example.com/a%20b")}});
        link->saveURL(QUrl(u"https://example.com/a b"_qs));
        link->setTitle(c.title);
        EXPECT_EQ(plainText(plainTextPasteboardItem(link, PreferTextType::markdownForURL)), c.expected) << c.name;
    }
}

TEST_F(PlainTextPasteboardItemTest, ItemsWithoutTextForTheFormsKeepAllTheirStoredData)
{
    // Two types are stored so that the test can see that both survive, in their order, and not
    // just the first.
    const QList<PasteItemDataStruct> image{{CommonPasteboardType::png, QByteArrayLiteral("png bytes")},
                                           {CommonPasteboardType::tiff, QByteArrayLiteral("tiff bytes")}};
    const QList<PasteItemDataStruct> file{{CommonPasteboardType::fileURL, QByteArrayLiteral("file:///tmp/a.txt")}};
    PasteItem *imageItem = makeItem(CommonPasteboardType::image, QString(), image);
    PasteItem *fileItem = makeItem(CommonPasteboardType::fileURL, u"a.txt"_qs, file);
    // A text item whose text is empty counts as having no text. It keeps its string entry with
    // empty data, even when a dash form is asked for.
    PasteItem *emptyText = makeItem(CommonPasteboardType::text, u""_qs, {{CommonPasteboardType::string, {}}});

    // These three stand for the kinds of form: unchanged, bulleted and link. The result must be
    // the same for each of them.
    for (PreferTextType form :
         {PreferTextType::plainText, PreferTextType::plainTextWithDashBullet, PreferTextType::markdownForURL}) {
        const PasteboardItem fromImage = plainTextPasteboardItem(imageItem, form);
        EXPECT_EQ(fromImage.types(), (QStringList{CommonPasteboardType::png, CommonPasteboardType::tiff}));
        EXPECT_EQ(fromImage.data(CommonPasteboardType::tiff), QByteArrayLiteral("tiff bytes"));
        EXPECT_EQ(plainTextPasteboardItem(fileItem, form).types(), QStringList{CommonPasteboardType::fileURL});
        EXPECT_EQ(plainTextPasteboardItem(emptyText, form).types(), QStringList{CommonPasteboardType::string});
        EXPECT_EQ(plainTextPasteboardItem(emptyText, form).data(CommonPasteboardType::string), QByteArray());
    }
}

TEST_F(PlainTextPasteboardItemTest, DynamicTextWritesTheCurrentDateInTheTextsPattern)
{
    // The date comes from the fixture's clock, which makes the expected strings exact.
    clock.setNow(QDateTime(QDate(2026, 12, 18), QTime(9, 5, 7), QTimeZone::utc()));
    PasteItem *pattern = makeRichTextItem(u"yyyy-MM-dd"_qs);
    PasteItem *upperCase = makeTextItem(u"YYYY"_qs);
    PasteItem *quoted = makeTextItem(u"'Week' w, yyyy"_qs);

    EXPECT_EQ(plainText(plainTextPasteboardItem(pattern, PreferTextType::plainTextWithDashBullet)),
              u"- yyyy-MM-dd\n"_qs)
        << "off until switched on";

    // From here on a text that is a date pattern is replaced by the date. The check above has to
    // come first, because it needs the setting still off.
    sharedDefaults().setValue(SettingsKey::enableDynamicText, true);
    // The date takes the place of the requested form: the result has neither a dash nor a closing
    // line feed.
    EXPECT_EQ(plainText(plainTextPasteboardItem(pattern, PreferTextType::plainTextWithDashBullet)), u"2026-12-18"_qs);
    // Upper-case YYYY is not treated as a pattern, so the text is pasted as it stands.
    EXPECT_EQ(plainText(plainTextPasteboardItem(upperCase, PreferTextType::plainText)), u"YYYY"_qs);
    // Quoted letters are literal and w is the week of the year: 18 December 2026 falls in week 51.
    EXPECT_EQ(plainText(plainTextPasteboardItem(quoted, PreferTextType::plainText)), u"Week 51, 2026"_qs);

    // The same item now gives a new date, so the result must be worked out at each paste and not
    // kept from the first one.
    clock.setNow(QDateTime(QDate(2027, 1, 2), QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(plainText(plainTextPasteboardItem(pattern, PreferTextType::plainText)), u"2027-01-02"_qs);
    // The yyyy-MM-dd pattern has been formatted twice by now, under two forms and on two dates,
    // and must still have a single formatter. Counting by pattern keeps the formatters of other
    // patterns out of the result.
    const auto &formatters = TimeUtility::shared().dynamicDateFormatters;
    EXPECT_EQ(std::count_if(formatters.begin(), formatters.end(),
                            [](const auto &f) { return f->dateFormat() == u"yyyy-MM-dd"_qs; }),
              1)
        << "one formatter per pattern";
}

} // namespace
