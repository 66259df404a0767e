// The engine object: its status rule (what counts as a change, the last sync date, the notification), the state
// read from the standard defaults once, the subscription identifier, and the key that finds a fetched record's
// object.
#include "CloudSyncKit/CloudSyncManager.h"

#include "Platform/CloudKit/Memory/MemoryCloudServer.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

namespace {

// A minimal concrete engine. The primary key map and the zone name are public fields, so a test
// can change them after construction and see whether the base class asks again. The object context
// is null, so tests with this class must stay clear of engine work that needs a store.
class TestSyncManager : public CloudSyncManager
{
public:
    QStringList syncedEntities() const override { return {QStringLiteral("PasteItem")}; }
    QHash<QString, QString> primaryKeys() const override { return keys; }
    CKRecordZone customZone() const override { return {CKRecordZoneID{zoneName, CKCurrentUserDefaultName}}; }
    ManagedObjectContext *managedObjectContext() override { return nullptr; }

    QHash<QString, QString> keys;
    QString zoneName = QStringLiteral("Tavrelin");
};

class CloudSyncManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Fresh defaults go in before the manager is built, so that flags stored by an earlier
        // test cannot leak into its state.
        platform.setStandardDefaults(std::make_unique<UserDefaults>());
        container = server.makeContainer(QStringLiteral("alice"));
        platform.setCloudContainer(nullptr);
        manager = std::make_unique<TestSyncManager>();
        // The callback compares the sender with manager.get() on delivery, so the manager has to
        // be alive whenever a notification arrives. The receiver is declared after the manager and
        // the platform and is therefore destroyed before both.
        Platform::shared().notificationCenter().addObserver(
            QString::fromLatin1(CloudSyncManager::syncStatusDidChangeNotification), &receiver,
            [this](const Notification &notification) {
                EXPECT_EQ(notification.object, manager.get());
                ++notifications;
            });
    }

    // Counts the notifications that one status assignment causes. The clock advances by zero,
    // which lets a delivery that is due now run without moving the time; callers depend on this
    // when they compare lastSyncDate() with clock.now() afterwards.
    int postsAfter(const CloudSyncManager::SyncStatus &status)
    {
        const int before = notifications;
        manager->setSyncStatus(status);
        clock.advance(0);
        return notifications - before;
    }

    // Declared first, so the clock is in place before the platform and the manager are constructed
    // and outlives them.
    FakeClock clock;
    Platform platform;
    MemoryCloudServer server;
    std::unique_ptr<MemoryCloudContainer> container;
    std::unique_ptr<TestSyncManager> manager;
    QObject receiver;
    int notifications = 0;
};

TEST_F(CloudSyncManagerTest, OnlyAChangeOfStatusMovesTheLastSyncDateAndIsPosted)
{
    using Status = CloudSyncManager::SyncStatus;
    EXPECT_FALSE(manager->lastSyncDate());
    EXPECT_EQ(postsAfter(Status::stop()), 0) << "the engine starts idle";
    EXPECT_FALSE(manager->lastSyncDate());

    struct Step
    {
        const char *name;
        Status status;
        int posts;
    };
    // The order matters: each step starts from the status the previous one left. A failure counts
    // as a change even when the same error code was already set, while repeated syncing and
    // repeated plain stops do not.
    const Step steps[] = {
        {"idle to syncing", Status::syncing(), 1},
        {"syncing again", Status::syncing(), 0},
        {"syncing to waiting", Status::waitingForRetry(), 1},
        {"waiting to syncing", Status::syncing(), 1},
        {"a failure", Status::stop(CKError(CKError::networkFailure)), 1},
        {"the same failure again", Status::stop(CKError(CKError::networkFailure)), 1},
        {"idle", Status::stop(), 1},
        {"idle again", Status::stop(), 0},
    };
    for (const Step &step : steps) {
        // The date is taken before the clock moves, so a step without a post must still show the
        // older time. Syncing is set at 10 seconds and again at 20; after the second call the date
        // still says 10.
        const std::optional<QDateTime> before = manager->lastSyncDate();
        clock.advance(10);
        EXPECT_EQ(postsAfter(step.status), step.posts) << step.name;
        if (step.posts)
            EXPECT_EQ(manager->lastSyncDate(), clock.now()) << step.name;
        else
            EXPECT_EQ(manager->lastSyncDate(), before) << step.name;
    }
    manager->setLastSyncDate(std::nullopt);
    EXPECT_FALSE(manager->lastSyncDate());
}

