// The Sync pane's status line: one line for each engine status, the warning of each failure kind with its detail,
// and that every status notification publishes, even with an unchanged status.
#include "App/Sync/SyncViewModel.h"
#include "FakeSyncService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"
#include "support/EnglishStrings.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using Status = CloudSyncManager::SyncStatus;

// An empty detail means that the status must come without an error, which the test checks as
// strictly as the kind of one that is there.
struct LineCase
{
    const char *name;
    Status status;
    QString line;
    std::optional<SyncErrorDetail::ErrorType> detail;
};

// Serves both the table of cases and the single tests below. Only the TEST_P body may call
// GetParam(), since a TEST_F test has no parameter.
class SyncViewModelTest : public testing::TestWithParam<LineCase>
{
protected:
    void SetUp() override { QCoreApplication::installTranslator(&strings); }
    void TearDown() override { QCoreApplication::removeTranslator(&strings); }

    // Tells the model that something changed, but not what. The test has to set service.status
    // beforehand, because the model reads it from there.
    void postStatusChange()
    {
        Platform::shared().notificationCenter().post(
            QString::fromLatin1(CloudSyncManager::syncStatusDidChangeNotification));
    }

    Platform platform;
    EnglishStrings strings;
    FakeSyncService service;
};

// The quota code sits in the only item, under an outer code for partial failure, so the line can
// name the full storage only if the items are looked at.
CKError quotaInPartialFailure()
{
    CKError error(CKError::partialFailure);
    error.setPartialErrorsByItemID({{CKRecordID{QStringLiteral("a"), {}}, CKError(CKError::quotaExceeded)}});
    return error;
}

TEST_P(SyncViewModelTest, ShowsTheLineOfTheStatus)
{
    const LineCase &c = GetParam();
    // Made idle, then told of the change, as the pane's model lives through a sync.
    SyncViewModel model(&service);
    // The model was made with the service's first status, so the line checked below can only have
    // come through the notification.
    service.status = c.status;
    postStatusChange();
    EXPECT_EQ(model.lastSyncStatus().statusText, c.line);
    // An ASSERT, because the next step reads the model's detail when the case has one, and reading
    // an empty optional is undefined.
    ASSERT_EQ(model.lastSyncStatus().errorDetail.has_value(), c.detail.has_value());
    if (c.detail) {
        EXPECT_EQ(model.lastSyncStatus().errorDetail->errorType, *c.detail);
    }
}

// Full storage and a deleted zone have warnings of their own. The three failures at the end share
// the line "Sync Failed", so there only the kind in the detail tells them apart. The two quota
// rows expect the same result, one from the error itself and one from an item of a partial
// failure.
INSTANTIATE_TEST_SUITE_P(
    Statuses, SyncViewModelTest,
    testing::Values(
        LineCase{"idle", Status::stop(), QStringLiteral("Last Synced: A few seconds ago"), std::nullopt},
        LineCase{"syncing", Status::syncing(), QStringLiteral("In Syncing..."), std::nullopt},
        LineCase{"waitingForRetry", Status::waitingForRetry(), QStringLiteral("Waiting for Retry"), std::nullopt},
        LineCase{"quota", Status::stop(CKError(CKError::quotaExceeded)),
                 QStringLiteral("⚠️ Sync server storage is full, Check Detail."),
                 SyncErrorDetail::ErrorType::quotaExceeded},
        LineCase{"quotaInPartialFailure", Status::stop(quotaInPartialFailure()),
                 QStringLiteral("⚠️ Sync server storage is full, Check Detail."),
                 SyncErrorDetail::ErrorType::quotaExceeded},
        LineCase{"zoneDeleted", Status::stop(CKError(CKError::userDeletedZone)),
                 QStringLiteral("⚠️ Sync Server Database Deleted, Check Detail."),
                 SyncErrorDetail::ErrorType::userDeletedZone},
        LineCase{"notAuthenticated", Status::stop(CKError(CKError::notAuthenticated)),
                 QStringLiteral("⚠️ Sync Failed, Check Detail."), SyncErrorDetail::ErrorType::notAuthenticated},
        LineCase{"tooLarge", Status::stop(CKError(CKError::limitExceeded)),
                 QStringLiteral("⚠️ Sync Failed, Check Detail."), SyncErrorDetail::ErrorType::limitExceeded},
        LineCase{"other", Status::stop(CKError(CKError::serverRejectedRequest)),
                 QStringLiteral("⚠️ Sync Failed, Check Detail."), SyncErrorDetail::ErrorType::other}),
    [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

TEST_F(SyncViewModelTest, FillsTheLineWhenMadeAndDropsAnEarlierError)
{
    // The status is set before the model is made and nothing is posted, so the constructor itself
    // must read it.
    service.status = Status::syncing();
    SyncViewModel model(&service);
    EXPECT_EQ(model.lastSyncStatus().statusText, QStringLiteral("In Syncing..."));

    service.status = Status::stop(CKError(CKError::quotaExceeded));
    postStatusChange();
    // Makes sure there is an error to drop; without it the last check would also pass for a model
    // that never keeps one.
    ASSERT_TRUE(model.lastSyncStatus().errorDetail);
    service.status = Status::syncing();
    postStatusChange();
    EXPECT_FALSE(model.lastSyncStatus().errorDetail);
}

TEST_F(SyncViewModelTest, EveryNotificationPublishesEvenWithTheSameStatus)
{
    SyncViewModel model(&service);
    // The spy starts after the model is made, so what the constructor may publish is not counted
    // and the two posts must give exactly two signals.
    QSignalSpy published(&model, &SyncViewModel::lastSyncStatusChanged);
    postStatusChange();
    postStatusChange();
    ASSERT_EQ(published.count(), 2);
    // The first index picks the second signal and the next one its first argument. The signal
    // carries the new value, so a listener need not ask the model for it.
    EXPECT_EQ(published.at(1).at(0).value<SyncViewModel::LastSyncStatus>().statusText,
              QStringLiteral("Last Synced: A few seconds ago"));
}

TEST_F(SyncViewModelTest, WithoutAServerTheLineSaysSyncFailed)
{
    // Declared before the model, which keeps its address, and so destroyed after it.
    NoServerSyncService noServer;
    SyncViewModel model(&noServer);
    EXPECT_EQ(model.lastSyncStatus().statusText, QStringLiteral("⚠️ Sync Failed, Check Detail."));
    ASSERT_TRUE(model.lastSyncStatus().errorDetail);
    // Having no server counts as not being authenticated. The status line alone could not show
    // this, as other failures have the same words.
    EXPECT_EQ(model.lastSyncStatus().errorDetail->errorType, SyncErrorDetail::ErrorType::notAuthenticated);
}

} // namespace
