#pragma once
// Four ways to learn about the network path: a long-lived NetworkMonitor that reports every change by the
// notification "networkPathChanged", its delegate and its update handler (in that order, on its update queue
// or the main thread); a one-shot query of the current path; a stream that keeps the newest path; and a
// publisher whose signal carries every path. Each runs a path monitor of its own on a thread named
// "app.tavrelin.Tavrelin.NetworkMonitor".
#include "Platform/NetworkPath.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class NetworkMonitor;
class SerialQueue;

class NetworkMonitorDelegate
{
public:
    virtual ~NetworkMonitorDelegate() = default;
    virtual void networkMonitorDidUpdatePath(NetworkMonitor *monitor, const NWPath &path) = 0;
};

class NetworkMonitor : public QObject
{
    Q_OBJECT
public:
    using UpdateHandler = std::function<void(NetworkMonitor *, const NWPath &)>;
    using Continuation = std::function<void(const NWPath &)>;

    static constexpr const char *networkPathChanged = "networkPathChanged";
    // The name of every monitor's thread.
    static QString monitorQueueLabel();

    // Starts the path monitor before it returns. With a continuation, every path goes only there, on the
    // monitor's thread. delegate: a QObject that also is a NetworkMonitorDelegate, held weakly.
    NetworkMonitor(std::shared_ptr<NWPathMonitor> pathMonitor, UpdateHandler updateHandler, QObject *delegate,
                   SerialQueue *updateQueue, Continuation continuation, QObject *parent = nullptr);
    explicit NetworkMonitor(NWPathFilter filter = {}, UpdateHandler updateHandler = {},
                            SerialQueue *updateQueue = nullptr, QObject *parent = nullptr);
    NetworkMonitor(NWPathFilter filter, QObject *delegate, SerialQueue *updateQueue = nullptr,
                   QObject *parent = nullptr);
    // Stops the path monitor; deliveries not yet made are dropped.
    ~NetworkMonitor() override;

    // Read at each delivery, so a change acts from the next one on.
    void setDelegate(QObject *delegate);
    QObject *delegate() const;
    void setUpdateHandler(UpdateHandler handler);
    void setUpdateQueue(SerialQueue *queue);
    SerialQueue *updateQueue() const;

    NWPath currentPath() const;
    const std::shared_ptr<NWPathMonitor> &pathMonitor() const { return m_pathMonitor; }

    // The first path, once, on the queue or (without one) on a thread of no particular kind.
    static void fetchCurrentPath(SerialQueue *queue, std::function<void(const NWPath &)> completion);

private:
    void handlePathUpdate(const NWPath &path);
    void notify(const NWPath &path);

    mutable std::mutex m_mutex;
    QPointer<QObject> m_delegate;
    UpdateHandler m_updateHandler;
    SerialQueue *m_updateQueue = nullptr;
    const std::shared_ptr<NWPathMonitor> m_pathMonitor;
    const Continuation m_continuation;
    // Lets deliveries already queued find out that the monitor is gone.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

// The paths of a path monitor of its own, keeping only the newest one not yet read. The monitor stops when the
// stream goes.
class NetworkPathStream
{
public:
    explicit NetworkPathStream(NWPathFilter filter = {});
    ~NetworkPathStream();
    NetworkPathStream(const NetworkPathStream &) = delete;
    NetworkPathStream &operator=(const NetworkPathStream &) = delete;

    // Waits up to the timeout (milliseconds) for a path not yet read; none when it ran out.
    std::optional<NWPath> next(int timeoutMilliseconds);
    const std::shared_ptr<NWPathMonitor> &pathMonitor() const { return m_pathMonitor; }

private:
    struct Buffer
    {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<NWPath> newest;
    };
    std::shared_ptr<Buffer> m_buffer = std::make_shared<Buffer>();
    std::shared_ptr<NWPathMonitor> m_pathMonitor;
};

// Emits pathUpdated for every path of a path monitor of its own, from creation until it goes. Receivers in
// other threads get it queued, as Qt delivers signals.
class NetworkPathPublisher : public QObject
{
    Q_OBJECT
public:
    explicit NetworkPathPublisher(NWPathFilter filter = {}, QObject *parent = nullptr);
    ~NetworkPathPublisher() override;

Q_SIGNALS:
    void pathUpdated(const NWPath &path);

private:
    std::unique_ptr<NetworkMonitor> m_monitor;
};

Q_DECLARE_METATYPE(NWPath)
