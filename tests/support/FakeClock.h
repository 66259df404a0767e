// A clock for tests: time stands still until the test moves it, and moving it runs the main-queue delays
// and dispatch timers that fall due, in order, each at its own time. Installs itself as Clock::current()
// for its lifetime.
#pragma once

#include "Platform/Clock.h"

#include <map>
#include <utility>

class FakeClock : public Clock
{
public:
    explicit FakeClock(const QDateTime &start = QDateTime(QDate(2024, 3, 1), QTime(12, 0), QTimeZone::utc()),
                       const QTimeZone &zone = QTimeZone::utc());
    ~FakeClock() override;

    QDateTime now() const override { return m_now; }
    QTimeZone timeZone() const override { return m_zone; }
    double uptime() const override { return m_uptime; }
    void callAfter(double seconds, std::function<void()> fn) override;

    // Sets the wall time only; pending delays keep their place on the uptime scale.
    void setNow(const QDateTime &now) { m_now = now; }
    void setTimeZone(const QTimeZone &zone) { m_zone = zone; }

    // Moves time forward, running posted main-queue work and every call that falls due on the way.
    void advance(double seconds);
    // Runs posted main-queue work (MainQueue::async) without moving time.
    static void drainMainQueue();

    int pendingCalls() const { return int(m_pending.size()); }

private:
    QDateTime m_now;
    QTimeZone m_zone;
    double m_uptime = 0;
    quint64 m_sequence = 0;
    std::map<std::pair<double, quint64>, std::function<void()>> m_pending;
};
