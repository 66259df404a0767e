// The monitoring actions: what the command line asks for, and the delegate's handling of both actions.
#include "../Core/DelegateTestSettings.h"
#include "App/Automation/IntentsService.h"
#include "App/Automation/LaunchCommand.h"
#include "App/Core/AppDelegate.h"

#include <gtest/gtest.h>

namespace {
using Kind = LaunchCommand::Kind;

// One command line with what parsing it must give; word is the argument that was not understood
// and stays empty for the kinds that are.
struct ParseCase
{
    QStringList arguments;
    Kind kind;
    QString word;
};

// The table pins down that AutoTest, an option such as --verbose and a tavrelin: address do not
// stand in the way of a launch, and that a verb must match exactly, including its case.
TEST(LaunchCommandTest, WordsOfTheCommandLine)
{
    const ParseCase cases[] = {
        {{}, Kind::launch, {}},
        {{QStringLiteral("AutoTest"), QStringLiteral("--verbose")}, Kind::launch, {}},
        {{QStringLiteral("tavrelin://show-sync-status")}, Kind::launch, {}},
        {{QStringLiteral("stop-monitoring")}, Kind::stopMonitoring, {}},
        {{QStringLiteral("AutoTest"), QStringLiteral("resume-monitoring")}, Kind::resumeMonitoring, {}},
        {{QStringLiteral("stop-monitorin")}, Kind::unknown, QStringLiteral("stop-monitorin")},
        // A stray word anywhere makes the whole line unknown, so nothing half-understood runs.
        {{QStringLiteral("stop-monitoring"), QStringLiteral("now")}, Kind::unknown, QStringLiteral("now")},
        {{QStringLiteral("Stop-Monitoring")}, Kind::unknown, QStringLiteral("Stop-Monitoring")},
    };
    for (const ParseCase &c : cases) {
        const LaunchCommand command = LaunchCommand::parse(c.arguments);
        // The arguments are joined into the message because all cases fail at the same two lines.
        EXPECT_EQ(command.kind, c.kind) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(command.word, c.word) << c.arguments.join(u' ').toStdString();
    }
    // These are the method names that go over the bus; the bus test below sends the first one
    // spelled out, so a change here has to be made there too.
    EXPECT_EQ(LaunchCommand::parse({QStringLiteral("stop-monitoring")}).methodName(),
              QStringLiteral("StopMonitoringClipboard"));
    EXPECT_EQ(LaunchCommand::parse({QStringLiteral("resume-monitoring")}).methodName(),
              QStringLiteral("ResumeMonitoringClipboard"));
    // A plain launch has no method to call on a running instance.
    EXPECT_TRUE(LaunchCommand::parse({}).methodName().isEmpty());
}

class MonitoringIntentTest : public ::testing::Test
{
protected:
    MonitoringIntentTest() { useSettingsInMemory(platform); }
    // Declared before the delegate, so it is constructed first and destroyed last.
    Platform platform;
    AppDelegate delegate;
};

TEST_F(MonitoringIntentTest, EachActionWritesMonitoringAndAnswersSuccessEvenWhenNothingChanges)
{
    // One delegate goes through all the steps, so their order matters: the second and fourth
    // repeat the state already reached and must still be answered with 4.
    const struct
    {
        Kind kind;
        bool monitoring;
    } steps[] = {
        {Kind::stopMonitoring, false},  {Kind::stopMonitoring, false}, {Kind::resumeMonitoring, true},
        {Kind::resumeMonitoring, true}, {Kind::stopMonitoring, false},
    };
    for (const auto &step : steps) {
        EXPECT_EQ(IntentsService::perform(&delegate, step.kind), 4);
        EXPECT_EQ(delegate.windowViewModel->monitorPasteboard(), step.monitoring);
    }
}

// The handler has to call back synchronously: the lambda counts into a local variable, and the
// count is checked right after the call without any event processing in between.
TEST_F(MonitoringIntentTest, TheHandlerAnswersOnceBeforeReturningWithoutUserActivity)
{
    StopMonitoringClipboardIntent intent;
    // The delegate handles the intent itself rather than handing out a separate handler.
    EXPECT_EQ(delegate.handlerForIntent(intent), &delegate);
    int answers = 0;
    delegate.handleStopMonitoringClipboard(intent, [&](const StopMonitoringClipboardIntentResponse &response) {
        ++answers;
        EXPECT_EQ(response.code(), qint64(MonitoringClipboardIntentResponseCode::success));
        EXPECT_FALSE(response.userActivity().has_value());
    });
    EXPECT_EQ(answers, 1);
}
} // namespace

