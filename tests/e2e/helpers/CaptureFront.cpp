// A small X11 client for the capture end-to-end tests: a window that can be the front application, and a
// clipboard owner that offers exactly the targets it is told to (large data in chunks), or never answers.
//
// Commands on standard input, one per line; after each it prints "ok" on standard output:
//   copy TARGET=VALUE ...   owns CLIPBOARD and offers each target; VALUE is text (no blanks), @FILE (the file's
//                           bytes) or *N (N bytes of 'a')
//   hang                    owns CLIPBOARD from another connection that never answers
//   switch WINDOW           asks the window manager to activate the window
//   quit
// At start it prints "window <id>" once its window is mapped. The optional argument is the window's class
// (CaptureFront when none is given).
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

xcb_connection_t *c = nullptr;
xcb_window_t window = 0;
// Server time of the last successful call to own(), handed out when a requestor asks for
// TIMESTAMP.
xcb_timestamp_t ownTime = XCB_CURRENT_TIME;
// Kept open after hang() returns, because the server drops a selection when its owner's connection
// closes.
xcb_connection_t *hangConnection = nullptr;

// Creates the atom if the server does not know it yet. Each call waits for a round trip, during
// which xcb may queue events that arrive meanwhile.
xcb_atom_t atom(const std::string &name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

struct Offer
{
    xcb_atom_t target;
    std::string bytes;
};
// What CLIPBOARD currently offers. Empty means that requests are refused, which is the state after
// another client takes the selection or after hang().
std::vector<Offer> offers;

// One chunked send in progress. It holds its own copy of the bytes, so clearing or replacing the
// offers does not cut it short.
struct Transfer
{
    xcb_atom_t type;
    std::string bytes;
    size_t offset = 0;
};
// Keyed by requestor window and property, so one client can fetch several targets at once through
// different properties.
std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers;
// Also the limit for a single reply: 65536 bytes go out in one property, 65537 start a chunked
// transfer.
constexpr size_t chunkSize = 64 * 1024;

void handleEvent(const xcb_generic_event_t *event);

// Blocks until the notification arrives, which relies on the window having been created with the
// property-change mask. Ends the program if the connection is lost.
xcb_timestamp_t serverTime()
{
    // A zero-length append to our own property comes back as a PropertyNotify carrying the server's time.
    const xcb_atom_t property = atom("CAPTURE_FRONT_TIME");
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    for (;;) {
        xcb_generic_event_t *event = xcb_wait_for_event(c);
        if (!event)
            std::exit(1);
        // The top bit marks events sent by another client with SendEvent; masking it leaves the
        // plain event type.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (notify->window == window && notify->atom == property) {
                const xcb_timestamp_t time = notify->time;
                std::free(event);
                return time;
            }
        }
        // Events taken from the queue here will not be seen by the main loop, so requests and
        // transfers must be served on the spot.
        handleEvent(event);
        std::free(event);
    }
}

// Tells the requestor that its request is finished; XCB_ATOM_NONE as the property means refused.
// The data must be written to the property beforehand, since the requestor may read it as soon as
// this arrives.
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

void handleRequest(const xcb_selection_request_event_t *request)
{
    // Older clients may leave the property empty, and the convention is then to use the target
    // atom as the property name.
    const xcb_atom_t property = request->property ? request->property : request->target;
    if (request->owner != window || offers.empty())
        return answer(request, XCB_ATOM_NONE);
    if (request->target == atom("TARGETS")) {
        // The two built-in targets come first, so a single offer yields three atoms. With format
        // 32 the length passed below counts atoms, not bytes.
        std::vector<xcb_atom_t> targets{atom("TARGETS"), atom("TIMESTAMP")};
        for (const Offer &offer : offers)
            targets.push_back(offer.target);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                            uint32_t(targets.size()), targets.data());
        return answer(request, property);
    }
    if (request->target == atom("TIMESTAMP")) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER, 32, 1, &ownTime);
        return answer(request, property);
    }
    for (const Offer &offer : offers) {
        if (offer.target != request->target)
            continue;
        if (offer.bytes.size() <= chunkSize) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, offer.target, 8,
                                uint32_t(offer.bytes.size()), offer.bytes.data());
            return answer(request, property);
        }
        const uint32_t size = uint32_t(offer.bytes.size());
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Must precede the answer: the requestor's deletions of the property drive the transfer,
        // and without this mask the server would not report them here.
        xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &mask);
        // The INCR property carries the total size instead of data, and deleting it asks for the
        // first chunk.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, atom("INCR"), 32, 1, &size);
        transfers[{request->requestor, property}] = Transfer{offer.target, offer.bytes};
        return answer(request, property);
    }
    answer(request, XCB_ATOM_NONE);
}

// Sends the next chunk each time the requestor deletes the property. For 150000 bytes the chunks
// are 65536, 65536, 18928 and finally 0.
void handlePropertyDeleted(const xcb_property_notify_event_t *notify)
{
    // Writing a chunk raises a notification too, with the new-value state; reacting to it would
    // overwrite data not yet read.
    if (notify->state != XCB_PROPERTY_DELETE)
        return;
    auto it = transfers.find({notify->window, notify->atom});
    if (it == transfers.end())
        return;
    Transfer &transfer = it->second;
    const size_t length = std::min(chunkSize, transfer.bytes.size() - transfer.offset);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, notify->window, notify->atom, transfer.type, 8, uint32_t(length),
                        transfer.bytes.data() + transfer.offset);
    transfer.offset += length;
    if (length == 0)
        transfers.erase(it); // the empty chunk ends the transfer
}

