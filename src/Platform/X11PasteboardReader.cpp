/*
 * Reads another program's clipboard offer on a thread and X connection of its own, one job at a
 * time. A job asks the owner for its target list, lets the chooser pick from the names, fetches
 * each pick whole or in chunks, and hands the collected result to the completion. One clock covers
 * the whole job. Starting another job or cancelling changes the current id, which the reader
 * compares with its own job's id whenever it waits and before it calls back. The connection's
 * state needs no lock, because the constructor uses it before the thread starts and the destructor
 * joins the thread first.
 */
#include "Platform/X11PasteboardReader.h"

#include "Platform/Logger.h"

#include <QElapsedTimer>

#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <xcb/xcb.h>

namespace {

// Built at first use; the language makes that safe even when the constructing thread and the
// reader thread log at the same moment.
const Logger &logger()
{
    static const Logger log(QStringLiteral("Pasteboard"));
    return log;
}

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XReply = std::unique_ptr<T, FreeDeleter>;

quint8 eventType(const xcb_generic_event_t *event)
{
    // The high bit marks events sent by another client, which is how a selection owner answers. A
    // selection notice then arrives as 159 and has to compare equal to 31.
    return event->response_type & ~0x80;
}

// Property reads of a large value go in pieces, so that the server's reply and our copy of the bytes are
// never both whole at once.
constexpr uint32_t pieceLongs = 1024 * 1024;
// A transfer earns a millisecond beyond the budget for every this many bytes (32 MiB a second).
constexpr qint64 bytesPerEarnedMs = 32 * 1024 * 1024 / 1000;
// Names of atoms seen in offers; garbage offers would otherwise grow it without end.
constexpr int atomNameCacheLimit = 4096;

} // namespace

// Once the reader thread runs, it alone touches this, so both caches and the property index go
// without a lock.
struct X11PasteboardReader::Connection
{
    xcb_connection_t *c = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    QHash<QByteArray, xcb_atom_t> atoms;
    // A name the server could not give is kept as an empty string, so the atom is not asked for
    // again while the cache lasts.
    QHash<xcb_atom_t, QByteArray> names;
    int propertyIndex = 0;

    ~Connection()
    {
        // xcb_connect gives an object even when connecting failed, and that one has to be
        // disconnected too.
        if (c)
            xcb_disconnect(c);
    }

    // A miss costs a round trip to the server, not to the clipboard owner. A failed request
    // returns none and is not cached, so the next call tries again.
    xcb_atom_t atom(const QByteArray &name)
    {
        if (auto it = atoms.constFind(name); it != atoms.constEnd())
            return *it;
        XReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, false, uint16_t(name.size()), name.constData()), nullptr));
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        if (value != XCB_ATOM_NONE)
            atoms.insert(name, value);
        return value;
    }

    // A property of its own per transfer: an owner that was given up may still write into the old one.
    xcb_atom_t property() { return atom("_TAVRELIN_READ_" + QByteArray::number(propertyIndex)); }
    // Runs through 0 to 7 and starts over: from 7 the index becomes 8 % 8 = 0. Until then, late
    // writes for a given-up transfer land in a property nobody reads.
    void abandonProperty() { ++propertyIndex %= 8; }
};

X11PasteboardReader::X11PasteboardReader(const QByteArray &displayName) : m_x(std::make_unique<Connection>())
{
    int screenNumber = 0;
    m_x->c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    if (!m_x->c || xcb_connection_has_error(m_x->c)) {
        logger().error("Could not open a connection to the X server for reading the clipboard");
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_x->c));
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    // Without a screen there is no root for the window, so the thread is not started and the
    // reader stays invalid.
    if (!it.rem)
        return;
    m_x->window = xcb_generate_id(m_x->c);
    // Incremental transfers announce each chunk by a property change on this window; without this
    // mask the wait for chunks would run out the budget.
    const uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(m_x->c, XCB_COPY_FROM_PARENT, m_x->window, it.data->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, it.data->root_visual, XCB_CW_EVENT_MASK, values);
    m_x->atom("CLIPBOARD");
    m_x->atom("TARGETS");
    m_x->atom("INCR");
    xcb_flush(m_x->c);
    // Non-blocking, so neither the thread that wakes the reader nor the reader that drains the
    // counter can hang on it.
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Comes last, because run() uses the connection, the window and the wake descriptor from the
    // start.
    m_thread = std::thread([this] { run(); });
}

