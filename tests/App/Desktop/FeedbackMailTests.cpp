// The support e-mail as xdg-email gets it: subject, body with its diagnostics, the settings file and, on
// request, the recent log, which carries no copied text; an alert with the address when no mail program takes it.
#include "../Core/DelegateTestSettings.h"
#include "App/Desktop/DeviceIdentifier.h"
#include "App/Desktop/FeedbackMail.h"
#include "Platform/Logger.h"
#include "Sysctl/Sysctl.h"
#include "UtilityKit/AppInfo.h"
#include "support/EnglishStrings.h"
#include "support/FakeClock.h"
#include "support/FixtureSysctlSource.h"
#include "support/RecordingXdgEmail.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class FeedbackMailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useSettingsInMemory(platform);
        QCoreApplication::installTranslator(&strings);
        setAppVersionAndBuild(QStringLiteral("2.5"), QStringLiteral("77"));
        Sysctl::setSource(std::make_shared<FixtureSysctlSource>(
            std::map<QString, QByteArray>{{QStringLiteral("/sys/class/dmi/id/product_name"), "OptiPlex 7090\n"}},
            FixtureSysctlSource::Answers{SysctlSource::Names{"Linux", "host", "6.1.0-18-amd64", "#1", "x86_64"}, 4,
                                         1 << 30}));
    }
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&strings);
        setAppVersionAndBuild(QString(), QString());
        Sysctl::setSource(nullptr);
        // The loop runs over the list returned by value, so deleting a box does not disturb the
        // iteration.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(widget))
                delete widget;
    }

    static QString read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The failure alert once the mail program's end has been heard; none while it has not. Waits by the clock: a
    // round with no event to handle takes no time, and on a loaded machine the program's end can take a while.
    static QMessageBox *failureAlert()
    {
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->objectName() == QLatin1String("feedbackMailFailedAlert") && widget->isVisible())
                    return qobject_cast<QMessageBox *>(widget);
            // Handles pending events for up to 5 ms, then goes round to look at the windows again.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // The test runs outside an event loop, where processEvents leaves deleteLater requests
            // pending, so they are delivered by hand.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return nullptr;
    }

    FakeClock clock;
    Platform platform;
    EnglishStrings strings;
};

TEST_F(FeedbackMailTest, theMailGoesToSupportWithTheSubjectBodyAndSettings)
{
    // An absent subject and an empty one are different: nullopt gives the bare title, while an
    // empty QString counts as given and leaves "Tavrelin Feedback: " with nothing after the colon.
    const struct
    {
        const char *name;
        std::optional<QString> subject;
        std::optional<QString> body;
        QString expectedSubject;
    } cases[] = {
        {"from the menu", std::nullopt, std::nullopt, QStringLiteral("Tavrelin Feedback")},
        {"a failed sync", QStringLiteral("Sync Failed"), QStringLiteral("The zone is gone."),
         QStringLiteral("Tavrelin Feedback: Sync Failed")},
        {"an empty subject given", QString(), QString(), QStringLiteral("Tavrelin Feedback: ")},
    };
    for (const auto &c : cases) {
        // A new recorder for each case keeps the count of calls at one.
        RecordingXdgEmail xdgEmail;
        composeFeedbackMail(c.subject, c.body, FeedbackLog::none);

        const QList<QStringList> calls = xdgEmail.calls();
        ASSERT_EQ(calls.size(), 1) << c.name;
        const QStringList &arguments = calls.first();
        EXPECT_EQ(RecordingXdgEmail::option(arguments, QStringLiteral("--subject")), c.expectedSubject) << c.name;
        EXPECT_EQ(arguments.last(), supportAddress()) << c.name;
        // The caller's text comes first, then four line ends, then the diagnostics. With no body
        // given the mail starts with the blank lines. The product name's line end from the fixture
        // must be gone, or "UUID" would not follow on the next line.
        EXPECT_EQ(RecordingXdgEmail::option(arguments, QStringLiteral("--body")),
                  c.body.value_or(QString()) + QStringLiteral("\n\n\n\nTavrelin (Official): 2.5 (77)\nSystem: ") +
                      systemDescription() + QStringLiteral("\nDevice: OptiPlex 7090\nUUID: ") +
                      anonymousDeviceIdentifier())
            << c.name;

        const QStringList files = RecordingXdgEmail::attachments(arguments);
        ASSERT_EQ(files.size(), 1) << c.name;
        EXPECT_EQ(files.first(), Platform::privateTemporaryDirectory() + QStringLiteral("/AppSettings.txt"));
        EXPECT_EQ(read(files.first()), settingsText()) << c.name;
        // Qt keeps four groups of permission bits: owner, user, group and other. The mask drops
        // the owner's, which repeat the user's here, and leaves 0x0600 for a file that the user
        // can read and write and that group and others cannot open.
        EXPECT_EQ(QFile::permissions(files.first()) & 0x0fff, QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
    EXPECT_TRUE(systemDescription().endsWith(QStringLiteral(", Linux 6.1.0-18-amd64")))
        << systemDescription().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(anonymousDeviceIdentifier()).hasMatch());
}

TEST_F(FeedbackMailTest, theLogGoesAlongOnRequestWithoutCopiedText)
{
    const Logger log(QStringLiteral("FeedbackProbe"));
    // The argument wrapped in Logger::Private must show up as <private>, while the plain 3 is
    // written out.
    log.info(u"Copied %1 from %2", Logger::Private(QStringLiteral("secret clipboard words")), 3);
    // An empty category must leave out the brackets too, so the message follows the time directly.
    const Logger unnamed{QString()};
    unnamed.info(u"Without a category");
    RecordingXdgEmail xdgEmail;

    composeFeedbackMail(std::nullopt, std::nullopt, FeedbackLog::attached);

    const QList<QStringList> calls = xdgEmail.calls();
    ASSERT_EQ(calls.size(), 1);
    const QStringList files = RecordingXdgEmail::attachments(calls.first());
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.at(1), Platform::privateTemporaryDirectory() + QStringLiteral("/AppLog.txt"));
    EXPECT_EQ(QFile::permissions(files.at(1)) & 0x0fff, QFileDevice::ReadUser | QFileDevice::WriteUser);
    const QStringList lines = read(files.at(1)).split(u'\n');
    const QLocale locale;
    // The expected stamp is taken from the fake clock, which stands still during this test, so it
    // cannot slip into the next minute between logging and checking.
    const QDateTime now = clock.now().toLocalTime();
    const QString stamp = locale.toString(now.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
                          locale.toString(now.time(), QLocale::ShortFormat);
    EXPECT_TRUE(lines.contains(stamp + QStringLiteral(" [FeedbackProbe] Copied <private> from 3")))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(stamp + QStringLiteral(" Without a category")));
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("secret clipboard words")));
    // A line end at the close of the file would make split return an empty last element, so this
    // demands that the text stop with its last entry.
    EXPECT_FALSE(lines.last().isEmpty());
}

