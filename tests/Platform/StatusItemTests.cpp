/*
 * Drives a status item through its spin, its dimming and its clicks, using a fake item that
 * records what it is told to show and a fake clock that the test moves by hand. The icon is drawn
 * with one red corner and rendered back to pixels, so rotation and opacity can be read from single
 * points. The last test runs the system tray backend itself, without a tray.
 */
#include "Platform/SystemTrayStatusItem.h"
#include "support/FakeClock.h"
#include "support/FakeStatusItem.h"

#include <QImage>
#include <QMenu>
#include <gtest/gtest.h>

namespace {
// A 16 by 16 icon, transparent but for an opaque red top-left corner, so a turn shows where the corner went.
QIcon cornerIcon()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixelColor(x, y, Qt::red);
    return QIcon(QPixmap::fromImage(image));
}

QImage shown(const FakeStatusItem &item)
{
    // Renders at the size cornerIcon() draws, so pixel coordinates mean the same in both.
    return item.shownIcon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}
} // namespace

TEST(StatusItemTest, SpinTurnsTheIconOnceAndEndsOnTheImage)
{
    FakeClock clock;
    FakeStatusItem item;
    item.setImage(cornerIcon());
    // Taken after setImage(), so that the update for the image itself is not counted as part of
    // the spin.
    const int updatesBefore = item.iconUpdates;

    item.spin();
    EXPECT_EQ(item.spinCount, 1);
    EXPECT_TRUE(item.isSpinning());
    // A quarter of the turn: the red corner has moved clockwise to the top right.
    clock.advance(StatusItem::spinDuration / 4 + 1e-9);
    QImage frame = shown(item);
    // A clockwise quarter turn takes pixel (x, y) to (15 - y, x), so (1, 1) lands on (14, 1). The
    // limits 200 and 50 leave room for smoothing at the edges.
    EXPECT_GT(frame.pixelColor(14, 1).alpha(), 200);
    EXPECT_LT(frame.pixelColor(1, 1).alpha(), 50);

    clock.advance(StatusItem::spinDuration);
    EXPECT_FALSE(item.isSpinning());
    // The clock moved in two jumps only, yet the updates of all the frames are expected.
    EXPECT_EQ(item.iconUpdates - updatesBefore, 1 + StatusItem::spinFrames);
    // Equal cache keys mean the very icon that was set is shown again, not a redrawn copy of it.
    EXPECT_EQ(item.shownIcon.cacheKey(), item.image().cacheKey());
}

TEST(StatusItemTest, SpinAgainWhileSpinningStartsOver)
{
    FakeClock clock;
    FakeStatusItem item;
    item.setImage(cornerIcon());
    item.spin();
    clock.advance(StatusItem::spinDuration * 0.8);
    item.spin();
    // Now 1.6 durations after the first spin but 0.8 into the second, so an end left over from the
    // first would show here. The next step reaches 1.1 of the second, past its end.
    clock.advance(StatusItem::spinDuration * 0.8);
    EXPECT_TRUE(item.isSpinning());
    clock.advance(StatusItem::spinDuration * 0.3);
    EXPECT_FALSE(item.isSpinning());
    EXPECT_EQ(item.spinCount, 2);
}

TEST(StatusItemTest, DimmedIconIsFadedAndRestored)
{
    FakeStatusItem item;
    item.setImage(cornerIcon());
    item.setDimmed(true);
    const int alpha = shown(item).pixelColor(1, 1).alpha();
    EXPECT_NEAR(alpha, 255 * StatusItem::dimmedOpacity, 3);
    item.setDimmed(false);
    EXPECT_EQ(shown(item).pixelColor(1, 1).alpha(), 255);
}

TEST(StatusItemTest, RightClickBuildsTheMenuAfreshOrCallsItsHandler)
{
    FakeStatusItem item;
    int built = 0;
    item.setMenuSupplier([&] {
        auto *menu = new QMenu;
        // The label changes after the first build, so a menu kept from the first click would show
        // "Stop" twice.
        menu->addAction(built++ == 0 ? QStringLiteral("Stop Monitoring Clipboard")
                                     : QStringLiteral("Resume Monitoring Clipboard"));
        menu->addSeparator();
        menu->addAction(QStringLiteral("Quit"));
        return menu;
    });
    item.clickRight();
    item.clickRight();
    ASSERT_EQ(item.openedMenus.size(), 2);
    // The fake records a separator as "-".
    EXPECT_EQ(item.openedMenus[0], (QStringList{"Stop Monitoring Clipboard", "-", "Quit"}));
    EXPECT_EQ(item.openedMenus[1], (QStringList{"Resume Monitoring Clipboard", "-", "Quit"}));

    int rightClicks = 0, leftClicks = 0;
    item.setRightClickHandler([&] { ++rightClicks; });
    item.setLeftClickHandler([&] { ++leftClicks; });
    item.clickRight();
    item.clickLeft();
    EXPECT_EQ(rightClicks, 1);
    EXPECT_EQ(leftClicks, 1);
    // The menu supplier is still set, but the right-click handler takes precedence over it: no
    // third menu opens.
    EXPECT_EQ(item.openedMenus.size(), 2);
}

TEST(StatusItemTest, TrayBackendWorksWithoutATray)
{
    // The offscreen platform has no tray: the item must still take every call.
    SystemTrayStatusItem item;
    item.setImage(cornerIcon());
    item.setToolTip(QStringLiteral("Tavrelin"));
    item.setDimmed(true);
    item.setVisible(false);
    item.setVisible(true);
    EXPECT_EQ(item.toolTip(), "Tavrelin");
    EXPECT_FALSE(item.geometry().has_value());
}
