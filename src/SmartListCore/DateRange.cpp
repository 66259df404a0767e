/*
 * Turns a creation-date condition into bounds by asking the calendar for the starts of days and
 * longer periods. Yesterday and fixed dates get both bounds, whereas the other ranges have only a
 * start. A bound the calendar cannot form makes the whole result none.
 */
#include "SmartListCore/DateRange.h"

#include "Platform/Clock.h"

namespace {

std::optional<DateRange> openRange(const std::optional<QDateTime> &start)
{
    if (!start)
        return std::nullopt;
    return DateRange{*start, std::nullopt};
}

std::optional<DateRange> dayRange(const Calendar &calendar, const QDateTime &date, int daysFromDate)
{
    const auto start = calendar.startOfDay(date, daysFromDate);
    const auto end = calendar.startOfDay(date, daysFromDate + 1);
    if (!start || !end)
        return std::nullopt;
    return DateRange{*start, *end};
}

} // namespace

std::optional<DateRange> DateRange::of(const CreationDateType &date, const Calendar &calendar)
{
    // A fixed date of 5 March, 15:00 in the calendar's zone, selects from the start of 5 March to
    // the start of 6 March.
    if (!date.isDynamicDate())
        return dayRange(calendar, date.staticDateValue(), 0);

    const QDateTime now = Clock::current().now();
    switch (date.dynamicDateValue()) {
    case DynamicDateType::today:
        return openRange(calendar.startOfDay(now));
    case DynamicDateType::yesterday:
        // The previous calendar day, which lasts 23 or 25 hours around a daylight-saving change.
        return dayRange(calendar, now, -1);
    case DynamicDateType::thisWeek:
        // This static call takes its zone from the clock, not from the calendar passed in.
        return openRange(Calendar::startOfISOWeek(now));
    case DynamicDateType::thisMonth:
        return openRange(calendar.startOfCurrentMonth());
    case DynamicDateType::thisYear:
        return openRange(calendar.startOfCurrentYear());
    }
    return std::nullopt;
}
