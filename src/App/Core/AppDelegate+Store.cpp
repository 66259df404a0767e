// What happens around loading the store: the saved history token before, and the second half of the launch
// after the load has finished.
#include "App/Core/AppDelegate.h"

#include "App/Core/Application+Extension.h"
#include "App/Core/Settings.h"
#include "App/Lists/PasteList+Extension.h"
#include "Platform/Logger.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PersistenceController.h"

#include "App/Core/SaveFailureNotifier.h"
#include "App/Core/StoreFailureAlert.h"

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
        showStoreFailure(*error);
        return;
    }
    // Damage found later (the check after loading, or any statement) stops the program as a failed load does.
    connect(&PersistenceController::shared(), &PersistenceController::storeDamaged, this,
            &AppDelegate::showStoreFailure, Qt::UniqueConnection);

    windowViewModel->setCoreDataIsReady(true);
    try {
        windowViewModel->setSelectedList(PersistenceController::shared().setUpDefaultAllList());
    } catch (const StoreError &setUpError) {
        logger().error(QStringLiteral("Could not set up the All list: %1"), setUpError.message());
    }

    // The first-run lists and exclusion rules are made here too (they check their own flags), so a machine with
    // sync off or without an account still gets them; with sync on the zone-ready pass runs it again.
    PersistenceController::shared().performBackgroundTask(
        [](ManagedObjectContext *context) { createDefaultData(context, createDefaultExcludeRules); });

    startSync();
    cleanTemporaryFolderInBackground();
}

void AppDelegate::showStoreFailure(const StoreError &error)
{
    // Nothing can be captured without the store; say so instead of running on silently.
    logger().error(QStringLiteral("The store cannot be used: %1"), error.message());
    windowViewModel->setCoreDataIsReady(false);
    QPointer<AppDelegate> delegate(this);
    StoreFailureAlert::show(error, PersistenceController::shared().storePath(), [delegate] {
        // After the alert's own handling has finished, so a second alert may replace it.
        MainQueue::async([delegate] {
            if (delegate)
                delegate->startNewHistory();
        });
    });
}

void AppDelegate::startNewHistory()
{
    try {
        const QString moved = PersistenceController::shared().moveStoreAsideAndStartAnew();
        logger().info(QStringLiteral("Started a new history; the old one is kept as %1"), moved);
    } catch (const StoreError &error) {
        showStoreFailure(error);
        return;
    }
    didLoadPersistentStores(nullptr);
}

SaveFailureNotifier &AppDelegate::saveFailureNotifier()
{
    if (!saveFailures)
        saveFailures = new SaveFailureNotifier(this);
    return *saveFailures;
}
