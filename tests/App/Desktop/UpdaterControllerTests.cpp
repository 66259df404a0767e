// The updater against a web server on the loopback address: the feed's address and user agent, what each answer
// of the server comes to, what the user is shown, and the daily background check.
#include "../Core/DelegateTestSettings.h"
#include "App/Core/AppDelegate.h"
#include "App/Desktop/UpdaterController.h"
#include "UtilityKit/AppInfo.h"
#include "support/EnglishStrings.h"
#include "support/FakeClock.h"
#include "support/FakeWorkspace.h"
#include "support/LoopbackHttpServer.h"

#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using Kind = UpdaterController::Result::Kind;

// Builds a feed of one item. The values go in unescaped, so they must be plain text. The version
// is used twice, as the short version and as the last part of the page link: feedOf("80", "1.3")
// gives build 80 and a page ending in releases/1.3, which the tests below compare with what the
// updater reports and opens.
QByteArray feedOf(const QByteArray &build, const QByteArray &version)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:tavrelin=\"https://tavrelin.app/xmlns/update\"><channel>"
           "<item><tavrelin:build>" +
           build + "</tavrelin:build><tavrelin:shortVersion>" + version +
           "</tavrelin:shortVersion><link>https://tavrelin.app/releases/" + version + "</link></item></channel></rss>";
}

// Joins an updater to a loopback server, a fake workspace and a fake clock. googletest builds a
// new fixture for each test, so a build already told of in one test does not count as told in the
// next.
class UpdaterControllerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        useSettingsInMemory(platform);
        auto fake = std::make_unique<FakeWorkspace>();
        // The plain pointer is taken before the move, which leaves the unique_ptr null. The
        // platform owns the workspace from then on; the tests only look at it.
        workspace = fake.get();
        platform.setWorkspace(std::move(fake));
        QCoreApplication::installTranslator(&strings);
        setAppVersionAndBuild(QStringLiteral("1.2"), QStringLiteral("77"));
        // Every comparison below is against build 77: 80 and 81 are newer, 77 is the same and 9 is
        // older.
        updater.setCurrentBuild(QStringLiteral("77"));
        updater.setUserAgent(UpdaterController::userAgentForBuild(QStringLiteral("77")));
        feedURL = server.baseURL() + QStringLiteral("api/release_manager/app.tavrelin.Tavrelin.xml");
        // The lambda reads the member when it is called, so a test may change or clear feedURL
        // after SetUp and its next check uses the new value.
        updater.setFeedURLProvider([this] { return feedURL; });
    }
    void TearDown() override
    {
        // The translator is installed on the application, which outlives the fixture, so it has to
        // be taken out before its strings go.
        QCoreApplication::removeTranslator(&strings);
        setAppVersionAndBuild(QString(), QString());
        // A check can leave its alert open. Deleting it here keeps it from outliving the test that
        // caused it.
        if (updater.resultAlert())
            delete updater.resultAlert();
    }

    // Runs one check to its end and hands back the result carried by checkFinished, so the tests
    // can read as if checking were synchronous.
    UpdaterController::Result check(bool userInitiated)
    {
        // The spy must exist before the check starts, or a result reported during the call itself
        // would be missed.
        QSignalSpy finished(&updater, &UpdaterController::checkFinished);
        if (userInitiated)
            updater.checkForUpdates();
        else
            updater.checkForUpdatesInBackground();
        // QSignalSpy::wait() waits for a further signal. Called after the result is already in, it
        // would sit out the 20 seconds and fail.
        if (finished.isEmpty()) {
            EXPECT_TRUE(finished.wait(20000));
        }
        // After a timeout there is no signal to read, so a default Result is returned; the
        // expectation above has already failed the test.
        return finished.isEmpty() ? UpdaterController::Result{}
                                  : finished.first().first().value<UpdaterController::Result>();
    }

    FakeClock clock;
    Platform platform;
    FakeWorkspace *workspace = nullptr;
    EnglishStrings strings;
    LoopbackHttpServer server;
    UpdaterController updater;
    QString feedURL;
};

