// The support e-mail as xdg-email gets it: subject, body with its diagnostics, the settings file and, on
// request, the recent log, which carries no copied text.
#include "../Core/DelegateTestSettings.h"
#include "App/Desktop/DeviceIdentifier.h"
#include "App/Desktop/FeedbackMail.h"
#include "Platform/Logger.h"
#include "UtilityKit/AppInfo.h"
#include "support/FakeClock.h"
#include "support/RecordingXdgEmail.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class FeedbackMailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useSettingsInMemory(platform);
        setAppVersionAndBuild(QStringLiteral("2.5"), QStringLiteral("77"));
    }
    void TearDown() override { setAppVersionAndBuild(QString(), QString()); }

    static QString read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    FakeClock clock;
    Platform platform;
};

struct SubjectCase
{
    const char *name;
    QString subject;
    QString expected;
};

class FeedbackSubjectTest : public FeedbackMailTest, public ::testing::WithParamInterface<SubjectCase>
{
};

TEST_P(FeedbackSubjectTest, theMailGoesToSupportWithTheSubjectBodyAndSettings)
{
    RecordingXdgEmail xdgEmail;
    composeFeedbackMail(GetParam().subject, QStringLiteral("What I saw"), FeedbackLog::none);

    const QList<QStringList> calls = xdgEmail.calls();
    ASSERT_EQ(calls.size(), 1);
    const QStringList &arguments = calls.first();
    EXPECT_EQ(RecordingXdgEmail::option(arguments, QStringLiteral("--subject")), GetParam().expected);
    EXPECT_EQ(arguments.last(), supportAddress());
    const QString body = RecordingXdgEmail::option(arguments, QStringLiteral("--body"));
    EXPECT_TRUE(body.startsWith(QStringLiteral("What I saw\n\n\n\nTavrelin (Official): 2.5 (77)\nSystem: ")))
        << body.toStdString();
    const QRegularExpression tail(QStringLiteral("\nSystem: [^\n]+\nDevice: [^\n]+\nUUID: ([0-9a-f]{40})$"));
    const QRegularExpressionMatch match = tail.match(body);
    ASSERT_TRUE(match.hasMatch()) << body.toStdString();
    EXPECT_EQ(match.captured(1), anonymousDeviceIdentifier());

    const QStringList files = RecordingXdgEmail::attachments(arguments);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().endsWith(QStringLiteral("/AppSettings.txt")));
    EXPECT_EQ(read(files.first()), settingsText());
}

INSTANTIATE_TEST_SUITE_P(Subjects, FeedbackSubjectTest,
                         ::testing::Values(SubjectCase{"none", QString(), QStringLiteral("Tavrelin Feedback")},
                                           SubjectCase{"inspect", QStringLiteral("Inspect"),
                                                       QStringLiteral("Tavrelin Feedback: Inspect")}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FeedbackMailTest, theLogGoesAlongOnRequestWithoutCopiedText)
{
    const Logger log(QStringLiteral("FeedbackProbe"));
    log.info(u"Copied %1 from %2", Logger::Private(QStringLiteral("secret clipboard words")), 3);
    RecordingXdgEmail xdgEmail;

    composeFeedbackMail(QString(), QString(), FeedbackLog::attached);

    const QList<QStringList> calls = xdgEmail.calls();
    ASSERT_EQ(calls.size(), 1);
    const QStringList files = RecordingXdgEmail::attachments(calls.first());
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files.at(1).endsWith(QStringLiteral("/AppLog.txt")));
    const QString text = read(files.at(1));
    EXPECT_TRUE(text.contains(QStringLiteral(" [FeedbackProbe] Copied <private> from 3"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("secret clipboard words")));
    EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
}

TEST_F(FeedbackMailTest, theLogHoldsOnlyTheLastFiveMinutes)
{
    const Logger log(QStringLiteral("FeedbackProbe"));
    log.info(u"long ago");
    clock.advance(301);
    log.info(u"just now");

    const QString text = read(collectAppLog());
    EXPECT_TRUE(text.contains(QStringLiteral("just now")));
    EXPECT_FALSE(text.contains(QStringLiteral("long ago")));
}

TEST_F(FeedbackMailTest, withoutXdgEmailNothingRunsButTheSettingsAreWritten)
{
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    QFile::remove(Platform::privateTemporaryDirectory() + QStringLiteral("/AppSettings.txt"));

    composeFeedbackMail(QStringLiteral("Inspect"), QStringLiteral("body"), FeedbackLog::none);

    qputenv("PATH", path);
    EXPECT_TRUE(QFile::exists(Platform::privateTemporaryDirectory() + QStringLiteral("/AppSettings.txt")));
    EXPECT_GE(Logger::recentLines(1).filter(QStringLiteral("No xdg-email")).size(), 1);
}

} // namespace
