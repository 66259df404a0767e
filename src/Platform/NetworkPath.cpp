/*
 * Watches the network on a thread of its own and reports a path when it differs from the last one.
 * start() creates the source, the thread and a context object living there; the source's callback
 * and the first run both end in refresh(), which reads the state, filters it and calls the
 * handler. cancel() undoes this, from another thread or from inside a report. m_mutex guards the
 * handler, the current path and the two flags, and is never held while the handler runs.
 */
#include "Platform/NetworkPath.h"

#include "Platform/LinuxNetworkStateSource.h"
#include "Platform/Logger.h"

#include <QThread>

namespace {
const Logger &log()
{
    static const Logger logger(QStringLiteral("NetworkPath"));
    return logger;
}

std::mutex factoryMutex;
NWPathMonitor::SourceFactory &sourceFactory()
{
    static NWPathMonitor::SourceFactory factory;
    return factory;
}
} // namespace

NetworkStateSource::~NetworkStateSource() = default;

bool NWPath::usesInterfaceType(NWInterface::InterfaceType type) const
{
    for (const NWInterface &interface : availableInterfaces)
        if (interface.type == type)
            return true;
    return false;
}

// A required type decides alone: the prohibited list is not consulted, even if it names the same
// type.
bool NWPathFilter::allows(const NWInterface &interface) const
{
    if (requiredInterfaceType)
        return interface.type == *requiredInterfaceType;
    // Loopback never carries traffic off the machine, so only a monitor that asks for it considers it.
    if (interface.type == NWInterface::InterfaceType::loopback)
        return false;
    return !prohibitedInterfaceTypes.contains(interface.type);
}

// An interface that is up without a default route is listed but does not satisfy the path: a wired
// one without a route alone gives one available interface and unsatisfied.
NWPath NWPathFilter::pathOf(const NetworkState &state) const
{
    NWPath path;
    for (const NetworkInterfaceState &entry : state) {
        if (!entry.up || !allows(entry.interface))
            continue;
        path.availableInterfaces.append(entry.interface);
        if (entry.defaultRoute || entry.interface.type == NWInterface::InterfaceType::loopback)
            path.status = NWPath::Status::satisfied;
    }
    return path;
}

NWPathMonitor::NWPathMonitor(NWPathFilter filter) : m_filter(std::move(filter)) {}

NWPathMonitor::~NWPathMonitor()
{
    cancel();
}

// Only stores the handler. One set after the first report hears nothing until the next change;
// currentPath() has the path until then.
void NWPathMonitor::setPathUpdateHandler(std::function<void(const NWPath &)> handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void NWPathMonitor::start(const QString &label)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_started || m_cancelled)
            return;
        m_started = true;
    }
    {
        std::lock_guard lock(factoryMutex);
        // The factory runs with factoryMutex held, so it must not call setSourceFactory(). The
        // source is chosen here, not when the monitor is constructed.
        m_source = sourceFactory() ? sourceFactory()() : std::make_unique<LinuxNetworkStateSource>();
    }
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(label);
    // Has no parent, because Qt does not move an object with a parent to another thread. Its
    // deletion is tied to the thread's end so that it is destroyed there.
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
    // The context lives on the new thread, so this is queued and start() returns without waiting
    // for the first path.
    QMetaObject::invokeMethod(m_context, [this] {
        if (!m_source->open(m_context, [this] { refresh(); }))
            log().error(u"Cannot watch the network; the path stays unsatisfied");
        refresh();
    });
}

void NWPathMonitor::refresh()
{
    const NWPath path = m_filter.pathOf(m_source->read());
    std::function<void(const NWPath &)> handler;
    {
        std::lock_guard lock(m_mutex);
        // m_current is empty at first, so the first path is reported even when unsatisfied. The
        // comparison includes the order of the interfaces.
        if (m_cancelled || (m_current && *m_current == path))
            return;
        m_current = path;
        handler = m_handler;
    }
    // Called through a copy outside the lock, so the handler may call currentPath(),
    // setPathUpdateHandler() or cancel().
    if (handler)
        handler(path);
}

void NWPathMonitor::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        m_cancelled = true;
        m_handler = nullptr;
    }
    if (!m_thread)
        return;
    // A blocking call or wait() on the thread itself would never return, so this case needs its
    // own way out.
    if (QThread::currentThread() == m_thread.get()) {
        // Cancelled from its own report: the thread ends once this report returns, and goes by itself.
        m_source->close();
        m_thread->quit();
        QThread *thread = m_thread.release();
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        // The source goes with the thread's context, after the report.
        NetworkStateSource *source = m_source.release();
        // The report may be running inside the source's own callback; deleting the source here
        // would destroy an object still on the call stack.
        QObject::connect(m_context, &QObject::destroyed, [source] { delete source; });
        return;
    }
    // Waits for a running report to finish before closing the source on its own thread. The
    // handler must therefore not wait for the thread that calls cancel().
    QMetaObject::invokeMethod(
        m_context, [this] { m_source->close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_source.reset();
}

bool NWPathMonitor::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

// Before the first report this is an unsatisfied path without interfaces; after cancel() it stays
// the last one seen.
NWPath NWPathMonitor::currentPath() const
{
    std::lock_guard lock(m_mutex);
    return m_current.value_or(NWPath{});
}

QThread *NWPathMonitor::thread() const
{
    return m_thread.get();
}

// Applies to monitors started afterwards. An empty factory brings back LinuxNetworkStateSource.
void NWPathMonitor::setSourceFactory(SourceFactory factory)
{
    std::lock_guard lock(factoryMutex);
    sourceFactory() = std::move(factory);
}
