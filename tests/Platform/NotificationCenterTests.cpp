/*
 * Checks which observers a posted notification reaches, on which thread, and when an observation
 * ends. By default the observer is called inside post(). With MainQueue delivery that holds only
 * for posts from the main thread; others wait in the main queue until it is drained. Each observer
 * is tied to a context object, whose destruction ends the observation and drops deliveries still
 * waiting.
 */
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>
#include <thread>

TEST(NotificationCenterTest, ObserversGetTheirNameAndObjectOnly)
{
    NotificationCenter center;
    QObject syncManager, other, context;
    QStringList seen;
    // Names no object, so it hears this notification from any poster.
    center.addObserver(QStringLiteral("CloudSyncManagerSyncStatusDidChanged"), &context, [&](const Notification &n) {
        seen << QStringLiteral("any:") + n.userInfo.value("status").toString();
    });
    center.addObserver(
        QStringLiteral("CloudSyncManagerSyncStatusDidChanged"), &context,
        [&](const Notification &n) { seen << QStringLiteral("object:") + n.userInfo.value("status").toString(); },
        NotificationCenter::Delivery::PostingThread, &syncManager);
    // An empty name matches every notification.
    center.addObserver(QString(), &context, [&](const Notification &n) { seen << QStringLiteral("all:") + n.name; });

    center.post(QStringLiteral("CloudSyncManagerSyncStatusDidChanged"), &syncManager, {{"status", "syncing"}});
    center.post(QStringLiteral("CloudSyncManagerSyncStatusDidChanged"), &other, {{"status", "stop"}});
    center.post(QStringLiteral("WelcomePageFinishedNotification"));

    // Within one post the observers are called in the order they were added. The second post comes
    // from other and skips the "object:" observer; the third has another name and reaches only the
    // last one.
    EXPECT_EQ(seen,
              (QStringList{"any:syncing", "object:syncing", "all:CloudSyncManagerSyncStatusDidChanged", "any:stop",
                           "all:CloudSyncManagerSyncStatusDidChanged", "all:WelcomePageFinishedNotification"}));
}

TEST(NotificationCenterTest, ObservationEndsWithItsContext)
{
    NotificationCenter center;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    center.addObserver(QStringLiteral("N"), context.get(), [&](const Notification &) { ++calls; });
    center.post(QStringLiteral("N"));
    // Destroying the context is all it takes; the center is never told to remove the observer.
    context.reset();
    center.post(QStringLiteral("N"));
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTest, MainQueueDeliveryHopsFromOtherThreads)
{
    FakeClock clock;
    NotificationCenter center;
    QObject context;
    std::vector<bool> onMain;
    center.addObserver(
        QStringLiteral("N"), &context, [&](const Notification &) { onMain.push_back(MainQueue::isCurrent()); },
        NotificationCenter::Delivery::MainQueue);

    center.post(QStringLiteral("N"));
    EXPECT_EQ(onMain, std::vector<bool>{true}) << "posted on the main thread: delivered at once";
    // After the join post() has returned, yet the size is still 1: the call waits in the main
    // queue. Delivery on the worker would have made it 2.
    std::thread([&] { center.post(QStringLiteral("N")); }).join();
    EXPECT_EQ(onMain.size(), 1u);
    FakeClock::drainMainQueue();
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
}

TEST(NotificationCenterTest, HoppedDeliveryIsDroppedWhenTheContextIsGoneMeanwhile)
{
    FakeClock clock;
    NotificationCenter center;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    center.addObserver(
        QStringLiteral("N"), context.get(), [&](const Notification &) { ++calls; },
        NotificationCenter::Delivery::MainQueue);
    // The context is still alive at this point, so the delivery really is queued. It has to be
    // checked again when the queue is drained.
    std::thread([&] { center.post(QStringLiteral("N")); }).join();
    context.reset();
    FakeClock::drainMainQueue();
    EXPECT_EQ(calls, 0);
}
