/*
 * Builds status menus from the view model, reads their titles and check marks, and triggers
 * entries to see what changes in the settings, the view model, the icon and the autostart entry. A
 * menu shows the state at the time it was built, so the tests make a new one after each change.
 * Entries are found by object name, not by title or place. Triggering one goes through the
 * delegate, and window commands go on as a request to the window router.
 */
#include "App/Core/StatusMenu.h"
#include "AutoStartKit/AutoStartHelper.h"

#include "StatusFixture.h"

#include <QKeyEvent>
#include <QSignalSpy>

namespace {

using WindowType = WindowViewModel::WindowType;

// Titles of a menu as the user reads it, "-" for a separator, ">" before a submenu's title.
QStringList titles(const QMenu *menu)
{
    // Turns the menu into a flat list of texts that can be compared in one step, order and
    // separators included. A submenu gives only its title; its entries are read by a second call.
    QStringList out;
    for (const QAction *action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("-")
                                      : (action->menu() ? QStringLiteral(">") : QString()) + action->text());
    return out;
}

class StatusMenuTest : public StatusFixture
{
};

struct MonitoringCase
{
    const char *name;
    bool monitoring;
    const char *firstTitle;
};

class StatusMenuMonitoringTest : public StatusMenuTest, public ::testing::WithParamInterface<MonitoringCase>
{
};

TEST_P(StatusMenuMonitoringTest, theMenuIsBuiltFromTheCurrentMonitoringState)
{
    // Set before the menu is built, because the first title is chosen at that time.
    model()->setMonitorPasteboard(GetParam().monitoring);
    const std::unique_ptr<QMenu> menu = makeMenu();
    EXPECT_EQ(titles(menu.get()),
              QStringList({QString::fromLatin1(GetParam().firstTitle), ">menu.clipboard-monitoring-interval", "-",
                           "menu.database-view", "-", "menu.settings...", "menu.start-at-login", "-", "settings.about",
                           "general.send-feedback", "-", "menu.quit"}));
    // The submenu belongs to the second entry, right after the pause or resume command; the
    // comparison above has already checked that order.
    const QMenu *intervals = menu->actions().at(1)->menu();
    ASSERT_TRUE(intervals);
    EXPECT_EQ(titles(intervals), QStringList({"menu.very-frequent", "menu.frequent", "menu.normal", "-"}));
}

INSTANTIATE_TEST_SUITE_P(States, StatusMenuMonitoringTest,
                         ::testing::Values(MonitoringCase{"monitoring", true, "menu.stop-monitoring-clipboard"},
                                           MonitoringCase{"paused", false, "menu.resume-monitoring-clipboard"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Send Feedback attaches the log when Alt is held as it is chosen, so pressing Alt must not close the menu.
TEST_F(StatusMenuTest, altDoesNotCloseTheMenu)
{
    const std::unique_ptr<QMenu> menu = makeMenu();
    // Unlike exec(), popup() returns at once, so the test can go on to send keys to the open menu.
    menu->popup(QPoint(100, 100));
    ASSERT_TRUE(menu->isVisible());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    // Press and release are both sent, as a menu could close on either. sendEvent delivers
    // directly, so the result can be checked without running the event loop.
    QApplication::sendEvent(menu.get(), &press);
    QApplication::sendEvent(menu.get(), &release);
    EXPECT_TRUE(menu->isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(menu.get(), &escape);
    EXPECT_FALSE(menu->isVisible()) << "other keys still reach the menu";
}

TEST_F(StatusMenuTest, pausingFromTheMenuFlipsMonitoringDimsTheIconAndTheNextMenuOffersResume)
{
    // The icon is dimmed while the store is not ready, so that reason is removed first and the
    // pause is the only one left.
    model()->setCoreDataIsReady(true);
    ASSERT_FALSE(statusItem->isDimmed());

    // The temporary menu lives until the end of the whole statement, so its action is still valid
    // while it is triggered. Keeping the action's pointer for a later line would leave it
    // dangling.
    actionNamed(makeMenu().get(), StatusMenu::togglePauseAndResume)->trigger();
    EXPECT_FALSE(model()->monitorPasteboard());
    EXPECT_TRUE(statusItem->isDimmed());
    EXPECT_EQ(makeMenu()->actions().first()->text(), "menu.resume-monitoring-clipboard");

    actionNamed(makeMenu().get(), StatusMenu::togglePauseAndResume)->trigger();
    EXPECT_TRUE(model()->monitorPasteboard());
    EXPECT_FALSE(statusItem->isDimmed());
}

TEST_F(StatusMenuTest, theIconIsDimmedUntilTheStoreIsReady)
{
    EXPECT_TRUE(statusItem->isDimmed()) << "no capture before the store has loaded";
    model()->setCoreDataIsReady(true);
    EXPECT_FALSE(statusItem->isDimmed());
}

struct IntervalCase
{
    const char *name;
    // A variant, so that a case can store an integer as well as a double.
    QVariant stored;
    int checkedTag; // -1: none
};

class StatusMenuIntervalTest : public StatusMenuTest, public ::testing::WithParamInterface<IntervalCase>
{
};

TEST_P(StatusMenuIntervalTest, theEntryEqualToTheStoredIntervalIsChecked)
{
    // Stored before the menu is built, which is when the check marks are set.
    sharedDefaults().setValue(SettingsKey::monitorPasteboardInterval, GetParam().stored);
    const std::unique_ptr<QMenu> menu = makeMenu();
    const QList<QAction *> choices = actionsNamed(menu.get(), StatusMenu::setMonitorPasteboardInterval);
    ASSERT_EQ(choices.size(), 3);
    // The tags are 0, 1 and 2, so the expected tag -1 matches none and demands that all three
    // entries are unchecked.
    for (QAction *choice : choices)
        EXPECT_EQ(choice->isChecked(), choice->data().toInt() == GetParam().checkedTag) << choice->text().toStdString();
}

// The stored number must equal an entry's value: the integer 1 equals 1.0 and checks tag 2,
// whereas 0.1000001 is close to 0.1 but checks nothing.
INSTANTIATE_TEST_SUITE_P(Values, StatusMenuIntervalTest,
                         ::testing::Values(IntervalCase{"veryFrequent", 0.1, 0}, IntervalCase{"frequent", 0.5, 1},
                                           IntervalCase{"normal", 1.0, 2},
                                           IntervalCase{"integerOneFromAnOverride", qint64(1), 2},
                                           IntervalCase{"otherValueChecksNone", 0.3, -1},
                                           IntervalCase{"nearlyATenthChecksNone", 0.1000001, -1}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ChoiceCase
{
    const char *name;
    int tag;
    double stored;
};

class StatusMenuChoiceTest : public StatusMenuTest, public ::testing::WithParamInterface<ChoiceCase>
{
};

TEST_P(StatusMenuChoiceTest, choosingAnIntervalStoresItsValue)
{
    // Starts from 0.3, which no tag stands for, so the value found afterwards must have been
    // written by the call.
    sharedDefaults().setValue(SettingsKey::monitorPasteboardInterval, 0.3);
    delegate->onSetMonitorPasteboardInterval(GetParam().tag);
    EXPECT_EQ(sharedDefaults().doubleForKey(SettingsKey::monitorPasteboardInterval), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Tags, StatusMenuChoiceTest,
                         ::testing::Values(ChoiceCase{"tag0", 0, 0.1}, ChoiceCase{"tag1", 1, 0.5},
                                           ChoiceCase{"tag2", 2, 1.0}, ChoiceCase{"unknownTag", 7, 0.5},
                                           ChoiceCase{"negativeTag", -1, 0.5}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StatusMenuTest, triggeringAnIntervalEntryStoresItAndTheNextMenuChecksIt)
{
    // The third entry is the one with tag 2 and stands for 1.0 seconds.
    actionsNamed(makeMenu().get(), StatusMenu::setMonitorPasteboardInterval).at(2)->trigger();
    EXPECT_EQ(sharedDefaults().doubleForKey(SettingsKey::monitorPasteboardInterval), 1.0);
    EXPECT_TRUE(actionsNamed(makeMenu().get(), StatusMenu::setMonitorPasteboardInterval).at(2)->isChecked());
}

TEST_F(StatusMenuTest, startAtLoginIsCheckedByTheAutostartEntryAndTogglesIt)
{
    // The autostart entry is reached through static functions and may be left over from before, so
    // it is switched off first. The call returns the resulting state, false here. The test ends
    // with the entry switched off again.
    ASSERT_FALSE(AutoStartHelper::setEnabled(false));
    EXPECT_FALSE(actionNamed(makeMenu().get(), StatusMenu::toggleStartAtLogin)->isChecked());

    actionNamed(makeMenu().get(), StatusMenu::toggleStartAtLogin)->trigger();
    // Checked at the helper as well as in the next menu, so a check mark without a real autostart
    // entry would not pass.
    EXPECT_TRUE(AutoStartHelper::isEnabled());
    EXPECT_TRUE(actionNamed(makeMenu().get(), StatusMenu::toggleStartAtLogin)->isChecked());

    actionNamed(makeMenu().get(), StatusMenu::toggleStartAtLogin)->trigger();
    EXPECT_FALSE(AutoStartHelper::isEnabled());
}

struct WindowCommandCase
{
    const char *name;
    const char *action;
    WindowViewModel::PreferenceTab tab;
};

class StatusMenuWindowCommandTest : public StatusMenuTest, public ::testing::WithParamInterface<WindowCommandCase>
{
};

TEST_P(StatusMenuWindowCommandTest, theCommandAsksTheRouterForThePreferencesAtItsPane)
{
    QList<WindowType> requests;
    // A second listener beside the fixture's own connection. The router therefore still handles
    // the request, while this one keeps a copy of it to look at.
    QObject::connect(model(), &WindowViewModel::showWindow, delegate.get(),
                     [&](const WindowType &request) { requests.append(request); });
    actionNamed(makeMenu().get(), GetParam().action)->trigger();
    // Exactly one request is required: none would make first() invalid, and two would mean that
    // one choice asks for the window twice.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().kind, WindowType::Kind::preferences);
    EXPECT_EQ(requests.first().preferenceTab, GetParam().tab);
}

// Both commands ask for the same preferences window and differ only in the pane, so there is no
// separate window for About.
INSTANTIATE_TEST_SUITE_P(Commands, StatusMenuWindowCommandTest,
                         ::testing::Values(WindowCommandCase{"settings", StatusMenu::openSettingsWindow,
                                                             WindowViewModel::PreferenceTab::general},
                                           WindowCommandCase{"about", StatusMenu::about,
                                                             WindowViewModel::PreferenceTab::about}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
