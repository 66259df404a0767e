/*
 * Keeps one process-wide clock pointer and falls back to a real clock, built on first use, while
 * that pointer is null. The pointer is stored with release and loaded with acquire order, so a
 * thread that sees a newly set clock also sees it fully built.
 */
#include "Platform/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <cmath>

namespace {
std::atomic<Clock *> installedClock{nullptr};

SystemClock &systemClock()
{
    static SystemClock clock;
    return clock;
}
} // namespace

Clock::~Clock() = default;

QTimeZone Clock::timeZone() const
{
    return QTimeZone::systemTimeZone();
}

Clock &Clock::current()
{
    Clock *clock = installedClock.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void Clock::setCurrent(Clock *clock)
{
    installedClock.store(clock, std::memory_order_release);
}

static qint64 monotonicNanoseconds()
{
    // Started once, by the first call, and shared by the later ones; each SystemClock subtracts
    // its own first reading, so its uptime begins near 0.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed();
}

SystemClock::SystemClock() : m_startNanoseconds(monotonicNanoseconds()) {}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

Clock::Stamp SystemClock::stamp() const
{
    return {QDateTime::currentDateTimeUtc(), true};
}

double SystemClock::uptime() const
{
    return double(monotonicNanoseconds() - m_startNanoseconds) / 1e9;
}

void SystemClock::callAfter(double seconds, std::function<void()> fn)
{
    // Rounds up so that a short delay is not lost: 0.0004 s becomes 1 ms, not 0. Negative delays
    // become 0.
    const double ms = std::ceil(std::max(0.0, seconds) * 1000.0);
    // Converting a double beyond the int range is undefined, so longer delays are capped at the
    // largest int, about 24.8 days.
    const int interval = ms > double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(ms);
    // Delays below a second are capture ticks and debounces; keep them precise rather than coarse.
    QTimer::singleShot(interval, interval < 1000 ? Qt::PreciseTimer : Qt::CoarseTimer, QCoreApplication::instance(),
                       std::move(fn));
}
