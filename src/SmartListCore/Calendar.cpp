/*
 * Turns an instant into a calendar day in m_timeZone, and that day back into its first instant.
 * The period methods pick a day and hand it to startOf, which answers none when the day or its
 * start is not valid. Years and months are counted in m_system, while day steps and ISO weeks work
 * on QDate directly.
 */
#include "SmartListCore/Calendar.h"

#include "Platform/Clock.h"

Calendar::Calendar(const QTimeZone &timeZone, const QCalendar &system) : m_timeZone(timeZone), m_system(system) {}

Calendar Calendar::current()
{
    return Calendar(Clock::current().timeZone());
}

QDate Calendar::dateOf(const QDateTime &date) const
{
    return date.toTimeZone(m_timeZone).date();
}

std::optional<QDateTime> Calendar::startOf(QDate day) const
{
    if (!day.isValid())
        return std::nullopt;
    const QDateTime start = day.startOfDay(m_timeZone);
    if (!start.isValid())
        return std::nullopt;
    return start;
}

std::optional<QDateTime> Calendar::startOfDay(const QDateTime &date) const
{
    return startOf(dateOf(date));
}

std::optional<QDateTime> Calendar::startOfDay(const QDateTime &date, int daysLater) const
{
    // Days are added to the date, not as 24-hour spans to the instant, so a clock change in
    // between cannot shift the result.
    return startOf(dateOf(date).addDays(daysLater));
}

std::optional<QDateTime> Calendar::startOfCurrentYear() const
{
    const QDate today = dateOf(Clock::current().now());
    return startOf(QDate(today.year(m_system), 1, 1, m_system));
}

std::optional<QDateTime> Calendar::startOfCurrentMonth() const
{
    const QDate today = dateOf(Clock::current().now());
    return startOf(QDate(today.year(m_system), today.month(m_system), 1, m_system));
}

std::optional<QDateTime> Calendar::startOfISOWeek(const QDateTime &date)
{
    const Calendar iso(Clock::current().timeZone());
    const QDate day = iso.dateOf(date);
    // An invalid day has no weekday to count back from. For a valid one, Thursday is 4, so 1 - 4
    // goes back 3 days.
    if (!day.isValid())
        return std::nullopt;
    // ISO weeks begin on Monday, which QDate numbers 1.
    return iso.startOf(day.addDays(1 - day.dayOfWeek()));
}
