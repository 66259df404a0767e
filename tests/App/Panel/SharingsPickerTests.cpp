// The sharing picker: the flag shows the share menu at the anchor, a choice clears the flag, and every update
// while the flag stays true shows another menu.
#include "App/Panel/SharingsPicker.h"
#include "Platform/Platform.h"
#include "support/FakeSharingServiceProvider.h"

#include <QCoreApplication>
#include <QMenu>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(SharingsPickerTest, TheFlagShowsTheMenuAndAChoiceClearsIt)
{
    Platform platform;
    auto *sharing = new FakeSharingServiceProvider;
    platform.setSharingServiceProvider(std::unique_ptr<SharingServiceProvider>(sharing));
    QWidget host;
    SharingsPicker picker(&host);
    picker.setSharingItems({QUrl(u"https://example.com/"_qs)});
    host.show();

    // Nothing is shown before the flag is set, and the menu waits for the next turn of the main queue.
    picker.updateView();
    QCoreApplication::processEvents();
    EXPECT_FALSE(picker.menu());
    picker.setIsPresented(true);
    EXPECT_FALSE(picker.menu());
    QCoreApplication::processEvents();
    QPointer<QMenu> first = picker.menu();
    ASSERT_TRUE(first);
    EXPECT_EQ(sharing->askedItems.size(), 1);

    // Another update while the flag stays true shows another menu.
    picker.updateView();
    QCoreApplication::processEvents();
    ASSERT_TRUE(picker.menu());
    EXPECT_NE(picker.menu(), first.data());
    EXPECT_EQ(sharing->askedItems.size(), 2);

    picker.menu()->actions().value(1)->trigger();
    EXPECT_FALSE(picker.isPresented());
    QCoreApplication::processEvents();
    ASSERT_EQ(sharing->performances.size(), 1);
    EXPECT_EQ(sharing->performances.first().service, u"Send by E-mail"_qs);
    EXPECT_EQ(std::get<QUrl>(sharing->performances.first().items.value(0)), QUrl(u"https://example.com/"_qs));
}

} // namespace
