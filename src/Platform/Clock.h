// The source of the current time and of delayed main-thread calls. Everything that asks for "now" or waits
// goes through Clock::current(), so tests replace it with a fake clock and run time without sleeping.
#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <functional>

class Clock
{
public:
    virtual ~Clock();

    virtual QDateTime now() const = 0;
    virtual QTimeZone timeZone() const;

    // The current instant for stamps taken often and read rarely, such as log lines. A local now() costs a
    // time-zone lookup, so the system clock answers in UTC and sets `local`; shown() gives what now() would have.
    struct Stamp
    {
        QDateTime time;
        bool local = false;
        QDateTime shown() const { return local ? time.toLocalTime() : time; }
    };
    virtual Stamp stamp() const { return {now(), false}; }

    // Seconds on a monotonic scale that never jumps with wall-clock changes; delays are measured on it.
    virtual double uptime() const = 0;

    // Calls fn on the main thread once `seconds` of this clock's uptime have passed. Main thread only: the
    // dispatch layer (Platform/Dispatch.h) hops there first and handles cancellation; use that, not this.
    virtual void callAfter(double seconds, std::function<void()> fn) = 0;

    // The process-wide clock; a SystemClock unless a test set another. setCurrent(nullptr) restores it.
    // The clock set must outlive its use.
    static Clock &current();
    static void setCurrent(Clock *clock);
};

// The real clock: the system's wall time and time zone, and Qt timers on the main thread.
class SystemClock : public Clock
{
public:
    SystemClock();
    QDateTime now() const override;
    Stamp stamp() const override;
    double uptime() const override;
    void callAfter(double seconds, std::function<void()> fn) override;

private:
    qint64 m_startNanoseconds;
};
