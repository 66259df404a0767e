/*
 * Runs delayed calls against a time that moves only on request. callAfter() files each call under
 * its due uptime and a running number, which keeps calls due together in the order they were made.
 * advance() takes them from the front, setting wall time and uptime to the due moment before each
 * one runs. The mutex covers the wall time and zone, not the pending calls.
 */
#include "support/FakeClock.h"

#include "Platform/Dispatch.h"

#include <QCoreApplication>

FakeClock::FakeClock(const QDateTime &start, const QTimeZone &zone) : m_now(start), m_zone(zone)
{
    Clock::setCurrent(this);
}

FakeClock::~FakeClock()
{
    // A clock installed after this one stays current.
    if (&Clock::current() == this)
        Clock::setCurrent(nullptr);
}

void FakeClock::callAfter(double seconds, std::function<void()> fn)
{
    m_pending.emplace(std::make_pair(m_uptime + std::max(0.0, seconds), m_sequence++), std::move(fn));
}

void FakeClock::drainMainQueue()
{
    // Work posted while draining is drained too; the bound keeps self-reposting work from hanging a test.
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (MainQueue::pendingCount() == 0)
            return;
    }
}

QDateTime FakeClock::now() const
{
    std::lock_guard lock(m_timeMutex);
    return m_now;
}

QTimeZone FakeClock::timeZone() const
{
    std::lock_guard lock(m_timeMutex);
    return m_zone;
}

void FakeClock::setNow(const QDateTime &now)
{
    std::lock_guard lock(m_timeMutex);
    m_now = now;
}

void FakeClock::setTimeZone(const QTimeZone &zone)
{
    std::lock_guard lock(m_timeMutex);
    m_zone = zone;
}

void FakeClock::advance(double seconds)
{
    const double target = m_uptime + std::max(0.0, seconds);
    const double startUptime = m_uptime;
    const QDateTime startNow = now();
    // Counted from the start of the advance, so rounding to milliseconds does not add up over many
    // steps.
    auto wallAt = [&](double uptime) { return startNow.addMSecs(qRound64((uptime - startUptime) * 1000.0)); };
    drainMainQueue();
    while (!m_pending.empty() && m_pending.begin()->first.first <= target) {
        auto next = m_pending.begin();
        const double due = next->first.first;
        std::function<void()> fn = std::move(next->second);
        // Removed before it runs, since the call may add others: from uptime 0, a call due at 3
        // that asks for 2 more seconds has its follow-up run at 5 within advance(10).
        m_pending.erase(next);
        setNow(wallAt(due));
        m_uptime = due;
        fn();
        drainMainQueue();
    }
    setNow(wallAt(target));
    m_uptime = target;
}
