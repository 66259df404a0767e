/*
 * Checks the value type by itself, without documents or file formats: appending, lookup by index,
 * cutting, changing a range, equality and plain text. Expected runs are written as start, length
 * and attributes, and comparing the whole list also checks that neighbours with equal attributes
 * were merged. Several tests share the six characters of threeRuns, whose boundaries at 2 and 4
 * are the base of the indexes in their tables.
 */
#include "TavrelinKit/AttributedString.h"

#include "TavrelinKit/AttributedStringTestSupport.h"

#include <gtest/gtest.h>

namespace {

TextAttributes bold()
{
    TextAttributes a;
    a.bold = true;
    return a;
}

TextAttributes colored(QColor color)
{
    TextAttributes a;
    a.foregroundColor = color;
    return a;
}

// "ab" plain, "cd" bold, "ef" plain.
AttributedString threeRuns()
{
    // The middle run differs from both neighbours, which keeps the two plain runs apart; making it
    // plain, or the others bold, should leave a single run.
    AttributedString s(QStringLiteral("ab"));
    s.append(QStringLiteral("cd"), bold());
    s.append(QStringLiteral("ef"));
    return s;
}

using Runs = QList<AttributedString::Run>;

} // namespace

TEST(AttributedStringTests, AppendMergesNeighboursWithEqualAttributesAndDropsEmptyText)
{
    AttributedString s;
    s.append(QStringLiteral("a"), bold());
    // The attributes differ from those around it on purpose: an empty run kept here would separate
    // a from b.
    s.append(QString(), TextAttributes());
    s.append(QChar(u'b'), bold());
    s.append(QStringLiteral("c"));
    AttributedString tail(QStringLiteral("d"));
    tail.append(QStringLiteral("e"), bold());
    s.append(tail);

    EXPECT_EQ(s.text(), QStringLiteral("abcde"));
    // Bold a and b join across the dropped empty text. Plain c then joins plain d, the first run
    // of the appended string, and e starts at 4, so its start was shifted from 1 in the tail.
    EXPECT_EQ(s.runs(), (Runs{{0, 2, bold()}, {2, 2, {}}, {4, 1, bold()}}));
}

TEST(AttributedStringTests, ColoursCompareByValueWhateverTheirSpec)
{
    const QColor rgb = QColor::fromRgb(200, 10, 30);
    const QColor hsv = rgb.toHsv();
    // QColor's own comparison tells the two specs apart, which is what gives the next check its
    // meaning.
    ASSERT_NE(rgb, hsv);
    EXPECT_EQ(colored(rgb), colored(hsv));
    EXPECT_NE(colored(rgb), colored(QColor()));

    AttributedString s(QStringLiteral("a"), colored(rgb));
    s.append(QStringLiteral("b"), colored(hsv));
    // Merging on append must use the same idea of equality, or one visible colour would end up as
    // two runs.
    EXPECT_EQ(s.runs().size(), 1);
}