// Shared by the main loop and serverTime(), so both treat events alike. The caller frees the
// event.
void handleEvent(const xcb_generic_event_t *event)
{
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST:
        handleRequest(reinterpret_cast<const xcb_selection_request_event_t *>(event));
        break;
    case XCB_SELECTION_CLEAR:
        offers.clear();
        break;
    case XCB_PROPERTY_NOTIFY:
        handlePropertyDeleted(reinterpret_cast<const xcb_property_notify_event_t *>(event));
        break;
    default:
        break;
    }
}

// Offers must be filled before this call, as requests can arrive once the server has changed the
// owner. A real server time is used so that TIMESTAMP can report when ownership began.
void own()
{
    ownTime = serverTime();
    xcb_set_selection_owner(c, window, atom("CLIPBOARD"), ownTime);
    xcb_flush(c);
}

// The count form makes large data cheaply: *70000 exceeds one chunk and so exercises the chunked
// path.
std::string valueBytes(const std::string &value)
{
    if (!value.empty() && value[0] == '@') {
        std::ifstream file(value.substr(1), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    if (!value.empty() && value[0] == '*')
        return std::string(std::stoul(value.substr(1)), 'a');
    return value;
}

void hang()
{
    // A second client that takes the clipboard and then never reads its events.
    if (hangConnection)
        xcb_disconnect(hangConnection);
    // Nothing polls this connection, so selection requests sent to its window stay unanswered and
    // the requestor has to give up by itself.
    hangConnection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(hangConnection)).data;
    const xcb_window_t owner = xcb_generate_id(hangConnection);
    xcb_create_window(hangConnection, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_intern_atom_reply_t *clipboard =
        xcb_intern_atom_reply(hangConnection, xcb_intern_atom(hangConnection, 0, 9, "CLIPBOARD"), nullptr);
    xcb_set_selection_owner(hangConnection, owner, clipboard->atom, XCB_CURRENT_TIME);
    std::free(clipboard);
    // A round trip, so the server has made it the owner before we answer.
    std::free(xcb_get_input_focus_reply(hangConnection, xcb_get_input_focus(hangConnection), nullptr));
    offers.clear();
}

void activate(xcb_window_t target)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = target;
    message.type = atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2; // from a pager: the window manager does as asked
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the root window with both substructure masks, since that is where a window manager
    // listens for such requests.
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);
}

// Returns false for quit, which ends the main loop. Any other line is acknowledged, even an
// unknown command, so the driver can wait for one ok per line.
bool runCommand(const std::string &line)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "quit")
        return false;
    if (command == "copy") {
        offers.clear();
        std::string pair;
        while (words >> pair) {
            // Splits at the first equals sign, so A=b=c offers b=c for target A. Words without one
            // are skipped.
            const size_t equals = pair.find('=');
            if (equals == std::string::npos)
                continue;
            offers.push_back({atom(pair.substr(0, equals)), valueBytes(pair.substr(equals + 1))});
        }
        own();
    } else if (command == "hang") {
        hang();
    } else if (command == "switch") {
        xcb_window_t target = 0;
        words >> target;
        activate(target);
    }
    std::printf("ok\n");
    // Standard output is usually a pipe here and fully buffered, so without the flush the driver
    // would wait forever.
    std::fflush(stdout);
    return true;
}

void setText(xcb_atom_t property, xcb_atom_t type, const std::string &text)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 8, uint32_t(text.size()), text.data());
}

} // namespace

int main(int argc, char **argv)
{
    const std::string className = argc > 1 ? argv[1] : "CaptureFront";
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "CaptureFront: no X display\n");
        return 1;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    // The values must follow the order of the mask bits, background pixel before event mask. The
    // property-change mask is what serverTime() waits on.
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 240, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    setText(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, className);
    setText(atom("_NET_WM_NAME"), atom("UTF8_STRING"), className);
    std::string instanceName = className;
    std::transform(instanceName.begin(), instanceName.end(), instanceName.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    // WM_CLASS holds two strings, instance then class, each ended by a zero byte. Appending the
    // zeros as characters keeps them: the default name gives 13 + 13 = 26 bytes.
    const std::string wmClass = instanceName + '\0' + className + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(wmClass.size()), wmClass.data());
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, window);
    xcb_flush(c);
    std::printf("window %u\n", window);
    std::fflush(stdout);

    std::string input;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    for (;;) {
        // Drained before poll, because xcb may already have read events into its own queue during
        // a command's round trip, and the descriptor would then not signal them.
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            handleEvent(event);
            std::free(event);
        }
        // Answers and chunks written by the handlers are only buffered; they must leave before
        // poll blocks.
        xcb_flush(c);
        if (xcb_connection_has_error(c))
            return 1;
        if (poll(fds, 2, -1) < 0)
            return 1;
        // A hang-up counts as input, so that read returns 0 and the program ends when its driver
        // closes the pipe.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[4096];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                return 0;
            // A read may end inside a line or bring several, so the remainder stays in input until
            // its newline arrives.
            input.append(buffer, size_t(n));
            size_t newline;
            while ((newline = input.find('\n')) != std::string::npos) {
                const std::string line = input.substr(0, newline);
                input.erase(0, newline + 1);
                if (!runCommand(line))
                    return 0;
            }
        }
    }
}
