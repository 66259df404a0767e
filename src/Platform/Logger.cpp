/*
 * Writes each message to two places: a ring of recent lines shared by all loggers in the process,
 * and Qt's message handler. write() fills in the placeholders once, stores the text in the ring
 * under its mutex, then prints it if the logger's category has that level enabled. recentEntries()
 * and recentLines() read the ring under the same mutex and keep what is younger than a cutoff.
 * Stamps and cutoff both come from Clock::current(), so a replaced clock shifts them together.
 */
#include "Platform/Logger.h"

#include "Platform/Clock.h"

#include <QMessageLogger>
#include <deque>
#include <mutex>

namespace {
struct Entry
{
    Clock::Stamp time;
    Logger::Level level;
    QString category;
    QString message;
};

struct Ring
{
    std::mutex mutex;
    std::deque<Entry> entries;
};

// Built on first use, so a Logger that is itself a static object can write before main() starts.
Ring &ring()
{
    static Ring instance;
    return instance;
}

const char *levelName(Logger::Level level)
{
    switch (level) {
    case Logger::Level::Debug:
        return "debug";
    case Logger::Level::Info:
        return "info";
    case Logger::Level::Error:
        return "error";
    }
    return "";
}

// With the clock at 10000 ms, 1.5 seconds gives 8500; an entry stamped exactly 8500 still counts.
qint64 cutoffMSecs(double seconds)
{
    return Clock::current().now().toMSecsSinceEpoch() - qint64(seconds * 1000.0);
}
} // namespace

// QLoggingCategory keeps the name's pointer, not a copy, so m_categoryName must be declared before
// m_loggingCategory and stay unchanged afterwards.
Logger::Logger(const QString &category)
    : m_category(category), m_categoryName(QByteArray(subsystem) + '.' + category.toUtf8()),
      // Debug lines are off on the console unless QT_LOGGING_RULES turns them on; the ring keeps them anyway.
      m_loggingCategory(std::make_unique<QLoggingCategory>(m_categoryName.constData(), QtInfoMsg))
{}

Logger::~Logger() = default;

QString Logger::format(QStringView format, const std::vector<QString> &arguments)
{
    QString out;
    out.reserve(format.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'%' && i + 1 < format.size() && format.at(i + 1).isDigit()) {
            qsizetype j = i + 1;
            int number = 0;
            // The bound keeps a long run of digits from overflowing the int: "%12345" is read as
            // 1234 and the 5 stays text. With one argument, "%10" is number 10 and stays literal;
            // it is not argument 1 followed by a 0.
            while (j < format.size() && format.at(j).isDigit() && number < 1000)
                number = number * 10 + format.at(j++).digitValue();
            if (number >= 1 && size_t(number) <= arguments.size()) {
                // Arguments are placed once and never scanned again, so a "%1" inside one stays literal.
                out += arguments[size_t(number - 1)];
                // The loop's ++i then lands on the first character after the digits.
                i = j - 1;
                continue;
            }
        }
        // An unmatched '%' is copied alone and its digits follow as ordinary text. There is no
        // escape: "%%1" gives a '%' and then the first argument.
        out += c;
    }
    return out;
}

void Logger::write(Level level, QStringView formatText, const std::vector<QString> &arguments) const
{
    const QString message = format(formatText, arguments);
    // Stamped before the lock is taken, so entries of two threads can sit slightly out of time
    // order; the readers test each entry instead of stopping at the first match.
    Clock::Stamp now = Clock::current().stamp();
    {
        // The lock ends with this block, before Qt's handler runs. A handler that logs or reads
        // the ring would otherwise deadlock on the mutex, which is not recursive.
        Ring &r = ring();
        std::lock_guard lock(r.mutex);
        r.entries.push_back({std::move(now), level, m_category, message});
        while (r.entries.size() > size_t(ringCapacity))
            r.entries.pop_front();
    }
    // The category name travels with the message, so handlers can show and filter it. The text
    // goes through "%s" because a '%' inside it would otherwise be read as a printf format.
    const QMessageLogger logger(nullptr, 0, nullptr, m_categoryName.constData());
    switch (level) {
    case Level::Debug:
        if (m_loggingCategory->isDebugEnabled())
            logger.debug("%s", qUtf8Printable(message));
        break;
    case Level::Info:
        if (m_loggingCategory->isInfoEnabled())
            logger.info("%s", qUtf8Printable(message));
        break;
    case Level::Error:
        if (m_loggingCategory->isCriticalEnabled())
            logger.critical("%s", qUtf8Printable(message));
        break;
    }
}

std::vector<Logger::RecentEntry> Logger::recentEntries(double seconds)
{
    const qint64 cutoff = cutoffMSecs(seconds);
    std::vector<RecentEntry> entries;
    Ring &r = ring();
    std::lock_guard lock(r.mutex);
    for (const Entry &entry : r.entries)
        if (entry.time.time.toMSecsSinceEpoch() >= cutoff)
            entries.push_back({entry.time.shown(), entry.level, entry.category, entry.message});
    return entries;
}

QStringList Logger::recentLines(double seconds)
{
    const qint64 cutoff = cutoffMSecs(seconds);
    QStringList lines;
    Ring &r = ring();
    std::lock_guard lock(r.mutex);
    for (const Entry &entry : r.entries)
        if (entry.time.time.toMSecsSinceEpoch() >= cutoff)
            lines << entry.time.shown().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + u' ' +
                         QLatin1String(levelName(entry.level)) + u" [" + entry.category + u"] " + entry.message;
    return lines;
}
