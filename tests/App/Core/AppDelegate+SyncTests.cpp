// The delegate switching sync on after the store loaded, over the in-memory server: a launch with "AutoTest" sends
// the server nothing, also on a machine that synced before and with a local edit waiting, while a plain launch
// uploads the edit.
#include "App/Core/AppDelegate.h"
#include "App/Core/Settings.h"
#include "App/Sync/CloudKitManager.h"
#include "DelegateTestSettings.h"
#include "Platform/CloudKit/Memory/MemoryCloudServer.h"
#include "Platform/Dispatch.h"
#include "Platform/Platform.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PersistenceController.h"
#include "support/FakeClock.h"
#include "support/FakeWorkspace.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

struct LaunchCase
{
    const char *name;
    QStringList arguments;
    bool syncedBefore;
    bool talksToServer;
};

class StartSync : public testing::TestWithParam<LaunchCase>
{
protected:
    void SetUp() override
    {
        useSettingsInMemory(platform);
        platform.setWorkspace(std::make_unique<FakeWorkspace>());
        platform.sharedDefaults().setValue(rawValue(SettingsKey::enableSync), true);
        if (!store().isLoaded())
            store().loadPersistentStoresAndWait();
        client = server.makeContainer(QStringLiteral("alice"));
    }

    void TearDown() override
    {
        delegate.reset();
        FakeClock::drainMainQueue();
        manager.reset();
        FakeClock::drainMainQueue();
        ManagedObjectContext *context = store().viewContext();
        store().deleteAll(PasteItem::entityName(), context);
        context->save();
    }

    static PersistenceController &store() { return PersistenceController::shared(); }

    void addItem(const QString &text)
    {
        auto *item = new PasteItem(store().viewContext());
        item->setText(text);
        item->setTimestamp(clock.now());
        item->markModified();
        store().viewContext()->save();
    }

    // Lets the clock run past the debounces while the engine's queues do their work (a pass on the sync queue
    // waits for the main queue, so only the engine's request queue is waited for).
    void runFor(double seconds)
    {
        for (double passed = 0; passed < seconds; passed += 0.25) {
            for (int round = 0; round < 10; ++round) {
                FakeClock::drainMainQueue();
                manager->cloudQueue().waitUntilAllOperationsAreFinished();
                QThread::msleep(1);
            }
            clock.advance(0.25);
        }
    }

    qsizetype recordsSaved(qsizetype fromRequest) const
    {
        qsizetype saved = 0;
        for (const auto &request : server.receivedRequests().mid(fromRequest))
            saved += request.savedRecords;
        return saved;
    }

    FakeClock clock;
    Platform platform;
    MemoryCloudServer server;
    std::unique_ptr<MemoryCloudContainer> client;
    std::unique_ptr<CloudKitManager> manager;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_P(StartSync, OnlyALaunchWithoutAutoTestTalksToTheServer)
{
    const LaunchCase &c = GetParam();
    if (c.syncedBefore) {
        // An earlier plain launch made the zone and uploaded an item; the engine remembers both.
        manager = std::make_unique<CloudKitManager>(store(), *client);
        delegate = std::make_unique<AppDelegate>();
        delegate->cloudKitManagerInUse = manager.get();
        delegate->startSync();
        addItem(QStringLiteral("synced earlier"));
        runFor(5);
        // The item and the first-run data made once the zone was ready.
        ASSERT_GE(recordsSaved(0), 1);
        delegate.reset();
        manager.reset();
        FakeClock::drainMainQueue();
    }
    const qsizetype before = server.receivedRequests().size();

    manager = std::make_unique<CloudKitManager>(store(), *client);
    delegate = std::make_unique<AppDelegate>(c.arguments);
    delegate->cloudKitManagerInUse = manager.get();
    delegate->startSync();
    addItem(QStringLiteral("copied after the launch"));
    runFor(5);

    // A copy once the first pass is over starts a pass of its own.
    const qsizetype afterFirstPass = server.receivedRequests().size();
    addItem(QStringLiteral("copied later"));
    runFor(5);

    if (c.talksToServer) {
        EXPECT_GE(recordsSaved(before), 1) << "the edit went up";
        EXPECT_EQ(recordsSaved(afterFirstPass), 1) << "the later copy went up by itself";
    } else {
        EXPECT_EQ(server.receivedRequests().size(), before) << "no request at all";
        EXPECT_FALSE(manager->environmentIsReady());
    }
}

// Ends only through work it hands the main thread, as a sync pass does once the engine has answered.
class EndsOnTheMainThread : public Operation
{
public:
    std::atomic<bool> handedOver = false;

protected:
    void main() override
    {
        auto self = shared_from_this();
        MainQueue::async([self] { self->finish(); });
        handedOver = true;
    }
};

TEST(DelegateEnd, APassThatEndsOnTheMainThreadLetsTheDelegateEnd)
{
    Platform platform;
    useSettingsInMemory(platform);
    platform.setWorkspace(std::make_unique<FakeWorkspace>());
    auto delegate = std::make_unique<AppDelegate>();
    auto pass = std::make_shared<EndsOnTheMainThread>();
    delegate->syncQueue.addOperation(pass);
    while (!pass->handedOver)
        QThread::msleep(1);

    delegate.reset(); // waited for the pass without letting it end before

    EXPECT_TRUE(pass->isFinished());
}

INSTANTIATE_TEST_SUITE_P(Launches, StartSync,
                         testing::Values(LaunchCase{"plain", {}, false, true},
                                         LaunchCase{"autoTest", {QStringLiteral("AutoTest")}, false, false},
                                         LaunchCase{"autoTestAfterSync", {QStringLiteral("AutoTest")}, true, false}),
                         [](const testing::TestParamInfo<LaunchCase> &info) { return std::string(info.param.name); });

} // namespace
