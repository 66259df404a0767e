#include "PanelKit/FloatPanel.h"
#include "Platform/UserDefaults.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using ScreenGeometry = FloatPanel::ScreenGeometry;

// A 1280 x 800 main screen with a 24-pixel tray along its top.
const ScreenGeometry mainScreen{QRect(0, 0, 1280, 800), QRect(0, 24, 1280, 776)};
// A taller screen to the right of the main one, with a dock of 40 at its bottom.
const ScreenGeometry rightScreen{QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1040)};
// A screen right below the main one.
const ScreenGeometry lowerScreen{QRect(0, 800, 1280, 1024), QRect(0, 800, 1280, 1024)};
// Two monitors of different heights, their tops apart: the tray along the top of the X screen lies above the
// shorter one, on neither.
const ScreenGeometry tallMonitor{QRect(0, 0, 2560, 1440), QRect(0, 0, 2560, 1440)};
const ScreenGeometry shortMonitor{QRect(2560, 360, 1920, 1080), QRect(2560, 360, 1920, 1080)};
const QRect trayItemAboveShortMonitor(4440, 0, 24, 24);

const QMargins cursorInsets(20, 20, 20, 20);

struct PlacementCase
{
    const char *name;
    QList<ScreenGeometry> screens;
    QPoint point;
    QMargins insets;
    // Saved sizes by visible height, as stored.
    QVariantMap savedSizes;
    QRect expectedFrame;
    // The entry saved for the chosen visible height afterwards.
    QString expectedSavedKey;
    QString expectedSavedSize;
};

class FloatPanelPlacementTest : public ::testing::TestWithParam<PlacementCase>
{
};

TEST_P(FloatPanelPlacementTest, placesThePanelInsideTheChosenVisibleFrameAndSavesItsSize)
{
    const PlacementCase &c = GetParam();
    UserDefaults defaults;
    if (!c.savedSizes.isEmpty())
        defaults.setValue(FloatPanel::kFloatPanelSizeKey, c.savedSizes);
    FloatPanel panel(QRect(0, 0, 360, 620));
    panel.setUserDefaults(&defaults);

    panel.adjustOrigin(c.point, c.insets, c.screens);

    EXPECT_EQ(panel.geometry(), c.expectedFrame);
    const QVariantMap saved = defaults.dictionaryForKey(FloatPanel::kFloatPanelSizeKey).value_or(QVariantMap());
    EXPECT_EQ(saved.value(c.expectedSavedKey).toString(), c.expectedSavedSize);
    const QRect visible = FloatPanel::visibleFrameForPoint(c.point, c.screens);
    EXPECT_TRUE(visible.contains(c.expectedFrame)) << "the panel lies fully inside the visible frame";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FloatPanelPlacementTest,
    ::testing::Values(
        // 20 right of and 20 below the pointer; the bottom inset lifts the panel so it ends 20 above the edge.
        PlacementCase{"cursorOnOneScreen",
                      {mainScreen},
                      QPoint(500, 400),
                      cursorInsets,
                      {},
                      QRect(520, 160, 360, 620),
                      "776",
                      "{360, 620}"},
        // With one screen its visible frame is used wherever the point lies.
        PlacementCase{"pointOffTheOnlyScreen",
                      {mainScreen},
                      QPoint(1500, 300),
                      cursorInsets,
                      {},
                      QRect(900, 160, 360, 620),
                      "776",
                      "{360, 620}"},
        // A point on the second screen uses that screen's visible frame and the size saved for its height.
        PlacementCase{"secondScreenWithItsSavedSize",
                      {mainScreen, rightScreen},
                      QPoint(1500, 300),
                      cursorInsets,
                      {{"1040", "{500, 900}"}, {"776", "{330, 400}"}},
                      QRect(1520, 120, 500, 900),
                      "1040",
                      "{500, 900}"},
        // A point outside every screen goes to the nearest one, here the main screen.
        PlacementCase{"pointOnNoScreen",
                      {mainScreen, rightScreen},
                      QPoint(-300, 300),
                      cursorInsets,
                      {},
                      QRect(20, 160, 360, 620),
                      "776",
                      "{360, 620}"},
        // The top row of the lower screen belongs to it, not to the main screen above.
        PlacementCase{"pointOnTheTopEdgeOfAScreen",
                      {mainScreen, lowerScreen},
                      QPoint(100, 800),
                      cursorInsets,
                      {},
                      QRect(120, 820, 360, 620),
                      "1024",
                      "{360, 620}"},
        PlacementCase{"pointOnTheLastRowOfTheMainScreen",
                      {mainScreen, lowerScreen},
                      QPoint(100, 799),
                      cursorInsets,
                      {},
                      QRect(120, 160, 360, 620),
                      "776",
                      "{360, 620}"},
        // A saved size taller than the visible frame is cut to it, kept inside it, and saved cut.
        PlacementCase{"savedSizeTallerThanTheScreen",
                      {mainScreen},
                      QPoint(500, 400),
                      cursorInsets,
                      {{"776", "{400, 2000}"}},
                      QRect(520, 24, 400, 776),
                      "776",
                      "{400, 776}"},
        // Under a status item: from the item's left edge, one pixel below it, 20 from the screen's right edge.
        PlacementCase{"underTheStatusItem",
                      {mainScreen},
                      FloatPanel::statusItemAnchor(QRect(1200, 0, 24, 24), mainScreen.frame).first,
                      FloatPanel::statusItemAnchor(QRect(1200, 0, 24, 24), mainScreen.frame).second,
                      {},
                      QRect(900, 25, 360, 620),
                      "776",
                      "{360, 620}"},
        // The tray above the shorter monitor: the panel opens whole on that monitor, hanging from its top, 20 from
        // its right edge.
        PlacementCase{
            "underAStatusItemOnNoScreen",
            {tallMonitor, shortMonitor},
            FloatPanel::statusItemAnchor(
                trayItemAboveShortMonitor,
                FloatPanel::nearestScreen(trayItemAboveShortMonitor.center(), {tallMonitor, shortMonitor}).frame)
                .first,
            FloatPanel::statusItemAnchor(
                trayItemAboveShortMonitor,
                FloatPanel::nearestScreen(trayItemAboveShortMonitor.center(), {tallMonitor, shortMonitor}).frame)
                .second,
            {},
            QRect(4100, 361, 360, 620),
            "1080",
            "{360, 620}"},
        PlacementCase{"statusItemPlaceUnknown",
                      {mainScreen},
                      FloatPanel::fallbackStatusItemAnchor(mainScreen.visibleFrame).first,
                      FloatPanel::fallbackStatusItemAnchor(mainScreen.visibleFrame).second,
                      {},
                      QRect(900, 24, 360, 620),
                      "776",
                      "{360, 620}"}),
    [](const ::testing::TestParamInfo<PlacementCase> &info) { return std::string(info.param.name); });

