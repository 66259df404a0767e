/*
 * Turns key strokes into named hot keys by grabbing them on the root window over Qt's own X
 * connection. registerHotKey() maps the key to an X keycode and modifiers and notes the grab in
 * m_grabs; the native event filter looks incoming keys up there and emits hotKeyPressed(). Several
 * identifiers may share one key stroke, so the server-side grab goes when the last of them does.
 * Without an X11 session the object stays idle and registering answers Unavailable.
 */
#include "Platform/X11HotKeyCenter.h"

#include "Platform/KeyTable.h"
#include "Platform/Logger.h"
#include "Platform/X11Keymap.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <cstdlib>

namespace {

const Logger &logger()
{
    static const Logger log(QStringLiteral("HotKeyCenter"));
    return log;
}

} // namespace

X11HotKeyCenter::X11HotKeyCenter(QObject *parent) : HotKeyCenter(parent)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        logger().info("Not an X11 session: no global hot keys");
        return;
    }
    m_connection = x11->connection();
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // Read once and kept, so that ungrabbing uses the same modifier masks as grabbing did.
    m_numLockMask = X11Keymap(m_connection).numLockMask();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeyCenter::~X11HotKeyCenter()
{
    if (!m_connection)
        return;
    unregisterAllHotKeys();
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

// With Num Lock on 16 and Caps Lock on 2 this gives 0, 2, 16 and 18, each added to the hot key's
// own modifiers.
QList<quint16> X11HotKeyCenter::lockVariants() const
{
    // A grab matches its modifiers exactly, so Caps Lock and Num Lock each double the grabs.
    return {0, XCB_MOD_MASK_LOCK, m_numLockMask, quint16(XCB_MOD_MASK_LOCK | m_numLockMask)};
}

HotKeyCenter::Registration X11HotKeyCenter::registerHotKey(const QString &identifier, int keyCode,
                                                           quint64 modifierFlags)
{
    // An identifier has one key stroke at a time; the old one is given up even when the new one
    // then fails.
    unregisterHotKey(identifier);
    if (!m_connection)
        return Registration::Unavailable;
    const X11Keymap keymap(m_connection);
    const Grab grab{keymap.keycodeForMacKeyCode(keyCode),
                    keymap.modifierMask(modifierFlags & ModifierFlags::shortcutMask)};
    // Keycode 0 means any key to xcb_grab_key(), so grabbing it would take the whole keyboard.
    if (grab.keycode == 0) {
        logger().error("No key for virtual key code %1: hot key %2 is not registered", keyCode, identifier);
        return Registration::UnknownKey;
    }
    // The same key stroke under another identifier is grabbed already; the grab serves both.
    for (const Grab &existing : std::as_const(m_grabs)) {
        if (existing == grab) {
            m_grabs.insert(identifier, grab);
            return Registration::Registered;
        }
    }

    QList<xcb_void_cookie_t> cookies;
    for (quint16 variant : lockVariants())
        cookies.append(xcb_grab_key_checked(m_connection, false, m_root, grab.modifiers | variant, grab.keycode,
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool taken = false;
    // All grabs are sent before the first check, which saves waiting for each in turn. A single
    // variant refused with XCB_ACCESS makes the hot key count as taken.
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            taken = taken || error->error_code == XCB_ACCESS;
            std::free(error);
        }
    }
    if (taken) {
        // Let go of the variants that did succeed, so nothing half-registered stays behind.
        for (quint16 variant : lockVariants())
            xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers | variant);
        xcb_flush(m_connection);
        logger().error("Hot key %1 is held by another program", identifier);
        return Registration::KeyTaken;
    }
    m_grabs.insert(identifier, grab);
    logger().debug("Registered hot key %1", identifier);
    return Registration::Registered;
}

void X11HotKeyCenter::release(const Grab &grab)
{
    // The caller has to take its own entry out of m_grabs first, or this loop would find it and
    // keep the grab.
    for (const Grab &other : std::as_const(m_grabs)) {
        if (other == grab)
            return;
    }
    for (quint16 variant : lockVariants())
        xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers | variant);
    xcb_flush(m_connection);
}

void X11HotKeyCenter::unregisterHotKey(const QString &identifier)
{
    if (!m_connection || !m_grabs.contains(identifier))
        return;
    const Grab grab = m_grabs.take(identifier);
    release(grab);
}

void X11HotKeyCenter::unregisterAllHotKeys()
{
    const QStringList identifiers = m_grabs.keys();
    for (const QString &identifier : identifiers)
        unregisterHotKey(identifier);
}

bool X11HotKeyCenter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || m_grabs.isEmpty())
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Grabbed keys arrive on the root window, except while one of our own windows holds the keyboard (the
    // float panel grabs it while shown): then they arrive there, and must still work as hot keys.
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    // The low byte holds the modifiers, higher bits the pointer buttons. Control (4) with Caps
    // Lock (2) and Num Lock (16) is 22 and comes out as 4.
    const quint16 modifiers = key->state & 0xff & ~(XCB_MOD_MASK_LOCK | m_numLockMask);
    QStringList matching;
    for (auto it = m_grabs.constBegin(); it != m_grabs.constEnd(); ++it) {
        if (it->keycode == key->detail && it->modifiers == modifiers)
            matching.append(it.key());
    }
    if (matching.isEmpty())
        return false;
    if (type == XCB_KEY_PRESS) {
        matching.sort();
        for (const QString &identifier : std::as_const(matching))
            Q_EMIT hotKeyPressed(identifier);
    }
    // Releases are swallowed too, so that Qt does not see the end of a key press it was not shown.
    return true;
}
