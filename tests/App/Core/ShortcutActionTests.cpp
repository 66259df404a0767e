// The application delegate's shortcuts: which recorded shortcuts become global hot keys (and how a taken one is
// reported), what each hot key does, the key equivalents of the panel commands and their precedence behind
// the local key monitor.
#include "App/Core/AppDelegate.h"

#include "App/Core/HUDContentView.h"
#include "App/Core/LocalKeyMonitor.h"
#include "App/Core/Settings.h"
#include "App/Core/Shortcut.h"
#include "App/Panel/MainWindowController.h"
#include "DelegateTestSettings.h"
#include "HUDKit/HUD.h"
#include "Platform/KeyMonitor.h"
#include "Platform/KeyTable.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PersistenceController.h"
#include "support/FakeClock.h"
#include "support/FakeHotKeyCenter.h"
#include "support/FakeKeyEventPoster.h"
#include "support/FakePasteboard.h"
#include "support/FakeStatusItem.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Combined with a bitwise or, so their order does not matter: option | command and command |
// option are the same key stroke to the fake center and to the delegate.
constexpr quint64 command = ModifierFlags::command;
constexpr quint64 shift = ModifierFlags::shift;
constexpr quint64 option = ModifierFlags::option;

using Stroke = FakeHotKeyCenter::KeyStroke;
using SelectionTarget = WindowViewModel::SelectionTarget;

// Searches the application's top-level widgets instead of asking the delegate, so an alert counts
// however it was opened. A closed box is left out even if it has not been deleted yet, because
// only visible ones are taken.
QList<QMessageBox *> visibleAlerts(const char *objectName)
{
    QList<QMessageBox *> alerts;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget);
            box && box->isVisible() && box->objectName() == QLatin1String(objectName))
            alerts.append(box);
    return alerts;
}

// Fills in just the key code and the modifiers; the other fields of the event keep their defaults.
KeyEvent keyDown(int keyCode, quint64 flags)
{
    KeyEvent event;
    event.keyCode = keyCode;
    event.modifierFlags = flags;
    return event;
}

// Fixture with a real delegate on a faked platform. The platform owns the fakes, and hotKeys and
// pasteboard are borrowed pointers into it, valid as long as the platform keeps them. The tests
// change a setting through record or removeRecording, press a key stroke on the fake center and
// look at the panel, the view model's signals or the alerts.
class ShortcutActionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Settings and fakes must be in place before the delegate is made and set up below, since
        // it works on whatever the platform holds then.
        useSettingsInMemory(platform);
        auto center = std::make_unique<FakeHotKeyCenter>();
        // Taken before the move, which leaves center empty.
        hotKeys = center.get();
        platform.setHotKeyCenter(std::move(center));
        auto pasteboard = std::make_unique<FakePasteboard>();
        // The local variable hides the member of the same name, hence this->.
        this->pasteboard = pasteboard.get();
        platform.setGeneralPasteboard(std::move(pasteboard));
        platform.setAccessibilityTrust(std::make_unique<FakeAccessibilityTrust>(true));
        platform.setStatusItemFactory([] {
            // A fixed rectangle gives the status item a known place without a real system tray.
            auto item = std::make_unique<FakeStatusItem>();
            item->fakeGeometry = QRect(1200, 0, 24, 24);
            return item;
        });
        delegate = std::make_unique<AppDelegate>();
        delegate->setupStatusItem();
        // Registers with the default settings, so each test starts with the show shortcut as a
        // live hot key.
        delegate->registerGlobalShortcuts();
    }

    void TearDown() override
    {
        // The delegate goes first, while the platform and fakes it uses still exist. The windows
        // left over are then closed, and settling runs the work that closing them queued, so that
        // nothing of it reaches the next test.
        delegate.reset();
        for (QWidget *window : QApplication::topLevelWidgets())
            window->close();
        settle();
    }

    // Runs queued main queue work and the delays of up to 0.3 seconds on the fake clock, without
    // really waiting. Showing and hiding the panel is checked after this.
    void settle() { settleMainQueue(clock, 0.3); }

    // What the Shortcuts settings store when the user records a shortcut, and the re-registration the
    // delegate's settings observer runs.
    void record(ShortcutKey key, int keyCode, quint64 flags)
    {
        defaults().setValue(key, Shortcut::make(keyCode, flags).dictionary());
        delegate->registerGlobalShortcuts();
    }
    void removeRecording(ShortcutKey key)
    {
        // An empty map is stored instead of deleting the value: it reads as a removed shortcut,
        // whereas a missing value would let the registered default come back.
        defaults().setValue(key, QVariantMap());
        delegate->registerGlobalShortcuts();
    }

    UserDefaults &defaults() { return platform.sharedDefaults(); }
    WindowViewModel *model() { return delegate->windowViewModel; }
    PasteFloatPanel *panel() { return delegate->pasteFloatPanel(); }
    // The panel may not have been made yet, so a null panel counts as not shown.
    bool panelShown() { return panel() && panel()->isVisible(); }

    FakeClock clock;
    Platform platform;
    FakeHotKeyCenter *hotKeys = nullptr;
    FakePasteboard *pasteboard = nullptr;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ShortcutActionTest, WithDefaultSettingsOnlyTheShowShortcutIsGlobal)
{
    // The whole table is compared, so any second registration fails the test, not just a wrong key
    // stroke for the show shortcut. Entries are keyed by the shortcut's raw value.
    const QHash<QString, Stroke> expected{{rawValue(ShortcutKey::showInterface), Stroke{9, option | command}}};
    EXPECT_EQ(hotKeys->registered(), expected);
    // The fake's press returns whether a registered key stroke was hit. Key code 15 with Command
    // is recorded by default for resetting, yet must not be grabbed from other applications.
    EXPECT_FALSE(hotKeys->press(15, command)) << "Command-R is the reset command's key equivalent only";
    EXPECT_FALSE(hotKeys->press(33, shift | command));
    EXPECT_FALSE(hotKeys->press(9, shift | command)) << "Ctrl+Shift+V stays the terminals' paste key";
}

