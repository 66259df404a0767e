/*
 * Translates keys and modifiers between the stored macOS form and the forms that Linux and Qt use.
 * The key lookups search one constant table row by row and answer a copy of the matching row, so a
 * caller goes from a macOS code, an evdev code or a Qt key to that row's other columns; a key
 * without a row gives no value. Modifier masks are converted apart from the table, bit by bit, and
 * the two directions are not exact inverses. The table is built on first use and does not change
 * afterwards.
 */
#include "Platform/KeyTable.h"

#include <Qt>

// Rows stand in ascending order of macKeyCode, and no macKeyCode or evdevCode occurs twice, which
// lets the lookups by those codes stop at their first hit; a new row has to keep both unique. Qt
// keys do repeat: Key_Minus is in row 27 and, marked as a keypad key, in row 78, while Control,
// Shift, Alt and Meta each have a left and a right row.
const QList<KeyTableEntry> &KeyTable::entries()
{
    // Modifier keys follow the modifier mapping: the Command keys are the Ctrl keys, the Control keys the
    // Super keys. The Help key sits where PC keyboards have Insert, keypad Clear where they have Num Lock.
    static const QList<KeyTableEntry> table = {
        {0, 30, 0x61, Qt::Key_A},
        {1, 31, 0x73, Qt::Key_S},
        {2, 32, 0x64, Qt::Key_D},
        {3, 33, 0x66, Qt::Key_F},
        {4, 35, 0x68, Qt::Key_H},
        {5, 34, 0x67, Qt::Key_G},
        {6, 44, 0x7a, Qt::Key_Z},
        {7, 45, 0x78, Qt::Key_X},
        {8, 46, 0x63, Qt::Key_C},
        {9, 47, 0x76, Qt::Key_V},
        {10, 86, 0x3c, Qt::Key_Less},
        {11, 48, 0x62, Qt::Key_B},
        {12, 16, 0x71, Qt::Key_Q},
        {13, 17, 0x77, Qt::Key_W},
        {14, 18, 0x65, Qt::Key_E},
        {15, 19, 0x72, Qt::Key_R},
        {16, 21, 0x79, Qt::Key_Y},
        {17, 20, 0x74, Qt::Key_T},
        {18, 2, 0x31, Qt::Key_1},
        {19, 3, 0x32, Qt::Key_2},
        {20, 4, 0x33, Qt::Key_3},
        {21, 5, 0x34, Qt::Key_4},
        {22, 7, 0x36, Qt::Key_6},
        {23, 6, 0x35, Qt::Key_5},
        {24, 13, 0x3d, Qt::Key_Equal},
        {25, 10, 0x39, Qt::Key_9},
        {26, 8, 0x37, Qt::Key_7},
        {27, 12, 0x2d, Qt::Key_Minus},
        {28, 9, 0x38, Qt::Key_8},
        {29, 11, 0x30, Qt::Key_0},
        {30, 27, 0x5d, Qt::Key_BracketRight},
        {31, 24, 0x6f, Qt::Key_O},
        {32, 22, 0x75, Qt::Key_U},
        {33, 26, 0x5b, Qt::Key_BracketLeft},
        {34, 23, 0x69, Qt::Key_I},
        {35, 25, 0x70, Qt::Key_P},
        {36, 28, 0xff0d, Qt::Key_Return},
        {37, 38, 0x6c, Qt::Key_L},
        {38, 36, 0x6a, Qt::Key_J},
        {39, 40, 0x27, Qt::Key_Apostrophe},
        {40, 37, 0x6b, Qt::Key_K},
        {41, 39, 0x3b, Qt::Key_Semicolon},
        {42, 43, 0x5c, Qt::Key_Backslash},
        {43, 51, 0x2c, Qt::Key_Comma},
        {44, 53, 0x2f, Qt::Key_Slash},
        {45, 49, 0x6e, Qt::Key_N},
        {46, 50, 0x6d, Qt::Key_M},
        {47, 52, 0x2e, Qt::Key_Period},
        {48, 15, 0xff09, Qt::Key_Tab},
        {49, 57, 0x20, Qt::Key_Space},
        {50, 41, 0x60, Qt::Key_QuoteLeft},
        {51, 14, 0xff08, Qt::Key_Backspace},
        {53, 1, 0xff1b, Qt::Key_Escape},
        {54, 97, 0xffe4, Qt::Key_Control},
        {55, 29, 0xffe3, Qt::Key_Control},
        {56, 42, 0xffe1, Qt::Key_Shift},
        {57, 58, 0xffe5, Qt::Key_CapsLock},
        {58, 56, 0xffe9, Qt::Key_Alt},
        {59, 125, 0xffeb, Qt::Key_Meta},
        {60, 54, 0xffe2, Qt::Key_Shift},
        {61, 100, 0xffea, Qt::Key_Alt},
        {62, 126, 0xffec, Qt::Key_Meta},
        {64, 187, 0xffce, Qt::Key_F17},
        {65, 83, 0xffae, Qt::Key_Period, true},
        {67, 55, 0xffaa, Qt::Key_Asterisk, true},
        {69, 78, 0xffab, Qt::Key_Plus, true},
        {71, 69, 0xff7f, Qt::Key_NumLock, true},
        {72, 115, 0x1008ff13, Qt::Key_VolumeUp},
        {73, 114, 0x1008ff11, Qt::Key_VolumeDown},
        {74, 113, 0x1008ff12, Qt::Key_VolumeMute},
        {75, 98, 0xffaf, Qt::Key_Slash, true},
        {76, 96, 0xff8d, Qt::Key_Enter, true},
        {78, 74, 0xffad, Qt::Key_Minus, true},
        {79, 188, 0xffcf, Qt::Key_F18},
        {80, 189, 0xffd0, Qt::Key_F19},
        {81, 117, 0xffbd, Qt::Key_Equal, true},
        {82, 82, 0xffb0, Qt::Key_0, true},
        {83, 79, 0xffb1, Qt::Key_1, true},
        {84, 80, 0xffb2, Qt::Key_2, true},
        {85, 81, 0xffb3, Qt::Key_3, true},
        {86, 75, 0xffb4, Qt::Key_4, true},
        {87, 76, 0xffb5, Qt::Key_5, true},
        {88, 77, 0xffb6, Qt::Key_6, true},
        {89, 71, 0xffb7, Qt::Key_7, true},
        {90, 190, 0xffd1, Qt::Key_F20},
        {91, 72, 0xffb8, Qt::Key_8, true},
        {92, 73, 0xffb9, Qt::Key_9, true},
        {96, 63, 0xffc2, Qt::Key_F5},
        {97, 64, 0xffc3, Qt::Key_F6},
        {98, 65, 0xffc4, Qt::Key_F7},
        {99, 61, 0xffc0, Qt::Key_F3},
        {100, 66, 0xffc5, Qt::Key_F8},
        {101, 67, 0xffc6, Qt::Key_F9},
        {103, 87, 0xffc8, Qt::Key_F11},
        {105, 183, 0xffca, Qt::Key_F13},
        {106, 186, 0xffcd, Qt::Key_F16},
        {107, 184, 0xffcb, Qt::Key_F14},
        {109, 68, 0xffc7, Qt::Key_F10},
        {111, 88, 0xffc9, Qt::Key_F12},
        {113, 185, 0xffcc, Qt::Key_F15},
        {114, 110, 0xff63, Qt::Key_Insert},
        {115, 102, 0xff50, Qt::Key_Home},
        {116, 104, 0xff55, Qt::Key_PageUp},
        {117, 111, 0xffff, Qt::Key_Delete},
        {118, 62, 0xffc1, Qt::Key_F4},
        {119, 107, 0xff57, Qt::Key_End},
        {120, 60, 0xffbf, Qt::Key_F2},
        {121, 109, 0xff56, Qt::Key_PageDown},
        {122, 59, 0xffbe, Qt::Key_F1},
        {123, 105, 0xff51, Qt::Key_Left},
        {124, 106, 0xff53, Qt::Key_Right},
        {125, 108, 0xff54, Qt::Key_Down},
        {126, 103, 0xff52, Qt::Key_Up},
    };
    return table;
}

