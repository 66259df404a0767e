#pragma once
// A connection of our own to an X server, for the X11 services Qt does not offer (selection reading,
// XTest, the active window). Events are read from the Qt event loop and handed to registered handlers.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

#include <xcb/xcb.h>

class QSocketNotifier;

class X11Connection : public QObject
{
    Q_OBJECT
public:
    using EventHandler = std::function<void(const xcb_generic_event_t *event)>;

    // The connection to the server named by DISPLAY, opened on first use; null when there is none or when Qt
    // runs on another platform.
    static std::shared_ptr<X11Connection> shared();
    // A new connection to the named display (DISPLAY when empty); null when it cannot be opened.
    static std::shared_ptr<X11Connection> open(const QByteArray &displayName = {});

    ~X11Connection() override;

    xcb_connection_t *connection() const { return m_connection; }
    xcb_screen_t *screen() const { return m_screen; }
    xcb_window_t root() const;
    bool hasError() const;

    xcb_atom_t atom(const QByteArray &name);
    QByteArray atomName(xcb_atom_t atom);

    // Whether the server offers the extension (xcb_test_id, xcb_xfixes_id, ...).
    bool hasExtension(xcb_extension_t *extension);
    quint8 firstEvent(xcb_extension_t *extension);

    // The process that created the window, through the X-Resource extension; 0 when unknown.
    qint64 processIdOfWindow(xcb_window_t window);

    // A window of our own, never mapped, that receives selection and property events.
    xcb_window_t helperWindow();

    // The handler sees every event read from the connection; the id removes it again.
    int addEventHandler(EventHandler handler);
    void removeEventHandler(int id);

    // Waits up to timeoutMs for an event the predicate accepts and answers it (caller frees with free());
    // other events read meanwhile are kept and dispatched later from the event loop. Null on timeout.
    xcb_generic_event_t *waitForEvent(const std::function<bool(const xcb_generic_event_t *)> &predicate, int timeoutMs);

    // Hands every event already read or readable to the handlers.
    void dispatchPendingEvents();

    static quint8 eventType(const xcb_generic_event_t *event) { return event->response_type & ~0x80; }

private:
    X11Connection(xcb_connection_t *connection, int screenNumber);
    void scheduleDispatch();

    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
    xcb_window_t m_helperWindow = XCB_WINDOW_NONE;
    QSocketNotifier *m_notifier = nullptr;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    QHash<xcb_atom_t, QByteArray> m_atomNames;
    std::deque<xcb_generic_event_t *> m_stashed;
    QHash<int, EventHandler> m_handlers;
    int m_nextHandlerId = 1;
    bool m_dispatchScheduled = false;
    bool m_dispatching = false;
    int m_resVersionChecked = 0; // 0 unknown, 1 usable, -1 missing
    bool m_errorLogged = false;
};
