// The Sync pane: the status line with its link to the failure alert, the switch that shows the stored setting and
// turns the engine on and off, what Sync Now does for each status, and the help menu's commands.
#include "../Core/DelegateTestSettings.h"
#include "App/Sync/SyncAlerts.h"
#include "App/Sync/SyncViewController.h"
#include "FakeSyncService.h"
#include "Platform/NotificationCenter.h"
#include "support/EnglishStrings.h"
#include "support/FakeWorkspace.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using Status = CloudSyncManager::SyncStatus;

// The pane is not made in SetUp, so a test can choose the engine's status and the stored setting
// that the pane finds at its start.
class SyncPaneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        useSettingsInMemory(platform);
        QCoreApplication::installTranslator(&strings);
    }
    // The pane goes first, while the objects it points to still exist. Message boxes without a
    // parent belong to no widget and would stay open into the next test, so they are deleted here.
    // topLevelWidgets() answers a list of its own, which makes deleting inside the loop possible.
    void TearDown() override
    {
        pane.reset();
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(widget))
                delete widget;
        QCoreApplication::removeTranslator(&strings);
    }

    // A second call in one test replaces the pane, and the reference from the first call is then
    // no longer valid.
    SyncViewController &makePane()
    {
        pane = std::make_unique<SyncViewController>(nullptr, &service, &workspace, &alerts);
        return *pane;
    }
    // The status must be set before the post: the notification carries only its name, and whoever
    // hears it has to read the new status from the service.
    void changeStatus(const Status &status)
    {
        service.status = status;
        Platform::shared().notificationCenter().post(
            QString::fromLatin1(CloudSyncManager::syncStatusDidChangeNotification));
    }

    Platform platform;
    EnglishStrings strings;
    FakeSyncService service;
    FakeWorkspace workspace;
    // The alerts get no parent window and a second callback that does nothing. They keep the
    // addresses of the service and the workspace and the pane gets the address of the alerts,
    // hence the order of the members.
    SyncAlerts alerts{&service, &workspace, [] { return nullptr; }, [](const QString &, const QString &) {}};
    std::unique_ptr<SyncViewController> pane;
};

TEST_F(SyncPaneTest, AFailureLineLinksCheckDetailToTheStatusAddress)
{
    service.status = Status::syncing();
    SyncViewController &sync = makePane();
    EXPECT_EQ(sync.syncStatusLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(sync.syncStatusLabel->text(), QStringLiteral("In Syncing..."));

    // The label changes its text format with the status: a failure needs rich text for its link,
    // while the other lines are plain text.
    changeStatus(Status::stop(CKError(CKError::quotaExceeded)));
    const QString html = sync.syncStatusLabel->text();
    EXPECT_EQ(sync.syncStatusLabel->textFormat(), Qt::RichText);
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"tavrelin://show-sync-status\" style=\"color: rgb(1, 124, "
                                             "255); text-decoration: none;\">Check Detail</a>")))
        << html.toStdString();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<span style=\"color: ")));
    EXPECT_TRUE(html.contains(QStringLiteral("⚠️ Sync server storage is full, ")));

    // Emits the signal that QLabel sends when a link is clicked. The pane must pass the address on
    // to the workspace unchanged.
    Q_EMIT sync.syncStatusLabel->linkActivated(QStringLiteral("tavrelin://show-sync-status"));
    EXPECT_EQ(workspace.openedURLs(), QList<QUrl>{QUrl(QStringLiteral("tavrelin://show-sync-status"))});

    // Leaving the failure must also take the label back to plain text, not just replace the words.
    changeStatus(Status::stop());
    EXPECT_EQ(sync.syncStatusLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(sync.syncStatusLabel->text(), QStringLiteral("Last Synced: A few seconds ago"));
}

