#pragma once
// The X side of the key table: the current keymap and modifier mapping of one X server, read when made.
// Key codes and masks as the application stores them become X keycodes and modifier state bits.

#include <QList>

#include <optional>

#include <xcb/xcb.h>

typedef struct _XCBKeySymbols xcb_key_symbols_t;

class X11Keymap
{
public:
    explicit X11Keymap(xcb_connection_t *connection);
    ~X11Keymap();
    X11Keymap(const X11Keymap &) = delete;
    X11Keymap &operator=(const X11Keymap &) = delete;

    // The keycode of the key at the virtual key code's position; 0 when the keymap has no such key.
    xcb_keycode_t keycodeForMacKeyCode(int macKeyCode) const;
    std::optional<int> macKeyCodeForKeycode(xcb_keycode_t keycode) const;
    xcb_keycode_t keycodeForKeysym(quint32 keysym) const;

    // The X state bits for a stored modifier mask, and back.
    quint16 modifierMask(quint64 modifierFlags) const;
    quint64 modifierFlags(quint16 state) const;

    quint16 capsLockMask() const { return XCB_MOD_MASK_LOCK; }
    quint16 numLockMask() const { return m_numLockMask; }
    // Every keycode the modifier mapping binds to a modifier.
    QList<xcb_keycode_t> modifierKeycodes() const { return m_modifierKeycodes; }

private:
    quint16 maskForKeysym(quint32 keysym) const;

    xcb_connection_t *m_connection;
    xcb_key_symbols_t *m_symbols = nullptr;
    QList<QList<xcb_keycode_t>> m_modifierMap; // per modifier index (Shift, Lock, Control, Mod1..Mod5)
    QList<xcb_keycode_t> m_modifierKeycodes;
    quint16 m_altMask = XCB_MOD_MASK_1;
    quint16 m_superMask = XCB_MOD_MASK_4;
    quint16 m_numLockMask = XCB_MOD_MASK_2;
};
