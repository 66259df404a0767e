/*
 * Puts the one shared message window through showing, replacing, fading and discarding on a fake
 * clock, so a hide or a fade moves on when the test advances the time. A QPointer to the window
 * tells whether it has been destroyed, and HUD::window() is null while there is none. Because that
 * window outlives a single show, the fixture clears it after each of its tests. The second group
 * checks the colours picked for a backdrop and that a shown message is painted in them.
 */
#include "HUDKit/HUD.h"
#include "UtilityKit/ColorContrast.h"
#include "support/FakeClock.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using Position = HUDConfiguration::HUDPosition;

// Gives content of a known size, so a test can predict the window's size and place. It has no
// parent until the HUD takes it.
QWidget *fixedView(QSize size)
{
    auto *view = new QWidget;
    view->setFixedSize(size);
    return view;
}

class HUDTest : public testing::Test
{
protected:
    // The window is not part of the fixture, so one left over would reach the next test. This runs
    // before the clock member is destroyed, which lets the fade still be played to its end.
    void TearDown() override
    {
        HUD::hide();
        clock.advance(HUD::fadeDuration);
        ASSERT_EQ(HUD::window(), nullptr);
    }

    FakeClock clock;
};

TEST_F(HUDTest, ShowsUntilTheHideTimeThenFadesAndDiscardsTheWindow)
{
    HUD::show(fixedView(QSize(120, 30)), HUDConfiguration(10, Position::center, 0.5, false));
    QPointer<QWidget> window = HUD::window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(120, 30));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));

    clock.advance(0.49);
    EXPECT_TRUE(window);
    // Reaches the hide time of 0.5 exactly and then lets the whole fade pass.
    clock.advance(0.01 + HUD::fadeDuration);
    EXPECT_FALSE(window);
    EXPECT_EQ(HUD::window(), nullptr);
}

TEST_F(HUDTest, ASecondMessageReusesTheWindowWithNewContentAndRestartsTheTimer)
{
    QPointer<QWidget> first = fixedView(QSize(120, 30));
    HUD::show(first, HUDConfiguration(10, Position::center, 0.5, false));
    QPointer<QWidget> window = HUD::window();
    clock.advance(0.4);

    QWidget *second = fixedView(QSize(200, 40));
    HUD::show(second, HUDConfiguration(4, Position::center, 0.5, true));
    EXPECT_EQ(HUD::window(), window.data());
    EXPECT_FALSE(first) << "the old content is removed";
    EXPECT_EQ(window->size(), QSize(200, 40));
    EXPECT_TRUE(window->windowFlags() & Qt::NoDropShadowWindowHint) << "a reused window keeps its first shadow";

    // The second show came at 0.4, so its hide is due at 0.9. This step ends one fade after 0.8:
    // the first hide, due at 0.5, would have finished by then, while the second cannot have. The
    // next step goes past its end.
    clock.advance(0.4 + HUD::fadeDuration);
    EXPECT_TRUE(window) << "the first show's hide was replaced";
    clock.advance(0.1 + HUD::fadeDuration);
    EXPECT_FALSE(window);
}

// A hide time of 0 schedules nothing, but it does not cancel a hide that is already pending
// either. The third show comes at 0.2, and the second one's hide still fires 0.3 later.
TEST_F(HUDTest, WithoutHideTimeTheEarlierPendingHideStillFades)
{
    HUD::show(fixedView(QSize(50, 20)), HUDConfiguration(10, Position::center, 0, false));
    QPointer<QWidget> window = HUD::window();
    clock.advance(10);
    EXPECT_TRUE(window) << "no automatic hide";

    HUD::show(fixedView(QSize(50, 20)), HUDConfiguration(10, Position::center, 0.5, false));
    clock.advance(0.2);
    HUD::show(fixedView(QSize(50, 20)), HUDConfiguration(10, Position::center, 0, false));
    clock.advance(0.3 + HUD::fadeDuration);
    EXPECT_FALSE(window);
}

TEST_F(HUDTest, AMessageShownWhileTheLastOneFadesStaysForItsOwnTime)
{
    HUD::show(fixedView(QSize(50, 20)), HUDConfiguration(10, Position::center, 0.5, false));
    QPointer<QWidget> window = HUD::window();
    clock.advance(0.5 + HUD::fadeDuration / 2);
    ASSERT_TRUE(window) << "fading";

    HUD::show(fixedView(QSize(60, 20)), HUDConfiguration(10, Position::center, 0.5, false));
    // Half of the old fade was left, so a whole fade duration would have finished it. Full opacity
    // here also needs the new hide time of 0.5 not to have passed yet.
    clock.advance(HUD::fadeDuration);
    ASSERT_TRUE(window) << "the fade was stopped";
    EXPECT_EQ(window->windowOpacity(), 1.0);
    EXPECT_TRUE(window->isVisible());
    clock.advance(0.5);
    EXPECT_FALSE(window);
}

