/*
 * Runs a separate xcb connection inside the Qt event loop. Events come in through a socket
 * notifier, a hook before the loop sleeps, or waitForEvent(), which puts what its caller did not
 * want in m_stashed. dispatchPendingEvents() empties that queue before it reads the connection, so
 * handlers get events in the order of arrival, and frees each one afterwards. Atom names and the
 * X-Resource check are cached, so repeated questions cost no round trip to the server.
 */
#include "Platform/X11Connection.h"

#include "Platform/Logger.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <QDeadlineTimer>

#include <cstdlib>
#include <poll.h>

#include <xcb/res.h>

namespace {

const Logger &logger()
{
    static const Logger log(QStringLiteral("X11Connection"));
    return log;
}

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};

} // namespace

std::shared_ptr<X11Connection> X11Connection::shared()
{
    // Under another Qt platform (offscreen tests, Wayland) the X services would act on a server the rest of the
    // program does not see.
    if (qGuiApp && QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    // Opened once for the life of the process: every X11 service shares it.
    static const std::shared_ptr<X11Connection> instance = open();
    // A failed first attempt is kept as well: later calls get the same null and do not try again.
    return instance;
}

std::shared_ptr<X11Connection> X11Connection::open(const QByteArray &displayName)
{
    int screenNumber = 0;
    xcb_connection_t *connection =
        xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    // xcb_connect() reports failure through the error state of a non-null object, which still has
    // to be disconnected to release it.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        logger().info("No X server to connect to");
        return nullptr;
    }
    return std::shared_ptr<X11Connection>(new X11Connection(connection, screenNumber));
}

X11Connection::X11Connection(xcb_connection_t *connection, int screenNumber) : m_connection(connection)
{
    // xcb_connect() took the screen number from the display name: for ":0.1" it is 1 and the loop
    // steps once.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    m_screen = it.data;

    // Without an application object there is no event loop to read for us; callers then have to
    // use waitForEvent() or dispatchPendingEvents() themselves.
    if (QCoreApplication::instance()) {
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &X11Connection::dispatchPendingEvents);
        // Waiting for a reply reads the events that came before it off the socket, where the notifier no longer
        // sees them; they are handed out before the event loop sleeps.
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                if (m_dispatching || hasError())
                    return;
                // This looks at xcb's queue without touching the socket. One event is enough to
                // start a round, which polls for the rest; it goes behind older stashed ones to
                // keep the order.
                if (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_connection))
                    m_stashed.push_back(event);
                if (!m_stashed.empty())
                    dispatchPendingEvents();
            });
    }
}

X11Connection::~X11Connection()
{
    for (xcb_generic_event_t *event : m_stashed)
        std::free(event);
    m_stashed.clear();
    // The notifier watches the connection's file descriptor, so it goes before xcb_disconnect()
    // closes that.
    delete m_notifier;
    xcb_disconnect(m_connection);
}

xcb_window_t X11Connection::root() const
{
    return m_screen ? m_screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

bool X11Connection::hasError() const
{
    return xcb_connection_has_error(m_connection) != 0;
}

xcb_atom_t X11Connection::atom(const QByteArray &name)
{
    if (auto it = m_atoms.constFind(name); it != m_atoms.constEnd())
        return *it;
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(m_connection, 0, name.size(), name.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
    if (!reply)
        return XCB_ATOM_NONE;
    m_atoms.insert(name, reply->atom);
    m_atomNames.insert(reply->atom, name);
    return reply->atom;
}

QByteArray X11Connection::atomName(xcb_atom_t atom)
{
    if (atom == XCB_ATOM_NONE)
        return {};
    if (auto it = m_atomNames.constFind(atom); it != m_atomNames.constEnd())
        return *it;
    xcb_get_atom_name_cookie_t cookie = xcb_get_atom_name(m_connection, atom);
    std::unique_ptr<xcb_get_atom_name_reply_t, FreeDeleter> reply(
        xcb_get_atom_name_reply(m_connection, cookie, nullptr));
    if (!reply)
        return {};
    QByteArray name(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    m_atomNames.insert(atom, name);
    m_atoms.insert(name, atom);
    return name;
}

bool X11Connection::hasExtension(xcb_extension_t *extension)
{
    // The reply belongs to xcb's own cache and must not be freed; the first query for an extension
    // waits for the server.
    const xcb_query_extension_reply_t *data = xcb_get_extension_data(m_connection, extension);
    return data && data->present;
}

quint8 X11Connection::firstEvent(xcb_extension_t *extension)
{
    const xcb_query_extension_reply_t *data = xcb_get_extension_data(m_connection, extension);
    // An extension's event codes count up from this base; 0 cannot be one, as X gives that
    // response type to errors.
    return data && data->present ? data->first_event : 0;
}

qint64 X11Connection::processIdOfWindow(xcb_window_t window)
{
    if (m_resVersionChecked == 0) {
        // Set to missing first, so that a failure in any step below stays the answer and is not
        // retried.
        m_resVersionChecked = -1;
        if (hasExtension(&xcb_res_id)) {
            std::unique_ptr<xcb_res_query_version_reply_t, FreeDeleter> version(
                xcb_res_query_version_reply(m_connection, xcb_res_query_version(m_connection, 1, 2), nullptr));
            if (version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2)))
                m_resVersionChecked = 1;
        }
    }
    if (m_resVersionChecked < 0 || window == XCB_WINDOW_NONE)
        return 0;
    // Any resource id stands for the client that created it, so the window itself is enough to
    // name the process.
    xcb_res_client_id_spec_t clientId{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    std::unique_ptr<xcb_res_query_client_ids_reply_t, FreeDeleter> reply(
        xcb_res_query_client_ids_reply(m_connection, xcb_res_query_client_ids(m_connection, 1, &clientId), nullptr));
    if (!reply)
        return 0;
    for (xcb_res_client_id_value_iterator_t it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4)
            return *xcb_res_client_id_value_value(it.data);
    }
    return 0;
}

xcb_window_t X11Connection::helperWindow()
{
    if (m_helperWindow != XCB_WINDOW_NONE || !m_screen)
        return m_helperWindow;
    m_helperWindow = xcb_generate_id(m_connection);
    // Property events go to those who select them, hence the mask; selection events reach the
    // window without one.
    const uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_helperWindow, m_screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, m_screen->root_visual, XCB_CW_EVENT_MASK, values);
    xcb_flush(m_connection);
    return m_helperWindow;
}

