// Commands of the status menu and of the Sync pane, and the system events the delegate answers: the program
// started again, and the tavrelin: address.
#include "App/Core/AppDelegate.h"

#include "App/Core/ConfirmationAlert.h"

#include "App/Core/Settings.h"
#include "App/Core/WindowFitting.h"
#include "App/Desktop/DatabaseWindow.h"
#include "App/Desktop/FeedbackMail.h"
#include "App/Panel/DatabaseView.h"
#include "AutoStartKit/AutoStartHelper.h"
#include "NotchWarningKit/NotchWarning.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/Workspace.h"
#include "TavrelinKit/AppGroupPersistentContainer.h"
#include "TavrelinKit/PersistenceController.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("AppDelegate"));
    return log;
}

// What a window shown on request does here in place of an activation policy: come to the front with the
// keyboard.
void bringToFront(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
    fitWindowToScreen(window);
}

// The item deletion finished with an error: the user is told instead of being left with a store that still
// holds everything.
void showResetDatabaseFailedAlert(const StoreError &error)
{
    auto *alert = new QMessageBox;
    alert->setObjectName(QStringLiteral("reset-database-failed"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Critical);
    //% "The Database Could Not Be Reset"
    alert->setText(qtTrId("tavrelin.reset-database-failed"));
    alert->setInformativeText(error.localizedDescription());
    alert->show();
}
} // namespace

void AppDelegate::onSetMonitorPasteboardInterval(int tag)
{
    // The settings observer restarts a running timer with the new interval.
    setMonitorPasteboardInterval(tag);
}

void AppDelegate::onOpenSettingsWindow()
{
    Q_EMIT windowViewModel->showWindow(
        WindowViewModel::WindowType::preferences(WindowViewModel::PreferenceTab::general));
}

void AppDelegate::onToggleStartAtLogin()
{
    if (const std::optional<QString> error = AutoStartHelper::setEnabled(!AutoStartHelper::isEnabled()))
        AutoStartHelper::showSetAutoStartFailedAlert(*error);
}

void AppDelegate::onAbout()
{
    Q_EMIT windowViewModel->showWindow(WindowViewModel::WindowType::preferences(WindowViewModel::PreferenceTab::about));
}

void AppDelegate::onSendFeedback()
{
    composeFeedbackMail();
}

void AppDelegate::onQuitApp()
{
    // Ends the program at once: quit() would first ask every window to close, and a panel on screen turns
    // that first request into a close of the panel only.
    QCoreApplication::exit(0);
}

void AppDelegate::toggleMonitoring()
{
    windowViewModel->setMonitorPasteboard(!windowViewModel->monitorPasteboard());
}

void AppDelegate::showDatabaseWindow(PasteList *list)
{
    // An open window comes back as it is, with the list it was opened for.
    if (DatabaseWindow *open = DatabaseWindow::find()) {
        bringToFront(open);
        return;
    }
    auto *window = new DatabaseWindow(list);
    auto *view = new DatabaseView(list, PersistenceController::shared().viewContext());
    window->setWindowTitle(view->windowTitle());
    window->setContentView(view);
    bringToFront(window);
}

void AppDelegate::revealDatabaseInFinder()
{
    Platform::shared().workspace().activateFileViewerSelectingURLs(
        {AppGroupPersistentContainer::defaultDirectoryURL()});
}

void AppDelegate::showResetDatabaseAlert()
{
    if (!confirmDestructiveAction(QStringLiteral("reset-database"),
                                  //% "⚠️ The database will be reset ⚠️"
                                  qtTrId("tavrelin.reset-database-warning-title"),
                                  //% "The database can not be recovered if you continue to reset."
                                  qtTrId("tavrelin.reset-database-warning-description")))
        return;

    Q_EMIT windowViewModel->showWindow(WindowViewModel::WindowType::preferences(WindowViewModel::PreferenceTab::sync));
    PersistenceController &store = PersistenceController::shared();
    store.performBackgroundTask([&store](ManagedObjectContext *context) {
        store.deleteAllItems(context, [](const std::optional<StoreError> &error) {
            if (!error) {
                logger().info("Every item was deleted");
                return;
            }
            logger().error("Resetting the database failed: %1", error->message());
            showResetDatabaseFailedAlert(*error);
        });
    });
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (statusItem)
        NotchWarning::checkNotchCoversStatusItem(*statusItem);
    if (!hasVisibleWindows)
        Q_EMIT windowViewModel->showWindow(
            WindowViewModel::WindowType::preferences(WindowViewModel::PreferenceTab::general));
    return true;
}

void AppDelegate::handleGetURLEvent(const QString &url)
{
    // Only this exact address is acted on; anything else arriving through the URL scheme is ignored.
    if (url != QLatin1String("tavrelin://show-sync-status"))
        return;
    logger().info(QStringLiteral("Show sync status requested"));
    // The failure alerts answer it (the program connects them at launch).
    Q_EMIT showSyncStatusRequested();
}
