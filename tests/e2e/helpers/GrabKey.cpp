// Another program holding a key stroke: grabs an X keycode with a modifier mask on the root window (with every
// Caps Lock and Num Lock variant) and keeps it until it is ended, so that a later grab of the same stroke fails.
//
//     GrabKey <keycode> <modifier-mask> [--once]
// Prints "grabbed" once the server has granted the grab, "refused" and exits 1 when it has not. With --once it
// exits 0 right after a granted grab: a check that nobody else holds the stroke.
#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

int main(int argc, char *argv[])
{
    if (argc != 3 && !(argc == 4 && std::string_view(argv[3]) == "--once"))
        return 2;
    const auto keycode = xcb_keycode_t(std::atoi(argv[1]));
    const auto modifiers = uint16_t(std::atoi(argv[2]));
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 2;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    bool granted = true;
    for (uint16_t lock : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), uint16_t(XCB_MOD_MASK_2),
                          uint16_t(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)}) {
        xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 1, root, modifiers | lock, keycode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            granted = false;
            std::free(error);
        }
    }
    std::puts(granted ? "grabbed" : "refused");
    std::fflush(stdout);
    if (!granted)
        return 1;
    if (argc == 4)
        return 0;
    // Key events of the grab are read and dropped until the process is ended.
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection))
        std::free(event);
    return 0;
}
