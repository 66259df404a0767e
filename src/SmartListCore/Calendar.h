#pragma once

#include <QCalendar>
#include <QDateTime>
#include <QTimeZone>
#include <optional>

// The user's calendar in a time zone, for the date ranges of smart-list rules. "Now" and the zone come from
// Clock::current(), so a rule built after a time-zone change uses the new zone.
class Calendar
{
public:
    Calendar(const QTimeZone &timeZone, const QCalendar &system = QCalendar());

    // The Gregorian calendar in the clock's time zone.
    static Calendar current();

    QTimeZone timeZone() const { return m_timeZone; }

    // The first instant of the day holding `date` (not always 00:00 where a zone skips midnight).
    std::optional<QDateTime> startOfDay(const QDateTime &date) const;
    // The first instant of the calendar day `days` after the one holding `date`.
    std::optional<QDateTime> startOfDay(const QDateTime &date, int daysLater) const;

    std::optional<QDateTime> startOfCurrentYear() const;
    std::optional<QDateTime> startOfCurrentMonth() const;

    // Monday 00:00 of the ISO 8601 week that holds `date`, in the clock's time zone, whatever the user's
    // locale says about the first weekday.
    static std::optional<QDateTime> startOfISOWeek(const QDateTime &date);

private:
    QDate dateOf(const QDateTime &date) const;
    std::optional<QDateTime> startOf(QDate day) const;

    QTimeZone m_timeZone;
    QCalendar m_system;
};
