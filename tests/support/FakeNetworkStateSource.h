/*
 * Connects path monitors to one shared state through a source factory. Each source made by the
 * factory registers a listener in open() and reads the state in read(), while set() replaces the
 * state and then calls the listeners. One mutex guards both the state and the listener list,
 * because the test and the monitors may use them from different threads.
 */
#pragma once
// A network whose state the test sets: every path monitor started while it is installed reads it, and each
// change is announced to them on their own threads, as the kernel's notices would be.
#include "Platform/NetworkPath.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>
#include <mutex>

class FakeNetwork
{
public:
    FakeNetwork()
    {
        // The factory and its sources share ownership of the state, so a source that outlives this
        // object can still read and close.
        NWPathMonitor::setSourceFactory([shared = m_shared] { return std::make_unique<Source>(shared); });
    }
    ~FakeNetwork() { NWPathMonitor::setSourceFactory({}); }

    void set(NetworkState state)
    {
        std::lock_guard lock(m_shared->mutex);
        // Stored before the listeners are told, so a read prompted by the notice finds the new
        // state.
        m_shared->state = std::move(state);
        // The guarded pointer turns null when its context is destroyed, and that listener is
        // skipped. A context living on another thread gets the call queued to its event loop.
        for (const auto &[context, changed] : m_shared->listeners)
            if (context)
                QMetaObject::invokeMethod(context, changed);
    }

    // The monitors watching it now.
    int listenerCount() const
    {
        std::lock_guard lock(m_shared->mutex);
        return int(m_shared->listeners.size());
    }

    static NetworkInterfaceState interface(const QString &name, int index, NWInterface::InterfaceType type, bool up,
                                           bool defaultRoute)
    {
        return {NWInterface{name, index, type}, up, defaultRoute};
    }

private:
    struct Shared
    {
        std::mutex mutex;
        NetworkState state;
        QList<QPair<QPointer<QObject>, std::function<void()>>> listeners;
    };
    class Source : public NetworkStateSource
    {
    public:
        explicit Source(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
        bool open(QObject *context, std::function<void()> changed) override
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->listeners.append({QPointer<QObject>(context), std::move(changed)});
            m_context = context;
            return true;
        }
        void close() override
        {
            std::lock_guard lock(m_shared->mutex);
            // Matched by context, the same key open() stored.
            m_shared->listeners.removeIf([this](const auto &entry) { return entry.first == m_context; });
        }
        NetworkState read() override
        {
            std::lock_guard lock(m_shared->mutex);
            return m_shared->state;
        }

    private:
        std::shared_ptr<Shared> m_shared;
        QObject *m_context = nullptr;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};
