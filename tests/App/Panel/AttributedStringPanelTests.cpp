// Rich text adapted to a light or a dark panel: which colours change, over the whole text, decided by the first
// character only.
#include "App/Panel/AttributedString+Panel.h"

#include <gtest/gtest.h>

namespace {

// Named colours for building inputs and expectations. Orange and navy sit on the later run made by
// twoRuns, so a later run that wrongly influences the result, or wrongly keeps its own value,
// shows up in the per-character comparison.
const QColor black(Qt::black);
const QColor white(Qt::white);
const QColor orange(0xFF, 0x88, 0x00);
const QColor navy(0x10, 0x20, 0x60);
// A default QColor is invalid, which stands here for an attribute that is not set.
const QColor none;

// Two runs: the first character's colours, then later text in other colours that must never matter.
AttributedString twoRuns(const QColor &foreground, const QColor &background)
{
    TextAttributes first;
    first.foregroundColor = foreground;
    first.backgroundColor = background;
    TextAttributes later;
    later.foregroundColor = orange;
    later.backgroundColor = navy;
    // Gives three characters: index 0 carries the colours under test, indexes 1 and 2 carry orange
    // on navy.
    AttributedString text(QStringLiteral("A"), first);
    text.append(QStringLiteral("bc"), later);
    return text;
}

struct AdaptCase
{
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char *name;
    bool dark;
    QColor foreground;
    QColor background;
    // Expected over the whole text; "kept" (nullopt) means each run keeps its own value.
    std::optional<QColor> foreground2;
    // Same rule as foreground2. An engaged optional is expected on each character, nullopt
    // compares each one with its own source value.
    std::optional<QColor> background2;
};

class AdaptedForPanelTest : public testing::TestWithParam<AdaptCase>
{
};

TEST_P(AdaptedForPanelTest, ChangesTheWholeTextByItsFirstCharacter)
{
    const AdaptCase &c = GetParam();
    const AttributedString source = twoRuns(c.foreground, c.background);
    const AttributedString adapted = adaptedForPanel(source, c.dark, true);
    // Asserted before the loop, because the indexes run over the adapted text but also read the
    // source.
    ASSERT_EQ(adapted.text(), source.text());
    for (qsizetype i = 0; i < adapted.length(); ++i) {
        const TextAttributes before = source.attributesAt(i);
        const TextAttributes after = adapted.attributesAt(i);
        // With uncoloured text on a dark panel, foreground2 is white, so "b" and "c" must turn
        // from orange to white too, while their navy background is kept.
        EXPECT_EQ(after.foregroundColor, c.foreground2.value_or(before.foregroundColor)) << "character " << i;
        EXPECT_EQ(after.backgroundColor, c.background2.value_or(before.backgroundColor)) << "character " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdaptedForPanelTest,
    testing::Values(AdaptCase{"uncolouredInDarkTurnsWhite", true, none, none, white, std::nullopt},
                    AdaptCase{"blackInDarkGetsAWhiteBackground", true, black, none, std::nullopt, white},
                    AdaptCase{"lightTextInDarkStays", true, QColor(0xEE, 0xEE, 0xEE), none, std::nullopt, std::nullopt},
                    AdaptCase{"blackOnWhiteInDarkStays", true, black, white, std::nullopt, std::nullopt},
                    AdaptCase{"whiteOnWhiteInDarkGetsBlack", true, white, white, std::nullopt, black},
                    AdaptCase{"whiteOnWhiteInLightGetsBlack", false, white, white, std::nullopt, black},
                    AdaptCase{"uncolouredInLightStays", false, none, none, std::nullopt, std::nullopt},
                    AdaptCase{"blackInLightStays", false, black, none, std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<AdaptCase> &info) { return info.param.name; });

TEST(AdaptedForPanel, EmptyTextComesBackUnchangedInBothAppearances)
{
    // With no first character to decide by, neither appearance may add anything.
    for (bool dark : {false, true})
        EXPECT_EQ(adaptedForPanel(AttributedString(), dark, true), AttributedString());
}

TEST(AdaptedForPanel, TheSourceIsNeverChanged)
{
    // Uncoloured text on a dark panel is a case that does change, so an edit made in place would
    // be noticed.
    const AttributedString source = twoRuns(none, none);
    const AttributedString copy = source;
    adaptedForPanel(source, true, true);
    EXPECT_EQ(source, copy);
}

TEST(AttributedStringProbes, ReadTheFirstCharacterOnly)
{
    struct Case
    {
        // An empty text and an uncoloured first character give the same answers: no background and
        // a light foreground. The second row still has navy on its later run, which must not be
        // reported.
        AttributedString text;
        std::optional<QColor> firstBackground;
        bool lightForeground;
    } cases[] = {
        {AttributedString(), std::nullopt, true},
        {twoRuns(none, none), std::nullopt, true},
        {twoRuns(black, none), std::nullopt, false},
        {twoRuns(white, navy), navy, true},
        {twoRuns(navy, QColor(0xFF, 0xFF, 0xE0)), QColor(0xFF, 0xFF, 0xE0), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(firstBackgroundColor(c.text), c.firstBackground) << c.text.text().toStdString();
        EXPECT_EQ(hasLightForeground(c.text), c.lightForeground) << c.text.text().toStdString();
    }
}

} // namespace