X11PasteboardReader::~X11PasteboardReader()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_latest = 0;
    }
    // The reader may be asleep in either of two places: on the condition variable between jobs, or
    // in poll during a transfer. Both have to be woken before the join, and the descriptor may be
    // closed only after it.
    m_changed.notify_all();
    wake();
    if (m_thread.joinable())
        m_thread.join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool X11PasteboardReader::isValid() const
{
    // The thread is started only when the whole setup succeeded, so its existence stands for a
    // usable connection.
    return m_thread.joinable();
}

// Replaces a job still waiting and makes a running one give up, as its id is no longer the latest.
// Ids must be non-zero, since 0 means no read is wanted. Unlike cancel(), this does not wait for
// an older job's callback that is already running.
void X11PasteboardReader::start(quint64 id, int budgetMs, Chooser chooser, Completion completion)
{
    if (!isValid())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_latest = id;
        m_next = Job{id, budgetMs, std::move(chooser), std::move(completion)};
    }
    m_changed.notify_all();
    wake();
}

// The state lock is released before the callback lock is taken, while the reader takes them in the
// opposite order. Holding both here could deadlock. For the same reason a callback must not wait
// for the thread that is cancelling.
void X11PasteboardReader::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        m_latest = 0;
        m_next.reset();
    }
    wake();
    // A chooser or completion that is running finishes before we return; none starts afterwards.
    std::lock_guard callbacks(m_callbackMutex);
}

