/*
 * Turns one stored key code and modifier mask into a run of fake key events on the shared X
 * connection. postKeyStroke() reads the keymap afresh for each stroke, lifts modifiers that are
 * down, then wraps the key's press and release in those of the wanted modifiers. The requests go
 * out together and their errors are gathered only afterwards, so a false result can still mean
 * that part of the stroke arrived.
 */
#include "Platform/X11KeyEventPoster.h"

#include "Platform/KeyTable.h"
#include "Platform/Logger.h"
#include "Platform/X11Connection.h"
#include "Platform/X11Keymap.h"

#include <QList>

#include <cstdlib>
#include <memory>

#include <xcb/xtest.h>

namespace {

const Logger &logger()
{
    static const Logger log(QStringLiteral("KeyEventPoster"));
    return log;
}

// The left-hand key of each modifier, by keysym.
struct ModifierKey
{
    quint64 flag;
    quint32 keysym;
};
constexpr ModifierKey modifierKeys[] = {
    {ModifierFlags::command, 0xffe3}, // Control_L
    {ModifierFlags::option, 0xffe9},  // Alt_L
    {ModifierFlags::control, 0xffeb}, // Super_L
    {ModifierFlags::shift, 0xffe1},   // Shift_L
};

} // namespace

X11KeyEventPoster::X11KeyEventPoster(std::shared_ptr<X11Connection> connection) : m_x(std::move(connection)) {}

bool X11KeyEventPoster::postKeyStroke(int macKeyCode, quint64 modifierFlags)
{
    // An XTest request to a server without the extension would shut down the xcb connection, so
    // this check comes before anything is sent.
    if (!m_x || m_x->hasError() || !m_x->hasExtension(&xcb_test_id)) {
        logger().error("Cannot post key events: no X server with the XTest extension");
        return false;
    }
    xcb_connection_t *c = m_x->connection();
    const X11Keymap keymap(c);
    const xcb_keycode_t key = keymap.keycodeForMacKeyCode(macKeyCode);
    if (key == 0) {
        logger().error("Cannot post key events: the keymap has no key for virtual key code %1", macKeyCode);
        return false;
    }
    QList<xcb_keycode_t> modifiers;
    for (const ModifierKey &modifier : modifierKeys) {
        if (!(modifierFlags & modifier.flag))
            continue;
        // A modifier without a key in the keymap is left out, and the stroke is sent without it.
        if (const xcb_keycode_t code = keymap.keycodeForKeysym(modifier.keysym))
            modifiers.append(code);
    }

    auto fake = [&](uint8_t type, xcb_keycode_t code) {
        return xcb_test_fake_input_checked(c, type, code, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    };
    QList<xcb_void_cookie_t> cookies;

    // A modifier still held from the shortcut that asked for the paste would join the key stroke.
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> pressed(
        xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr), &std::free);
    if (pressed) {
        for (xcb_keycode_t code : keymap.modifierKeycodes()) {
            // The reply holds one bit per keycode: keycode 37 is byte 4, bit 5. Keys released here
            // are not pressed again afterwards.
            if (pressed->keys[code / 8] & (1 << (code % 8)))
                cookies.append(fake(XCB_KEY_RELEASE, code));
        }
    }
    for (xcb_keycode_t code : modifiers)
        cookies.append(fake(XCB_KEY_PRESS, code));
    cookies.append(fake(XCB_KEY_PRESS, key));
    cookies.append(fake(XCB_KEY_RELEASE, key));
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        cookies.append(fake(XCB_KEY_RELEASE, *it));
    xcb_flush(c);

    bool posted = true;
    // Each checked cookie has to be collected, so the loop goes on past the first error.
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
            posted = false;
            std::free(error);
        }
    }
    if (!posted)
        logger().error("The X server refused a synthetic key event");
    return posted;
}
