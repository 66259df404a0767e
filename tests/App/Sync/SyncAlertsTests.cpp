// The alerts behind the status line's link: which failure gets which alert and buttons, what each answer does
// (settings opened, items deleted, a problem report, the purge choices), and that nothing shows unless sync
// stopped with an error.
#include "App/Sync/SyncAlerts.h"
#include "FakeSyncService.h"
#include "support/EnglishStrings.h"
#include "support/FakeWorkspace.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Status = CloudSyncManager::SyncStatus;

class SyncAlertsTest : public testing::Test
{
protected:
    // Points the service file variable into the temporary folder, at a path where no file exists
    // yet. A test that needs the file creates it; the others see the case without one. The old
    // value is kept for TearDown.
    void SetUp() override
    {
        QCoreApplication::installTranslator(&strings);
        m_oldServiceFile = qgetenv("PGSERVICEFILE");
        qputenv("PGSERVICEFILE", dir.filePath(QStringLiteral("pg_service.conf")).toUtf8());
    }
    void TearDown() override
    {
        // Alerts are shown without blocking, so boxes that a test left unanswered are still open
        // here. The list is a copy, so deleting widgets while walking it is fine, and the boxes go
        // before the Settings window that may be their parent.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(widget))
                delete widget;
        delete settingsWindow;
        QCoreApplication::removeTranslator(&strings);
        qputenv("PGSERVICEFILE", m_oldServiceFile);
    }

    // Built on first use and kept for the whole test, so lastAlert() refers to the same object
    // throughout. The Settings window is asked for through a callback when needed, which lets a
    // test open it later, and mails are collected instead of sent.
    SyncAlerts &alerts()
    {
        if (!m_alerts)
            m_alerts = std::make_unique<SyncAlerts>(
                &service, &workspace, [this] { return settingsWindow.data(); },
                [this](const QString &subject, const QString &body) {
                    mails.append({subject, body});
                });
        return *m_alerts;
    }

    // Lists the texts by response number and not by place on the screen, since the platform
    // decides the button order. It counts up from the first response until no button has that
    // number: with buttons at 1000 and 1001 it stops at 1002 and returns two texts. A gap in the
    // numbers would end the list early.
    QStringList buttonTexts(QMessageBox *alert)
    {
        QStringList texts;
        for (int response = SyncAlerts::firstButtonResponse;; ++response) {
            QAbstractButton *found = nullptr;
            for (QAbstractButton *button : alert->buttons())
                if (button->property("response").toInt() == response)
                    found = button;
            if (!found)
                return texts;
            texts.append(found->text());
        }
    }

    EnglishStrings strings;
    QTemporaryDir dir;
    FakeSyncService service;
    FakeWorkspace workspace;
    QPointer<QWidget> settingsWindow;
    QList<QPair<QString, QString>> mails;

private:
    std::unique_ptr<SyncAlerts> m_alerts;
    QByteArray m_oldServiceFile;
};

TEST_F(SyncAlertsTest, NothingShowsUnlessSyncStoppedWithAnError)
{
    for (const Status &status : {Status::stop(), Status::syncing(), Status::waitingForRetry()}) {
        service.status = status;
        alerts().showSyncStatus();
        EXPECT_EQ(alerts().lastAlert(), nullptr);
    }
}

// The failure's code with the icon and the buttons it has to bring; the buttons stand in the order
// of their response numbers, as buttonTexts() returns them.
struct AlertCase
{
    const char *name;
    int code;
    QMessageBox::Icon icon;
    QStringList buttons;
};

class SyncFailedAlertTest : public SyncAlertsTest, public testing::WithParamInterface<AlertCase>
{
};

TEST_P(SyncFailedAlertTest, OffersTheStepsOfTheFailure)
{
    // The error is made from the bare code, so the choice of alert rests on the code alone.
    service.status = Status::stop(CKError(GetParam().code));
    alerts().showSyncStatus();
    QMessageBox *alert = alerts().lastAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->icon(), GetParam().icon);
    EXPECT_EQ(alert->text(), QStringLiteral("Sync Failed"));
    EXPECT_EQ(buttonTexts(alert), GetParam().buttons);
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal) << "no Settings window is open";
}

