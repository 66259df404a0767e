#include "Platform/KeyTable.h"
#include "Platform/X11Connection.h"
#include "Platform/X11Keymap.h"

#include "X11TestSupport.h"

#include <QSet>
#include <Qt>

namespace {

struct KeyCase
{
    int macKeyCode;
    int evdevCode;
    int qtKey;
    bool keypad;
};

const KeyCase keyCases[] = {
    {0, 30, Qt::Key_A, false},
    {9, 47, Qt::Key_V, false},
    {15, 19, Qt::Key_R, false},
    {18, 2, Qt::Key_1, false},
    {29, 11, Qt::Key_0, false},
    {30, 27, Qt::Key_BracketRight, false},
    {33, 26, Qt::Key_BracketLeft, false},
    {47, 52, Qt::Key_Period, false},
    {50, 41, Qt::Key_QuoteLeft, false},
    {36, 28, Qt::Key_Return, false},
    {48, 15, Qt::Key_Tab, false},
    {49, 57, Qt::Key_Space, false},
    {51, 14, Qt::Key_Backspace, false},
    {117, 111, Qt::Key_Delete, false},
    {53, 1, Qt::Key_Escape, false},
    {123, 105, Qt::Key_Left, false},
    {124, 106, Qt::Key_Right, false},
    {125, 108, Qt::Key_Down, false},
    {126, 103, Qt::Key_Up, false},
    {122, 59, Qt::Key_F1, false},
    {111, 88, Qt::Key_F12, false},
    {105, 183, Qt::Key_F13, false},
    {90, 190, Qt::Key_F20, false},
    {82, 82, Qt::Key_0, true},
    {76, 96, Qt::Key_Enter, true},
    {55, 29, Qt::Key_Control, false},
    {59, 125, Qt::Key_Meta, false},
    {58, 56, Qt::Key_Alt, false},
};

class KeyTableCase : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(KeyTableCase, VirtualKeyCodeMapsToThePositionAndBack)
{
    const KeyCase c = GetParam();
    const auto entry = KeyTable::entryForMacKeyCode(c.macKeyCode);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->evdevCode, c.evdevCode);
    EXPECT_EQ(entry->qtKey, c.qtKey);
    EXPECT_EQ(KeyTable::entryForXKeycode(c.evdevCode + 8)->macKeyCode, c.macKeyCode);
    EXPECT_EQ(KeyTable::entryForQtKey(c.qtKey, c.keypad)->macKeyCode, c.macKeyCode);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTableCase, ::testing::ValuesIn(keyCases));

TEST(KeyTable, EveryVirtualKeyCodeAndPositionAppearsOnce)
{
    QSet<int> macCodes, evdevCodes;
    for (const KeyTableEntry &entry : KeyTable::entries()) {
        EXPECT_FALSE(macCodes.contains(entry.macKeyCode)) << entry.macKeyCode;
        EXPECT_FALSE(evdevCodes.contains(entry.evdevCode)) << entry.evdevCode;
        macCodes.insert(entry.macKeyCode);
        evdevCodes.insert(entry.evdevCode);
    }
}

TEST(KeyTable, UnknownKeysHaveNoEntry)
{
    EXPECT_FALSE(KeyTable::entryForMacKeyCode(-1));
    EXPECT_FALSE(KeyTable::entryForMacKeyCode(52)); // unused position on every Mac keyboard
    EXPECT_FALSE(KeyTable::entryForEvdevCode(0));
    EXPECT_FALSE(KeyTable::entryForQtKey(Qt::Key_unknown, false));
}

struct ModifierCase
{
    quint64 flags;
    Qt::KeyboardModifiers qt;
    quint16 x;
};

const ModifierCase modifierCases[] = {
    {0, Qt::NoModifier, 0},
    {ModifierFlags::command, Qt::ControlModifier, XCB_MOD_MASK_CONTROL},
    {ModifierFlags::option, Qt::AltModifier, XCB_MOD_MASK_1},
    {ModifierFlags::control, Qt::MetaModifier, XCB_MOD_MASK_4},
    {ModifierFlags::shift, Qt::ShiftModifier, XCB_MOD_MASK_SHIFT},
    {1179648, Qt::ControlModifier | Qt::ShiftModifier, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT},
    {ModifierFlags::command | ModifierFlags::option | ModifierFlags::control | ModifierFlags::shift,
     Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier,
     XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT},
};

class ModifierMapping : public ::testing::TestWithParam<ModifierCase>
{
};

TEST_P(ModifierMapping, QtModifiersBothWays)
{
    const ModifierCase c = GetParam();
    EXPECT_EQ(KeyTable::qtModifiers(c.flags), c.qt);
    EXPECT_EQ(KeyTable::modifierFlags(c.qt), c.flags);
}

TEST_P(ModifierMapping, XStateBothWaysOnTheServersModifierMapping)
{
    REQUIRE_X_SERVER();
    const ModifierCase c = GetParam();
    X11Keymap keymap(X11Connection::shared()->connection());
    EXPECT_EQ(keymap.modifierMask(c.flags), c.x);
    EXPECT_EQ(keymap.modifierFlags(c.x), c.flags);
}

INSTANTIATE_TEST_SUITE_P(Modifiers, ModifierMapping, ::testing::ValuesIn(modifierCases));

TEST(KeyTable, CapsLockIsNoModifier)
{
    EXPECT_EQ(KeyTable::qtModifiers(ModifierFlags::capsLock), Qt::NoModifier);
    if (!haveXServer())
        return;
    X11Keymap keymap(X11Connection::shared()->connection());
    EXPECT_EQ(keymap.modifierMask(ModifierFlags::capsLock), 0);
    EXPECT_EQ(keymap.modifierFlags(XCB_MOD_MASK_LOCK | keymap.numLockMask()), 0u);
}

TEST(X11Keymap, PositionsResolveAgainstTheCurrentKeymap)
{
    REQUIRE_X_SERVER();
    X11Keymap keymap(X11Connection::shared()->connection());
    EXPECT_EQ(keymap.keycodeForMacKeyCode(9), 55);  // the V position
    EXPECT_EQ(keymap.keycodeForMacKeyCode(47), 60); // where Dvorak puts V
    EXPECT_EQ(keymap.keycodeForKeysym(0x76), 55);   // "v" on the US layout of the test server
    EXPECT_EQ(keymap.macKeyCodeForKeycode(55), 9);
    EXPECT_EQ(keymap.keycodeForMacKeyCode(52), 0);
    EXPECT_EQ(keymap.numLockMask(), XCB_MOD_MASK_2);
    EXPECT_TRUE(keymap.modifierKeycodes().contains(xcb_keycode_t(37))); // Control_L
}

} // namespace
