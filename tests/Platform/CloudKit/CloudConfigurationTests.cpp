// How the program reaches its sync server: the stored setting turned into libpq's connection string, the
// environment override that refuses an address with a password, and the container without a server, whose
// every request fails as without an account. Also what the PostgreSQL backend answers while its server is down
// and when it refuses the login.
#include "support/CloudBackends.h"

#include "Platform/CloudKit/CloudOperations.h"
#include "Platform/CloudKit/Postgres/PostgresCloudContainer.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(CloudConfiguration, TheSettingBecomesAConnectionStringAndPasswordsAreRefused)
{
    struct Case
    {
        const char *setting;
        const char *conninfo; // null: refused
    };
    const Case cases[] = {
        {"tavrelin", "service='tavrelin'"},
        {"it's", "service='it\\'s'"},
        {"postgresql://sync.example.org/tavrelin?sslmode=verify-full",
         "postgresql://sync.example.org/tavrelin?sslmode=verify-full"},
        {"postgresql://alice@sync.example.org/tavrelin", "postgresql://alice@sync.example.org/tavrelin"},
        {"postgresql://alice:hunter2@sync.example.org/tavrelin", nullptr},
        {"postgres://sync.example.org/tavrelin?password=hunter2", nullptr},
        {"   ", nullptr},
    };
    for (const Case &c : cases) {
        QString refusal;
        const std::optional<QByteArray> conninfo = cloudDatabaseConninfo(QString::fromUtf8(c.setting), &refusal);
        if (c.conninfo) {
            EXPECT_EQ(conninfo, QByteArray(c.conninfo)) << c.setting;
        } else {
            EXPECT_FALSE(conninfo) << c.setting;
            EXPECT_FALSE(refusal.isEmpty()) << c.setting;
            EXPECT_FALSE(refusal.contains(QLatin1String("hunter2")));
        }
    }
}

TEST(CloudConfiguration, AnAddressWithAPasswordFromTheEnvironmentIsStoredNowhere)
{
    Platform platform;
    platform.setStandardDefaults(std::make_unique<UserDefaults>());
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("cloudDatabase"), QStringLiteral("postgresql://alice:hunter2@localhost/x"));
    platform.applyCloudDatabaseOverride(environment);
    EXPECT_FALSE(platform.standardDefaults().stringForKey(QStringLiteral("cloudDatabase")));
    for (const QString &line : Logger::recentLines(60))
        EXPECT_FALSE(line.contains(QLatin1String("hunter2")));

    environment.insert(QStringLiteral("cloudDatabase"), QStringLiteral("tavrelin"));
    platform.applyCloudDatabaseOverride(environment);
    EXPECT_EQ(platform.standardDefaults().stringForKey(QStringLiteral("cloudDatabase")), QStringLiteral("tavrelin"));
}

TEST(CloudConfiguration, WithoutAServerEveryRequestAndTheRegistrationFailAsWithoutAnAccount)
{
    Platform platform;
    platform.setStandardDefaults(std::make_unique<UserDefaults>());
    CloudContainer &container = platform.cloudContainer();
    OperationQueue queue(QStringLiteral("unconfigured"));
    QList<int> codes;
    auto record = [&codes](const std::optional<CKError> &error) { codes.append(error ? error->code() : 0); };

    auto zones = std::make_shared<CKModifyRecordZonesOperation>(QList<CKRecordZone>{{}}, QList<CKRecordZoneID>{});
    zones->modifyRecordZonesCompletionBlock = [&](const auto &, const auto &, const auto &e) { record(e); };
    auto save = std::make_shared<CKModifyRecordsOperation>(QList<CKRecord>{}, QList<CKRecordID>{});
    save->modifyRecordsCompletionBlock = [&](const auto &, const auto &, const auto &e) { record(e); };
    auto changes = std::make_shared<CKFetchDatabaseChangesOperation>(std::nullopt);
    changes->fetchDatabaseChangesCompletionBlock = [&](const auto &, bool, const auto &e) { record(e); };
    auto subscribe = std::make_shared<CKModifySubscriptionsOperation>(QList<CKDatabaseSubscription>{}, QStringList{});
    subscribe->modifySubscriptionsCompletionBlock = [&](const auto &, const auto &, const auto &e) { record(e); };
    auto query = std::make_shared<CKQueryOperation>(CKQuery{QStringLiteral("ReleaseNote"), {}, {}});
    query->queryCompletionBlock = [&](const auto &, const auto &e) { record(e); };
    for (const std::shared_ptr<CloudDatabaseOperation> &op :
         std::initializer_list<std::shared_ptr<CloudDatabaseOperation>>{zones, save, changes, subscribe}) {
        op->database = container.privateCloudDatabase();
        queue.addOperation(op);
    }
    query->database = container.publicCloudDatabase();
    queue.addOperation(query);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(codes, QList<int>(5, CKError::notAuthenticated));

    QSignalSpy failed(&container, &CloudContainer::didFailToRegisterForRemoteNotifications);
    container.registerForRemoteNotifications();
    ASSERT_TRUE(failed.wait(1000));
    EXPECT_EQ(failed.first().first().value<CKError>().code(), CKError::notAuthenticated);
}