// The codes have gaps, so callers must expect no value: 36 gives the Return row with evdev code
// 28, but 52 has no row, and neither has the -1 that KeyEvent uses for an unknown key.
std::optional<KeyTableEntry> KeyTable::entryForMacKeyCode(int macKeyCode)
{
    for (const KeyTableEntry &entry : entries()) {
        if (entry.macKeyCode == macKeyCode)
            return entry;
    }
    return std::nullopt;
}

// X keycodes arrive here through entryForXKeycode with 8 taken off: keycode 38 becomes 30, the row
// of Key_A with macKeyCode 0. The lowest evdev code in the table is 1, so zero and negative
// results of that subtraction find nothing.
std::optional<KeyTableEntry> KeyTable::entryForEvdevCode(int evdevCode)
{
    for (const KeyTableEntry &entry : entries()) {
        if (entry.evdevCode == evdevCode)
            return entry;
    }
    return std::nullopt;
}

// The keypad argument has to match exactly, as it alone tells equal symbols apart: Key_Period
// gives evdev code 52 without it and 83 with it.
std::optional<KeyTableEntry> KeyTable::entryForQtKey(int qtKey, bool keypad)
{
    // The left and right modifier keys give the same Qt key: answer the left one, which has the lower code.
    std::optional<KeyTableEntry> found;
    // The search runs through the whole table instead of stopping at a hit, because a later row
    // may hold the left key.
    for (const KeyTableEntry &entry : entries()) {
        if (entry.qtKey != qtKey || entry.keypad != keypad)
            continue;
        // For Key_Control the right key's row comes first, with evdev code 97; the next row has
        // 29, which is lower and replaces it, so the answer is macKeyCode 55 and not 54.
        if (!found || entry.evdevCode < found->evdevCode)
            found = entry;
    }
    return found;
}

// Bits other than these four, such as capsLock, numericPad and function, are dropped without
// notice. A stored mask of 0x120000 is command plus shift and gives ControlModifier with
// ShiftModifier.
Qt::KeyboardModifiers KeyTable::qtModifiers(quint64 modifierFlags)
{
    Qt::KeyboardModifiers modifiers;
    if (modifierFlags & ModifierFlags::command)
        modifiers |= Qt::ControlModifier;
    if (modifierFlags & ModifierFlags::option)
        modifiers |= Qt::AltModifier;
    if (modifierFlags & ModifierFlags::control)
        modifiers |= Qt::MetaModifier;
    if (modifierFlags & ModifierFlags::shift)
        modifiers |= Qt::ShiftModifier;
    return modifiers;
}

// Caps Lock never comes out of this conversion, since Qt has no keyboard modifier for it;
// KeyEvent::fromQKeyEvent adds that bit itself from the key's own event.
quint64 KeyTable::modifierFlags(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlags::command;
    if (modifiers & Qt::AltModifier)
        flags |= ModifierFlags::option;
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlags::control;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlags::shift;
    // This bit goes one way only, as qtModifiers does not turn numericPad back into
    // KeypadModifier. Ctrl on a keypad key gives 0x300000 here, and converting that back leaves
    // ControlModifier alone.
    if (modifiers & Qt::KeypadModifier)
        flags |= ModifierFlags::numericPad;
    return flags;
}
