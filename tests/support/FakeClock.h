// A clock for tests: time stands still until the test moves it, and moving it runs the main-queue delays
// and dispatch timers that fall due, in order, each at its own time. Installs itself as Clock::current()
// for its lifetime.
#pragma once

#include "Platform/Clock.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

class FakeClock : public Clock
{
public:
    explicit FakeClock(const QDateTime &start = QDateTime(QDate(2024, 3, 1), QTime(12, 0), QTimeZone::utc()),
                       const QTimeZone &zone = QTimeZone::utc());
    ~FakeClock() override;

    // Read from any thread (background work stamps its changes); moved only on the main thread.
    QDateTime now() const override;
    QTimeZone timeZone() const override;
    double uptime() const override { return m_uptime.load(); }
    void callAfter(double seconds, std::function<void()> fn) override;

    // Sets the wall time only; pending delays keep their place on the uptime scale.
    void setNow(const QDateTime &now);
    void setTimeZone(const QTimeZone &zone);

    // Moves time forward, running posted main-queue work and every call that falls due on the way.
    void advance(double seconds);
    // Runs posted main-queue work (MainQueue::async) without moving time.
    static void drainMainQueue();

    int pendingCalls() const { return int(m_pending.size()); }

private:
    mutable std::mutex m_timeMutex;
    QDateTime m_now;
    QTimeZone m_zone;
    std::atomic<double> m_uptime = 0;
    quint64 m_sequence = 0;
    std::map<std::pair<double, quint64>, std::function<void()>> m_pending;
};