TEST(FloatPanelStatusItemAnchor, anItemAboveTheScreenHangsThePanelFromTheScreenTop)
{
    const QRect screen(0, 0, 1280, 800);
    const auto [inside, insideInsets] = FloatPanel::statusItemAnchor(QRect(1200, 0, 24, 24), screen);
    EXPECT_EQ(inside.y() + insideInsets.top(), 25);
    const auto [above, aboveInsets] = FloatPanel::statusItemAnchor(QRect(1200, -40, 24, 24), screen);
    EXPECT_EQ(above.y() + aboveInsets.top(), 1);
    EXPECT_EQ(aboveInsets.right(), 20);
}

class FloatPanelSizeMemoryTest : public ::testing::Test
{
protected:
    QVariantMap stored() const
    {
        return defaults.dictionaryForKey(FloatPanel::kFloatPanelSizeKey).value_or(QVariantMap());
    }

    UserDefaults defaults;
    FloatPanel panel{QRect(0, 0, 360, 620)};
    void SetUp() override { panel.setUserDefaults(&defaults); }
};

TEST_F(FloatPanelSizeMemoryTest, theKeyIsTheVisibleHeightTruncated)
{
    panel.saveSize(1055.5);
    EXPECT_EQ(stored(), (QVariantMap{{"1055", "{360, 620}"}}));
    EXPECT_EQ(panel.savedSize(1055.9), QSize(360, 620));
    EXPECT_EQ(panel.savedSize(1056), std::nullopt);
}

struct StoredValueCase
{
    const char *name;
    QVariant stored;
};

class FloatPanelUnreadableSizesTest : public FloatPanelSizeMemoryTest,
                                      public ::testing::WithParamInterface<StoredValueCase>
{
};

TEST_P(FloatPanelUnreadableSizesTest, readsAsNothingSavedAndIsReplacedByTheNextSave)
{
    defaults.setValue(FloatPanel::kFloatPanelSizeKey, GetParam().stored);
    EXPECT_EQ(panel.savedSize(776), std::nullopt);

    panel.resizeForScreenHeight(776);
    EXPECT_EQ(panel.size(), QSize(360, 620)) << "an unusable entry keeps the current size";

    panel.saveSize(776);
    const QVariantMap after = stored();
    EXPECT_EQ(after.value("776").toString(), "{360, 620}");
}

INSTANTIATE_TEST_SUITE_P(
    Values, FloatPanelUnreadableSizesTest,
    ::testing::Values(StoredValueCase{"text", QVariant("{400, 500}")},
                      StoredValueCase{"zeroWidth", QVariant(QVariantMap{{"776", "{0, 500}"}})},
                      StoredValueCase{"negativeHeight", QVariant(QVariantMap{{"776", "{400, -5}"}})},
                      StoredValueCase{"notASize", QVariant(QVariantMap{{"776", "400x500"}})},
                      StoredValueCase{"numberEntry", QVariant(QVariantMap{{"776", 400}})},
                      StoredValueCase{"empty", QVariant(QVariantMap{})}),
    [](const ::testing::TestParamInfo<StoredValueCase> &info) { return std::string(info.param.name); });