TEST_F(ShortcutActionTest, ReRecordingReplacesEveryHotKey)
{
    record(ShortcutKey::showInterface, 11, command | option);
    record(ShortcutKey::emptyClipboard, 8, command | shift);
    // Quick select is recorded like the other two but is missing from the expected table: it is a
    // command of the panel and gets a key equivalent only.
    record(ShortcutKey::quickSelectList, 37, command | shift);

    const QHash<QString, Stroke> expected{{rawValue(ShortcutKey::showInterface), Stroke{11, command | option}},
                                          {rawValue(ShortcutKey::emptyClipboard), Stroke{8, command | shift}}};
    EXPECT_EQ(hotKeys->registered(), expected);
    // Registering again must drop the earlier key strokes as well as add new ones, otherwise 9
    // with Option and Command would still open the panel.
    EXPECT_FALSE(hotKeys->press(9, option | command)) << "the old key stroke does nothing";
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(hotKeys->press(11, command | option));
    EXPECT_TRUE(panelShown());
}

TEST_F(ShortcutActionTest, RemovedOrUnusableRecordingsRegisterNothing)
{
    // The show shortcut is the only default hot key, so removing it has to leave the table empty.
    removeRecording(ShortcutKey::showInterface);
    EXPECT_TRUE(hotKeys->registered().isEmpty());

    // A bare letter would stop typing in every application; Shift alone would stop capital letters.
    record(ShortcutKey::emptyClipboard, 9, 0);
    // Both recordings are stored but refused at registration, as Shortcut::canBeGlobal asks for a
    // modifier other than Shift unless the key is a function key.
    record(ShortcutKey::emptyItems, 9, shift);
    EXPECT_TRUE(hotKeys->registered().isEmpty());

    record(ShortcutKey::pasteAsPlainText, 96, 0);
    EXPECT_TRUE(hotKeys->registered().contains(rawValue(ShortcutKey::pasteAsPlainText))) << "F5 alone is fine";
}

TEST_F(ShortcutActionTest, AKeyStrokeAnotherProgramHoldsIsReportedOnce)
{
    // The fake center refuses these two key strokes as if another program had them; 13 with the
    // same modifiers stays free for the last step.
    hotKeys->markTaken(11, command | option);
    hotKeys->markTaken(12, command | option);

    record(ShortcutKey::showInterface, 11, command | option);
    EXPECT_EQ(delegate->unavailableGlobalShortcuts, QStringList{rawValue(ShortcutKey::showInterface)});
    ASSERT_EQ(visibleAlerts("shortcuts-unavailable").size(), 1);
    // Closed and settled before registering again, so that an alert found later can only be a new
    // one.
    visibleAlerts("shortcuts-unavailable").first()->close();
    settle();

    // The second attempt fails in the same way. The shortcut stays in the unavailable list, but
    // the delegate remembers the reported key stroke and shows no second alert.
    delegate->registerGlobalShortcuts();
    EXPECT_TRUE(visibleAlerts("shortcuts-unavailable").isEmpty()) << "the same key stroke is not reported again";
    EXPECT_EQ(delegate->unavailableGlobalShortcuts, QStringList{rawValue(ShortcutKey::showInterface)});

    record(ShortcutKey::showInterface, 12, command | option);
    EXPECT_EQ(visibleAlerts("shortcuts-unavailable").size(), 1) << "another taken key stroke is news";
    visibleAlerts("shortcuts-unavailable").first()->close();
    settle();

    // A key stroke that registers clears the list, so the list describes the latest registration
    // and does not collect old failures.
    record(ShortcutKey::showInterface, 13, command | option);
    EXPECT_TRUE(delegate->unavailableGlobalShortcuts.isEmpty());
    EXPECT_TRUE(visibleAlerts("shortcuts-unavailable").isEmpty());
}

