#pragma once
// Dates as short texts: the capture time of item cells, and the current date in formats taken from an item's
// text (dynamic text). Formatters are made once and kept; main thread only.
#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

// A Unicode (UTS #35) date pattern, or the locale's short date style, applied in the current locale and in the
// time zone of Clock::current().
class DateFormatter
{
public:
    explicit DateFormatter(const QString &dateFormat);
    static std::unique_ptr<DateFormatter> shortDateStyle();
    // The locale's short date with its medium time ("12/27/26, 4:21:35 AM").
    static std::unique_ptr<DateFormatter> shortDateMediumTimeStyle();
    ~DateFormatter();
    DateFormatter(const DateFormatter &) = delete;
    DateFormatter &operator=(const DateFormatter &) = delete;

    // The pattern it was made with; empty for a style formatter.
    QString dateFormat() const { return m_dateFormat; }
    // The date as text; a null string when the pattern could not be used.
    QString string(const QDateTime &date) const;

private:
    struct Private;
    DateFormatter(QString dateFormat, std::unique_ptr<Private> d);

    QString m_dateFormat;
    std::unique_ptr<Private> d;
};

class TimeUtility
{
public:
    static TimeUtility &shared();

    // A clock time ("HH:mm") for a date of today, else the short date.
    QString timeString(const QDateTime &date) const;
    // A new formatter with the pattern, kept in dynamicDateFormatters.
    DateFormatter *makeDateFormatter(const QString &dateFormat);

    const std::unique_ptr<DateFormatter> todayDateFormatter;
    const std::unique_ptr<DateFormatter> shortDateFormatter;
    // One formatter per pattern asked for: users look here before they make one.
    std::vector<std::unique_ptr<DateFormatter>> dynamicDateFormatters;

private:
    TimeUtility();
};
