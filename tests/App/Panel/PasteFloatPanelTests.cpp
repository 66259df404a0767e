/*
 * Checks how PasteFloatPanel answers key presses and how it reads two stored settings. A key press
 * is sent straight to a panel that is never shown, and the test collects what comes back through
 * the showWindow signal of the shared view model, so the panel must have its windowViewModel
 * before the event. The settings cases write a raw value to the shared defaults and then call the
 * panel's static readers, which need no panel. The last test covers the stricter conversion of raw
 * numbers, which gives no value where the readers fall back.
 */
#include "App/Panel/PasteFloatPanel.h"

#include "PanelWindowFixture.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <xcb/xproto.h>

namespace {

class PasteFloatPanelTest : public PanelWindowFixture
{
protected:
    PasteFloatPanel panel{QRect(0, 0, 360, 640)};
    void SetUp() override
    {
        PanelWindowFixture::SetUp();
        // The panel keeps a pointer to the fixture's view model. That is a member of the base
        // class, so it is destroyed after the panel.
        panel.windowViewModel = &viewModel;
    }
};

struct KeyCase
{
    const char *name;
    Qt::KeyboardModifiers modifiers;
    // The X11 modifier mask, given apart from the Qt modifiers because it can hold keys that Qt
    // does not report, such as Caps Lock.
    quint32 nativeModifiers;
    int key;
    bool closes;
};

class PasteFloatPanelKeyTest : public PasteFloatPanelTest, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(PasteFloatPanelKeyTest, onlyCtrlWAsksTheRouterToCloseThePanel)
{
    const KeyCase &c = GetParam();
    QList<WindowViewModel::WindowType> requests;
    // The panel asks for its own closing through showWindow, with a request of kind close. Its
    // other requests would be collected here too.
    QObject::connect(&viewModel, &WindowViewModel::showWindow, &panel,
                     [&](const WindowViewModel::WindowType &request) { requests.append(request); });

    // This constructor is the one that carries native values. Scan code and virtual key stay 0;
    // the mask is what tells the ctrlW and ctrlWWithCapsLock cases apart.
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, 0, 0, c.nativeModifiers,
                    c.key == Qt::Key_W ? QStringLiteral("w") : QString());
    QCoreApplication::sendEvent(&panel, &press);

    // sendEvent returns after the event is handled, so the list can be read without running an
    // event loop.
    if (!c.closes) {
        EXPECT_TRUE(requests.isEmpty());
        return;
    }
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().kind, WindowViewModel::WindowType::Kind::close);
    EXPECT_EQ(requests.first().window, &panel);
}

// Both Caps Lock and plain Ctrl+W have the same key and Qt modifiers, yet only the second closes.
// The panel therefore has to compare the native mask.
INSTANTIATE_TEST_SUITE_P(Keys, PasteFloatPanelKeyTest,
                         ::testing::Values(KeyCase{"ctrlW", Qt::ControlModifier, XCB_MOD_MASK_CONTROL, Qt::Key_W, true},
                                           KeyCase{"ctrlShiftW", Qt::ControlModifier | Qt::ShiftModifier,
                                                   XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, Qt::Key_W, false},
                                           KeyCase{"ctrlAltW", Qt::ControlModifier | Qt::AltModifier,
                                                   XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, Qt::Key_W, false},
                                           KeyCase{"superW", Qt::MetaModifier, XCB_MOD_MASK_4, Qt::Key_W, false},
                                           KeyCase{"ctrlWWithCapsLock", Qt::ControlModifier,
                                                   XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK, Qt::Key_W, false},
                                           KeyCase{"plainW", Qt::NoModifier, 0, Qt::Key_W, false},
                                           KeyCase{"ctrlQ", Qt::ControlModifier, XCB_MOD_MASK_CONTROL, Qt::Key_Q,
                                                   false}),
                         [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

struct SettingCase
{
    const char *name;
    QVariant stored; // invalid: absent
    PasteFloatPanel::AppearPosition appearPosition;
    PanelKeepState keepState;
};

class PasteFloatPanelSettingsTest : public PanelWindowFixture, public ::testing::WithParamInterface<SettingCase>
{
};

TEST_P(PasteFloatPanelSettingsTest, anyValueButOneAndTwoReadsAsZero)
{
    const SettingCase &c = GetParam();
    // One stored value goes under both keys: 1 must read as cursor for the position and as
    // alwaysReset for the keep state.
    sharedDefaults().setValue(SettingsKey::appearPosition, c.stored);
    sharedDefaults().setValue(SettingsKey::keepState, c.stored);
    EXPECT_EQ(PasteFloatPanel::currentAppearPosition(), c.appearPosition);
    EXPECT_EQ(PasteFloatPanel::currentKeepState(), c.keepState);
}

using Position = PasteFloatPanel::AppearPosition;
// Out-of-range numbers and text that is no number end up like 0 and like an absent value.
INSTANTIATE_TEST_SUITE_P(
    Values, PasteFloatPanelSettingsTest,
    ::testing::Values(SettingCase{"absent", QVariant(), Position::statusItem, PanelKeepState::resetWhenNewItem},
                      SettingCase{"zero", 0, Position::statusItem, PanelKeepState::resetWhenNewItem},
                      SettingCase{"one", 1, Position::cursor, PanelKeepState::alwaysReset},
                      SettingCase{"two", 2, Position::lastPosition, PanelKeepState::keepLastState},
                      SettingCase{"seven", 7, Position::statusItem, PanelKeepState::resetWhenNewItem},
                      SettingCase{"minusOne", -1, Position::statusItem, PanelKeepState::resetWhenNewItem},
                      SettingCase{"text", "abc", Position::statusItem, PanelKeepState::resetWhenNewItem}),
    [](const ::testing::TestParamInfo<SettingCase> &info) { return std::string(info.param.name); });

TEST(PasteFloatPanelAppearPosition, rawValuesOutsideZeroToTwoMakeNoPosition)
{
    EXPECT_EQ(PasteFloatPanel::allAppearPositions(),
              (QList<Position>{Position::statusItem, Position::cursor, Position::lastPosition}));
    EXPECT_EQ(PasteFloatPanel::appearPositionFromRawValue(1), Position::cursor);
    // No fallback here: 3 gives nullopt, while a stored 7 reads as statusItem in the cases above.
    EXPECT_EQ(PasteFloatPanel::appearPositionFromRawValue(3), std::nullopt);
    EXPECT_EQ(PasteFloatPanel::appearPositionFromRawValue(-1), std::nullopt);
    // Without a string table the key itself is shown.
    EXPECT_EQ(PasteFloatPanel::description(Position::cursor), "tavrelin.appear-option.cursor");
}

} // namespace