TEST(PostgresServer, WhileTheServerIsDownRequestsFailWithRetryAfterAndThePushListenerComesBack)
{
    const TestCluster &cluster = testCluster();
    ASSERT_TRUE(cluster.error.isEmpty()) << cluster.error.toStdString();
    std::unique_ptr<CloudBackend> backend = makePostgresBackend();
    std::unique_ptr<CloudContainer> container = backend->container(QStringLiteral("alice"));
    QSignalSpy registered(container.get(), &CloudContainer::didRegisterForRemoteNotifications);
    QSignalSpy pushes(container.get(), &CloudContainer::didReceiveRemoteNotification);
    container->registerForRemoteNotifications();
    ASSERT_TRUE(registered.wait(5000));
    QTest::qWait(300); // the listener is up

    const QString script = QStringLiteral(TAVRELIN_TESTS_DIR "/support/pg-cluster");
    ASSERT_EQ(QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("pause"), cluster.folder}), 0);
    OperationQueue queue(QStringLiteral("down"));
    std::optional<CKError> error;
    auto op = std::make_shared<CKFetchDatabaseChangesOperation>(std::nullopt);
    op->database = container->privateCloudDatabase();
    op->fetchDatabaseChangesCompletionBlock = [&](const auto &, bool, const auto &e) { error = e; };
    queue.addOperation(op);
    queue.waitUntilAllOperationsAreFinished();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), CKError::networkFailure);
    EXPECT_TRUE(error->retryAfterSeconds().has_value());

    ASSERT_EQ(QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("resume"), cluster.folder}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pushes.size() == 1; }, 15000));
    QTest::qWait(500);
    EXPECT_EQ(pushes.size(), 1);
}

TEST(PostgresServer, ARefusedLoginIsNotAuthenticatedAndAnUnreachableServerIsRetried)
{
    const TestCluster &cluster = testCluster();
    ASSERT_TRUE(cluster.error.isEmpty()) << cluster.error.toStdString();
    QString schema;
    std::unique_ptr<CloudBackend> backend = makePostgresBackend(&schema);
    TestClusterSession owner(schema);
    struct Case
    {
        const char *what;
        const char *conninfo;
        const char *before; // the owner's statement that sets the case up, and the one that undoes it
        const char *after;
        int code;
        bool retried;
    };
    const Case cases[] = {
        {"a wrong password", "service=alice password=not-hers", nullptr, nullptr, CKError::notAuthenticated, false},
        {"a role without a password in the password file", "service=alice user=nobody_known", nullptr, nullptr,
         CKError::notAuthenticated, false},
        {"a role that may not log in", "service=alice", "ALTER ROLE alice NOLOGIN", "ALTER ROLE alice LOGIN",
         CKError::notAuthenticated, false},
        {"a database that does not exist", "service=alice dbname=nowhere", nullptr, nullptr, CKError::notAuthenticated,
         false},
        {"a port nothing listens on", "service=alice port=1", nullptr, nullptr, CKError::networkFailure, true},
    };
    for (const Case &c : cases) {
        if (c.before)
            owner.exec(c.before);
        PostgresCloudContainer container(QStringLiteral("iCloud.test"), c.conninfo, schema);
        OperationQueue queue(QStringLiteral("login"));
        std::optional<CKError> error;
        auto op = std::make_shared<CKFetchDatabaseChangesOperation>(std::nullopt);
        op->database = container.privateCloudDatabase();
        op->fetchDatabaseChangesCompletionBlock = [&](const auto &, bool, const auto &e) { error = e; };
        queue.addOperation(op);
        queue.waitUntilAllOperationsAreFinished();
        if (c.after)
            owner.exec(c.after);
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->code(), c.code) << c.what;
        EXPECT_EQ(error->retryAfterSeconds().has_value(), c.retried) << c.what;
    }
}

} // namespace
