/*
 * Checks how dates become text for the panel: a clock time when the date falls on the current day,
 * otherwise a short date. Both the current day and the printed hour depend on the time zone of the
 * clock, so each test sets up a FakeClock before it formats anything. The zone of the QDateTime
 * passed in must not matter.
 */
#include "App/Panel/TimeUtility.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

namespace {

struct TimeStringCase
{
    const char *name;
    QDateTime date;
    bool clockTime;
};

class TimeUtilityTimeString : public testing::TestWithParam<TimeStringCase>
{
};

// Now is 2024-03-01 12:00 in Berlin (11:00 UTC).
TEST_P(TimeUtilityTimeString, GivesAClockTimeForTodayAndTheShortDateOtherwise)
{
    const QTimeZone berlin("Europe/Berlin");
    // The fake clock has to exist before timeString() is called, as it fixes both now and the zone
    // that decides which day is today.
    FakeClock clock(QDateTime(QDate(2024, 3, 1), QTime(12, 0), berlin), berlin);
    const TimeStringCase &c = GetParam();
    const QString text = TimeUtility::shared().timeString(c.date);
    if (c.clockTime) {
        EXPECT_EQ(text, c.date.toTimeZone(berlin).toString(u"HH:mm"));
    } else {
        EXPECT_FALSE(text.isEmpty());
        EXPECT_EQ(text, TimeUtility::shared().shortDateFormatter->string(c.date));
        // Guards against a short date formatter that happens to give the same text as the clock
        // time, which would let the check above pass for the wrong reason.
        EXPECT_NE(text, c.date.toTimeZone(berlin).toString(u"HH:mm"));
    }
}

// The cases sit on the edges of the Berlin day: 23:30 UTC on 29 February is 00:30 on 1 March there
// and counts as today, while 00:00 on 2 March is already another day.
INSTANTIATE_TEST_SUITE_P(
    Dates, TimeUtilityTimeString,
    testing::Values(
        TimeStringCase{"earlierToday", QDateTime(QDate(2024, 3, 1), QTime(0, 5), QTimeZone("Europe/Berlin")), true},
        TimeStringCase{"laterToday", QDateTime(QDate(2024, 3, 1), QTime(23, 59), QTimeZone("Europe/Berlin")), true},
        // 23:30 UTC the day before is already today in Berlin.
        TimeStringCase{"todayOnlyInTheClocksZone", QDateTime(QDate(2024, 2, 29), QTime(23, 30), QTimeZone::utc()),
                       true},
        TimeStringCase{"yesterdayLate", QDateTime(QDate(2024, 2, 29), QTime(23, 59), QTimeZone("Europe/Berlin")),
                       false},
        TimeStringCase{"anotherDayInTheFuture", QDateTime(QDate(2024, 3, 2), QTime(0, 0), QTimeZone("Europe/Berlin")),
                       false}),
    [](const testing::TestParamInfo<TimeStringCase> &info) { return std::string(info.param.name); });

TEST(DateFormatter, FormatsInTheClocksTimeZone)
{
    FakeClock clock(QDateTime(QDate(2024, 3, 1), QTime(12, 0), QTimeZone::utc()), QTimeZone("Asia/Tokyo"));
    const DateFormatter formatter(u"yyyy-MM-dd HH.mm.ss"_qs);
    EXPECT_EQ(formatter.string(QDateTime(QDate(2024, 3, 1), QTime(20, 0), QTimeZone::utc())),
              u"2024-03-02 05.00.00"_qs);
    // The same formatter has to follow a zone change made after it was built. 20:00 UTC is 05:00
    // the next day at nine hours ahead, then 21:00 the same day at 3600 seconds ahead.
    clock.setTimeZone(QTimeZone(3600));
    EXPECT_EQ(formatter.string(QDateTime(QDate(2024, 3, 1), QTime(20, 0), QTimeZone::utc())),
              u"2024-03-01 21.00.00"_qs);
}

} // namespace
