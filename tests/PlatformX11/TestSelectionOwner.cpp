#include "TestSelectionOwner.h"

#include <chrono>

#include <QHash>

#include <cstdlib>
#include <cstring>
#include <poll.h>

#include <xcb/xcb.h>

struct TestSelectionOwner::State
{
    xcb_connection_t *connection = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0;
    QHash<QByteArray, xcb_atom_t> atoms;

    xcb_atom_t atom(const QByteArray &name)
    {
        if (atoms.contains(name))
            return atoms.value(name);
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.constData()), nullptr);
        const xcb_atom_t a = reply ? reply->atom : 0;
        std::free(reply);
        atoms.insert(name, a);
        return a;
    }

    // An incremental transfer in progress towards one requestor's property.
    struct Transfer
    {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray data;
        int offset;
    };
    QList<Transfer> transfers;
};

TestSelectionOwner::TestSelectionOwner(Offer offer) : m_offer(std::move(offer)), m_state(new State)
{
    State &s = *m_state;
    int screenNumber = 0;
    s.connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(s.connection))
        return;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(s.connection)).data;
    s.window = xcb_generate_id(s.connection);
    xcb_create_window(s.connection, XCB_COPY_FROM_PARENT, s.window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    s.clipboard = s.atom("CLIPBOARD");
    for (const auto &target : m_offer.targets)
        s.atom(target.first);
    for (const char *name : {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "INCR", "ATOM"})
        s.atom(name);
    s.atom(m_offer.targetListType);
    xcb_set_selection_owner(s.connection, s.window, s.clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(s.connection, xcb_get_selection_owner(s.connection, s.clipboard), nullptr);
    m_started = owner && owner->owner == s.window;
    std::free(owner);
    m_thread = std::thread([this] { run(); });
}

TestSelectionOwner::~TestSelectionOwner()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_state->connection)
        xcb_disconnect(m_state->connection);
}

void TestSelectionOwner::run()
{
    State &s = *m_state;
    auto notify = [&](const xcb_selection_request_event_t *request, xcb_atom_t property) {
        xcb_selection_notify_event_t event;
        std::memset(&event, 0, sizeof(event));
        event.response_type = XCB_SELECTION_NOTIFY;
        event.time = request->time;
        event.requestor = request->requestor;
        event.selection = request->selection;
        event.target = request->target;
        event.property = property;
        xcb_send_event(s.connection, false, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
    };

    while (!m_stop) {
        pollfd fd{xcb_get_file_descriptor(s.connection), POLLIN, 0};
        ::poll(&fd, 1, 20);
        while (xcb_generic_event_t *event = xcb_poll_for_event(s.connection)) {
            const quint8 type = event->response_type & ~0x80;
            if (type == XCB_SELECTION_REQUEST) {
                ++m_requests;
                const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
                if (!m_offer.answers) {
                    std::free(event);
                    continue;
                }
                const xcb_atom_t property = request->property ? request->property : request->target;
                if (request->target == s.atom("TARGETS")) {
                    // Far above any atom the server has made in a test run.
                    auto garbage = [](int i) { return xcb_atom_t(0x1ff00000u + quint32(i)); };
                    QList<xcb_atom_t> atoms;
                    for (int i = 0; i < m_offer.garbageBefore; ++i)
                        atoms.append(garbage(i));
                    atoms += {s.atom("TARGETS"), s.atom("TIMESTAMP"), s.atom("MULTIPLE"), s.atom("SAVE_TARGETS")};
                    for (const auto &target : m_offer.targets)
                        atoms.append(s.atom(target.first));
                    for (int i = 0; i < m_offer.garbageAfter; ++i)
                        atoms.append(garbage(m_offer.garbageBefore + i));
                    xcb_change_property(s.connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                        s.atom(m_offer.targetListType), 32, atoms.size(), atoms.constData());
                    notify(request, property);
                } else {
                    const QByteArray *data = nullptr;
                    for (const auto &target : m_offer.targets) {
                        if (s.atom(target.first) == request->target)
                            data = &target.second;
                    }
                    if (!data) {
                        notify(request, XCB_ATOM_NONE);
                    } else if (m_offer.chunkSize > 0 && data->size() > m_offer.chunkSize) {
                        const uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
                        xcb_change_window_attributes(s.connection, request->requestor, XCB_CW_EVENT_MASK, values);
                        const quint32 size = quint32(m_offer.announcedSize >= 0 ? m_offer.announcedSize : data->size());
                        xcb_change_property(s.connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                            s.atom("INCR"), 32, 1, &size);
                        s.transfers.append({request->requestor, property, request->target, *data, 0});
                        notify(request, property);
                    } else {
                        xcb_change_property(s.connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                            request->target, 8, data->size(), data->constData());
                        notify(request, property);
                    }
                }
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto *n = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                if (n->state == XCB_PROPERTY_DELETE) {
                    for (int i = 0; i < s.transfers.size(); ++i) {
                        State::Transfer &t = s.transfers[i];
                        if (t.requestor != n->window || t.property != n->atom)
                            continue;
                        if (m_offer.chunkDelayMs > 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(m_offer.chunkDelayMs));
                        const int length = qMin(m_offer.chunkSize, int(t.data.size()) - t.offset);
                        xcb_change_property(s.connection, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8,
                                            length, t.data.constData() + t.offset);
                        t.offset += length;
                        if (length == 0)
                            s.transfers.removeAt(i);
                        break;
                    }
                }
            }
            std::free(event);
        }
        xcb_flush(s.connection);
    }
}