TEST_F(CloudSyncManagerTest, StoredStateIsReadOnceAndTheSubscriptionKeepsItsFirstName)
{
    // SetUp has already built the manager, so the value can only be seen if the flag is read at
    // the first getter call and not in the constructor.
    Platform::shared().standardDefaults().setValue(QString::fromLatin1(CloudSyncManager::createdCustomZoneDefaultsKey),
                                                   true);
    EXPECT_TRUE(manager->createdCustomZone());
    Platform::shared().standardDefaults().removeObject(
        QString::fromLatin1(CloudSyncManager::createdCustomZoneDefaultsKey));
    EXPECT_TRUE(manager->createdCustomZone()) << "a later change of the key by another party is not seen";

    EXPECT_EQ(manager->createdPrivateSubscriptionKey(), QStringLiteral("PrivateSubscriptionID-Tavrelin"));
    // The first call built the key from the zone name and kept it. Renaming the zone afterwards
    // must not change the key.
    manager->zoneName = QStringLiteral("Other");
    EXPECT_EQ(manager->createdPrivateSubscriptionKey(), QStringLiteral("PrivateSubscriptionID-Tavrelin"));
    EXPECT_FALSE(manager->environmentIsReady());
    EXPECT_FALSE(manager->subscribedToPrivateChanges());
}

TEST_F(CloudSyncManagerTest, AFetchedRecordIsFoundByItsTypesPrimaryKeyElseByItsName)
{
    CKRecord item(QStringLiteral("PasteItem"), CKRecordID{QStringLiteral("item-1"), {}});
    item.setObject(QStringLiteral("checksum"), QStringLiteral("abc"));
    CKRecord list(QStringLiteral("PasteList"), CKRecordID{QStringLiteral("list-1"), {}});

    // With an empty key map the type has no entry, so the pair falls back to "recordID" and the
    // record's own name, "item-1".
    auto [key, value] = manager->primaryKeyAndValue(item);
    EXPECT_EQ(key, QStringLiteral("recordID"));
    EXPECT_EQ(value, CKRecordValue(QStringLiteral("item-1")));

    manager->keys = {{QStringLiteral("PasteItem"), QStringLiteral("checksum")},
                     {QStringLiteral("PasteList"), QStringLiteral("name")}};
    std::tie(key, value) = manager->primaryKeyAndValue(item);
    EXPECT_EQ(key, QStringLiteral("checksum"));
    EXPECT_EQ(value, CKRecordValue(QStringLiteral("abc")));
    // The list record has no "name" field. The mapped key is still returned, with an empty value
    // and no fallback to the record name, so a caller has to handle a missing value.
    std::tie(key, value) = manager->primaryKeyAndValue(list);
    EXPECT_EQ(key, QStringLiteral("name"));
    EXPECT_FALSE(value);
}

TEST_F(CloudSyncManagerTest, TheDatabasesAreThoseOfThePlatformsContainerUnlessReplaced)
{
    auto aliceDatabase = container->privateCloudDatabase();
    // The database comes from the fixture's own container, because the platform was given none.
    // Setting it leaves the sync status idle.
    manager->setPrivateDatabase(aliceDatabase);
    EXPECT_EQ(manager->privateDatabase(), aliceDatabase);
    EXPECT_EQ(manager->syncStatus(), CloudSyncManager::SyncStatus::stop());
    EXPECT_EQ(&manager->cloudQueue(), &manager->cloudQueue());
}

} // namespace