// The first three failures have to be settled outside the program and share one alert. A too-large
// failure offers to delete items, and a failure with no step of its own offers a report, with OK
// as the first response.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SyncFailedAlertTest,
    testing::Values(AlertCase{"notAuthenticated", 9, QMessageBox::Warning, {"Open Preferences", "Cancel"}},
                    AlertCase{"quota", 25, QMessageBox::Warning, {"Open Preferences", "Cancel"}},
                    AlertCase{"accountUnavailable", 36, QMessageBox::Warning, {"Open Preferences", "Cancel"}},
                    AlertCase{"tooLarge", 27, QMessageBox::Information, {"Delete", "Cancel"}},
                    AlertCase{"other", 15, QMessageBox::Critical, {"OK", "Report Issue"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SyncAlertsTest, ReportIssueMailsTheFailureAndOkDoesNot)
{
    const CKError error(CKError::serverRejectedRequest, QStringLiteral("the server said no"));
    service.status = Status::stop(error);
    alerts().showSyncStatus();
    // 1000 is OK and 1001 is Report Issue here. The number means something else in other alerts,
    // because it follows the order of the buttons.
    ASSERT_TRUE(SyncAlerts::answer(alerts().lastAlert(), 1000));
    EXPECT_TRUE(mails.isEmpty());

    // The status still holds the error, so asking again brings up a new alert for the second
    // answer.
    alerts().showSyncStatus();
    ASSERT_TRUE(SyncAlerts::answer(alerts().lastAlert(), 1001));
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails.first().first, QStringLiteral("Sync Failed"));
    EXPECT_EQ(mails.first().second, error.localizedDescription());
}

TEST_F(SyncAlertsTest, OpenSettingsOnANotAuthenticatedFailureOpensTheServiceFileThenSaysWhatNext)
{
    // An empty file is enough: that it exists decides whether the file or its folder is opened.
    QFile file(qEnvironmentVariable("PGSERVICEFILE"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    service.status = Status::stop(CKError(CKError::notAuthenticated));
    alerts().showSyncStatus();
    ASSERT_TRUE(SyncAlerts::answer(alerts().lastAlert(), 1000));

    EXPECT_EQ(workspace.openedURLs(), QList<QUrl>{QUrl::fromLocalFile(file.fileName())});
    // The answer has brought up a second alert, which is now the last one. It has only an OK,
    // since the next step is taken in the opened file.
    QMessageBox *next = alerts().lastAlert();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->objectName(), QStringLiteral("syncNextActionAlert"));
    EXPECT_EQ(next->text(), QStringLiteral("Next Action"));
    EXPECT_EQ(buttonTexts(next), QStringList{QStringLiteral("OK")});
}

TEST_F(SyncAlertsTest, WithoutAServiceFileItsFolderOpensAndCancelOpensNothing)
{
    service.status = Status::stop(CKError(CKError::quotaExceeded));
    alerts().showSyncStatus();
    // Cancel is the second button of this alert, hence 1001.
    ASSERT_TRUE(SyncAlerts::answer(alerts().lastAlert(), 1001));
    EXPECT_TRUE(workspace.openedURLs().isEmpty());

    alerts().showSyncStatus();
    ASSERT_TRUE(SyncAlerts::answer(alerts().lastAlert(), 1000));
    // The folder is taken from the path in PGSERVICEFILE, which SetUp placed in dir.
    EXPECT_EQ(workspace.openedURLs(), QList<QUrl>{QUrl::fromLocalFile(dir.path())});
}

TEST_F(SyncAlertsTest, DeleteRemovesTheItemsTheFailureNames)
{
    // The outer code is partialFailure; the Delete offer has to come from the limitExceeded of the
    // item inside it.
    CKError failure(CKError::partialFailure);
    failure.setPartialErrorsByItemID({{CKRecordID{QStringLiteral("big"), {}}, CKError(CKError::limitExceeded)}});
    service.status = Status::stop(failure);
    alerts().showSyncStatus();
    ASSERT_TRUE(SyncAlerts::answer(alerts().lastAlert(), 1000));
    EXPECT_EQ(service.calls, QStringList{QStringLiteral("deleteUnsynced")});
    ASSERT_TRUE(service.deletedFor);
    const QList<CKRecordID> named{CKRecordID{QStringLiteral("big"), {}}};
    // The whole failure is handed on, so the service can tell which records were refused.
    EXPECT_EQ(service.deletedFor->partialErrorsByItemID().keys(), named);
}

TEST_F(SyncAlertsTest, AZoneDeletedByTheUserAsksThePurgeQuestionInstead)
{
    // Each answer with the commands it has to cause; 1002 is Cancel and leaves the service
    // untouched.
    const struct
    {
        int response;
        QStringList calls;
    } answers[] = {{1000, {"syncLocalData"}}, {1001, {"purgeLocalData"}}, {1002, {}}};
    settingsWindow = new QWidget;
    settingsWindow->show();
    service.status = Status::stop(CKError(CKError::userDeletedZone));
    for (const auto &answer : answers) {
        // Cleared for each round, so an answer is compared with its own commands and not with
        // those of the rounds before.
        service.calls.clear();
        alerts().showSyncStatus();
        QMessageBox *prompt = alerts().lastAlert();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->objectName(), QStringLiteral("syncPurgePrompt"));
        EXPECT_EQ(buttonTexts(prompt), (QStringList{"Sync Local Data", "Purge Local Data", "Cancel"}));
        // The question is never a sheet, even with Settings open.
        EXPECT_EQ(prompt->windowModality(), Qt::ApplicationModal);
        ASSERT_TRUE(SyncAlerts::answer(prompt, answer.response));
        EXPECT_EQ(service.calls, answer.calls) << answer.response;
    }
}

TEST_F(SyncAlertsTest, WithSettingsOpenTheAlertIsModalOnThatWindow)
{
    settingsWindow = new QWidget;
    settingsWindow->show();
    service.status = Status::stop(CKError(CKError::quotaExceeded));
    alerts().showSyncStatus();
    ASSERT_NE(alerts().lastAlert(), nullptr);
    // The counterpart of the case without a window, where the alert blocks the whole application:
    // here it belongs to the Settings window and blocks just that one.
    EXPECT_EQ(alerts().lastAlert()->parentWidget(), settingsWindow.data());
    EXPECT_EQ(alerts().lastAlert()->windowModality(), Qt::WindowModal);
}

} // namespace
