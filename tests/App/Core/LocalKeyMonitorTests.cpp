// The local key monitor: the quick-paste modifiers switch the item labels on and off, a labelled key pastes its
// item (only with key events allowed), and Escape walks back through search, the title field and the preview
// before it hides the panel; all only while a panel window has the keyboard.
#include "App/Core/LocalKeyMonitor.h"

#include "App/Core/Settings.h"
#include "App/Panel/WindowViewModel.h"
#include "Platform/KeyTable.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "support/FakeKeyEventPoster.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

constexpr quint64 command = ModifierFlags::command;
constexpr quint64 shift = ModifierFlags::shift;
constexpr quint64 option = ModifierFlags::option;

// Carries the whole modifier state after the change, so letting go of the last modifier is an
// event with flags 0.
KeyEvent flagsChanged(quint64 flags)
{
    KeyEvent event;
    event.type = KeyEvent::Type::flagsChanged;
    event.keyCode = 55;
    event.modifierFlags = flags;
    return event;
}

// The type stays at KeyEvent's default. The characters are "x" whatever the key, so a test that
// passes shows that the key code was used and not the text.
KeyEvent keyDown(int keyCode, quint64 flags = 0)
{
    KeyEvent event;
    event.keyCode = keyCode;
    event.modifierFlags = flags;
    event.characters = QStringLiteral("x");
    event.charactersIgnoringModifiers = QStringLiteral("x");
    return event;
}

// Wires a monitor to a real model and to hooks that only read or count members of the fixture. A
// test sets panelIsKey, the trust and the model's state, sends one event, and then looks at the
// return value, the model's signals and the counters.
class LocalKeyMonitorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        platform.setSharedDefaults(std::make_unique<UserDefaults>());
        // The tests for Escape and for labelled keys store no mask of their own and hold command,
        // so they count on the registered default being met by command alone.
        platform.sharedDefaults().registerDefaults(defaultSettings());
        auto trust = std::make_unique<FakeAccessibilityTrust>(true);
        // The platform takes ownership in the next step; this plain pointer is kept so that a test
        // can still change the answer and read the recorded prompts.
        this->trust = trust.get();
        platform.setAccessibilityTrust(std::move(trust));
        LocalKeyMonitor::Hooks hooks;
        hooks.isPanelWindowKey = [this] { return panelIsKey; };
        hooks.hideFloatPanel = [this] { ++hides; };
        hooks.showAccessibilityPermissionAlert = [this] { ++guides; };
        monitor = std::make_unique<LocalKeyMonitor>(&model, std::move(hooks));
    }

    // Writes the mask after the monitor was built, so the tests that use it also show that a
    // changed setting is followed without a new monitor.
    void setQuickPaste(qint64 mask) { platform.sharedDefaults().setValue(SettingsKey::quickPaste, mask); }

    // The order of these members matters: the monitor holds a pointer to the model, and members
    // are destroyed in reverse, so the monitor goes before the model and the platform.
    Platform platform;
    FakeAccessibilityTrust *trust = nullptr;
    WindowViewModel model;
    std::unique_ptr<LocalKeyMonitor> monitor;
    bool panelIsKey = true;
    int hides = 0;
    int guides = 0;
};

// The mask is signed, as the setting is stored, while the flags of an event are unsigned; that is
// why a negative mask needs a row of its own.
struct ModifierCase
{
    const char *name;
    qint64 quickPaste;
    quint64 flags;
    QuickInsertMode expected;
};

class QuickInsertModifiers : public LocalKeyMonitorTest, public testing::WithParamInterface<ModifierCase>
{
};

TEST_P(QuickInsertModifiers, FollowTheHeldQuickPasteMask)
{
    const ModifierCase &c = GetParam();
    setQuickPaste(c.quickPaste);
    // Start from the other mode, so that every case shows a change.
    model.setQuickInsertMode(c.expected == QuickInsertMode::turnOff ? QuickInsertMode::insertOnly
                                                                    : QuickInsertMode::turnOff);

    EXPECT_FALSE(monitor->handleLocalKeyEvent(flagsChanged(c.flags))) << "modifier changes always pass on";
    EXPECT_EQ(model.quickInsertMode(), c.expected);
}