int X11Connection::addEventHandler(EventHandler handler)
{
    const int id = m_nextHandlerId++;
    m_handlers.insert(id, std::move(handler));
    return id;
}

void X11Connection::removeEventHandler(int id)
{
    // During a round the copied handler list still holds a removed handler, so it can get the
    // current event once more.
    m_handlers.remove(id);
}

xcb_generic_event_t *X11Connection::waitForEvent(const std::function<bool(const xcb_generic_event_t *)> &predicate,
                                                 int timeoutMs)
{
    // An event read earlier no longer shows on the socket, so the stash is searched before any
    // waiting.
    for (auto it = m_stashed.begin(); it != m_stashed.end(); ++it) {
        if (predicate(*it)) {
            xcb_generic_event_t *event = *it;
            m_stashed.erase(it);
            return event;
        }
    }
    QDeadlineTimer deadline(timeoutMs);
    xcb_generic_event_t *found = nullptr;
    while (!found && !hasError()) {
        // xcb may already hold events it read along with a reply; sleeping in poll() before
        // draining them could miss the wanted one.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if (predicate(event)) {
                found = event;
                break;
            }
            m_stashed.push_back(event);
        }
        if (found)
            break;
        // The deadline covers the whole wait: with 100 ms, an unrelated event after 30 leaves 70.
        // A timeout of 0 drains once and ends here.
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            break;
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        if (::poll(&fd, 1, int(remaining)) <= 0)
            break;
    }
    if (!m_stashed.empty())
        scheduleDispatch();
    return found;
}

void X11Connection::scheduleDispatch()
{
    if (m_dispatchScheduled || !QCoreApplication::instance())
        return;
    m_dispatchScheduled = true;
    // Queued, so that handlers do not run inside the caller of waitForEvent().
    QMetaObject::invokeMethod(this, &X11Connection::dispatchPendingEvents, Qt::QueuedConnection);
}

void X11Connection::dispatchPendingEvents()
{
    m_dispatchScheduled = false;
    // A handler that asks for the pending events again (a change count read from a notification) must not start
    // a second round in the middle of the first.
    if (m_dispatching)
        return;
    if (hasError()) {
        if (!m_errorLogged) {
            logger().error("The connection to the X server broke");
            m_errorLogged = true;
        }
        // A broken socket stays readable and would wake the notifier without end.
        if (m_notifier)
            m_notifier->setEnabled(false);
        return;
    }
    m_dispatching = true;
    for (;;) {
        xcb_generic_event_t *event = nullptr;
        if (!m_stashed.empty()) {
            event = m_stashed.front();
            m_stashed.pop_front();
        } else {
            event = xcb_poll_for_event(m_connection);
        }
        if (!event)
            break;
        // Freed at the end of this turn, so a handler must copy what it wants to keep.
        const std::unique_ptr<xcb_generic_event_t, FreeDeleter> owned(event);
        // A handler may add or remove handlers; iterate over a copy.
        const auto handlers = m_handlers;
        for (const EventHandler &handler : handlers)
            handler(event);
    }
    m_dispatching = false;
}