TEST_F(ShortcutActionTest, ShowHotKeyShowsAndHidesThePanelUnlessPinned)
{
    hotKeys->press(9, option | command);
    settle();
    ASSERT_TRUE(panelShown());

    hotKeys->press(9, option | command);
    settle();
    EXPECT_FALSE(panelShown());

    hotKeys->press(9, option | command);
    settle();
    // Pinned while the panel is showing, so the next press is one that would otherwise hide it, as
    // the second press did.
    model()->setIsPinned(true);
    hotKeys->press(9, option | command);
    settle();
    EXPECT_TRUE(panelShown()) << "a pinned panel stays";
}

TEST_F(ShortcutActionTest, ShowHotKeyBringsTheDetachedWindowToThePointer)
{
    // Position 1 is the pointer. It has to be stored before the press, since the window is placed
    // when it is shown.
    defaults().setValue(SettingsKey::appearPosition, 1);
    delegate->showStandaloneWindow();
    settle();
    // The cast gives null if there is no detached window or if it is of another class, which the
    // assertion below catches before the pointer is used.
    auto *window = qobject_cast<MainWindowController *>(delegate->mainWindowController.data());
    ASSERT_NE(window, nullptr);
    // Hidden first, so that finding it visible afterwards proves that the hot key showed it.
    window->hide();
    QCursor::setPos(300, 200);

    hotKeys->press(9, option | command);
    settle();

    EXPECT_TRUE(window->isVisible());
    // Compared with the pointer's position as read back, not with 300, 200, so the check also
    // holds where the window system does not move the pointer as asked.
    EXPECT_EQ(window->frame().topLeft(), QCursor::pos());
    EXPECT_FALSE(panelShown()) << "the float panel stays away while the detached window is open";
}

TEST_F(ShortcutActionTest, EmptyClipboardHotKeyClearsAndSaysSo)
{
    pasteboard->copyFromOtherApplication(QStringLiteral("public.utf8-plain-text"), "secret");
    // Puts the delegate level with the pasteboard, as if this copy had already been captured. Any
    // later difference between the two counts then comes from the clearing.
    delegate->pasteboardCurrentChangeCount = pasteboard->changeCount();
    const qint64 seen = delegate->pasteboardCurrentChangeCount;
    record(ShortcutKey::emptyClipboard, 8, command | shift);

    ASSERT_TRUE(hotKeys->press(8, command | shift));

    // The clear count shows that the pasteboard was really cleared once, which the empty item list
    // alone would not tell.
    EXPECT_EQ(pasteboard->clearCount(), 1);
    EXPECT_TRUE(pasteboard->pasteboardItems().isEmpty());
    EXPECT_EQ(delegate->pasteboardCurrentChangeCount, seen) << "capture sees the emptied clipboard itself";
    ASSERT_NE(HUD::window(), nullptr);
    auto *content = HUD::window()->findChild<HUDContentView *>();
    ASSERT_NE(content, nullptr);
    // The expected text goes through the same translation lookup as the title, so the check does
    // not depend on which translation is loaded.
    EXPECT_EQ(content->titleLabel->text(), qtTrId("tavrelin.clipboard-is-emptied"));
    // The HUD is reached through static functions and is not part of the delegate, so it is put
    // away here.
    HUD::hide();
}

TEST_F(ShortcutActionTest, PlainTextHotKeyAsksTheItemListForThePaste)
{
    // The spy has to exist before the press, as it records only signals sent after its creation.
    // The request to the item list is what is tested, not the paste that follows.
    QSignalSpy requests(model(), &WindowViewModel::pasteAsPlainText);
    record(ShortcutKey::pasteAsPlainText, 9, command | option | shift);

    hotKeys->press(9, command | option | shift);

    EXPECT_EQ(requests.count(), 1);
}