// A mask counts as held when all its bits are down, and further modifiers do no harm: command with
// shift and caps lock still meets command, but command alone does not meet command with shift. A
// mask of 0 has no bit that could be missing, so it is met even by flags 0. As an unsigned value
// -1 has every bit set, more than the three held in the last row.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuickInsertModifiers,
    testing::Values(ModifierCase{"CommandHeld", qint64(command), command, QuickInsertMode::insertOnly},
                    ModifierCase{"CommandReleased", qint64(command), 0, QuickInsertMode::turnOff},
                    ModifierCase{"CommandWithOthers", qint64(command), command | shift | ModifierFlags::capsLock,
                                 QuickInsertMode::insertOnly},
                    ModifierCase{"OtherModifierOnly", qint64(command), option, QuickInsertMode::turnOff},
                    ModifierCase{"BothBitsNeeded", qint64(command | shift), command, QuickInsertMode::turnOff},
                    ModifierCase{"BothBitsHeld", qint64(command | shift), command | shift, QuickInsertMode::insertOnly},
                    ModifierCase{"ZeroMaskAlwaysHeld", 0, 0, QuickInsertMode::insertOnly},
                    ModifierCase{"NegativeMaskNeverHeld", -1, command | shift | option, QuickInsertMode::turnOff}),
    [](const testing::TestParamInfo<ModifierCase> &info) { return std::string(info.param.name); });

// Search mode is on and command is pressed, so both events would have an effect if the panel were
// key. Only the hook's answer holds them back.
TEST_F(LocalKeyMonitorTest, NothingHappensWhileNoPanelWindowIsKey)
{
    panelIsKey = false;
    model.setInSearchMode(true);
    QSignalSpy quit(&model, &WindowViewModel::quitSearchMode);

    EXPECT_FALSE(monitor->handleLocalKeyEvent(flagsChanged(command)));
    EXPECT_FALSE(monitor->handleLocalKeyEvent(keyDown(LocalKeyMonitor::escapeKeyCode)));

    EXPECT_EQ(model.quickInsertMode(), QuickInsertMode::turnOff);
    EXPECT_EQ(quit.count(), 0);
    EXPECT_EQ(hides, 0);
}

// The three flags are the model's state before the key. The four numbers are how often each way
// out must be taken, and one of them is 1 in each row.
struct EscapeCase
{
    const char *name;
    bool inSearchMode;
    bool titleFocused;
    bool previewShown;
    int quitSearch;
    int loseTitle;
    int closePreview;
    int hides;
};

class EscapeWalkBack : public LocalKeyMonitorTest, public testing::WithParamInterface<EscapeCase>
{
};

TEST_P(EscapeWalkBack, TakesTheFirstStepThatApplies)
{
    const EscapeCase &c = GetParam();
    model.setInSearchMode(c.inSearchMode);
    model.setTitleTextFieldFocused(c.titleFocused);
    model.isDisplayingQuickPreview = c.previewShown;
    // The spies are made after the state is set, so a signal sent by the setters would not be
    // counted.
    QSignalSpy quit(&model, &WindowViewModel::quitSearchMode);
    QSignalSpy loseTitle(&model, &WindowViewModel::loseTitleFieldFocus);
    QSignalSpy closePreview(&model, &WindowViewModel::closeQuickPreivew);

    EXPECT_TRUE(monitor->handleLocalKeyEvent(keyDown(LocalKeyMonitor::escapeKeyCode))) << "Escape is swallowed";

    EXPECT_EQ(quit.count(), c.quitSearch);
    EXPECT_EQ(loseTitle.count(), c.loseTitle);
    EXPECT_EQ(closePreview.count(), c.closePreview);
    EXPECT_EQ(hides, c.hides);
}

// Each row switches off one more condition than the row before. In SearchFirst all three apply and
// only the search is left; the title field and the preview stay as they are, so a user needs one
// press of Escape for each step.
INSTANTIATE_TEST_SUITE_P(Cases, EscapeWalkBack,
                         testing::Values(EscapeCase{"SearchFirst", true, true, true, 1, 0, 0, 0},
                                         EscapeCase{"ThenTheTitleField", false, true, true, 0, 1, 0, 0},
                                         EscapeCase{"ThenThePreview", false, false, true, 0, 0, 1, 0},
                                         EscapeCase{"ThenThePanelHides", false, false, false, 0, 0, 0, 1}),
                         [](const testing::TestParamInfo<EscapeCase> &info) { return std::string(info.param.name); });

