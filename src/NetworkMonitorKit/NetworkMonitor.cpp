/*
 * Delivers network path reports as callbacks, as a stream that is polled, and as a Qt signal. In a
 * monitor, handlePathUpdate() chooses the route for each report: straight to the continuation, or
 * through the update queue or the main thread to notify(). Reports can arrive on another thread
 * and after their receiver is gone, so the handlers hold weak references and drop what comes too
 * late. The delegate, handler and queue can be replaced while reports arrive, and their accessors
 * share one mutex.
 */
#include "NetworkMonitorKit/NetworkMonitor.h"

#include "Platform/Dispatch.h"
#include "Platform/Logger.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"

#include <QThread>

QString NetworkMonitor::monitorQueueLabel()
{
    return QString::fromLatin1(Logger::subsystem) + QStringLiteral(".NetworkMonitor");
}

NetworkMonitor::NetworkMonitor(std::shared_ptr<NWPathMonitor> pathMonitor, UpdateHandler updateHandler,
                               QObject *delegate, SerialQueue *updateQueue, Continuation continuation, QObject *parent)
    : QObject(parent), m_delegate(delegate), m_updateHandler(std::move(updateHandler)), m_updateQueue(updateQueue),
      m_pathMonitor(std::move(pathMonitor)), m_continuation(std::move(continuation))
{
    // Lets a path travel as an argument of queued signal connections.
    qRegisterMetaType<NWPath>();
    std::weak_ptr<std::atomic<bool>> alive = m_alive;
    // Installed before start(), so the first report already finds its handler.
    m_pathMonitor->setPathUpdateHandler([this, alive](const NWPath &path) {
        if (const auto flag = alive.lock(); flag && *flag)
            handlePathUpdate(path);
    });
    m_pathMonitor->start(monitorQueueLabel());
}

// This constructor and the next pass an empty continuation, so their reports end in notify().
NetworkMonitor::NetworkMonitor(NWPathFilter filter, UpdateHandler updateHandler, SerialQueue *updateQueue,
                               QObject *parent)
    : NetworkMonitor(std::make_shared<NWPathMonitor>(std::move(filter)), std::move(updateHandler), nullptr, updateQueue,
                     {}, parent)
{}

NetworkMonitor::NetworkMonitor(NWPathFilter filter, QObject *delegate, SerialQueue *updateQueue, QObject *parent)
    : NetworkMonitor(std::make_shared<NWPathMonitor>(std::move(filter)), {}, delegate, updateQueue, {}, parent)
{}

NetworkMonitor::~NetworkMonitor()
{
    *m_alive = false;
    // Comes after the flag is cleared, so a report arriving in between is dropped.
    m_pathMonitor->cancel();
}

void NetworkMonitor::setDelegate(QObject *delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = delegate;
}

QObject *NetworkMonitor::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

void NetworkMonitor::setUpdateHandler(UpdateHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_updateHandler = std::move(handler);
}

void NetworkMonitor::setUpdateQueue(SerialQueue *queue)
{
    std::lock_guard lock(m_mutex);
    // Takes effect with the next report, as the queue is looked up per report; null selects the
    // main thread.
    m_updateQueue = queue;
}

SerialQueue *NetworkMonitor::updateQueue() const
{
    std::lock_guard lock(m_mutex);
    return m_updateQueue;
}

NWPath NetworkMonitor::currentPath() const
{
    return m_pathMonitor->currentPath();
}

void NetworkMonitor::handlePathUpdate(const NWPath &path)
{
    // A continuation replaces notify() altogether: it runs on the reporting thread, and no
    // notification, delegate or update handler follows.
    if (m_continuation)
        return m_continuation(path);
    const std::weak_ptr<std::atomic<bool>> alive = m_alive;
    if (SerialQueue *queue = updateQueue()) {
        // The path is copied because the block runs later, and the flag is tested again because
        // the monitor may be destroyed while the block waits.
        queue->async([this, alive, path] {
            if (const auto flag = alive.lock(); flag && *flag)
                notify(path);
        });
        return;
    }
    // A monitor destroyed before the main thread gets to it is skipped.
    MainQueue::async(this, [this, path] { notify(path); });
}

