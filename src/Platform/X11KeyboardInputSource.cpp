/*
 * Walks from Qt's X connection through the core keyboard's device id, keymap and state to the name
 * of the layout in effect. The first step to fail ends the call with nullopt, and no keymap or
 * state is kept between calls.
 */
#include "Platform/X11KeyboardInputSource.h"

#include "Platform/Logger.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <memory>

#include <xkbcommon/xkbcommon-x11.h>

namespace {

const Logger &logger()
{
    static const Logger log(QStringLiteral("KeyboardInputSource"));
    return log;
}

struct ContextDeleter
{
    void operator()(xkb_context *context) const { xkb_context_unref(context); }
};
struct KeymapDeleter
{
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};
struct StateDeleter
{
    void operator()(xkb_state *state) const { xkb_state_unref(state); }
};

} // namespace

std::optional<QString> X11KeyboardInputSource::currentKeyboardLayoutName()
{
    // Null before the application exists and on platforms other than X11. The connection stays
    // Qt's and is not closed here.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    // Has to succeed before the other xkb_x11 calls can use this connection.
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        logger().info("The X server offers no keyboard extension: no layout to read");
        return std::nullopt;
    }
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0)
        return std::nullopt;
    // The keymap comes from the server, so no include paths for keymap files are needed.
    std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES));
    if (!context)
        return std::nullopt;
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return std::nullopt;
    std::unique_ptr<xkb_state, StateDeleter> state(xkb_x11_state_new_from_device(keymap.get(), connection, device));
    if (!state)
        return std::nullopt;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap.get());
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        // The answer is 1 for active, 0 for inactive and -1 for an error. With two layouts and the
        // second locked, index 0 is passed over and index 1 gives the name.
        if (xkb_state_layout_index_is_active(state.get(), layout, XKB_STATE_LAYOUT_EFFECTIVE) <= 0)
            continue;
        const char *name = xkb_keymap_layout_get_name(keymap.get(), layout);
        return name ? std::optional<QString>(QString::fromUtf8(name)) : std::nullopt;
    }
    return std::nullopt;
}
