#pragma once

#include "SmartListCore/Calendar.h"
#include "SmartListCore/CreationDateType.h"

#include <QDateTime>
#include <optional>

// The capture times a creation-date condition selects: from `start` up to, but not including, `end`. Half-open, so
// an item stamped at midnight belongs to exactly one day. Without an end the range is open towards the future.
struct DateRange
{
    QDateTime start;
    std::optional<QDateTime> end;

    bool contains(const QDateTime &date) const { return date >= start && (!end || date < *end); }

    // The range of `date` as of Clock::current().now(), or none when the calendar cannot form its bounds.
    static std::optional<DateRange> of(const CreationDateType &date, const Calendar &calendar = Calendar::current());
};
