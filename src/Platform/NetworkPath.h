#pragma once
// The machine's network path as the kernel reports it: which interfaces are up, of which kind, and whether
// traffic has a way out through an allowed one. NWPathMonitor watches it on a thread of its own and reports
// the current path once it has started and again after every change.
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class QThread;

struct NWInterface
{
    enum class InterfaceType
    {
        other,
        wifi,
        cellular,
        wiredEthernet,
        loopback,
    };
    QString name;
    int index = 0;
    InterfaceType type = InterfaceType::other;
    bool operator==(const NWInterface &) const = default;
};

// One interface as the kernel describes it.
struct NetworkInterfaceState
{
    NWInterface interface;
    bool up = false;           // administratively up with its link running
    bool defaultRoute = false; // a default route (IPv4 or IPv6) leaves through it
    bool operator==(const NetworkInterfaceState &) const = default;
};
using NetworkState = QList<NetworkInterfaceState>;

struct NWPath
{
    enum class Status
    {
        unsatisfied,
        satisfied,
    };
    Status status = Status::unsatisfied;
    // The allowed interfaces that are up.
    QList<NWInterface> availableInterfaces;

    bool usesInterfaceType(NWInterface::InterfaceType type) const;
    bool operator==(const NWPath &) const = default;
};

// Which interfaces a monitor considers: all but loopback, only one kind, or all but some kinds.
struct NWPathFilter
{
    std::optional<NWInterface::InterfaceType> requiredInterfaceType;
    QList<NWInterface::InterfaceType> prohibitedInterfaceTypes;

    bool allows(const NWInterface &interface) const;
    // Satisfied when an allowed interface is up with a default route through it; a required loopback only
    // needs to be up.
    NWPath pathOf(const NetworkState &state) const;
};

// Where the state comes from. open() runs on the monitor's thread (context lives there) and calls changed on
// that thread whenever the state may have changed; read() runs there too.
class NetworkStateSource
{
public:
    virtual ~NetworkStateSource();
    virtual bool open(QObject *context, std::function<void()> changed) = 0;
    virtual void close() = 0;
    virtual NetworkState read() = 0;
};

class NWPathMonitor
{
public:
    using SourceFactory = std::function<std::unique_ptr<NetworkStateSource>()>;

    explicit NWPathMonitor(NWPathFilter filter = {});
    ~NWPathMonitor();
    NWPathMonitor(const NWPathMonitor &) = delete;
    NWPathMonitor &operator=(const NWPathMonitor &) = delete;

    // Called on the monitor's thread with the first path and every changed one.
    void setPathUpdateHandler(std::function<void(const NWPath &)> handler);
    // Starts watching on a new thread of its own, named label; once only. A cancelled monitor stays stopped.
    void start(const QString &label);
    void cancel();
    bool isCancelled() const;
    NWPath currentPath() const;
    const NWPathFilter &filter() const { return m_filter; }
    // The thread reports arrive on (none before start()).
    QThread *thread() const;

    // The source every new monitor reads; the kernel's rtnetlink unless replaced (tests).
    static void setSourceFactory(SourceFactory factory);

private:
    void refresh();

    const NWPathFilter m_filter;
    mutable std::mutex m_mutex;
    std::function<void(const NWPath &)> m_handler;
    std::optional<NWPath> m_current;
    bool m_started = false;
    bool m_cancelled = false;
    std::unique_ptr<QThread> m_thread;
    QObject *m_context = nullptr; // lives on m_thread
    std::unique_ptr<NetworkStateSource> m_source;
};
