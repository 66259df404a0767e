/*
 * Checks three colour helpers with fixed colours: whether a colour is light at a given threshold,
 * which gray stands out against it, and its inverse. The lightness cases come from a table, so a
 * new one needs just another row.
 */
#include "UtilityKit/ColorContrast.h"

#include <gtest/gtest.h>

namespace {

struct LightCase
{
    const char *name;
    QColor color;
    double threshold;
    bool light;
};

class ColorIsLight : public testing::TestWithParam<LightCase>
{
};

TEST_P(ColorIsLight, WeighsRedGreenAndBlueByLuma)
{
    const LightCase c = GetParam();
    EXPECT_EQ(isLight(c.color, c.threshold), c.light);
}

// Pure red passes at 0.29 but fails at 0.5, while pure green passes at 0.5, which pins the unequal
// weights. The invalid colour is not light even at threshold 0, a limit that a brightness of zero
// would meet.
INSTANTIATE_TEST_SUITE_P(Colors, ColorIsLight,
                         testing::Values(LightCase{"white", QColor::fromRgbF(1, 1, 1), 0.5, true},
                                         LightCase{"black", QColor::fromRgbF(0, 0, 0), 0.5, false},
                                         // The threshold itself counts as light.
                                         LightCase{"midGrey", QColor::fromRgbF(0.5, 0.5, 0.5), 0.5, true},
                                         LightCase{"red", QColor::fromRgbF(1, 0, 0), 0.5, false},
                                         LightCase{"redAtLowThreshold", QColor::fromRgbF(1, 0, 0), 0.29, true},
                                         LightCase{"green", QColor::fromRgbF(0, 1, 0), 0.5, true},
                                         LightCase{"hsvYellow", QColor::fromHsvF(1.0 / 6, 1, 1), 0.5, true},
                                         LightCase{"invalid", QColor(), 0, false}),
                         [](const testing::TestParamInfo<LightCase> &info) { return std::string(info.param.name); });

TEST(ContrastingGray, IsDarkOverLightColoursAndLightOverDarkOnes)
{
    EXPECT_EQ(contrastingGray(Qt::white), QColor(Qt::darkGray));
    EXPECT_EQ(contrastingGray(Qt::black), QColor(Qt::lightGray));
    EXPECT_EQ(contrastingGray(QColor::fromRgbF(1, 0, 0)), QColor(Qt::lightGray));
}

// The tolerance is there because QColor keeps components as integers, so 1 - 0.2 comes back only
// close to 0.8. An invalid colour stays invalid.
TEST(Inverted, ReplacesEachComponentAndKeepsAlpha)
{
    const QColor color = inverted(QColor::fromRgbF(0.2, 1, 0, 0.4));
    EXPECT_NEAR(color.redF(), 0.8, 1e-3);
    EXPECT_NEAR(color.greenF(), 0, 1e-3);
    EXPECT_NEAR(color.blueF(), 1, 1e-3);
    EXPECT_NEAR(color.alphaF(), 0.4, 1e-3);
    EXPECT_EQ(inverted(Qt::white), QColor(Qt::black));
    EXPECT_FALSE(inverted(QColor()).isValid());
}

} // namespace
