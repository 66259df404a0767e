/*
 * Drives an AppDelegate through its window requests and checks what happens to its two windows,
 * the floating panel and the detached main window. The tests cover hiding and fading, pinning, and
 * storing and restoring frames. Frames and settings pass through the shared defaults, so a test
 * writes them before the call that reads them. Queued work runs in settle(), and fades advance
 * with the fake clock, so both have to be moved on before a result is checked.
 */
#include "App/Core/AppDelegate.h"
#include "App/Core/ShortcutKey.h"
#include "App/Panel/MainWindowController.h"

#include "PanelWindowFixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using WindowType = WindowViewModel::WindowType;
using Position = PasteFloatPanel::AppearPosition;

class WindowRouterTest : public PanelWindowFixture
{
protected:
    void TearDown() override
    {
        // The delegate goes before the base fixture takes its environment down, and settle() then
        // runs what its destruction left in the queue.
        delegate.reset();
        settle();
        PanelWindowFixture::TearDown();
    }

    WindowViewModel *model() { return delegate->windowViewModel; }
    PasteFloatPanel *panel() { return delegate->pasteFloatPanel(); }
    MainWindowController *detachedWindow()
    {
        // Gives null when there is no detached window, which lets tests assert on the result
        // directly.
        return qobject_cast<MainWindowController *>(delegate->mainWindowController.data());
    }
    QRect visibleFrame() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // Shows the panel at a stored frame well inside the screen.
    void showPanelAt(const QRect &frame)
    {
        // The frame has to be stored before the show, because lastPosition reads it from the
        // defaults.
        setRect(QRectF(frame), SettingsKey::floatWindowRect);
        delegate->showFloatPanel(Position::lastPosition);
        settle();
    }

    std::unique_ptr<AppDelegate> delegate = std::make_unique<AppDelegate>();
};

TEST_F(WindowRouterTest, closeOfAWindowWithoutControllerHidesThePanelAndConsidersAccessoryMode)
{
    showPanelAt(QRect(50, 50, 360, 400));
    ASSERT_TRUE(panel()->isVisible());
    QSignalSpy accessory(model(), &WindowViewModel::accessoryModePublisher);

    delegate->handleShowWindow(WindowType::close(panel()));

    EXPECT_FALSE(panel()->isVisible());
    // Opacity has to be full again after a hide, or the next show would bring up a transparent
    // panel.
    EXPECT_EQ(panel()->windowOpacity(), 1.0);
    EXPECT_EQ(accessory.count(), 1);
}

// With pinFeature on, the pin applies to the panel; with it off, to the detached window.
// pinnedAfterToggle is true just where the matching window exists.
struct PinCase
{
    const char *name;
    bool pinFeature;
    bool withDetachedWindow;
    bool pinnedAfterToggle;
};

class WindowRouterPinTest : public WindowRouterTest, public ::testing::WithParamInterface<PinCase>
{
};

TEST_P(WindowRouterPinTest, pinningNeedsAWindowToPin)
{
    const PinCase &c = GetParam();
    model()->setEnableNewPinFeature(c.pinFeature);
    if (c.withDetachedWindow) {
        delegate->showStandaloneWindow();
        settle();
    }
    // The panel isn't shown in these cases, so with the feature on there is nothing to pin and the
    // toggle must leave the model unpinned.
    delegate->toggleAlwaysOnTop();
    EXPECT_EQ(model()->isPinned(), c.pinnedAfterToggle);
}

INSTANTIATE_TEST_SUITE_P(Targets, WindowRouterPinTest,
                         ::testing::Values(PinCase{"panelFeatureWithoutPanel", true, false, false},
                                           PinCase{"windowPinWithoutWindow", false, false, false},
                                           PinCase{"windowPinWithWindow", false, true, true}),
                         [](const ::testing::TestParamInfo<PinCase> &info) { return std::string(info.param.name); });

