/*
 * Translates between stored key codes and modifier flags on one side and X keycodes and state bits
 * on the other. The constructor reads the server's modifier mapping and works out from it which
 * bits stand for Alt, Super and Num Lock; the mask conversions then rely on those bits for the
 * life of the object. Key lookups go through the key table and the symbol table, which the object
 * owns.
 */
#include "Platform/X11Keymap.h"

#include "Platform/KeyTable.h"

#include <cstdlib>
#include <memory>

#include <xcb/xcb_keysyms.h>

namespace {

constexpr quint32 keysymAltL = 0xffe9;
constexpr quint32 keysymMetaL = 0xffe7;
constexpr quint32 keysymSuperL = 0xffeb;
constexpr quint32 keysymNumLock = 0xff7f;

} // namespace

X11Keymap::X11Keymap(xcb_connection_t *connection) : m_connection(connection)
{
    m_symbols = xcb_key_symbols_alloc(connection);

    xcb_get_modifier_mapping_cookie_t cookie = xcb_get_modifier_mapping(connection);
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_modifier_mapping_reply(connection, cookie, nullptr), &std::free);
    // Sized even when the reply fails, so maskForKeysym() finds eight empty lists and the default
    // masks stay in force.
    m_modifierMap.resize(8);
    if (reply) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply.get());
        const int perModifier = reply->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                // The keycodes lie in one flat array, a row per modifier: with 4 per modifier, the
                // second key of Control (index 2) is at 2 * 4 + 1 = 9. Unused places hold 0.
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code == 0)
                    continue;
                m_modifierMap[modifier].append(code);
                if (!m_modifierKeycodes.contains(code))
                    m_modifierKeycodes.append(code);
            }
        }
    }
    // These lookups need the filled modifier map. Meta_L counts only when Alt_L is bound to no
    // modifier.
    if (quint16 mask = maskForKeysym(keysymAltL))
        m_altMask = mask;
    else if (quint16 metaMask = maskForKeysym(keysymMetaL))
        m_altMask = metaMask;
    if (quint16 mask = maskForKeysym(keysymSuperL))
        m_superMask = mask;
    if (quint16 mask = maskForKeysym(keysymNumLock))
        m_numLockMask = mask;
}

X11Keymap::~X11Keymap()
{
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
}

quint16 X11Keymap::maskForKeysym(quint32 keysym) const
{
    const xcb_keycode_t code = keycodeForKeysym(keysym);
    if (code == 0)
        return 0;
    for (int modifier = 0; modifier < m_modifierMap.size(); ++modifier) {
        // The lowest modifier holding the key wins; index 3 gives 1 << 3 = 8, which is Mod1.
        if (m_modifierMap[modifier].contains(code))
            return quint16(1u << modifier);
    }
    return 0;
}

xcb_keycode_t X11Keymap::keycodeForKeysym(quint32 keysym) const
{
    if (!m_symbols || keysym == 0)
        return 0;
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(xcb_key_symbols_get_keycode(m_symbols, keysym),
                                                               &std::free);
    return codes ? codes.get()[0] : 0;
}

xcb_keycode_t X11Keymap::keycodeForMacKeyCode(int macKeyCode) const
{
    const std::optional<KeyTableEntry> entry = KeyTable::entryForMacKeyCode(macKeyCode);
    if (!entry)
        return 0;
    // A virtual key code names a position, so the key in that position is pressed whatever the layout
    // puts on it; only a keymap without that key falls back to the key carrying the US symbol.
    const int positional = entry->evdevCode + 8;
    // Evdev code 30 becomes keycode 38. A sum above 255 would wrap in the 8-bit keycode type and
    // name another key.
    if (positional <= 255 && m_symbols) {
        for (int column = 0; column < 4; ++column) {
            if (xcb_key_symbols_get_keysym(m_symbols, xcb_keycode_t(positional), column) != 0)
                return xcb_keycode_t(positional);
        }
    }
    return keycodeForKeysym(entry->keysym);
}

std::optional<int> X11Keymap::macKeyCodeForKeycode(xcb_keycode_t keycode) const
{
    if (const std::optional<KeyTableEntry> entry = KeyTable::entryForXKeycode(keycode))
        return entry->macKeyCode;
    return std::nullopt;
}

quint16 X11Keymap::modifierMask(quint64 modifierFlags) const
{
    quint16 mask = 0;
    if (modifierFlags & ModifierFlags::command)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifierFlags & ModifierFlags::option)
        mask |= m_altMask;
    if (modifierFlags & ModifierFlags::control)
        mask |= m_superMask;
    if (modifierFlags & ModifierFlags::shift)
        mask |= XCB_MOD_MASK_SHIFT;
    return mask;
}

// Bits outside the four masks, such as Caps Lock, are dropped: state 7 (Shift 1, Lock 2, Control
// 4) gives command and shift. Should Alt and Super share a bit, that bit sets both option and
// control.
quint64 X11Keymap::modifierFlags(quint16 state) const
{
    quint64 flags = 0;
    if (state & XCB_MOD_MASK_CONTROL)
        flags |= ModifierFlags::command;
    if (state & m_altMask)
        flags |= ModifierFlags::option;
    if (state & m_superMask)
        flags |= ModifierFlags::control;
    if (state & XCB_MOD_MASK_SHIFT)
        flags |= ModifierFlags::shift;
    return flags;
}