// Answers the history confirmation once it is up, with the button of the role.
void answerConfirmation(QMessageBox::ButtonRole role)
{
    // Must be armed before the hot key is pressed, because the confirmation may hold up the caller
    // until it is answered. The timer fires on the next turn of the event loop and is not
    // repeated: if the box is not visible by then, nothing is clicked.
    QTimer::singleShot(0, [role] {
        for (QMessageBox *box : visibleAlerts("clean-items"))
            for (QAbstractButton *button : box->buttons())
                if (box->buttonRole(button) == role) {
                    // One click answers the box, so the search ends here and does not go on to the
                    // remaining buttons of a box that is closing.
                    button->click();
                    return;
                }
    });
}

TEST_F(ShortcutActionTest, EmptyItemsHotKeyRemovesTheHistoryOnlyAfterOK)
{
    // The store is shared by the whole process and outlives the fixture. It is loaded only if an
    // earlier test has not done so.
    PersistenceController &store = PersistenceController::shared();
    if (!store.isLoaded())
        store.loadPersistentStoresAndWait();
    ManagedObjectContext *context = store.viewContext();
    // Runs a new count on each call, so it can be used to watch the history shrink.
    auto itemCount = [context] { return context->count(PasteItem::fetchRequest()); };
    auto *item = new PasteItem(context);
    item->setText(QStringLiteral("kept until OK"));
    item->setTimestamp(clock.now());
    context->save();
    // Other tests may have left items in the shared store, so the count is compared with this
    // value and not with 1.
    const qint64 before = itemCount();
    ASSERT_GT(before, 0);
    record(ShortcutKey::emptyItems, 51, command | option);

    // Cancelling comes first: the history must be unchanged before the same hot key is confirmed.
    answerConfirmation(QMessageBox::RejectRole);
    hotKeys->press(51, command | option);
    settle();
    EXPECT_EQ(itemCount(), before);

    answerConfirmation(QMessageBox::AcceptRole);
    hotKeys->press(51, command | option);
    // The removal may still be going on when the press returns. Each round runs main queue work
    // and Qt events and gives other threads a turn. The loop ends as soon as the history is empty,
    // and the limit of 20000 rounds turns a removal that never finishes into a failed check
    // instead of a hang.
    for (int round = 0; round < 20000 && itemCount() > 0; ++round) {
        FakeClock::drainMainQueue();
        QCoreApplication::processEvents();
        QThread::yieldCurrentThread();
    }
    EXPECT_EQ(itemCount(), 0);
}

TEST_F(ShortcutActionTest, UnknownActionsDoNothing)
{
    QSignalSpy requests(model(), &WindowViewModel::pasteAsPlainText);
    // Two texts that name no action, then two real shortcuts that belong to panel commands. None
    // of the four may paste or open the panel when it arrives as a global action.
    for (const QString &text : {QStringLiteral("Shortcuts-paste-as-plain-text"), QStringLiteral(""),
                                rawValue(ShortcutKey::resetState), rawValue(ShortcutKey::quickSelectList)})
        delegate->performShortcutAction(text);
    EXPECT_EQ(requests.count(), 0);
    EXPECT_FALSE(panelShown());
}

// Adds an open float panel with the keyboard focus to the base fixture, because the key
// equivalents act only while a panel window is key.
class KeyEquivalentTest : public ShortcutActionTest
{
protected:
    void SetUp() override
    {
        ShortcutActionTest::SetUp();
        delegate->showFloatPanel(PasteFloatPanel::AppearPosition::cursor);
        settle();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to blame a
        // command for a missing focus.
        ASSERT_TRUE(panel()->isKeyWindow());
    }
};

struct EquivalentCase
{
    const char *name;
    int keyCode;
    quint64 flags;
    std::optional<SelectionTarget> selected; // the selectList command sent, if any
    // At most one of selected and quickSelect is set in a case. With neither, the event must be
    // passed on unhandled.
    bool quickSelect;
};

class KeyEquivalentCommands : public KeyEquivalentTest, public testing::WithParamInterface<EquivalentCase>
{
};

TEST_P(KeyEquivalentCommands, ActByKeyPositionWhileThePanelIsKey)
{
    const EquivalentCase &c = GetParam();
    // Quick select has no default key stroke, so one is recorded for every case. Registering
    // afterwards also refreshes the key equivalents of the menu items.
    defaults().setValue(ShortcutKey::quickSelectList, Shortcut::make(37, command | shift).dictionary());
    delegate->registerGlobalShortcuts();
    QSignalSpy lists(model(), &WindowViewModel::selectList);
    QSignalSpy quick(model(), &WindowViewModel::quickSelectList);

    // Caps Lock is added to every event, so each case also proves that it neither blocks nor
    // triggers a command: 15 with Command and Caps Lock still resets.
    const bool handled = delegate->handleKeyEvent(keyDown(c.keyCode, c.flags | ModifierFlags::capsLock));

    EXPECT_EQ(handled, c.selected.has_value() || c.quickSelect);
    // Stops on a wrong count, since first() below needs an entry in the list.
    ASSERT_EQ(lists.count(), c.selected ? 1 : 0);
    if (c.selected) {
        EXPECT_EQ(lists.first().first().value<SelectionTarget>(), *c.selected);
    }
    EXPECT_EQ(quick.count(), c.quickSelect ? 1 : 0);
}