void NetworkMonitor::notify(const NWPath &path)
{
    Platform::shared().notificationCenter().post(QString::fromLatin1(networkPathChanged), this);
    QObject *delegateObject = delegate();
    // A null delegate, or one that does not implement the interface, is passed over.
    if (auto *receiver = dynamic_cast<NetworkMonitorDelegate *>(delegateObject))
        receiver->networkMonitorDidUpdatePath(this, path);
    UpdateHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock but called outside it, so a handler may call setUpdateHandler()
        // without meeting a lock its own thread holds.
        handler = m_updateHandler;
    }
    if (handler)
        handler(this, path);
}

// Reports one path and stops. Without a queue, the completion runs directly on the thread that
// delivers the report.
void NetworkMonitor::fetchCurrentPath(SerialQueue *queue, std::function<void(const NWPath &)> completion)
{
    auto monitor = std::make_shared<NWPathMonitor>();
    std::weak_ptr<NWPathMonitor> weak = monitor;
    // The monitor keeps itself until its first report, then lets go of itself off its own thread.
    auto keep = std::make_shared<std::shared_ptr<NWPathMonitor>>(monitor);
    monitor->setPathUpdateHandler([weak, keep, queue, completion](const NWPath &path) {
        if (const std::shared_ptr<NWPathMonitor> self = weak.lock())
            self->cancel();
        // Until the main queue runs this block, the holder captured by the handler keeps the
        // monitor alive.
        MainQueue::async([keep] { keep->reset(); });
        if (queue)
            queue->async([completion, path] { completion(path); });
        else
            completion(path);
    });
    monitor->start(monitorQueueLabel());
}

NetworkPathStream::NetworkPathStream(NWPathFilter filter)
    : m_pathMonitor(std::make_shared<NWPathMonitor>(std::move(filter)))
{
    std::weak_ptr<Buffer> buffer = m_buffer;
    m_pathMonitor->setPathUpdateHandler([buffer](const NWPath &path) {
        if (const std::shared_ptr<Buffer> b = buffer.lock()) {
            {
                std::lock_guard lock(b->mutex);
                // There is a single slot, so an unread path is overwritten: after reports A, B and
                // C, next() returns C only.
                b->newest = path;
            }
            // Sent after the lock is released, so the woken reader does not have to wait for it.
            b->arrived.notify_all();
        }
    });
    m_pathMonitor->start(NetworkMonitor::monitorQueueLabel());
}

NetworkPathStream::~NetworkPathStream()
{
    m_pathMonitor->cancel();
}

std::optional<NWPath> NetworkPathStream::next(int timeoutMilliseconds)
{
    std::unique_lock lock(m_buffer->mutex);
    // A path that is already there returns without waiting, and the predicate absorbs spurious
    // wake-ups.
    m_buffer->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                               [this] { return m_buffer->newest.has_value(); });
    // Emptying the slot makes the next call wait for a newer report; after a timeout the result is
    // empty.
    return std::exchange(m_buffer->newest, std::nullopt);
}

NetworkPathPublisher::NetworkPathPublisher(NWPathFilter filter, QObject *parent) : QObject(parent)
{
    QPointer<NetworkPathPublisher> self(this);
    // Passing a continuation makes the signal fire on the reporting thread; receivers living in
    // other threads get it queued under Qt's automatic connection.
    m_monitor =
        std::make_unique<NetworkMonitor>(std::make_shared<NWPathMonitor>(std::move(filter)),
                                         NetworkMonitor::UpdateHandler(), nullptr, nullptr, [self](const NWPath &path) {
                                             if (self)
                                                 Q_EMIT self->pathUpdated(path);
                                         });
}

// Destroying the owned monitor also cancels its path monitor.
NetworkPathPublisher::~NetworkPathPublisher() = default;