TEST_F(FeedbackMailTest, theLogHoldsOnlyTheLastFiveMinutes)
{
    const Logger log(QStringLiteral("FeedbackProbe"));
    log.info(u"long ago");
    // Five minutes are 300 seconds, so the first entry is now one second too old and the second is
    // brand new.
    clock.advance(301);
    log.info(u"just now");

    const QString text = read(collectAppLog());
    EXPECT_TRUE(text.contains(QStringLiteral("just now")));
    EXPECT_FALSE(text.contains(QStringLiteral("long ago")));
}

TEST_F(FeedbackMailTest, withoutAWorkingMailProgramAnAlertGivesTheAddress)
{
    // Earlier tests write the same path. Removing the file first means that the check further down
    // proves this call wrote it, even though no mail program could be started.
    QFile::remove(Platform::privateTemporaryDirectory() + QStringLiteral("/AppSettings.txt"));
    {
        const QByteArray path = qgetenv("PATH");
        // With this PATH no xdg-email can be found. The real value is put back right after the
        // call, before the wait for the alert, so that the rest of the test does not run without
        // it.
        qputenv("PATH", "/nonexistent");
        composeFeedbackMail(QStringLiteral("Inspect"), QStringLiteral("body"), FeedbackLog::none);
        qputenv("PATH", path);
        QMessageBox *alert = failureAlert();
        ASSERT_NE(alert, nullptr) << "no xdg-email";
        EXPECT_TRUE(alert->informativeText().contains(supportAddress()));
        // The second half looks for an alert by the same name, and this one would be taken for it
        // if it stayed.
        delete alert;
    }
    EXPECT_TRUE(QFile::exists(Platform::privateTemporaryDirectory() + QStringLiteral("/AppSettings.txt")));

    // Here the program is found and its call recorded, but it fails, so the alert has to come from
    // how it ended and not from a failed start.
    RecordingXdgEmail failing(3);
    composeFeedbackMail(std::nullopt, std::nullopt, FeedbackLog::none);
    ASSERT_EQ(failing.calls().size(), 1);
    QMessageBox *alert = failureAlert();
    ASSERT_NE(alert, nullptr) << "a failing xdg-email";
    EXPECT_TRUE(alert->informativeText().contains(supportAddress()));
}

} // namespace
