/*
 * Checks the calendar bounds that DateRange::of gives for creation dates. The function is handed
 * no time, so each test sets up a FakeClock with an instant and a zone first and keeps it alive
 * during the call. A range includes its start and excludes its end, and ranges that run up to the
 * present have no end. The dates sit around New Year, week boundaries and clock changes, where
 * counting in blocks of 24 hours would go wrong.
 */
#include "SmartListCore/DateRange.h"

#include "support/FakeClock.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

const QTimeZone berlin("Europe/Berlin");

// Takes wall-clock time, so the offset follows the date: midnight on 2025-10-26 is 22:00 UTC the
// day before, but midnight on 2025-10-27 is 23:00 UTC.
QDateTime inBerlin(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), berlin);
}

CreationDateType dynamic(DynamicDateType type)
{
    return CreationDateType::dynamicDate(type);
}

struct RangeCase
{
    const char *name;
    QDateTime now;
    CreationDateType date;
    QDateTime start;
    // Empty means open-ended, written {} in the table.
    std::optional<QDateTime> end;
};

void PrintTo(const RangeCase &c, std::ostream *os)
{
    *os << c.name;
}

class DateRangeInBerlin : public testing::TestWithParam<RangeCase>
{
};

TEST_P(DateRangeInBerlin, HasCalendarBounds)
{
    const RangeCase &c = GetParam();
    // If the system has no data for Berlin the zone is invalid, and so is each date built with it,
    // so the comparisons would mean nothing.
    ASSERT_TRUE(berlin.isValid());
    FakeClock clock(c.now, berlin);

    const auto range = DateRange::of(c.date);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->start, c.start) << range->start.toString(Qt::ISODate).toStdString();
    // Compares the optionals themselves, so an open range fails if it is given any end at all.
    EXPECT_EQ(range->end, c.end);
}

// Daylight-saving time ended in Berlin on Sunday 2025-10-26 at 03:00 CEST, which became 02:00 CET.
INSTANTIATE_TEST_SUITE_P(
    Ranges, DateRangeInBerlin,
    testing::Values(
        RangeCase{
            "TodayOnNewYear", inBerlin(2025, 1, 1, 10), dynamic(DynamicDateType::today), inBerlin(2025, 1, 1), {}},
        RangeCase{"YesterdayOnNewYear", inBerlin(2025, 1, 1, 10), dynamic(DynamicDateType::yesterday),
                  inBerlin(2024, 12, 31), inBerlin(2025, 1, 1)},
        RangeCase{"WeekOverTheTurnOfTheYear",
                  inBerlin(2025, 1, 1, 10),
                  dynamic(DynamicDateType::thisWeek),
                  inBerlin(2024, 12, 30),
                  {}},
        RangeCase{
            "MonthOnNewYear", inBerlin(2025, 1, 1, 10), dynamic(DynamicDateType::thisMonth), inBerlin(2025, 1, 1), {}},
        RangeCase{
            "YearOnNewYear", inBerlin(2025, 1, 1, 10), dynamic(DynamicDateType::thisYear), inBerlin(2025, 1, 1), {}},
        RangeCase{"WeekOnSundayStillStartsMonday",
                  inBerlin(2025, 1, 5, 23, 59),
                  dynamic(DynamicDateType::thisWeek),
                  inBerlin(2024, 12, 30),
                  {}},
        RangeCase{"TodayOnTheLongDay",
                  inBerlin(2025, 10, 26, 12),
                  dynamic(DynamicDateType::today),
                  inBerlin(2025, 10, 26),
                  {}},
        RangeCase{"YesterdayIsTheLongDay", inBerlin(2025, 10, 27, 10), dynamic(DynamicDateType::yesterday),
                  inBerlin(2025, 10, 26), inBerlin(2025, 10, 27)},
        RangeCase{"WeekHoldingTheLongDay",
                  inBerlin(2025, 10, 26, 12),
                  dynamic(DynamicDateType::thisWeek),
                  inBerlin(2025, 10, 20),
                  {}},
        RangeCase{"WeekAfterTheLongDay",
                  inBerlin(2025, 10, 27, 0, 30),
                  dynamic(DynamicDateType::thisWeek),
                  inBerlin(2025, 10, 27),
                  {}},
        RangeCase{"MonthStartedInSummerTime",
                  inBerlin(2025, 10, 31, 23),
                  dynamic(DynamicDateType::thisMonth),
                  inBerlin(2025, 10, 1),
                  {}},
        RangeCase{"YearStartedInWinterTime",
                  inBerlin(2025, 10, 27, 10),
                  dynamic(DynamicDateType::thisYear),
                  inBerlin(2025, 1, 1),
                  {}},
        RangeCase{"MonthAtItsFirstInstant",
                  inBerlin(2025, 11, 1),
                  dynamic(DynamicDateType::thisMonth),
                  inBerlin(2025, 11, 1),
                  {}},
        // A fixed date stored in UTC covers the Berlin day it falls on: 23:30 UTC is already the next day there.
        RangeCase{"FixedDateIsTheLocalDay", inBerlin(2025, 12, 1),
                  CreationDateType::staticDate(QDateTime(QDate(2025, 10, 25), QTime(23, 30), QTimeZone::utc())),
                  inBerlin(2025, 10, 26), inBerlin(2025, 10, 27)}),
    [](const auto &info) { return std::string(info.param.name); });

