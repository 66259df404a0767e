// What happens around loading the store: the saved history token before, and the second half of the launch
// after the load has finished.
#include "App/Core/AppDelegate.h"

#include "App/Core/Application+Extension.h"
#include "App/Core/Settings.h"
#include "App/Lists/PasteList+Extension.h"
#include "Platform/Logger.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PersistenceController.h"

#include <QMessageBox>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("AppDelegate"));
    return log;
}
} // namespace

void AppDelegate::restoreLastToken()
{
    try {
        lastToken = HistoryToken::readFromFile(tokenFile());
    } catch (const StoreError &error) {
        logger().error(QStringLiteral("Failed to read the persistent history token. Error: %1"), error.message());
    }
}

void AppDelegate::didLoadPersistentStores(const StoreError *error)
{
    if (error) {
        // Nothing can be captured without the store; say so instead of running on silently.
        logger().error(QStringLiteral("Failed to load the store: %1"), error->message());
        auto *alert = new QMessageBox(QMessageBox::Critical,
                                      //% "Tavrelin Cannot Open Its Clipboard History"
                                      qtTrId("tavrelin.store-load-failed"), error->localizedDescription());
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setInformativeText(
            //% "Copies are not being recorded until the store can be opened. The file was left untouched."
            qtTrId("tavrelin.store-load-failed-informative"));
        alert->show();
        return;
    }

    windowViewModel->setCoreDataIsReady(true);
    try {
        windowViewModel->setSelectedList(PersistenceController::shared().setUpDefaultAllList());
    } catch (const StoreError &setUpError) {
        logger().error(QStringLiteral("Could not set up the All list: %1"), setUpError.message());
    }

    // With a cloud database the first-run lists and exclusion rules wait until its zone is ready, so that
    // a second machine does not make them twice. This build has none, so the local store is the only one.
    PersistenceController::shared().performBackgroundTask(
        [](ManagedObjectContext *context) { createDefaultData(context, createDefaultExcludeRules); });

    if (sharedDefaults().boolForKey(SettingsKey::enableSync) && !isAutoTest())
        logger().debug(QStringLiteral("Sync is on, but this build has no cloud database to sync with"));
    cleanTemporaryFolderInBackground();
}