TEST_F(UpdaterControllerTest, eachAnswerOfTheServerComesToItsResult)
{
    const QByteArray whole = feedOf("80", "1.3");
    // The fourth value of a response is the length it announces: whole.size() over a 40-byte body
    // promises more than arrives, and -2 announces none. Build 9 shows that builds compare as
    // numbers, since as text "9" would sort after "77". Cutting 20 bytes removes the closing
    // channel and rss tags and part of the item's, so the build is readable but the XML is broken.
    // The 2 MiB of trailing spaces leave the XML well formed, so size alone makes those feeds
    // fail.
    const struct
    {
        const char *name;
        LoopbackHttpServer::Response response;
        Kind expected;
    } cases[] = {
        {"a greater build", {200, whole, {}, -1}, Kind::updateAvailable},
        {"the same build", {200, feedOf("77", "1.2"), {}, -1}, Kind::upToDate},
        {"an older build", {200, feedOf("9", "0.9"), {}, -1}, Kind::upToDate},
        {"a transfer cut short", {200, whole.left(40), {}, whole.size()}, Kind::failed},
        {"a feed cut short", {200, whole.left(whole.size() - 20), {}, -1}, Kind::failed},
        {"a feed of 2 MiB", {200, whole + QByteArray(2 * 1024 * 1024, ' '), {}, -1}, Kind::failed},
        {"2 MiB without a length", {200, whole + QByteArray(2 * 1024 * 1024, ' '), {}, -2}, Kind::failed},
        {"no such feed", {404, "<html>Not found</html>", {}, -1}, Kind::failed},
        {"a redirect to plain http",
         {302, {}, {{"Location", server.baseURL().toUtf8() + "other.xml"}}, -1},
         Kind::failed},
    };
    for (const auto &c : cases) {
        server.setResponse(c.response);
        const UpdaterController::Result result = check(true);
        // The kinds are compared as int so that a mismatch prints as numbers, with the row's name
        // and the error text beside it.
        EXPECT_EQ(int(result.kind), int(c.expected)) << c.name << ": " << result.error.toStdString();
        if (c.expected == Kind::failed) {
            EXPECT_FALSE(result.error.isEmpty()) << c.name;
        }
    }
}

TEST_F(UpdaterControllerTest, aNewerBuildIsShownWithItsVersionAndPage)
{
    server.setResponse({200, feedOf("80", "1.3"), {}, -1});
    const UpdaterController::Result result = check(true);
    ASSERT_EQ(result.kind, Kind::updateAvailable);
    EXPECT_EQ(result.release.page, QUrl(QStringLiteral("https://tavrelin.app/releases/1.3")));

    const QByteArray request = server.requests().last();
    EXPECT_EQ(LoopbackHttpServer::header(request, "User-Agent"), QByteArray("Tavrelin 77"));
    EXPECT_EQ(LoopbackHttpServer::path(request), QByteArray("/api/release_manager/app.tavrelin.Tavrelin.xml"));

    QMessageBox *alert = updater.resultAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Tavrelin 1.3 (80) is available."));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("https://tavrelin.app/releases/1.3")));
    auto *open = alert->findChild<QPushButton *>(QStringLiteral("openReleasePage"));
    ASSERT_NE(open, nullptr);
    // The click goes to the fake workspace, which records the address, so no browser starts. The
    // list compared below also shows that it was opened exactly once.
    open->click();
    EXPECT_EQ(workspace->openedURLs(), QList<QUrl>{QUrl(QStringLiteral("https://tavrelin.app/releases/1.3"))});
}

TEST_F(UpdaterControllerTest, addressesThatAreNotHttpsAreNeverAsked)
{
    const struct
    {
        QString address;
        bool allowed;
    } cases[] = {
        {QStringLiteral("https://updates.tavrelin.app/api/x.xml"), true},
        {QStringLiteral("http://127.0.0.1:8080/api/x.xml"), true},
        {QStringLiteral("http://localhost/api/x.xml"), true},
        {QStringLiteral("http://[::1]:8080/api/x.xml"), true},
        {QStringLiteral("http://updates.tavrelin.app/api/x.xml"), false},
        {QStringLiteral("http://192.168.1.10/api/x.xml"), false},
        {QStringLiteral("ftp://127.0.0.1/api/x.xml"), false},
        {QStringLiteral("file:///etc/passwd"), false},
    };
    // The rows fix the rule: https passes for a public host, while plain http passes only for this
    // machine, by name, IPv4 or IPv6. A private network address is not loopback, and a loopback
    // host does not make ftp acceptable.
    for (const auto &c : cases)
        EXPECT_EQ(UpdaterController::isAllowedFeedURL(QUrl(c.address)), c.allowed) << c.address.toStdString();

    // The same rule has to hold inside a check, where a refused address ends as a failure the user
    // is told of.
    feedURL = QStringLiteral("http://updates.tavrelin.app/api/release_manager/app.tavrelin.Tavrelin.xml");
    const UpdaterController::Result result = check(true);
    EXPECT_EQ(result.kind, Kind::failed);
    ASSERT_NE(updater.resultAlert(), nullptr);
    EXPECT_EQ(updater.resultAlert()->text(), QStringLiteral("Could not check for updates."));
}