TEST_F(HUDTest, BottomRightSitsFifteenPointsFromTheScreensCorner)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    HUD::show(fixedView(QSize(200, 40)), HUDConfiguration(10, Position::bottomRight, 0.5, false));
    // QRect::right() and bottom() name the last pixel inside, hence the added 1. On a screen of
    // 1920 by 1080 at the origin the window's corner is at 1705, 1025.
    EXPECT_EQ(HUD::window()->geometry(), QRect(screen.right() + 1 - 200 - 15, screen.bottom() + 1 - 40 - 15, 200, 40));
}

TEST_F(HUDTest, CenterPlacesTheWindowInTheMiddleOfTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    HUD::show(fixedView(QSize(200, 40)), HUDConfiguration(10, Position::center, 0.5, false));
    // Centres are whole pixels, so an even and an odd size can differ by one in each direction,
    // which adds up to 2.
    EXPECT_LE((HUD::window()->geometry().center() - area.center()).manhattanLength(), 2);
}

// TearDown() depends on this, since it also calls hide() after tests whose window has already
// gone.
TEST_F(HUDTest, HideWithoutWindowDoesNothing)
{
    HUD::hide();
    clock.advance(1);
    EXPECT_EQ(HUD::window(), nullptr);
}

} // namespace

namespace {

// Mid greys are the hard cases: against #767676 even pure white reaches only about 4.5 and pure
// black about 4.6, so a panel has little room above the 3.0 asked for.
TEST(HUDMaterialTest, ThePanelStandsOutFromAnyBackdropAndItsTextReads)
{
    for (const char *backdrop :
         {"#ffffff", "#000000", "#1e1e1e", "#808080", "#767676", "#efefef", "#3daee9", "#ff8800"}) {
        const HUDMaterial material = HUDMaterial::over(QColor(QString::fromLatin1(backdrop)));
        EXPECT_GE(contrastRatio(material.fill, QColor(QString::fromLatin1(backdrop))), 3.0) << backdrop;
        EXPECT_GE(contrastRatio(material.text, material.fill), 4.5) << backdrop;
    }
    EXPECT_LT(relativeLuminance(HUDMaterial::over(Qt::white).fill), 0.1) << "dark on a light backdrop";
    EXPECT_GT(relativeLuminance(HUDMaterial::over(Qt::black).fill), 0.8) << "light on a dark one";
}

TEST(HUDMaterialTest, TheBackdropIsTheMeanOfWhatLiesBehind)
{
    QImage half(40, 20, QImage::Format_RGB32);
    half.fill(Qt::white);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            half.setPixelColor(x, y, Qt::black);
    // Half the pixels are 255 and half are 0, so the exact mean is 127.5; the tolerance of 8
    // allows for rounding or sampling. An empty image has no mean and gives an invalid colour.
    const QColor mean = HUDMaterial::meanColor(half);
    EXPECT_NEAR(mean.red(), 127, 8);
    EXPECT_FALSE(HUDMaterial::meanColor(QImage()).isValid());
}

TEST(HUDMaterialTest, WithoutACompositorTheMessageIsAnOpaquePanelWithItsTextInTheMatchingColour)
{
    // This test does not use the fixture, so it has a clock of its own and hides the window itself
    // at the end.
    FakeClock clock;
    auto *label = new QLabel(QStringLiteral("1 Items Copied"));
    HUD::show(label, HUDConfiguration(10, HUDConfiguration::HUDPosition::center, 0.5, false));
    QWidget *window = HUD::window();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->testAttribute(Qt::WA_TranslucentBackground));
    // Whichever of the two looks the backdrop asked for, the panel is painted in it and the text takes its colour.
    const QImage picture = window->grab().toImage();
    // Taken at mid-width near the top edge, to hit the panel's fill and not the lettering or a
    // corner.
    const QColor fill = picture.pixelColor(picture.width() / 2, 3);
    const HUDMaterial material = HUDMaterial::over(relativeLuminance(fill) < 0.5 ? Qt::white : Qt::black);
    EXPECT_EQ(fill, material.fill);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), material.text);
    HUD::hide();
    clock.advance(HUD::fadeDuration);
}

} // namespace
