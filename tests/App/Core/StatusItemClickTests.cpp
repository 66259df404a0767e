/*
 * Clicks a fake status item and checks what the real delegate does with the float panel, the
 * detached window, the context menu and the icon. A left click toggles whichever window is in use:
 * the panel, unless it is pinned, or the detached window once that is open. A right click builds a
 * menu from the current state. Hiding the panel takes effect after a delay, so the tests call
 * settle() before they expect it gone, while showing is visible at once.
 */
#include "App/Panel/MainWindowController.h"
#include "App/Panel/PasteFloatPanel.h"

#include "StatusFixture.h"

namespace {

using Position = PasteFloatPanel::AppearPosition;

class StatusItemClickTest : public StatusFixture
{
protected:
    // Asked for anew on every use, since there may be no panel before the first click.
    PasteFloatPanel *panel() { return delegate->pasteFloatPanel(); }
};

TEST_F(StatusItemClickTest, aClickOpensThePanelAndTheNextClickHidesIt)
{
    statusItem->clickLeft();
    ASSERT_TRUE(panel());
    EXPECT_TRUE(panel()->isVisible());

    statusItem->clickLeft();
    settle();
    EXPECT_FALSE(panel()->isVisible());

    statusItem->clickLeft();
    EXPECT_TRUE(panel()->isVisible()) << "a third click shows it again";
}

TEST_F(StatusItemClickTest, aPinnedPanelStaysOnAClick)
{
    statusItem->clickLeft();
    // The pin feature is switched on before the toggle, and the assertion after it makes sure that
    // the panel is really pinned before the click is judged.
    model()->setEnableNewPinFeature(true);
    delegate->toggleAlwaysOnTop();
    ASSERT_TRUE(model()->isPinned());
    statusItem->clickLeft();
    settle();
    EXPECT_TRUE(panel()->isVisible());
}

struct PositionCase
{
    const char *name;
    qint64 appearPosition;
    bool underStatusItem; // else at the stored last frame
};

class StatusItemPositionTest : public StatusItemClickTest, public ::testing::WithParamInterface<PositionCase>
{
};

TEST_P(StatusItemPositionTest, aClickShowsThePanelUnderTheItemUnlessItReturnsToItsLastFrame)
{
    // Where the panel hangs under the status item.
    delegate->showFloatPanel(Position::statusItem);
    // Measured from a real showing, so the test need not repeat how the position under the item is
    // worked out.
    const QRect underItem = panel()->geometry();
    delegate->orderOutFloatPanel();
    // Same size as the measured frame, so that only the position tells the two outcomes apart.
    const QRect lastFrame(60, 80, underItem.width(), underItem.height());
    ASSERT_NE(lastFrame, underItem);
    setRect(QRectF(lastFrame), SettingsKey::floatWindowRect);
    sharedDefaults().setValue(SettingsKey::appearPosition, GetParam().appearPosition);
    // Moves the panel away from both expected places; showing it again where it was would fail
    // every case.
    panel()->move(300, 300);

    statusItem->clickLeft();

    ASSERT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->geometry(), GetParam().underStatusItem ? underItem : lastFrame);
}

// The values 0 and 1 both end up under the item, as the pointer is there when the item is clicked.
// Only 2 brings back the stored frame.
INSTANTIATE_TEST_SUITE_P(Settings, StatusItemPositionTest,
                         ::testing::Values(PositionCase{"statusItem", 0, true}, PositionCase{"cursor", 1, true},
                                           PositionCase{"lastPosition", 2, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StatusItemClickTest, withTheDetachedWindowOpenAClickTogglesThatWindowAndNeverThePanel)
{
    delegate->showStandaloneWindow();
    settle();
    QWidget *detached = delegate->mainWindowController;
    ASSERT_TRUE(detached && detached->isVisible());

    statusItem->clickLeft();
    EXPECT_FALSE(detached->isVisible());
    statusItem->clickLeft();
    EXPECT_TRUE(detached->isVisible());
    // The panel may not exist at all here, which also counts as not shown.
    EXPECT_FALSE(panel() && panel()->isVisible());
}

TEST_F(StatusItemClickTest, aRightClickBuildsAFreshMenuEachTime)
{
    statusItem->clickRight();
    model()->setMonitorPasteboard(false);
    statusItem->clickRight();
    ASSERT_EQ(statusItem->openedMenus.size(), 2);
    EXPECT_EQ(statusItem->openedMenus.at(0).first(), "menu.stop-monitoring-clipboard");
    EXPECT_EQ(statusItem->openedMenus.at(1).first(), "menu.resume-monitoring-clipboard");
}

TEST_F(StatusItemClickTest, theIconSpinsOncePerCaptureAndNotAtAllWithoutAnItem)
{
    delegate->spinStatusIcon();
    EXPECT_EQ(statusItem->spinCount, 1);

    delegate->removeStatusItem();
    // Both calls must cope with a missing status item; the test passes if they return.
    delegate->spinStatusIcon(); // nothing to turn, nothing breaks
    delegate->showStatusContextMenu();
}

TEST_F(StatusItemClickTest, aStatusItemMadeAgainFollowsTheMonitoringState)
{
    // With the store ready, the monitoring state alone decides whether the icon is dimmed.
    model()->setCoreDataIsReady(true);
    model()->setMonitorPasteboard(false);
    delegate->removeStatusItem();
    // Runs the fixture's factory again, which points statusItem at the new item. That item must
    // take over the paused state at once, not at the next change.
    delegate->setupStatusItem();
    ASSERT_TRUE(statusItem);
    EXPECT_TRUE(statusItem->isDimmed());
    model()->setMonitorPasteboard(true);
    EXPECT_FALSE(statusItem->isDimmed());
}

} // namespace