void X11PasteboardReader::wake()
{
    if (m_wakeFd < 0)
        return;
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

bool X11PasteboardReader::isCancelled(quint64 id)
{
    std::lock_guard lock(m_mutex);
    return m_stop || m_latest != id;
}

namespace {

enum class Outcome
{
    Done,     // read, refused or over the bound: the answer for this target
    Missed,   // the owner missed the budget
    Cancelled // the read was given up from outside or the connection broke
};

} // namespace

void X11PasteboardReader::run()
{
    xcb_connection_t *c = m_x->c;
    const xcb_atom_t clipboard = m_x->atom("CLIPBOARD");
    const xcb_atom_t incr = m_x->atom("INCR");

    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop || m_next.has_value(); });
            if (m_stop)
                return;
            job = std::move(*m_next);
            // A moved-from optional still counts as holding a value, so without the reset the same
            // job would be picked up again.
            m_next.reset();
            m_running = job.id;
        }
        QElapsedTimer elapsed;
        elapsed.start();
        // A large copy that arrives at a good pace earns time beyond the budget; a trickle earns none.
        qint64 receivedBytes = 0;
        auto remainingTime = [&] {
            // With a budget of 2000 ms and 64 MiB received, 67108864 / 33554 adds 2000 ms, so the
            // job may last 4000 ms in all. Only chunks of incremental transfers count as received.
            // The floor of 0 lets the caller test for exactly zero.
            return qMax<qint64>(0, job.budgetMs + receivedBytes / bytesPerEarnedMs - elapsed.elapsed());
        };

        // Waits for an event the predicate accepts; other events on this connection concern only transfers
        // already given up.
        auto waitFor = [&](const std::function<bool(const xcb_generic_event_t *)> &accept,
                           Outcome &outcome) -> XReply<xcb_generic_event_t> {
            for (;;) {
                // The queue is emptied before sleeping, since xcb may have read events off the
                // socket while fetching a reply and poll would not report those. It also means an
                // answer already here is accepted even when the time is up.
                while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
                    if (accept(event))
                        return XReply<xcb_generic_event_t>(event);
                    std::free(event);
                }
                if (xcb_connection_has_error(c) || isCancelled(job.id)) {
                    outcome = Outcome::Cancelled;
                    return nullptr;
                }
                const qint64 remaining = remainingTime();
                if (remaining == 0) {
                    outcome = Outcome::Missed;
                    return nullptr;
                }
                pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
                ::poll(fds, 2, int(qMin<qint64>(remaining, 1000)));
                // Draining the counter keeps the next poll from returning at once. A wake left
                // over from before this job costs just one extra turn of the loop.
                if (fds[1].revents & POLLIN) {
                    quint64 count = 0;
                    [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &count, sizeof count);
                }
            }
        };

        // Asks the owner to convert into our property; answers the property, or none when it refused.
        auto convert = [&](xcb_atom_t target, Outcome &outcome) -> xcb_atom_t {
            const xcb_atom_t property = m_x->property();
            // The property is reused from one target to the next unless abandoned, so an old value
            // must not be taken for the new answer.
            xcb_delete_property(c, m_x->window, property);
            xcb_convert_selection(c, m_x->window, clipboard, target, property, XCB_CURRENT_TIME);
            xcb_flush(c);
            XReply<xcb_generic_event_t> notified = waitFor(
                [&](const xcb_generic_event_t *event) {
                    if (eventType(event) != XCB_SELECTION_NOTIFY)
                        return false;
                    const auto *n = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
                    // A refusal passes this test too: it names the same target but carries no
                    // property. The caller then gets none with the outcome still Done, while a
                    // timeout or cancellation changes the outcome.
                    return n->requestor == m_x->window && n->selection == clipboard && n->target == target;
                },
                outcome);
            if (!notified) {
                m_x->abandonProperty();
                return XCB_ATOM_NONE;
            }
            return reinterpret_cast<const xcb_selection_notify_event_t *>(notified.get())->property;
        };

        auto readTarget = [&](xcb_atom_t target, qint64 limit, Read &read) -> Outcome {
            read = Read{};
            read.limit = limit;
            Outcome outcome = Outcome::Done;
            const xcb_atom_t property = convert(target, outcome);
            if (property == XCB_ATOM_NONE)
                return outcome;
            // Fetches at most four bytes and leaves the property in place, enough to learn the
            // type and size first. For a 10-byte value, 4 bytes come and 6 remain, which gives 10.
            XReply<xcb_get_property_reply_t> head(xcb_get_property_reply(
                c, xcb_get_property(c, false, m_x->window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
            if (!head || head->type == XCB_ATOM_NONE)
                return Outcome::Done;

            if (head->type != incr) {
                const qint64 size = qint64(xcb_get_property_value_length(head.get())) + head->bytes_after;
                if (size > limit) {
                    xcb_delete_property(c, m_x->window, property);
                    xcb_flush(c);
                    read.oversizeBytes = size;
                    return Outcome::Done;
                }
                QByteArray bytes;
                bytes.reserve(size);
                // Offsets count units of four bytes, so a piece is 4 MiB; a 10 MiB value takes
                // three reads of 4, 4 and 2 MiB.
                for (uint32_t offset = 0;; offset += pieceLongs) {
                    XReply<xcb_get_property_reply_t> piece(
                        xcb_get_property_reply(c,
                                               xcb_get_property(c, false, m_x->window, property,
                                                                XCB_GET_PROPERTY_TYPE_ANY, offset, pieceLongs),
                                               nullptr));
                    if (!piece)
                        return Outcome::Done;
                    bytes.append(static_cast<const char *>(xcb_get_property_value(piece.get())),
                                 xcb_get_property_value_length(piece.get()));
                    if (piece->bytes_after == 0 || bytes.size() >= size)
                        break;
                }
                xcb_delete_property(c, m_x->window, property);
                xcb_flush(c);
                read.data = std::move(bytes);
                return Outcome::Done;
            }

            // Incremental transfer: the owner announces a lower bound of the size, then sends chunks, each after
            // we deleted the previous one, and ends with an empty chunk.
            qint64 announced = 0;
            if (xcb_get_property_value_length(head.get()) >= 4)
                announced = *static_cast<const quint32 *>(xcb_get_property_value(head.get()));
            if (announced > limit) {
                // Leaving the property in place stops the owner.
                read.oversizeBytes = announced;
                m_x->abandonProperty();
                return Outcome::Done;
            }
            // This deletion tells the owner to begin sending. It raises a property event as well,
            // which is why the wait below accepts only new values.
            xcb_delete_property(c, m_x->window, property);
            xcb_flush(c);
            QByteArray bytes;
            bytes.reserve(announced);
            for (;;) {
                XReply<xcb_generic_event_t> ready = waitFor(
                    [&](const xcb_generic_event_t *event) {
                        if (eventType(event) != XCB_PROPERTY_NOTIFY)
                            return false;
                        const auto *n = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                        return n->window == m_x->window && n->atom == property && n->state == XCB_PROPERTY_NEW_VALUE;
                    },
                    outcome);
                if (!ready) {
                    m_x->abandonProperty();
                    return outcome;
                }
                // Reading with deletion asks for the next chunk in the same step. The length is
                // large enough to take the chunk whole, as the server deletes a property only when
                // nothing of it remains.
                XReply<xcb_get_property_reply_t> chunk(
                    xcb_get_property_reply(c,
                                           xcb_get_property(c, true, m_x->window, property, XCB_GET_PROPERTY_TYPE_ANY,
                                                            0, std::numeric_limits<uint32_t>::max() / 4),
                                           nullptr));
                xcb_flush(c);
                if (!chunk) {
                    m_x->abandonProperty();
                    return Outcome::Done;
                }
                // A notice may be older than the chunk it announced, which we may have read already.
                if (chunk->type == XCB_ATOM_NONE)
                    continue;
                const int length = xcb_get_property_value_length(chunk.get());
                if (length == 0)
                    break;
                // The announced size is only a lower bound, so the sum is checked on every chunk.
                // With a limit of 100 and 60 bytes held, a chunk of 50 ends the read with 110
                // reported and no data.
                if (bytes.size() + qint64(length) > limit) {
                    read.oversizeBytes = bytes.size() + qint64(length);
                    m_x->abandonProperty();
                    return Outcome::Done;
                }
                bytes.append(static_cast<const char *>(xcb_get_property_value(chunk.get())), length);
                receivedBytes += length;
            }
            read.data = std::move(bytes);
            return Outcome::Done;
        };

        Result result;
        result.id = job.id;
        Outcome outcome = Outcome::Done;
        const xcb_atom_t targetsProperty = convert(m_x->atom("TARGETS"), outcome);
        if (outcome == Outcome::Done && targetsProperty != XCB_ATOM_NONE) {
            XReply<xcb_get_property_reply_t> list(xcb_get_property_reply(
                c,
                xcb_get_property(c, true, m_x->window, targetsProperty, XCB_GET_PROPERTY_TYPE_ANY, 0, maximumTargets),
                nullptr));
            xcb_flush(c);
            std::vector<xcb_atom_t> atoms;
            if (list && list->type == XCB_ATOM_ATOM && list->format == 32) {
                const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(list.get()));
                atoms.assign(values, values + xcb_get_property_value_length(list.get()) / 4);
                if (list->bytes_after > 0)
                    logger().error("The clipboard owner offers more than %1 targets; the rest are not read",
                                   maximumTargets);
            } else if (list && list->type != XCB_ATOM_NONE) {
                logger().error("The clipboard owner's target list is not a list of atoms; nothing is read");
                // Reading the list with deletion has already invited the owner to send chunks, so
                // the next request must use another property.
                if (list->type == incr)
                    m_x->abandonProperty();
            }
            // Every unknown name is asked for before the first answer is read.
            if (m_x->names.size() > atomNameCacheLimit)
                m_x->names.clear();
            std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> pending;
            for (xcb_atom_t atom : atoms) {
                if (atom != XCB_ATOM_NONE && !m_x->names.contains(atom))
                    pending.emplace_back(atom, xcb_get_atom_name(c, atom));
            }
            for (const auto &[atom, cookie] : pending) {
                XReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, cookie, nullptr));
                m_x->names.insert(atom, reply ? QByteArray(xcb_get_atom_name_name(reply.get()),
                                                           xcb_get_atom_name_name_length(reply.get()))
                                              : QByteArray());
            }
            for (xcb_atom_t atom : atoms) {
                const QByteArray name = m_x->names.value(atom);
                if (!name.isEmpty() && !result.offered.contains(name)) {
                    result.offered.append(name);
                    // Lets the read of a chosen target find its atom without another round trip.
                    m_x->atoms.insert(name, atom);
                }
            }

            QList<QPair<QByteArray, qint64>> chosen;
            {
                // Holding the callback lock across both the check and the call is what lets
                // cancel() promise that no callback starts after it returns.
                std::lock_guard callbacks(m_callbackMutex);
                if (isCancelled(job.id))
                    outcome = Outcome::Cancelled;
                else
                    chosen = job.chooser(result.offered);
            }
            // Targets are read in the chooser's order from one shared budget, so a slow early one
            // leaves less time for the rest.
            for (const auto &[name, limit] : chosen) {
                if (outcome != Outcome::Done)
                    break;
                Read read;
                outcome = readTarget(m_x->atom(name), limit, read);
                if (outcome == Outcome::Done)
                    result.reads.insert(name, std::move(read));
            }
        }
        if (outcome == Outcome::Missed)
            logger().error("The clipboard owner did not hand over its copy within %1 ms; the copy is skipped",
                           job.budgetMs);
        // An owner that refuses the target list, or no owner at all, still gives a complete result
        // with nothing offered.
        result.complete = outcome == Outcome::Done;
        {
            std::lock_guard callbacks(m_callbackMutex);
            // A missed budget is reported, with the result marked incomplete; a cancelled read or
            // a broken connection ends without a completion.
            if (!isCancelled(job.id) && outcome != Outcome::Cancelled)
                job.completion(std::move(result));
        }
        std::lock_guard lock(m_mutex);
        m_running = 0;
    }
}