// Without a modifier the same key in search mode is swallowed and ends the search. With command
// held it belongs to quick paste, where Escape is no labelled key, so it goes on to the window.
TEST_F(LocalKeyMonitorTest, EscapeWithTheQuickPasteModifierHeldPassesOn)
{
    model.setInSearchMode(true);
    QSignalSpy quit(&model, &WindowViewModel::quitSearchMode);

    EXPECT_FALSE(monitor->handleLocalKeyEvent(keyDown(LocalKeyMonitor::escapeKeyCode, command)));

    EXPECT_EQ(quit.count(), 0);
    EXPECT_EQ(hides, 0);
}

TEST_F(LocalKeyMonitorTest, OtherKeysPassOn)
{
    model.setInSearchMode(true);
    // Search mode is on so that a key wrongly taken for Escape would show. The code -1 stands for
    // a key that is not in the table.
    EXPECT_FALSE(monitor->handleLocalKeyEvent(keyDown(0)));
    EXPECT_FALSE(monitor->handleLocalKeyEvent(keyDown(-1)));
    EXPECT_TRUE(model.inSearchMode());
}

// The fields up to trusted are the situation; the rest is the outcome. Whether the key is
// swallowed and whether it pastes are listed apart from the guide, as a refused paste still shows
// the guide.
struct QuickPasteCase
{
    const char *name;
    int keyCode;
    bool labelled; // the key is among the labels shown
    bool trusted;
    bool swallowed;
    bool pasted;
    int guides;
};

class QuickPasteByKey : public LocalKeyMonitorTest, public testing::WithParamInterface<QuickPasteCase>
{
};

TEST_P(QuickPasteByKey, PastesOnlyALabelledKeyWithKeyEventsAllowed)
{
    const QuickPasteCase &c = GetParam();
    // Trust changes after the monitor was built, so the monitor has to ask at each key press and
    // must not keep an earlier answer.
    trust->trusted = c.trusted;
    if (c.labelled)
        model.availableKeyCodes = {TavrelinKeyCode::key1, TavrelinKeyCode::keyR};
    QSignalSpy pasted(&model, &WindowViewModel::performQuickInsert);

    EXPECT_EQ(monitor->handleLocalKeyEvent(keyDown(c.keyCode, command)), c.swallowed);

    // This must stop the test when the count is wrong, since the next check reads the first entry
    // of the list.
    ASSERT_EQ(pasted.count(), c.pasted ? 1 : 0);
    if (c.pasted) {
        // Two labels are available, and the signal has to carry the one that was pressed, not
        // simply the first.
        EXPECT_EQ(pasted.first().first().value<TavrelinKeyCode>(), TavrelinKeyCode::keyR);
    }
    EXPECT_EQ(guides, c.guides);
    if (c.guides) {
        // Each check of the trust leaves its prompt argument in this list.
        ASSERT_FALSE(trust->prompts.isEmpty());
        EXPECT_FALSE(trust->prompts.last()) << "the check never asks the system to prompt";
    }
}

// Key code 15 has to arrive as keyR. It passes on when no label is shown, and 36 and -1 pass on
// although labels are shown. In the last row the key would paste but for the missing trust: it is
// not swallowed, nothing is pasted, and the guide opens once.
INSTANTIATE_TEST_SUITE_P(Cases, QuickPasteByKey,
                         testing::Values(QuickPasteCase{"LabelledKey", 15, true, true, true, true, 0},
                                         QuickPasteCase{"KeyWithoutLabel", 15, false, true, false, false, 0},
                                         QuickPasteCase{"NoQuickPasteKey", 36, true, true, false, false, 0},
                                         QuickPasteCase{"UnknownKey", -1, true, true, false, false, 0},
                                         QuickPasteCase{"WithoutTrustTheGuideShows", 15, true, false, false, false, 1}),
                         [](const testing::TestParamInfo<QuickPasteCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