// Key codes stand for positions: 15 is R, 33 and 30 are the brackets, 37 is the recorded quick
// select key. Modifiers must match exactly, so 15 with Command and Option sends nothing although
// 15 with Command resets.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyEquivalentCommands,
    testing::Values(
        // Resetting outside the All list selects the first list.
        EquivalentCase{"CommandRResets", 15, command, SelectionTarget::first, false},
        EquivalentCase{"ShiftCommandLeftBracketIsPreviousList", 33, shift | command, SelectionTarget::previous, false},
        EquivalentCase{"ShiftCommandRightBracketIsNextList", 30, shift | command, SelectionTarget::next, false},
        EquivalentCase{"RecordedQuickSelect", 37, shift | command, std::nullopt, true},
        EquivalentCase{"OtherModifiersAreAnotherKeyStroke", 15, command | option, std::nullopt, false},
        EquivalentCase{"PlainKeyPassesOn", 15, 0, std::nullopt, false}),
    [](const testing::TestParamInfo<EquivalentCase> &info) { return std::string(info.param.name); });

TEST_F(KeyEquivalentTest, RemovedRecordingLeavesTheCommandWithoutKey)
{
    QSignalSpy lists(model(), &WindowViewModel::selectList);
    removeRecording(ShortcutKey::showPreviousList);

    // Removal has to reach the menu item as well as the event handling. The next-list command,
    // which was not touched, keeps its key.
    EXPECT_TRUE(delegate->showPreviousListMenuItem->shortcut().isEmpty());
    EXPECT_FALSE(delegate->handleKeyEvent(keyDown(33, shift | command)));
    EXPECT_EQ(lists.count(), 0);
    EXPECT_FALSE(delegate->showNextListMenuItem->shortcut().isEmpty());
}

TEST_F(KeyEquivalentTest, NothingActsWhileNoPanelWindowIsKey)
{
    QSignalSpy lists(model(), &WindowViewModel::selectList);
    // Takes the panel off the screen, after which the reset key stroke is no longer claimed by the
    // delegate.
    delegate->orderOutFloatPanel();
    EXPECT_FALSE(delegate->handleKeyEvent(keyDown(15, command)));
    EXPECT_EQ(lists.count(), 0);
}

TEST_F(KeyEquivalentTest, TheLocalMonitorComesFirstAndLivesWithCapture)
{
    QSignalSpy lists(model(), &WindowViewModel::selectList);
    QSignalSpy quickInserts(model(), &WindowViewModel::performQuickInsert);
    // Starting the monitoring also installs the local key monitor, which sees key events before
    // the menu commands do.
    delegate->updateMonitoring(true);
    ASSERT_TRUE(delegate->localEventMonitor);

    // Command is also the quick-paste modifier: a labelled R pastes its item instead of resetting.
    model()->availableKeyCodes = {TavrelinKeyCode::keyR};
    // Handled by the monitor: one quick insert and no list change. If the menu commands were asked
    // first, the same event would reset the panel.
    EXPECT_TRUE(delegate->handleKeyEvent(keyDown(15, command)));
    EXPECT_EQ(quickInserts.count(), 1);
    EXPECT_EQ(lists.count(), 0);

    // Without a labelled R the monitor lets the event through, and the same key stroke now reaches
    // the reset command.
    model()->availableKeyCodes.clear();
    EXPECT_TRUE(delegate->handleKeyEvent(keyDown(15, command)));
    EXPECT_EQ(lists.count(), 1);

    // Stopping the monitoring takes the monitor away again, and with it the handling of Escape,
    // while the panel stays key.
    delegate->updateMonitoring(false);
    EXPECT_FALSE(delegate->localEventMonitor);
    EXPECT_FALSE(delegate->handleKeyEvent(keyDown(LocalKeyMonitor::escapeKeyCode, 0)));
    // Hiding may take effect late, so the panel is looked at only after the delays have run.
    settle();
    EXPECT_TRUE(panelShown()) << "without capture Escape does nothing in the panel";
}

} // namespace
