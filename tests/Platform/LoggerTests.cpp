/*
 * Checks how log messages are filled in, redacted, filtered and kept for later reading. A message
 * can go two ways: to Qt's message handler, which the fixture replaces with one that fills
 * captured, and to the ring read through recentLines() and recentEntries(). The fixture clears
 * captured but not the ring, so tests look at its last lines or pick out their own category.
 */
#include "Platform/Logger.h"
#include "support/FakeClock.h"

#include <QMutex>
#include <gtest/gtest.h>

namespace {
QStringList captured;
QMutex capturedMutex;

void captureMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // Qt calls the handler on the thread that logs, so the shared list needs the lock.
    QMutexLocker lock(&capturedMutex);
    captured << QString::fromUtf8(context.category ? context.category : "") + u' ' + message;
}

// Captures what reaches Qt's message handler, with every level of our categories switched on.
class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The list is global and would still hold the lines of the test before.
        captured.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("app.tavrelin.Tavrelin.*=true"));
        previous = qInstallMessageHandler(captureMessage);
    }
    void TearDown() override
    {
        // Handler and filter rules are process-wide and would otherwise affect later tests.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    }
    QtMessageHandler previous = nullptr;
    FakeClock clock;
};
} // namespace

TEST_F(LoggerTest, PrivateArgumentsAreNeverPrintedOrKept)
{
    Logger log(QStringLiteral("PasteItem"));
    const QString secret = QStringLiteral("hunter2-clipboard");
    log.debug(u"Copied %1 from %2", Logger::Private(secret), QStringLiteral("org.example.Editor"));
    log.info(u"Search for %1 gave %2 items", Logger::Private(secret), 3);
    // Goes in as a QByteArray, so redaction is checked for more than strings.
    log.error(u"Token %1", Logger::Private(QByteArray("tok-secret")));

    ASSERT_EQ(captured.size(), 3);
    EXPECT_EQ(captured[0], "app.tavrelin.Tavrelin.PasteItem Copied <private> from org.example.Editor");
    EXPECT_EQ(captured[1], "app.tavrelin.Tavrelin.PasteItem Search for <private> gave 3 items");
    // Joins the console output and the ring, so a secret that was hidden in one but kept in the
    // other is still found.
    const QString all = captured.join(u'\n') + Logger::recentLines(60).join(u'\n');
    EXPECT_FALSE(all.contains(secret));
    EXPECT_FALSE(all.contains(QStringLiteral("tok-secret")));
}

TEST_F(LoggerTest, DebugIsOffOnTheConsoleByDefaultButKeptInTheRing)
{
    // Takes back the fixture's rule, leaving the default levels: debug off, info on.
    QLoggingCategory::setFilterRules(QString());
    Logger log(QStringLiteral("AppDelegate"));
    log.debug(u"Application did become active");
    log.info(u"Visible at info");
    EXPECT_EQ(captured, QStringList{"app.tavrelin.Tavrelin.AppDelegate Visible at info"});
    const QStringList recent = Logger::recentLines(1);
    // Guards the index size() - 2 below. The ring may hold older lines, so only the last two are
    // compared.
    ASSERT_GE(recent.size(), 2);
    EXPECT_TRUE(recent[recent.size() - 2].endsWith(u"debug [AppDelegate] Application did become active"));
    EXPECT_TRUE(recent.last().endsWith(u"info [AppDelegate] Visible at info"));
}

TEST(LoggerFormatTest, PlacesArgumentsOnceByNumber)
{
    struct Case
    {
        QString format;
        std::vector<QString> arguments;
        QString expected;
    };
    // The less obvious cases: a % without a digit stays, an inserted "%2" is not filled in again,
    // a number without an argument stays as written, and %10 means the tenth argument, not the
    // first followed by a 0.
    const Case cases[] = {
        {"%1 of %2", {"a", "b"}, "a of b"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"100% sure, %1", {"x"}, "100% sure, x"},
        {"%1", {"%2"}, "%2"},
        {"%3 stays", {"a"}, "%3 stays"},
        {"%10 and %1", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, "ten and 1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Logger::format(c.format, c.arguments), c.expected) << c.format.toStdString();
}

TEST_F(LoggerTest, RecentLinesCoverOnlyTheWindowAsked)
{
    Logger log(QStringLiteral("SyncOperation"));
    log.info(u"old line");
    clock.advance(200);
    log.info(u"middle line");
    clock.advance(150);
    log.error(u"new line");

    // Keeps this test's lines and cuts them after the first "] ", which leaves the bare message
    // without time, level and category.
    auto mine = [](const QStringList &lines) {
        QStringList out;
        for (const QString &line : lines)
            if (line.contains(u"[SyncOperation]"))
                out << line.section(QStringLiteral("] "), 1);
        return out;
    };
    // The lines were logged at 0, 200 and 350 s. A window of 300 s reaches back to 50 and misses
    // the first; 400 s covers all three.
    EXPECT_EQ(mine(Logger::recentLines(300)), (QStringList{"middle line", "new line"}));
    EXPECT_EQ(mine(Logger::recentLines(400)), (QStringList{"old line", "middle line", "new line"}));
    EXPECT_TRUE(Logger::recentLines(300).last().startsWith(clock.now().toString(u"yyyy-MM-dd HH:mm:ss.zzz")));
}

// The system clock stamps lines in UTC to stay cheap; readers must still see the local time now() gives.
TEST(LoggerSystemClockTest, LinesAreReadInLocalTime)
{
    struct ZoneGuard
    {
        // Read when guard is built, so it must stay ahead of the qputenv() below. A null value
        // means the variable was not set, and it is then removed again instead of being set to
        // nothing.
        QByteArray previous = qgetenv("TZ");
        ~ZoneGuard() { previous.isNull() ? qunsetenv("TZ") : qputenv("TZ", previous); }
    } guard;
    qputenv("TZ", "Asia/Kathmandu"); // +05:45, so a lost conversion shows in the hours and minutes
    Logger log(QStringLiteral("LocalTimeCheck"));
    log.debug(u"stamped by the system clock");

    std::vector<Logger::RecentEntry> mine;
    // The category is used by this test alone, which singles out its line among those of the last
    // hour.
    for (Logger::RecentEntry &entry : Logger::recentEntries(3600))
        if (entry.category == u"LocalTimeCheck")
            mine.push_back(entry);
    const QStringList lines = Logger::recentLines(3600).filter(QStringLiteral("[LocalTimeCheck]"));

    ASSERT_EQ(mine.size(), 1u);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(mine[0].time.timeSpec(), Qt::LocalTime);
    // 5 h 45 min are 345 minutes, or 20700 seconds.
    EXPECT_EQ(mine[0].time.offsetFromUtc(), (5 * 60 + 45) * 60);
    EXPECT_EQ(lines[0], mine[0].time.toString(u"yyyy-MM-dd HH:mm:ss.zzz") +
                            u" debug [LocalTimeCheck] stamped by the system clock");
}
