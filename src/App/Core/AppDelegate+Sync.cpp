// The delegate's side of sync: switching the engine on once the store has loaded, the observers that start passes
// (local edits, wake), pushes, and the debounced sync request the Sync pane's Sync Now uses.
#include "App/Core/AppDelegate.h"

#include "App/Core/Settings.h"
#include "App/Sync/CloudKitManager.h"
#include "App/Sync/CloudKitSyncService.h"
#include "App/Sync/SyncDelegate.h"
#include "Platform/CloudKit/CloudDatabase.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PersistenceController.h"

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("AppDelegate"));
    return log;
}
} // namespace

CloudKitManager &AppDelegate::cloudKitManager()
{
    return cloudKitManagerInUse ? *cloudKitManagerInUse : CloudKitManager::shared();
}

SyncDelegate &AppDelegate::syncDelegate()
{
    if (!m_syncDelegate)
        m_syncDelegate =
            new SyncDelegate(cloudKitManager(), PersistenceController::shared(), syncQueue, delaySyncWorkItem,
                             delayPersistentHistoryWorkItem, lastToken, tokenFile(), this);
    return *m_syncDelegate;
}

void AppDelegate::registerForRemoteNotifications()
{
    CloudContainer &container = Platform::shared().cloudContainer();
    connect(&container, &CloudContainer::didRegisterForRemoteNotifications, this, [](const QByteArray &deviceToken) {
        logger().debug(u"Register remote notification successfully: %1", Logger::Private(deviceToken));
    });
    connect(&container, &CloudContainer::didFailToRegisterForRemoteNotifications, this, [](const CKError &error) {
        logger().error(u"Register remote notification failed: %1", error.localizedDescription());
    });
    connect(&container, &CloudContainer::didReceiveRemoteNotification, this, [](const CKNotification &notification) {
        CloudKitManager &manager = CloudKitManager::shared();
        if (notification.subscriptionID != manager.createdPrivateSubscriptionKey())
            return;
        logger().debug(u"Receive database change notification");
        manager.fetchDatabaseChanges();
    });
    container.registerForRemoteNotifications();
}

void AppDelegate::startSync()
{
    // A test launch talks to no sync server at all, not even to check a zone an earlier run made: the engine is
    // left as it is, never told that the store is ready.
    if (isAutoTest()) {
        logger().info("Sync stays off for a test launch");
        return;
    }
    CloudKitManager &manager = cloudKitManager();
    manager.setCoreDataIsReady(true);
    manager.setDelegate(&syncDelegate());
    manager.setEnableCustomZoneSync(sharedDefaults().boolForKey(SettingsKey::enableSync));
    // The Sync pane and the alerts speak to the manager once a sync server is configured; until then they say
    // that none is.
    if (CloudKitSyncService::serverConfigured()) {
        if (!m_syncService)
            m_syncService =
                std::make_unique<CloudKitSyncService>(manager, syncDelegate(), PersistenceController::shared());
        SyncService::setShared(m_syncService.get());
    }

    syncDelegate().onSystemDidWake();
    connect(&Platform::shared().workspace(), &Workspace::didWake, this, [this] {
        logger().debug(u"Tavrelin Did wake");
        syncDelegate().onSystemDidWake();
    });
    // A unique connection needs a member function: with a lambda Qt refuses it and local edits would never sync.
    connect(PersistenceController::shared().viewContext(), &ManagedObjectContext::objectsDidChange, &syncDelegate(),
            &SyncDelegate::onContextObjectsDidChange, Qt::UniqueConnection);
}

void AppDelegate::scheduleSync(std::function<void()> completion)
{
    syncDelegate().scheduleSyncOperation(std::move(completion));
}
