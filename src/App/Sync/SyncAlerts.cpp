/*
 * Turns the error of a stopped sync into a message box and leads the clicked button to its next
 * step. showSyncStatus reads the current status, maps the error to a title, a text and a kind, and
 * picks the buttons by kind; present shows the box without blocking and later passes the button's
 * number to the handler. From there the handlers open the server settings, delete items, sync or
 * purge the local data, or write a report. A service, workspace, window provider or mailer given
 * to the constructor takes the place of the program's own.
 */
#include "App/Sync/SyncAlerts.h"

#include "App/Desktop/FeedbackMail.h"
#include "App/Preferences/PreferencesWindowController.h"
#include "App/Sync/SyncService.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("AppDelegate"));
    return logger;
}

QString okText()
{
    //% "OK"
    return qtTrId("common.ok");
}

QString cancelText()
{
    //% "Cancel"
    return qtTrId("common.cancel");
}

QString openSettingsText()
{
    //% "Open Preferences"
    return qtTrId("open-system-settings");
}

} // namespace

// A null service or workspace stays null here and is resolved at each use, so creating the object
// does not touch the shared ones.
SyncAlerts::SyncAlerts(SyncService *service, Workspace *workspace, WindowProvider window, Mailer mailer,
                       QObject *parent)
    : QObject(parent), m_service(service), m_workspace(workspace), m_window(std::move(window)),
      m_mailer(std::move(mailer))
{}

SyncAlerts &SyncAlerts::shared()
{
    static SyncAlerts alerts;
    return alerts;
}

QWidget *SyncAlerts::window() const
{
    // A supplied provider has the last word: if it returns null, the search below is not tried and
    // present falls back to an application-modal box.
    if (m_window)
        return m_window();
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *preferences = qobject_cast<PreferencesWindowController *>(widget);
            preferences && preferences->isVisible())
            return preferences;
    return nullptr;
}

// Takes over the box, which deletes itself on closing, so it must come from new and must not be
// used by the caller after that. The handler may be empty.
void SyncAlerts::present(QMessageBox *alert, const QStringList &buttons, bool onWindow,
                         std::function<void(int)> answered)
{
    QList<QAbstractButton *> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // The first button is the default one; the last of several is the one Escape answers.
        QPushButton *button =
            alert->addButton(buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        // The number travels as a property on the button, where the click handler and answer()
        // both read it. Roles could not tell the buttons apart, since all after the first share
        // RejectRole.
        button->setProperty("response", firstButtonResponse + int(i));
        added.append(button);
    }
    // With a single button, first and last are the same, so Return and Escape both answer it.
    if (!added.isEmpty()) {
        alert->setDefaultButton(qobject_cast<QPushButton *>(added.first()));
        alert->setEscapeButton(added.last());
    }
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The box is the connection's context, so the connection ends with it. Handlers that need the
    // SyncAlerts object must guard it themselves.
    QObject::connect(alert, &QMessageBox::buttonClicked, alert, [answered](QAbstractButton *button) {
        const QVariant response = button->property("response");
        if (response.isValid() && answered)
            answered(response.toInt());
    });
    QWidget *parent = onWindow ? window() : nullptr;
    m_lastAlert = alert;
    // Neither way blocks the caller: the answer arrives through the button's signal.
    if (parent) {
        // The flags are passed along because setParent without them would reset them and embed the
        // box in the window as a plain child. open() then makes it window-modal.
        alert->setParent(parent, alert->windowFlags() | Qt::Sheet);
        alert->open();
    } else {
        alert->setWindowModality(Qt::ApplicationModal);
        alert->show();
    }
}

bool SyncAlerts::answer(QMessageBox *alert, int response)
{
    if (!alert)
        return false;
    // A button without the property reads as 0, so it cannot match a response of 1000 or more.
    for (QAbstractButton *button : alert->buttons())
        if (button->property("response").toInt() == response) {
            // Clicking goes through the same signal as a user's press, so the handler runs just as
            // it would for them.
            button->click();
            return true;
        }
    return false;
}

