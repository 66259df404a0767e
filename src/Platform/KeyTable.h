#pragma once
// The one table between the keys and modifiers as the application stores them (macOS virtual key codes
// and modifier masks) and the keys of this system (evdev codes, X keysyms, Qt keys and modifiers).

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// Modifier masks as the application stores them.
struct ModifierFlags
{
    static constexpr quint64 capsLock = 0x10000;
    static constexpr quint64 shift = 0x20000;
    static constexpr quint64 control = 0x40000;
    static constexpr quint64 option = 0x80000;
    static constexpr quint64 command = 0x100000;
    static constexpr quint64 numericPad = 0x200000;
    static constexpr quint64 function = 0x800000;
    static constexpr quint64 deviceIndependentFlagsMask = 0xffff0000;
    // The modifiers a shortcut may carry; Caps Lock never counts.
    static constexpr quint64 shortcutMask = shift | control | option | command;
};

struct KeyTableEntry
{
    int macKeyCode; // virtual key code: a key's position on the ANSI keyboard
    int evdevCode;  // the Linux input code of the key in the same position
    quint32 keysym; // what the key gives on a US layout without modifiers
    int qtKey;      // Qt::Key of that symbol
    bool keypad = false;
};

class KeyTable
{
public:
    static const QList<KeyTableEntry> &entries();
    static std::optional<KeyTableEntry> entryForMacKeyCode(int macKeyCode);
    static std::optional<KeyTableEntry> entryForEvdevCode(int evdevCode);
    // X servers with evdev rules number their keys as the Linux input code plus 8.
    static std::optional<KeyTableEntry> entryForXKeycode(int xKeycode) { return entryForEvdevCode(xKeycode - 8); }
    static std::optional<KeyTableEntry> entryForQtKey(int qtKey, bool keypad);

    // Command = Ctrl, Option = Alt, Control = Super (Meta in Qt), Shift = Shift.
    static Qt::KeyboardModifiers qtModifiers(quint64 modifierFlags);
    static quint64 modifierFlags(Qt::KeyboardModifiers modifiers);
};
