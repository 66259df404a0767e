// The monitoring actions: what the command line asks for, and the delegate's handling of both actions.
#include "../Core/DelegateTestSettings.h"
#include "App/Automation/IntentsService.h"
#include "App/Automation/LaunchCommand.h"
#include "App/Core/AppDelegate.h"

#include <gtest/gtest.h>

namespace {
using Kind = LaunchCommand::Kind;

struct ParseCase
{
    QStringList arguments;
    Kind kind;
    QString word;
};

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
        EXPECT_EQ(command.kind, c.kind) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(command.word, c.word) << c.arguments.join(u' ').toStdString();
    }
    EXPECT_EQ(LaunchCommand::parse({QStringLiteral("stop-monitoring")}).methodName(),
              QStringLiteral("StopMonitoringClipboard"));
    EXPECT_EQ(LaunchCommand::parse({QStringLiteral("resume-monitoring")}).methodName(),
              QStringLiteral("ResumeMonitoringClipboard"));
    EXPECT_TRUE(LaunchCommand::parse({}).methodName().isEmpty());
}

class MonitoringIntentTest : public ::testing::Test
{
protected:
    MonitoringIntentTest() { useSettingsInMemory(platform); }
    Platform platform;
    AppDelegate delegate;
};

TEST_F(MonitoringIntentTest, EachActionWritesMonitoringAndAnswersSuccessEvenWhenNothingChanges)
{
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

TEST_F(MonitoringIntentTest, TheHandlerAnswersOnceBeforeReturningWithoutUserActivity)
{
    StopMonitoringClipboardIntent intent;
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