TEST_F(UpdaterControllerTest, withoutAFeedAUserCheckSaysSoAndABackgroundOneIsSilent)
{
    feedURL.clear();
    // The background check comes first, so that the missing alert is not confused with the one the
    // user's check brings up.
    EXPECT_EQ(check(false).kind, Kind::notConfigured);
    EXPECT_EQ(updater.resultAlert(), nullptr);
    EXPECT_EQ(check(true).kind, Kind::notConfigured);
    ASSERT_NE(updater.resultAlert(), nullptr);
    EXPECT_EQ(updater.resultAlert()->text(), QStringLiteral("This copy of Tavrelin checks for no updates."));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(UpdaterControllerTest, aBackgroundCheckTellsOfEachNewBuildOnceAndOfFailuresNever)
{
    server.setResponse({200, "<rss", {}, -1});
    EXPECT_EQ(check(false).kind, Kind::failed);
    EXPECT_EQ(updater.resultAlert(), nullptr);

    server.setResponse({200, feedOf("80", "1.3"), {}, -1});
    EXPECT_EQ(check(false).kind, Kind::updateAvailable);
    ASSERT_NE(updater.resultAlert(), nullptr);
    // The alert is deleted so that the next check starts with none; otherwise the null expected
    // afterwards could not show whether a second one appeared.
    delete updater.resultAlert();
    EXPECT_EQ(check(false).kind, Kind::updateAvailable);
    EXPECT_EQ(updater.resultAlert(), nullptr) << "told once";
    EXPECT_EQ(check(true).kind, Kind::updateAvailable);
    ASSERT_NE(updater.resultAlert(), nullptr) << "the user's own check always answers";
    delete updater.resultAlert();

    server.setResponse({200, feedOf("81", "1.3.1"), {}, -1});
    EXPECT_EQ(check(false).kind, Kind::updateAvailable);
    EXPECT_NE(updater.resultAlert(), nullptr) << "a newer build is told again";
}

TEST_F(UpdaterControllerTest, theScheduleChecksOnceADay)
{
    server.setResponse({200, feedOf("77", "1.2"), {}, -1});
    updater.startUpdater();
    QSignalSpy finished(&updater, &UpdaterController::checkFinished);
    clock.advance(86399);
    EXPECT_TRUE(server.requests().isEmpty());
    // 86399 + 1 = 86400 seconds, one whole day, so the check falls due on exactly this step.
    clock.advance(1);
    // Only the schedule runs on the fake clock. The request itself crosses a real socket, so its
    // answer must be awaited before the clock moves on.
    ASSERT_TRUE(finished.wait(20000));
    clock.advance(86400);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(finished.first().first().value<UpdaterController::Result>().userInitiated);
}

TEST(UpdateFeedAddressTest, theFeedFollowsTheBaseAndTheBetaSwitch)
{
    Platform platform;
    useSettingsInMemory(platform);
    // qgetenv() gives a null array for an unset variable and an empty one for a variable set to
    // nothing; the restoring code below relies on that difference.
    const QByteArray old = qgetenv("TAVRELIN_UPDATE_FEED_BASE");
    const struct
    {
        const char *base;
        bool beta;
        QString expected;
    } cases[] = {
        {"https://tavrelin.app/", false,
         QStringLiteral("https://tavrelin.app/api/release_manager/app.tavrelin.Tavrelin.xml")},
        {"https://tavrelin.app/", true,
         QStringLiteral("https://tavrelin.app/api/release_manager/app.tavrelin.Tavrelin.xml?beta=1")},
        {"http://127.0.0.1:8000", false,
         QStringLiteral("http://127.0.0.1:8000/api/release_manager/app.tavrelin.Tavrelin.xml")},
        {"", true, QString()},
    };
    // The path is joined with exactly one slash whether or not the base ends in one, and the beta
    // switch adds only the query.
    for (const auto &c : cases) {
        qputenv("TAVRELIN_UPDATE_FEED_BASE", c.base);
        platform.standardDefaults().setValue("checksForBetaUpdates", c.beta);
        EXPECT_EQ(AppDelegate::updateFeedURLString(), c.expected) << c.base << c.beta;
    }
    qputenv("TAVRELIN_UPDATE_FEED_BASE", old);
    // qputenv() has just created the variable even if it was unset before, so in that case it is
    // removed again for later tests in this process.
    if (old.isNull())
        qunsetenv("TAVRELIN_UPDATE_FEED_BASE");

    EXPECT_EQ(UpdaterController::userAgentForBuild(QStringLiteral("77")), QStringLiteral("Tavrelin 77"));
    // A missing build still yields a complete user agent, with 0 in its place.
    EXPECT_EQ(UpdaterController::userAgentForBuild(QString()), QStringLiteral("Tavrelin 0"));
}

} // namespace