#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {
// The actions over a dbus-daemon of the test's own: a call that arrives while the program is still launching
// is answered once the delegate is there, and a verb finds no instance where nobody owns the name.
class IntentsBusTest : public MonitoringIntentTest
{
protected:
    // Starts the daemon and learns its address. After a skip the test body does not run but
    // TearDown does, which is why TearDown checks the state of the process first.
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // With --nofork the daemon stays the direct child of this QProcess, so kill reaches it.
        // --print-address=1 writes the address to standard output, where it is read below.
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--print-address=1"),
                           QStringLiteral("--address=unix:path=") + dir.path() + QStringLiteral("/bus")});
        ASSERT_TRUE(bus.waitForStarted());
        // Waits for a whole line. Should the daemon exit early, the loop ends, the line read is
        // empty and the assertion on the address fails instead of the test hanging.
        while (!bus.canReadLine() && bus.state() == QProcess::Running)
            bus.waitForReadyRead(1000);
        address = QString::fromUtf8(bus.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }
    void TearDown() override
    {
        // Qt keeps connections by name for the whole process, so the names used in the test body
        // are dropped here; otherwise a later test would be given a connection to a dead daemon.
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
        QDBusConnection::disconnectFromBus(QStringLiteral("script"));
        if (bus.state() != QProcess::NotRunning) {
            bus.kill();
            bus.waitForFinished();
        }
    }
    QDBusConnection connect(const QString &name) { return QDBusConnection::connectToBus(address, name); }

    // Holds the daemon's socket; declared before the process, so the directory is removed after
    // the process object is gone.
    QTemporaryDir dir;
    QProcess bus;
    QString address;
};

// Two connections of one process play the program and the script. The call is followed through
// three states: nobody owns the name, the service holds the call without a delegate, and the
// delegate arrives and the call is answered.
TEST_F(IntentsBusTest, ACallDuringLaunchIsAnsweredOnceTheDelegateIsThere)
{
    QDBusConnection program = connect(QStringLiteral("program"));
    QDBusConnection script = connect(QStringLiteral("script"));
    const LaunchCommand stop = LaunchCommand::parse({QStringLiteral("stop-monitoring")});
    EXPECT_EQ(IntentsService::call(script, stop).result, IntentsService::Answer::Result::notRunning);

    IntentsService service(program);
    // The object is registered before the name, so a caller that finds the name also finds the
    // object behind it.
    ASSERT_TRUE(service.registerObject());
    ASSERT_TRUE(program.registerService(QStringLiteral("app.tavrelin.Tavrelin")));
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("app.tavrelin.Tavrelin"), QString::fromLatin1(IntentsService::objectPath),
        QString::fromLatin1(IntentsService::interfaceName), QStringLiteral("StopMonitoringClipboard"));
    // Sent without blocking, because this same thread has to process the events that bring the
    // call to the service.
    QDBusPendingReply<qint64> early = script.asyncCall(request);
    // The program takes the call in but has no delegate yet: no answer, capture untouched.
    const QDeadlineTimer deadline(20000);
    // Each turn waits at most about 50 ms for events; the deadline ends the loop if the call never
    // arrives, and the assertion after it then fails.
    while (service.waitingCalls() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(service.waitingCalls(), 1);
    EXPECT_FALSE(early.isFinished());
    EXPECT_TRUE(delegate.windowViewModel->monitorPasteboard());

    service.setDelegate(&delegate);
    // This blocks the thread until the reply is there, so the answer has to follow from
    // setDelegate without further event processing by the test.
    early.waitForFinished();
    ASSERT_TRUE(early.isValid()) << early.error().name().toStdString() << ": " << early.error().message().toStdString();
    EXPECT_EQ(early.value(), 4);
    EXPECT_FALSE(delegate.windowViewModel->monitorPasteboard());
}
} // namespace
