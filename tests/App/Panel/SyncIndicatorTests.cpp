// The item list's sync indicator: busy while the engine syncs, the error button after a failure, nothing while
// sync is off or no sync server is configured; the error button opens the Sync settings.
#include "../Sync/FakeSyncService.h"
#include "App/Panel/ItemListFixture.h"
#include "Platform/NotificationCenter.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using Status = CloudSyncManager::SyncStatus;

// Minimal engine whose overrides report no entities, no keys and no context. The tests use it just
// to hold a status and to be the sender of the status notification, so no store has to be opened.
class IndicatorEngine : public CloudSyncManager
{
public:
    QStringList syncedEntities() const override { return {}; }
    QHash<QString, QString> primaryKeys() const override { return {}; }
    CKRecordZone customZone() const override { return {}; }
    ManagedObjectContext *managedObjectContext() override { return nullptr; }
};

class SyncIndicatorTest : public ItemListFixture
{
protected:
    void SetUp() override
    {
        ItemListFixture::SetUp();
        // New defaults go in before a test body makes its list, so the list starts from these and
        // not from the ones the base fixture installed.
        platform.setStandardDefaults(std::make_unique<UserDefaults>());
    }
    void TearDown() override
    {
        // The shared service can point at a FakeSyncService that was a local of the test body and
        // is already destroyed here. Clearing the pointer first keeps the base teardown from
        // reaching it.
        SyncService::setShared(nullptr);
        ItemListFixture::TearDown();
    }

    // The engine's notification, as the engine posts it.
    void notify(const Status &status)
    {
        // The post carries just a name and a sender, so an observer has to read the status from
        // the engine. Posting before this call would show the previous status.
        engine.setSyncStatus(status);
        Platform::shared().notificationCenter().post(
            QString::fromLatin1(CloudSyncManager::syncStatusDidChangeNotification), &engine);
    }
    // Gives the busy indicator first and the error button second. It asks isHidden() and not
    // isVisible(), because these tests don't show the list, and Qt reports a child of an unshown
    // parent as not visible even when nobody hid it.
    static QPair<bool, bool> shown(const PasteItemViewController &list)
    {
        return {!list.syncProgressIndicator()->isHidden(), !list.syncErrorButton()->isHidden()};
    }

    IndicatorEngine engine;
};

TEST_F(SyncIndicatorTest, FollowsEachStatusOfTheNotifyingEngine)
{
    auto list = makeItemList();
    const struct
    {
        const char *name;
        Status status;
        QPair<bool, bool> busyAndError;
    } cases[] = {
        {"syncing", Status::syncing(), {true, false}},
        {"waitingForRetry", Status::waitingForRetry(), {false, false}},
        {"failed", Status::stop(CKError(CKError::quotaExceeded)), {false, true}},
        {"idle", Status::stop(), {false, false}},
    };
    // One list takes the cases in order, so each step also checks that the previous state was
    // cleared: "idle" after "failed" has to take the error button away again.
    for (const auto &c : cases) {
        notify(c.status);
        EXPECT_EQ(shown(*list), c.busyAndError) << c.name;
    }
}

TEST_F(SyncIndicatorTest, StaysHiddenWithSyncOffOrWithoutAServer)
{
    auto list = makeItemList();
    // No server: the no-server service's failure is the usual state, not one to point at.
    list->updateSyncIndicator();
    EXPECT_EQ(shown(*list), qMakePair(false, false));

    FakeSyncService service;
    service.status = Status::stop(CKError(CKError::serverRejectedRequest));
    SyncService::setShared(&service);
    list->updateSyncIndicator();
    EXPECT_EQ(shown(*list), qMakePair(false, true)) << "a failure with a server shows";

    // The failed service stays installed, so the setting alone accounts for the button going away.
    sharedDefaults().setValue(SettingsKey::enableSync, false);
    list->updateSyncIndicator();
    EXPECT_EQ(shown(*list), qMakePair(false, false));
    // With sync off, even a notification from a busy engine must leave both widgets hidden.
    notify(Status::syncing());
    EXPECT_EQ(shown(*list), qMakePair(false, false));
}

TEST_F(SyncIndicatorTest, TheErrorButtonOpensTheSyncSettings)
{
    auto list = makeItemList();
    notify(Status::stop(CKError(CKError::quotaExceeded)));
    QSignalSpy windows(&viewModel, &WindowViewModel::showWindow);
    list->syncErrorButton()->click();
    ASSERT_EQ(windows.size(), 1);
    const auto request = windows.at(0).at(0).value<WindowViewModel::WindowType>();
    EXPECT_EQ(request.kind, WindowViewModel::WindowType::Kind::preferences);
    EXPECT_EQ(request.preferenceTab, WindowViewModel::PreferenceTab::sync);
}

} // namespace