// January 1 and 5, 2025 are the Wednesday and Sunday of one ISO week, which began on Monday,
// December 30. With weeks starting on Sunday the starts would be December 29 and January 5.
TEST(DateRange, IsoWeekIgnoresASundayFirstLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Proves that the locale really puts Sunday first; otherwise the test could pass without
    // testing anything.
    ASSERT_EQ(QLocale().firstDayOfWeek(), Qt::Sunday);
    FakeClock clock(inBerlin(2025, 1, 1, 10), berlin);

    for (const QDateTime &now : {inBerlin(2025, 1, 1, 10), inBerlin(2025, 1, 5, 10)}) {
        clock.setNow(now);
        const auto range = DateRange::of(dynamic(DynamicDateType::thisWeek));
        ASSERT_TRUE(range);
        EXPECT_EQ(range->start, inBerlin(2024, 12, 30)) << now.toString(Qt::ISODate).toStdString();
    }
    QLocale::setDefault(previous);
}

TEST(DateRange, MidnightBelongsToExactlyOneDay)
{
    FakeClock clock(inBerlin(2025, 10, 27, 10), berlin);
    const auto today = DateRange::of(dynamic(DynamicDateType::today));
    const auto yesterday = DateRange::of(dynamic(DynamicDateType::yesterday));
    ASSERT_TRUE(today && yesterday);

    // Yesterday lasts 25 hours here. Going back 24 hours from this midnight would reach 01:00 on
    // the 26th and lose that day's first hour.
    const QDateTime midnight = inBerlin(2025, 10, 27);
    EXPECT_TRUE(today->contains(midnight));
    EXPECT_FALSE(yesterday->contains(midnight));
    EXPECT_TRUE(yesterday->contains(midnight.addMSecs(-1)));
    // The 25-hour day: its first instant is yesterday, the hour before it is not.
    EXPECT_TRUE(yesterday->contains(inBerlin(2025, 10, 26)));
    EXPECT_FALSE(yesterday->contains(inBerlin(2025, 10, 26).addSecs(-3600)));
}

TEST(DateRange, FollowsTheClocksTimeZone)
{
    // One instant in two months: 23:30 UTC on March 31 is 01:30 on April 1 in Berlin, which is
    // already on summer time.
    const QDateTime instant(QDate(2025, 3, 31), QTime(23, 30), QTimeZone::utc());
    FakeClock clock(instant, QTimeZone::utc());
    EXPECT_EQ(DateRange::of(dynamic(DynamicDateType::thisMonth))->start,
              QDateTime(QDate(2025, 3, 1), QTime(0, 0), QTimeZone::utc()));

    // Only the zone changes and the instant stays, so the new month can come from nothing but the
    // zone.
    clock.setTimeZone(berlin);
    EXPECT_EQ(DateRange::of(dynamic(DynamicDateType::thisMonth))->start, inBerlin(2025, 4, 1));
}

} // namespace
