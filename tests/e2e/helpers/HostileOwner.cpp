// A clipboard owner that misbehaves, for the capture end-to-end tests and the responsiveness benchmark. It takes
// CLIPBOARD, prints "owner" once the server has made it the owner, and keeps it until it is killed:
//   HostileOwner never        answers no request at all
//   HostileOwner drip         offers UTF8_STRING in chunks, one every 2.9 s after the reader asked for it
//   HostileOwner garbage N    offers N targets that are no atoms of the server
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// main sets both before it calls atom() or answer(), which use them without any check.
xcb_connection_t *c = nullptr;
xcb_window_t window = 0;

// Waits for the server's reply, so each call costs a round trip. The 0 means a name the server
// does not know yet is created, and a failed reply gives XCB_ATOM_NONE.
xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// Tells the requestor that its conversion is finished. The data must already be in the property,
// because the requestor reads it on this event; XCB_ATOM_NONE as the property means refusal. The
// event stays in the output buffer until the main loop flushes.
void answer(const xcb_selection_request_event_t *request, xcb_atom_t property)
{
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = property;
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
}

// One running incremental transfer. chunksLeft falls from 5 to 0, and at 0 the empty chunk that
// ends the transfer is still owed.
struct Drip
{
    xcb_window_t requestor;
    xcb_atom_t property;
    int chunksLeft;
    Clock::time_point due; // when the next chunk goes out; max while the reader has not taken the last one
};
// Keyed by window and property, so one window can run several transfers at once. A new request for
// the same pair starts that transfer over.
std::map<std::pair<xcb_window_t, xcb_atom_t>, Drip> drips;
constexpr int dripChunks = 5;
// Counted from each deletion by the reader. Five data chunks and the empty one make six pauses, so
// a whole transfer takes at least 6 x 2.9 = 17.4 s.
constexpr auto dripPause = std::chrono::milliseconds(2900);

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // Text that is no number becomes 0, and with 0 or less the target list stays empty.
    const int garbageCount = argc > 2 ? std::atoi(argv[2]) : 16000;
    if (mode != "never" && mode != "drip" && mode != "garbage") {
        std::fprintf(stderr, "usage: HostileOwner never|drip|garbage [N]\n");
        return 2;
    }
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "HostileOwner: no X display\n");
        return 1;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    // Never mapped: the window exists only to own the selection.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t incr = atom("INCR");
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    // A round trip, so the server has made us the owner before we say so.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("owner\n");
    std::fflush(stdout);

    if (mode == "never") {
        // Read nothing, answer nothing; the server queues the requests.
        for (;;)
            pause();
    }

    std::vector<xcb_atom_t> garbage;
    // Counts up from the base, so the default of 16000 ends at 0x1fff3e7f.
    for (int i = 0; i < garbageCount; ++i)
        garbage.push_back(xcb_atom_t(0x1fff0000u + uint32_t(i)));

    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        // Empties xcb's own queue before sleeping. An event already read from the socket would not
        // wake poll().
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            // The top bit only marks events sent by another client, so it is masked off before
            // comparing.
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
                // Older clients may name no property; the convention is then to use the target
                // atom as the property.
                const xcb_atom_t property = request->property ? request->property : request->target;
                if (request->target == targets) {
                    if (mode == "garbage") {
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                            uint32_t(garbage.size()), garbage.data());
                    } else {
                        const xcb_atom_t offered[] = {targets, utf8};
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                            2, offered);
                    }
                    answer(request, property);
                } else if (mode == "drip" && request->target == utf8) {
                    // Must come before the property is written and the reader is told, or its
                    // first deletion could go unseen and the transfer would never start. The event
                    // mask is kept per client, so the reader's own one is unchanged.
                    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &mask);
                    // INCR announces a lower bound of the total size, here 4096 x 5 = 20480 bytes.
                    const uint32_t size = 4096 * dripChunks;
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, incr, 32, 1, &size);
                    drips[{request->requestor, property}] =
                        Drip{request->requestor, property, dripChunks, Clock::time_point::max()};
                    answer(request, property);
                } else {
                    answer(request, XCB_ATOM_NONE);
                }
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                auto it = drips.find({notify->window, notify->atom});
                // Our own writes raise this event too, with the state for a new value. Only a
                // deletion shows that the reader has taken the chunk.
                if (it != drips.end() && notify->state == XCB_PROPERTY_DELETE)
                    it->second.due = Clock::now() + dripPause;
            }
            std::free(event);
        }
        const auto now = Clock::now();
        auto timeout = std::chrono::milliseconds(1000);
        for (auto it = drips.begin(); it != drips.end();) {
            Drip &drip = it->second;
            if (drip.due <= now) {
                // A property of zero length is how INCR marks the end of the data.
                const std::string chunk(drip.chunksLeft > 0 ? 4096 : 0, 'd');
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, drip.requestor, drip.property, utf8, 8,
                                    uint32_t(chunk.size()), chunk.data());
                drip.due = Clock::time_point::max();
                // Compares the value before the decrement: the fifth chunk goes out at 1 and keeps
                // the entry, the empty one at 0 and removes it. erase() already gives the next
                // entry, hence the continue past ++it.
                if (drip.chunksLeft-- == 0) {
                    it = drips.erase(it);
                    continue;
                }
            } else if (drip.due != Clock::time_point::max()) {
                timeout = std::min(timeout, std::chrono::duration_cast<std::chrono::milliseconds>(drip.due - now));
            }
            ++it;
        }
        xcb_flush(c);
        if (xcb_connection_has_error(c))
            return 1;
        // Sleeps until the nearest chunk is due, at most 1000 ms. A remainder of 0.4 ms is cut to
        // 0, which would make the loop spin, so the minimum is 1 ms.
        poll(&fd, 1, int(std::max<long long>(1, timeout.count())));
    }
}