TEST_F(FloatPanelSizeMemoryTest, aDictionaryWithANonTextEntryIsStartedAfresh)
{
    defaults.setValue(FloatPanel::kFloatPanelSizeKey, QVariantMap{{"900", "{300, 300}"}, {"1000", 5}});
    panel.saveSize(776);
    EXPECT_EQ(stored(), (QVariantMap{{"776", "{360, 620}"}}));
}

TEST_F(FloatPanelSizeMemoryTest, savingKeepsTheEntriesOfOtherHeights)
{
    defaults.setValue(FloatPanel::kFloatPanelSizeKey, QVariantMap{{"1040", "{500, 900}"}});
    panel.saveSize(776);
    EXPECT_EQ(stored(), (QVariantMap{{"1040", "{500, 900}"}, {"776", "{360, 620}"}}));
}

TEST_F(FloatPanelSizeMemoryTest, removingTheSizesThenPlacingStoresOneFreshEntry)
{
    defaults.setValue(FloatPanel::kFloatPanelSizeKey, QVariantMap{{"1040", "{500, 900}"}});
    panel.removeSavedSizes();
    EXPECT_FALSE(defaults.objectForKey(FloatPanel::kFloatPanelSizeKey).isValid());

    panel.adjustOrigin(QPoint(500, 400), cursorInsets, {mainScreen});
    EXPECT_EQ(stored(), (QVariantMap{{"776", "{360, 620}"}}));
}

TEST_F(FloatPanelSizeMemoryTest, aHiddenPanelSavesNothingForItsScreen)
{
    panel.saveCurrentScreenSize();
    EXPECT_FALSE(defaults.objectForKey(FloatPanel::kFloatPanelSizeKey).isValid());
}

TEST_F(FloatPanelSizeMemoryTest, placingWithTheSameSizeLeavesTheSizeAlone)
{
    panel.adjustOrigin(QPoint(500, 400), cursorInsets, {mainScreen});
    QSignalSpy resized(&panel, &FloatPanel::windowDidResize);
    panel.adjustOrigin(QPoint(100, 100), cursorInsets, {mainScreen});
    EXPECT_EQ(resized.count(), 0);
    EXPECT_EQ(panel.geometry(), QRect(120, 120, 360, 620));
}

struct SizeTextCase
{
    const char *text;
    std::optional<QSize> size;
};

class FloatPanelSizeTextTest : public ::testing::TestWithParam<SizeTextCase>
{
};

TEST_P(FloatPanelSizeTextTest, readsTheStoredFormOfASize)
{
    EXPECT_EQ(FloatPanel::sizeFromString(GetParam().text), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Texts, FloatPanelSizeTextTest,
                         ::testing::Values(SizeTextCase{"{360, 620}", QSize(360, 620)},
                                           SizeTextCase{" { 1,2 } ", QSize(1, 2)},
                                           SizeTextCase{"{360.4, 620.6}", QSize(360, 621)},
                                           SizeTextCase{"{3.6e2, 620}", QSize(360, 620)},
                                           SizeTextCase{"360x620", std::nullopt}, SizeTextCase{"{360}", std::nullopt},
                                           SizeTextCase{"", std::nullopt}));

TEST(FloatPanelSizeText, writesWidthAndHeightInBraces)
{
    EXPECT_EQ(FloatPanel::stringFromSize(QSize(400, 600)), "{400, 600}");
}

} // namespace

namespace {

struct KeptOnScreenCase
{
    const char *name;
    QList<ScreenGeometry> screens;
    QRect frame;
    QRect expected;
};

class FloatPanelKeptOnScreenTest : public ::testing::TestWithParam<KeptOnScreenCase>
{
};

TEST_P(FloatPanelKeptOnScreenTest, movesASavedFrameIntoAVisibleFrame)
{
    EXPECT_EQ(FloatPanel::frameKeptOnScreen(GetParam().frame, GetParam().screens), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FloatPanelKeptOnScreenTest,
    ::testing::Values(
        KeptOnScreenCase{"insideStaysPut", {mainScreen}, QRect(100, 100, 400, 600), QRect(100, 100, 400, 600)},
        // Saved on a monitor to the right that is gone.
        KeptOnScreenCase{"monitorGone", {mainScreen}, QRect(2000, 100, 400, 600), QRect(880, 100, 400, 600)},
        KeptOnScreenCase{"underTheTray", {mainScreen}, QRect(100, 0, 400, 600), QRect(100, 24, 400, 600)},
        KeptOnScreenCase{"largerThanTheScreen", {mainScreen}, QRect(-50, -50, 2000, 2000), QRect(0, 24, 1280, 776)},
        KeptOnScreenCase{
            "onTheSecondScreen", {mainScreen, rightScreen}, QRect(1400, 100, 400, 600), QRect(1400, 100, 400, 600)},
        // Mostly on the second screen: kept on that one, above its dock.
        KeptOnScreenCase{"mostlyOnTheSecondScreen",
                         {mainScreen, rightScreen},
                         QRect(1200, 700, 400, 600),
                         QRect(1280, 440, 400, 600)}),
    [](const ::testing::TestParamInfo<KeptOnScreenCase> &info) { return std::string(info.param.name); });

} // namespace