TEST_F(WindowRouterTest, closingThePinnedDetachedWindowReleasesItsPinSoThePanelHidesAgain)
{
    delegate->showStandaloneWindow();
    settle();
    delegate->toggleAlwaysOnTop();
    ASSERT_TRUE(model()->isPinned());
    // Closing has to release the pin as well. A pin left behind with no window would keep blocking
    // hideFloatPanel(), which the second half of the test checks.
    detachedWindow()->close();
    settle();
    EXPECT_FALSE(model()->isPinned());

    // Escape and the hot key both hide the panel through hideFloatPanel, which a pin would stop.
    showPanelAt(QRect(50, 50, 360, 400));
    delegate->hideFloatPanel(false);
    EXPECT_FALSE(panel()->isVisible());
    showPanelAt(QRect(50, 50, 360, 400));
    delegate->performShortcutAction(rawValue(ShortcutKey::showInterface));
    settle();
    // The hot key may hide with a fade, so the clock moves well past its end before the panel is
    // checked.
    clock.advance(1);
    EXPECT_FALSE(panel()->isVisible());
}

TEST_F(WindowRouterTest, aPinIsReleasedWithoutItsWindowAndTheFeatureChangedMeanwhile)
{
    showPanelAt(QRect(50, 50, 360, 400));
    model()->setEnableNewPinFeature(true);
    delegate->toggleAlwaysOnTop();
    ASSERT_TRUE(model()->isPinned());
    // With the feature off and no detached window, a toggle finds nothing to pin, yet it still has
    // to release a pin that is already set. Otherwise the panel would stay pinned with no way
    // back.
    model()->setEnableNewPinFeature(false);
    delegate->toggleAlwaysOnTop();
    EXPECT_FALSE(model()->isPinned());
}

TEST_F(WindowRouterTest, aPinnedPanelStaysThroughRequestsAndFocusLossButStoresItsFrame)
{
    showPanelAt(QRect(50, 50, 360, 400));
    model()->setEnableNewPinFeature(true);
    delegate->toggleAlwaysOnTop();
    ASSERT_TRUE(model()->isPinned());

    delegate->handleShowWindow(WindowType::close(panel()));
    EXPECT_TRUE(panel()->isVisible());

    // The panel is moved before it loses focus so that the stored frame can be told from the first
    // one: the origin changes from (50, 50) to (70, 80) and the size stays 360 by 400.
    panel()->move(70, 80);
    Q_EMIT panel()->windowDidResignKey();
    settle();
    clock.advance(1);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(rectForKey(SettingsKey::floatWindowRect), QRectF(70, 80, 360, 400));
}

TEST_F(WindowRouterTest, anAnimatedHideFadesOutThenOrdersThePanelOut)
{
    showPanelAt(QRect(50, 50, 360, 400));
    delegate->hideFloatPanel(true);
    EXPECT_TRUE(panel()->isVisible()) << "still fading";
    // The panel stays visible during the fade and is ordered out at its end, which 0.3 seconds on
    // the fake clock reaches.
    clock.advance(0.3);
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(panel()->windowOpacity(), 1.0);
}

TEST_F(WindowRouterTest, showingAgainStopsAFadeInProgress)
{
    showPanelAt(QRect(50, 50, 360, 400));
    delegate->hideFloatPanel(true);
    delegate->showFloatPanel(Position::lastPosition);
    // This is the same 0.3 seconds that completes a hide in the test above, so a fade that was
    // still running would have taken the panel away by now.
    clock.advance(0.3);
    EXPECT_TRUE(panel()->isVisible());
}

// keptInside marks a stored frame that can't be used as it is. For it the test checks just that
// the panel ends up inside the screen, not where.
struct LastPositionCase
{
    const char *name;
    std::optional<QRect> stored;
    bool keptInside;
};

class WindowRouterLastPositionTest : public WindowRouterTest, public ::testing::WithParamInterface<LastPositionCase>
{
};