TEST(AttributedStringTests, AttributesAtFindsTheRunHoldingTheIndex)
{
    const AttributedString s = threeRuns();
    // Indexes 2 and 4 are the first ones of a new run. The values -1 and 6 lie just outside the
    // text and must give attributes that are not bold.
    const struct
    {
        qsizetype index;
        bool bold;
    } cases[] = {{-1, false}, {0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {5, false}, {6, false}};
    for (const auto &c : cases)
        EXPECT_EQ(s.attributesAt(c.index).bold, c.bold) << "index " << c.index;
}

TEST(AttributedStringTests, MidKeepsTheAttributesOfTheCutRuns)
{
    const AttributedString s = threeRuns();
    // A length of -1 means up to the end, and a length past the end is cut. A negative position
    // becomes 0 without shortening the length, so -3 with length 1 still gives a. Run starts count
    // from the start of the part: d, at index 3 in the source, is at 0 in its result.
    const struct
    {
        qsizetype position;
        qsizetype length;
        QString text;
        Runs runs;
    } cases[] = {
        {0, -1, QStringLiteral("abcdef"), s.runs()},
        {1, 2, QStringLiteral("bc"), {{0, 1, {}}, {1, 1, bold()}}},
        {3, -1, QStringLiteral("def"), {{0, 1, bold()}, {1, 2, {}}}},
        {2, 2, QStringLiteral("cd"), {{0, 2, bold()}}},
        {5, 100, QStringLiteral("f"), {{0, 1, {}}}},
        {-3, 1, QStringLiteral("a"), {{0, 1, {}}}},
        {9, 1, QString(), {}},
    };
    for (const auto &c : cases) {
        const AttributedString part = s.mid(c.position, c.length);
        EXPECT_EQ(part.text(), c.text) << c.position << "," << c.length;
        EXPECT_EQ(part.runs(), c.runs) << c.position << "," << c.length;
    }
}

TEST(AttributedStringTests, UpdateAttributesSplitsAtTheRangeAndMergesEqualNeighbours)
{
    const auto makeBold = [](TextAttributes &a) { a.bold = true; };
    const auto makeItalic = [](TextAttributes &a) { a.italic = true; };
    TextAttributes boldItalic = bold();
    boldItalic.italic = true;
    TextAttributes italic;
    italic.italic = true;

    // Bold from 1 over 4 characters covers b to e; b and e then equal the bold run between them,
    // and the three become {1, 4}. Italic is added to what a run already has, so inside cd it
    // gives bold and italic together. Length 0 changes nothing, whereas -1 reaches to the end.
    const struct
    {
        const char *name;
        qsizetype start;
        qsizetype length;
        std::function<void(TextAttributes &)> change;
        Runs runs;
    } cases[] = {
        {"whole text bold becomes one run", 0, -1, makeBold, {{0, 6, bold()}}},
        {"bold over the gap merges", 1, 4, makeBold, {{0, 1, {}}, {1, 4, bold()}, {5, 1, {}}}},
        {"italic inside a bold run splits it",
         3,
         1,
         makeItalic,
         {{0, 2, {}}, {2, 1, bold()}, {3, 1, boldItalic}, {4, 2, {}}}},
        {"italic across runs",
         1,
         2,
         makeItalic,
         {{0, 1, {}}, {1, 1, italic}, {2, 1, boldItalic}, {3, 1, bold()}, {4, 2, {}}}},
        {"empty range changes nothing", 2, 0, makeItalic, threeRuns().runs()},
        {"range past the end is clamped", 4, 50, makeBold, {{0, 2, {}}, {2, 4, bold()}}},
    };
    for (const auto &c : cases) {
        // Each row gets a fresh string, because updateAttributes changes it in place.
        AttributedString s = threeRuns();
        s.updateAttributes(c.start, c.length, c.change);
        EXPECT_EQ(s.runs(), c.runs) << c.name;
        EXPECT_EQ(s.text(), QStringLiteral("abcdef")) << c.name;
    }
}

TEST(AttributedStringTests, EqualityNeedsTheSameTextAndTheSameFormatting)
{
    EXPECT_EQ(threeRuns(), threeRuns());
    AttributedString otherText = threeRuns();
    otherText.append(QStringLiteral("g"));
    EXPECT_NE(threeRuns(), otherText);
    AttributedString otherFormat = threeRuns();
    // One character with a link is enough to make the strings differ although their text is the
    // same.
    otherFormat.updateAttributes(0, 1, [](TextAttributes &a) { a.link = QStringLiteral("https://example.com/"); });
    EXPECT_NE(threeRuns(), otherFormat);
    // Attributes given with empty text leave no trace, so the result equals a default string.
    EXPECT_EQ(AttributedString(), AttributedString(QString(), bold()));
}

TEST(AttributedStringTests, PlainTextTurnsLineAndParagraphSeparatorsIntoNewlines)
{
    const AttributedString s(QStringLiteral("one") + QChar(QChar::LineSeparator) + QStringLiteral("two\nthree") +
                             QChar(QChar::ParagraphSeparator));
    EXPECT_EQ(s.plainText(), QStringLiteral("one\ntwo\nthree\n"));
    // Each separator is replaced by exactly one character, 14 in all here, so an index into the
    // text also fits the plain text.
    EXPECT_EQ(s.length(), s.plainText().length());
}