void SyncAlerts::showSyncStatus()
{
    SyncService &service = m_service ? *m_service : SyncService::shared();
    const CloudSyncManager::SyncStatus status = service.syncStatus();
    // The address is for failures only.
    if (status.kind() != CloudSyncManager::SyncStatus::Kind::stop || !status.error())
        return;
    log().debug(QStringLiteral("show-sync-status"));
    // A copy, so the delete handler below acts on the failure that was shown, even if the status
    // has moved on by the time the user answers.
    const CKError error = *status.error();
    const SyncErrorDetail detail = syncErrorDetail(error);
    // Handled before a box is created, so the early return leaves nothing to free, and the case of
    // the same name in the switch is never reached.
    if (detail.errorType == SyncErrorDetail::ErrorType::userDeletedZone) {
        showICloudPurgePrompt();
        return;
    }
    if (QWidget *preferences = window()) {
        preferences->raise();
        preferences->activateWindow();
    }

    auto *alert = new QMessageBox;
    alert->setObjectName(QStringLiteral("syncFailedAlert"));
    alert->setText(detail.title);
    alert->setInformativeText(detail.message);
    // The boxes do not block, so this object may be gone when the answer comes; the handlers that
    // call back into it test this pointer first.
    QPointer<SyncAlerts> self(this);
    switch (detail.errorType) {
    case SyncErrorDetail::ErrorType::notAuthenticated:
        alert->setIcon(QMessageBox::Warning);
        // Both answers are passed on; showSyncNextActionAlert itself drops anything but the first.
        present(alert, {openSettingsText(), cancelText()}, true, [self](int response) {
            if (self)
                self->showSyncNextActionAlert(response);
        });
        break;
    case SyncErrorDetail::ErrorType::quotaExceeded:
    case SyncErrorDetail::ErrorType::accountTemporarilyUnavailable:
        alert->setIcon(QMessageBox::Warning);
        present(alert, {openSettingsText(), cancelText()}, true, [self](int response) {
            if (self && response == firstButtonResponse)
                self->openSyncServerSettings();
        });
        break;
    case SyncErrorDetail::ErrorType::limitExceeded: {
        alert->setIcon(QMessageBox::Information);
        // Held as a plain pointer, so the service must live as long as the box is open.
        SyncService *chosen = &service;
        //% "Delete"
        present(alert, {qtTrId("common.delete"), cancelText()}, true, [chosen, error](int response) {
            // Only the items the failure names as too large; the rest are uploaded by the next pass.
            if (response == firstButtonResponse)
                chosen->deleteUnsyncedItems(error);
        });
        break;
    }
    case SyncErrorDetail::ErrorType::userDeletedZone:
        break;
    case SyncErrorDetail::ErrorType::other: {
        alert->setIcon(QMessageBox::Critical);
        const QString text = detail.message;
        //% "Report Issue"
        present(alert, {okText(), qtTrId("common.report-issue")}, true, [self, text](int response) {
            if (self)
                self->syncFailedAlertDidEnd(response, text);
        });
        break;
    }
    }
}

void SyncAlerts::showICloudPurgePrompt()
{
    SyncService &service = m_service ? *m_service : SyncService::shared();
    auto *alert = new QMessageBox;
    alert->setObjectName(QStringLiteral("syncPurgePrompt"));
    alert->setIcon(QMessageBox::Warning);
    //% "Sync with the sync server will be reset. Would you like to sync local data to the sync server?"
    alert->setText(qtTrId("sync.icloud-purge.ask-to-sync"));
    //% "You can choose to sync local data to the sync server, or purge local data then start to sync new"
    //% " data to the sync server."
    alert->setInformativeText(qtTrId("sync.icloud-purge.choose-options"));
    SyncService *chosen = &service;
    //% "Sync Local Data"
    const QString syncLocal = qtTrId("sync.icloud-purge.sync-local-data");
    //% "Purge Local Data"
    const QString purgeLocal = qtTrId("sync.icloud-purge.purge-local-data");
    // Position decides meaning: 1000 syncs, 1001 purges, and 1002, the cancel button, matches
    // neither branch and changes nothing. Reordering the list without the handler would swap
    // uploading and erasing.
    present(alert, {syncLocal, purgeLocal, cancelText()}, false, [chosen](int response) {
        if (response == firstButtonResponse)
            chosen->syncLocalData();
        else if (response == firstButtonResponse + 1)
            chosen->purgeLocalData();
    });
}

void SyncAlerts::showSyncNextActionAlert(int response)
{
    if (response != firstButtonResponse)
        return;
    openSyncServerSettings();
    auto *alert = new QMessageBox;
    alert->setObjectName(QStringLiteral("syncNextActionAlert"));
    //% "Next Action"
    alert->setText(qtTrId("sync.next-action"));
    //% "After configuring the sync server, click the \"Sync Now\" button."
    alert->setInformativeText(qtTrId("sync.after-enabling-icloud-driver-click-sync-now"));
    present(alert, {okText()}, true, {});
}

void SyncAlerts::syncFailedAlertDidEnd(int response, const QString &informativeText)
{
    // OK is 1000 and ends here; the report button is 1001.
    if (response != firstButtonResponse + 1)
        return;
    const QString subject = QStringLiteral("Sync Failed");
    if (m_mailer)
        m_mailer(subject, informativeText);
    else
        composeFeedbackMail(subject, informativeText);
}

QString SyncAlerts::serviceFilePath()
{
    const QString configured = qEnvironmentVariable("PGSERVICEFILE");
    // A variable that is set but empty counts as unset. A relative path is resolved against the
    // current directory.
    if (!configured.isEmpty())
        return QFileInfo(configured).absoluteFilePath();
    return QDir::home().filePath(QStringLiteral(".pg_service.conf"));
}

void SyncAlerts::openSyncServerSettings()
{
    const QString path = serviceFilePath();
    Workspace &workspace = m_workspace ? *m_workspace : Platform::shared().workspace();
    // absolutePath() drops the file name, so a missing /etc/pg/services.conf opens /etc/pg, where
    // the user can create it.
    const QString target = QFileInfo::exists(path) ? path : QFileInfo(path).absolutePath();
    if (!workspace.openURL(QUrl::fromLocalFile(target)))
        log().error(QStringLiteral("Could not open the sync server settings at %1"), target);
}
