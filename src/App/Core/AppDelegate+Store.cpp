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
#include "App/Core/StoreMigrationWindow.h"

#include <QCoreApplication>
#include <QThread>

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

void AppDelegate::migrateStoreThenFinishLaunching()
{
    auto *window = new StoreMigrationWindow;
    storeMigrationWindow = window;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    storeMigrationStop = stop;
    connect(window, &StoreMigrationWindow::stopRequested, this, [stop] { *stop = true; });
    window->show();
    logger().info(QStringLiteral("The store is of an older version; migrating it before the launch goes on"));

    QPointer<StoreMigrationWindow> shown(window);
    storeMigration.reset(QThread::create([this, stop, shown] {
        std::optional<StoreError> failure;
        try {
            PersistenceController::shared().migrateStore(
                [shown](double done) {
                    MainQueue::async([shown, done] {
                        if (shown)
                            shown->setProgress(done);
                    });
                },
                [stop] { return stop->load(); });
        } catch (const StoreError &error) {
            failure = error;
        }
        MainQueue::async(this, [this, failure] {
            storeMigration->wait();
            storeMigration.reset();
            const bool stopped = storeMigrationStop->load();
            delete storeMigrationWindow.data();
            // Quit was asked for: it quits, also when the migration ended before it could stop (the store is then
            // of the new version, or, after another failure, migrated again at the next start).
            if (stopped) {
                if (failure && failure->code() == StoreError::Interrupted)
                    logger().info(QStringLiteral("The migration was stopped; it runs again at the next start"));
                else
                    logger().info(QStringLiteral("The migration ended as it was asked to stop; quitting"));
                QCoreApplication::exit(0);
                return;
            }
            // A migration that failed fails again in the load, which tells the user.
            if (failure)
                logger().error(QStringLiteral("Could not migrate the store: %1"), failure->message());
            finishLaunching();
        });
    }));
    storeMigration->start();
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