TEST_F(SyncPaneTest, TheSwitchShowsTheStoredSettingAtEveryAppearanceAndDrivesTheEngine)
{
    // The stored setting is off while the engine reports a running sync, so the unchecked switch
    // proves that it follows the setting and not the status.
    sharedDefaults().setValue(SettingsKey::enableSync, false);
    service.status = Status::syncing();
    SyncViewController &sync = makePane();
    sync.show();
    EXPECT_FALSE(sync.enableSyncButton->isChecked());

    sync.enableSyncButton->click();
    EXPECT_TRUE(sharedDefaults().boolForKey(SettingsKey::enableSync));
    EXPECT_EQ(service.calls, QStringList{QStringLiteral("enable")});

    sync.hide();
    // The setting changes behind the pane's back while it is hidden. The switch was last seen
    // checked, so it can only be right if the pane reads the setting again when shown.
    sharedDefaults().setValue(SettingsKey::enableSync, false);
    sync.show();
    EXPECT_FALSE(sync.enableSyncButton->isChecked());
    sync.enableSyncButton->click();
    sync.enableSyncButton->click();
    EXPECT_FALSE(sharedDefaults().boolForKey(SettingsKey::enableSync));
    // The list has grown since the start of the test: one "enable" from the first click, then
    // "enable" and "disable" from the last two. Storing the setting directly adds no call, and
    // neither does showing the pane.
    EXPECT_EQ(service.calls, (QStringList{"enable", "enable", "disable"}));
}

// The call is the only one the service may get for that status, since the test compares the whole
// list.
struct SyncNowCase
{
    const char *name;
    Status status;
    const char *call;
};

// A partial failure whose outer code says nothing of signing in; only its single item does.
CKError notAuthenticatedItem()
{
    CKError error(CKError::partialFailure);
    error.setPartialErrorsByItemID({{CKRecordID{QStringLiteral("a"), {}}, CKError(CKError::notAuthenticated)}});
    return error;
}

// Adds the parameter to the pane's fixture, which derives from plain testing::Test. A separate
// class leaves the TEST_F cases of the base without a parameter.
class SyncNowTest : public SyncPaneTest, public testing::WithParamInterface<SyncNowCase>
{
};

TEST_P(SyncNowTest, ActsByTheEnginesStatus)
{
    service.status = GetParam().status;
    makePane().syncNowButton->click();
    EXPECT_EQ(service.calls, QStringList{QString::fromLatin1(GetParam().call)});
}

// Without an error, Sync Now schedules a sync, even while one is running or waiting. A stop for
// want of authentication sets the environment up again, whether that code is the error's own or an
// item's. The quota error stands for other failures and leads to a fetch.
INSTANTIATE_TEST_SUITE_P(
    Statuses, SyncNowTest,
    testing::Values(SyncNowCase{"idle", Status::stop(), "schedule"},
                    SyncNowCase{"syncing", Status::syncing(), "schedule"},
                    SyncNowCase{"waitingForRetry", Status::waitingForRetry(), "schedule"},
                    SyncNowCase{"notAuthenticated", Status::stop(CKError(CKError::notAuthenticated)),
                                "resetEnvironment"},
                    SyncNowCase{"notAuthenticatedItem", Status::stop(notAuthenticatedItem()), "resetEnvironment"},
                    SyncNowCase{"otherFailure", Status::stop(CKError(CKError::quotaExceeded)), "fetch"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SyncPaneTest, TheHelpMenuFetchesResetsAndReachesTheStore)
{
    // The test takes ownership of the menu. The pane stays in the fixture, so the actions still
    // have it to work on.
    std::unique_ptr<QMenu> menu(makePane().helpMenu());
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    // The steps below reach the actions by position, counting the separator, so this order is what
    // gives the indexes 0, 1 and 2 their meaning.
    EXPECT_EQ(texts, (QStringList{"Fetch all Changes", "Resync Data", "Reset Sync Server Data", "-", "Reveal Database",
                                  "Reset Database"}));

    menu->actions().at(0)->trigger();
    menu->actions().at(1)->trigger();
    EXPECT_EQ(service.calls, (QStringList{"fetch", "fetch"}));

    // Resetting the server data opens a prompt. The ASSERT is needed because the next line reads
    // from the alert, and TearDown deletes the box.
    menu->actions().at(2)->trigger();
    ASSERT_NE(alerts.lastAlert(), nullptr);
    EXPECT_EQ(alerts.lastAlert()->objectName(), QStringLiteral("syncPurgePrompt"));
}

} // namespace
