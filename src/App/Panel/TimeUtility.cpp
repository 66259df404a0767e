/*
 * Turns dates into text through ICU formatters. A DateFormatter is built from a pattern or a
 * locale style, and string() then gives it the clock's time zone on each call before formatting.
 * TimeUtility is one shared object that holds a formatter for today, another for other days, and a
 * growing store of formatters made from patterns.
 */
#include "App/Panel/TimeUtility.h"

#include "Platform/Clock.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace {

icu::UnicodeString unicodeString(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString qString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// The clock's zone as ICU knows it; zones ICU has no name for (fixed offsets) by their offset at the date.
std::unique_ptr<icu::TimeZone> icuTimeZone(const QTimeZone &zone, const QDateTime &date)
{
    const QString id = QString::fromUtf8(zone.id());
    std::unique_ptr<icu::TimeZone> result(icu::TimeZone::createTimeZone(unicodeString(id)));
    // For an ID it doesn't know, ICU returns its unknown zone, not null. The fallback turns
    // seconds into milliseconds: UTC+05:30 is 19800 s, so 19800000 ms.
    if (*result == icu::TimeZone::getUnknown())
        result = std::make_unique<icu::SimpleTimeZone>(zone.offsetFromUtc(date) * 1000, unicodeString(id));
    return result;
}

} // namespace

struct DateFormatter::Private
{
    std::unique_ptr<icu::DateFormat> format;
};

DateFormatter::DateFormatter(const QString &dateFormat) : m_dateFormat(dateFormat), d(std::make_unique<Private>())
{
    // A pattern that ICU rejects leaves format null, which string() answers with a null string.
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(unicodeString(dateFormat), icu::Locale::getDefault(), status);
    if (U_SUCCESS(status))
        d->format = std::move(format);
}

DateFormatter::DateFormatter(QString dateFormat, std::unique_ptr<Private> d)
    : m_dateFormat(std::move(dateFormat)), d(std::move(d))
{}

std::unique_ptr<DateFormatter> DateFormatter::shortDateStyle()
{
    auto d = std::make_unique<Private>();
    d->format.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    return std::unique_ptr<DateFormatter>(new DateFormatter(QString(), std::move(d)));
}

std::unique_ptr<DateFormatter> DateFormatter::shortDateMediumTimeStyle()
{
    auto d = std::make_unique<Private>();
    d->format.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kMedium,
                                                            icu::Locale::getDefault()));
    return std::unique_ptr<DateFormatter>(new DateFormatter(QString(), std::move(d)));
}

DateFormatter::~DateFormatter() = default;

QString DateFormatter::string(const QDateTime &date) const
{
    if (!d->format || !date.isValid())
        return QString();
    // Set on each call, so a change of the clock's zone shows in the next text. The format takes
    // ownership of the zone, hence release().
    d->format->adoptTimeZone(icuTimeZone(Clock::current().timeZone(), date).release());
    icu::UnicodeString text;
    d->format->format(UDate(date.toMSecsSinceEpoch()), text);
    return qString(text);
}

TimeUtility::TimeUtility()
    : todayDateFormatter(std::make_unique<DateFormatter>(QStringLiteral("HH:mm"))),
      shortDateFormatter(DateFormatter::shortDateStyle())
{}

TimeUtility &TimeUtility::shared()
{
    static TimeUtility instance;
    return instance;
}

QString TimeUtility::timeString(const QDateTime &date) const
{
    const QTimeZone zone = Clock::current().timeZone();
    // Both days are taken in the clock's zone: 23:30 UTC on 1 May counts as 2 May at UTC+2.
    const bool today = date.toTimeZone(zone).date() == Clock::current().now().toTimeZone(zone).date();
    return (today ? todayDateFormatter : shortDateFormatter)->string(date);
}

DateFormatter *TimeUtility::makeDateFormatter(const QString &dateFormat)
{
    // Adds without searching for the pattern first. The returned pointer stays valid as the vector
    // grows, since only the unique_ptrs move.
    dynamicDateFormatters.push_back(std::make_unique<DateFormatter>(dateFormat));
    return dynamicDateFormatters.back().get();
}