TEST_P(WindowRouterLastPositionTest, theLastFrameIsRestoredOnAScreenThatIsThere)
{
    const LastPositionCase &c = GetParam();
    // A first show at the cursor gives the panel a known frame, which the case without a stored
    // frame must leave alone.
    delegate->showFloatPanel(Position::cursor);
    settle();
    const QRect before = panel()->geometry();
    setRect(c.stored ? std::optional<QRectF>(QRectF(*c.stored)) : std::nullopt, SettingsKey::floatWindowRect);

    delegate->showFloatPanel(Position::lastPosition);

    if (!c.stored) {
        EXPECT_EQ(panel()->geometry(), before) << "nothing stored, nothing moves";
    } else if (!c.keptInside) {
        EXPECT_EQ(panel()->geometry(), *c.stored);
    }
    EXPECT_TRUE(visibleFrame().contains(panel()->geometry()));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, WindowRouterLastPositionTest,
    ::testing::Values(LastPositionCase{"nothingStored", std::nullopt, false},
                      LastPositionCase{"onScreen", QRect(40, 30, 330, 300), false},
                      LastPositionCase{"fromAMonitorThatIsGone", QRect(3000, 2000, 330, 300), true}),
    [](const ::testing::TestParamInfo<LastPositionCase> &info) { return std::string(info.param.name); });

// With keepState at 1, two shows send selectList twice. With it at 2, a third show adds nothing
// and the count stays at 2.
TEST_F(WindowRouterTest, alwaysResetResetsThePanelOnEveryShow)
{
    sharedDefaults().setValue(SettingsKey::keepState, 1);
    QList<WindowViewModel::SelectionTarget> selections;
    QObject::connect(model(), &WindowViewModel::selectList, delegate.get(),
                     [&](WindowViewModel::SelectionTarget target) { selections.append(target); });
    delegate->showFloatPanel(Position::cursor);
    delegate->showFloatPanel(Position::cursor);
    EXPECT_EQ(selections.size(), 2);

    sharedDefaults().setValue(SettingsKey::keepState, 2);
    delegate->showFloatPanel(Position::cursor);
    EXPECT_EQ(selections.size(), 2);
}

TEST_F(WindowRouterTest, theFirstDetachedWindowOpensOverThePanelTwentyLowerAndTwentyTaller)
{
    showPanelAt(QRect(50, 50, 360, 400));
    delegate->handleShowWindow(WindowType::standaloneWindow());
    settle();

    ASSERT_TRUE(detachedWindow());
    EXPECT_TRUE(model()->isStandaloneWindow());
    EXPECT_TRUE(detachedWindow()->isVisible());
    // The panel was at (50, 50) with size 360 by 400, so the top moves from 50 to 70 and the
    // height grows from 400 to 420, while left edge and width stay.
    EXPECT_EQ(detachedWindow()->frame(), QRect(50, 70, 360, 420));
    EXPECT_FALSE(panel()->isVisible()) << "the router orders the panel out first";
}

TEST_F(WindowRouterTest, theDetachedWindowReopensAtTheFrameItClosedWith)
{
    showPanelAt(QRect(50, 50, 360, 400));
    delegate->showStandaloneWindow();
    settle();
    // A QPointer turns null when its object is deleted, which is how the test sees below that the
    // controller is gone.
    QPointer<MainWindowController> first = detachedWindow();
    first->setFrame(QRect(120, 60, 420, 380));
    settle();
    // The spy is made after the window opened, so it counts just what closing sends.
    QSignalSpy accessory(model(), &WindowViewModel::accessoryModePublisher);

    first->close();
    settle();

    EXPECT_EQ(sharedDefaults().stringForKey(SettingsKey::detachedWindowRect), "{{120, 60}, {420, 380}}");
    EXPECT_FALSE(model()->isStandaloneWindow());
    EXPECT_EQ(accessory.count(), 1);
    EXPECT_TRUE(first.isNull()) << "the controller is released when its window closes";

    delegate->showStandaloneWindow();
    settle();
    ASSERT_TRUE(detachedWindow());
    EXPECT_EQ(detachedWindow()->frame(), QRect(120, 60, 420, 380));
}

TEST_F(WindowRouterTest, aDetachedFrameFromAMonitorThatIsGoneOpensOnTheScreen)
{
    setRect(QRectF(4000, 3000, 400, 380), SettingsKey::detachedWindowRect);
    delegate->showStandaloneWindow();
    settle();
    ASSERT_TRUE(detachedWindow());
    // The size is kept and just the position is corrected: a frame at (4000, 3000) comes back on
    // the screen, still 400 by 380.
    EXPECT_EQ(detachedWindow()->frame().size(), QSize(400, 380));
    EXPECT_TRUE(visibleFrame().contains(detachedWindow()->frame()));
}

} // namespace
