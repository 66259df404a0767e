// The network monitor over a network the test sets: which interfaces satisfy a path, the order and thread of
// deliveries, the update queue, the continuation, release, the one-shot query, the stream and the publisher.
#include "NetworkMonitorKit/NetworkMonitor.h"

#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"
#include "support/FakeNetworkStateSource.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {
using Type = NWInterface::InterfaceType;
using Status = NWPath::Status;

// Up and route are separate because a path needs both: an interface can be up and still have no
// default route.
NetworkInterfaceState iface(const char *name, int index, Type type, bool up, bool route)
{
    return FakeNetwork::interface(QString::fromLatin1(name), index, type, up, route);
}

// Offline is not an empty list: the wire is up but has no route. Wired differs from it in that one
// flag only, so switching between the two changes the path's status and keeps the same interfaces.
const NetworkState offline = {iface("lo", 1, Type::loopback, true, false),
                              iface("eth0", 2, Type::wiredEthernet, true, false)};
const NetworkState wired = {iface("lo", 1, Type::loopback, true, false),
                            iface("eth0", 2, Type::wiredEthernet, true, true)};
const NetworkState wireless = {iface("lo", 1, Type::loopback, true, false), iface("wlan0", 3, Type::wifi, true, true)};

// Runs the main thread until the condition holds (or a generous bound passes, which fails the test).
bool runUntil(const std::function<bool()> &condition)
{
    // Deliveries to the main thread need its events processed, so a plain sleep would wait in
    // vain. Each pass handles events for at most 5 ms before the condition is looked at again.
    const QDeadlineTimer deadline(10000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more, so a condition that came true in the last pass still counts.
    return condition();
}

// A filter holds a required type and a list of prohibited ones. Allowed interfaces must be up and
// routed; loopback does not count unless it is the required type, and then being up is enough.
TEST(NetworkPathTest, AnAllowedInterfaceThatIsUpWithADefaultRouteSatisfiesThePath)
{
    const NWPathFilter all;
    const NWPathFilter wifiOnly{Type::wifi, {}};
    const NWPathFilter noWifi{std::nullopt, {Type::wifi, Type::cellular}};
    const NWPathFilter loopbackOnly{Type::loopback, {}};
    const struct
    {
        const char *what;
        NWPathFilter filter;
        NetworkState state;
        Status status;
    } cases[] = {
        {"nothing", all, {}, Status::unsatisfied},
        {"up without a route", all, offline, Status::unsatisfied},
        {"a routed wire", all, wired, Status::satisfied},
        {"a routed wire that is down", all, {iface("eth0", 2, Type::wiredEthernet, false, true)}, Status::unsatisfied},
        {"loopback alone is no way out", all, {iface("lo", 1, Type::loopback, true, true)}, Status::unsatisfied},
        {"Wi-Fi required, only a wire", wifiOnly, wired, Status::unsatisfied},
        {"Wi-Fi required and routed", wifiOnly, wireless, Status::satisfied},
        {"Wi-Fi prohibited, only Wi-Fi", noWifi, wireless, Status::unsatisfied},
        {"Wi-Fi prohibited, a wire", noWifi, wired, Status::satisfied},
        {"loopback required: up is enough", loopbackOnly, offline, Status::satisfied},
        {"loopback required but down",
         loopbackOnly,
         {iface("lo", 1, Type::loopback, false, false)},
         Status::unsatisfied},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.filter.pathOf(c.state).status, c.status) << c.what;
    // Both the wire and the Wi-Fi are up and routed here, so only the prohibition can keep wlan0
    // out of the list.
    const NWPath path = noWifi.pathOf(NetworkState{wired[1], wireless[1]});
    EXPECT_EQ(path.availableInterfaces, QList<NWInterface>{wired[1].interface});
    EXPECT_TRUE(path.usesInterfaceType(Type::wiredEthernet));
    EXPECT_FALSE(path.usesInterfaceType(Type::wifi));
}

// The members exist before a test body starts and go after it ends, so a monitor local to a test
// is destroyed while the network it watches is still there.
class NetworkMonitorTest : public ::testing::Test
{
protected:
    Platform platform;
    FakeNetwork network;
};

// Writes status and thread into one string, so a single list comparison checks order, content and
// thread together. The list belongs to the test and must outlive the delegate.
class RecordingDelegate : public QObject, public NetworkMonitorDelegate
{
public:
    explicit RecordingDelegate(QStringList &events) : m_events(events) {}
    void networkMonitorDidUpdatePath(NetworkMonitor *, const NWPath &path) override
    {
        m_events.append(QStringLiteral("delegate %1 %2")
                            .arg(path.status == Status::satisfied ? "satisfied" : "unsatisfied")
                            .arg(QThread::currentThread() == qApp->thread() ? "main" : "elsewhere"));
    }

private:
    QStringList &m_events;
};

TEST_F(NetworkMonitorTest, NotificationThenDelegateThenHandlerOnTheMainThreadForTheFirstPathAndEachChange)
{
    // Set before the monitor is made, so its first path is known to be unsatisfied.
    network.set(offline);
    QStringList events;
    RecordingDelegate delegate(events);
    NetworkMonitor monitor(NWPathFilter{}, &delegate);
    QObject context;
    platform.notificationCenter().addObserver(QString::fromLatin1(NetworkMonitor::networkPathChanged), &context,
                                              [&](const Notification &notification) {
                                                  EXPECT_EQ(notification.object, &monitor);
                                                  events.append(QStringLiteral("notification"));
                                              });
    // Set after construction and still in time for the first path, because main thread deliveries
    // wait until runUntil() processes events.
    monitor.setUpdateHandler([&](NetworkMonitor *from, const NWPath &) {
        EXPECT_EQ(from, &monitor);
        events.append(QStringLiteral("handler"));
    });
    // Each path gives three events, one per receiver, so the counts to wait for are 3, 6 and 9.
    ASSERT_TRUE(runUntil([&] { return events.size() == 3; }));
    network.set(wired);
    ASSERT_TRUE(runUntil([&] { return events.size() == 6; }));
    // The same state again is no change.
    network.set(wired);
    // Had the repeated state been delivered, entries seven to nine would report a satisfied path,
    // and the comparison below would fail.
    network.set(offline);
    ASSERT_TRUE(runUntil([&] { return events.size() == 9; }));
    EXPECT_EQ(events, (QStringList{"notification", "delegate unsatisfied main", "handler", "notification",
                                   "delegate satisfied main", "handler", "notification", "delegate unsatisfied main",
                                   "handler"}));
    EXPECT_EQ(monitor.currentPath().status, Status::unsatisfied);
}

TEST_F(NetworkMonitorTest, AnUpdateQueueSetLaterTakesTheNextDeliveries)
{
    network.set(offline);
    // The handler runs first on the main thread and later on the queue's, while the main thread
    // keeps reading the list, so each access takes the lock.
    std::mutex mutex;
    QList<bool> onQueue;
    SerialQueue queue(QStringLiteral("updates"));
    NetworkMonitor monitor(NWPathFilter{}, [&](NetworkMonitor *, const NWPath &) {
        std::lock_guard lock(mutex);
        onQueue.append(queue.isCurrent());
    });
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return onQueue.size();
    };
    // The first delivery has to be over before the queue is set; otherwise it might go to the
    // queue too, and the expected false would be missing.
    ASSERT_TRUE(runUntil([&] { return count() == 1; }));
    monitor.setUpdateQueue(&queue);
    network.set(wired);
    ASSERT_TRUE(runUntil([&] { return count() == 2; }));
    // Declared last and so released first, before the monitor and the queue are destroyed.
    std::lock_guard lock(mutex);
    EXPECT_EQ(onQueue, (QList<bool>{false, true}));
}

TEST_F(NetworkMonitorTest, AContinuationTakesEveryPathInsteadOfTheOtherReceivers)
{
    network.set(offline);
    QStringList events;
    RecordingDelegate delegate(events);
    QObject context;
    platform.notificationCenter().addObserver(QString::fromLatin1(NetworkMonitor::networkPathChanged), &context,
                                              [&](const Notification &) { events.append("notification"); });
    // Atomic because the continuation runs on the monitor's thread while the main thread waits for
    // the count.
    std::atomic<int> continued{0};
    std::atomic<bool> onMonitorThread{true};
    // Handler, delegate and observer are all in place, so the empty event list shows that the
    // continuation replaced each of them.
    NetworkMonitor monitor(
        std::make_shared<NWPathMonitor>(), [&](NetworkMonitor *, const NWPath &) { events.append("handler"); },
        &delegate, nullptr,
        [&](const NWPath &) {
            // Once false it stays false, so a single call on a wrong thread is not covered up by
            // later ones.
            onMonitorThread =
                onMonitorThread && QThread::currentThread()->objectName() == NetworkMonitor::monitorQueueLabel();
            ++continued;
        });
    ASSERT_TRUE(runUntil([&] { return continued == 1; }));
    network.set(wired);
    ASSERT_TRUE(runUntil([&] { return continued == 2; }));
    // A stray delivery to the other receivers could still be waiting on the main thread; this
    // gives it the chance to show up.
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.isEmpty()) << events.join(", ").toStdString();
    EXPECT_TRUE(onMonitorThread);
}

TEST_F(NetworkMonitorTest, AReleasedMonitorDeliversNothingMore)
{
    network.set(offline);
    int deliveries = 0;
    auto monitor =
        std::make_unique<NetworkMonitor>(NWPathFilter{}, [&](NetworkMonitor *, const NWPath &) { ++deliveries; });
    ASSERT_TRUE(runUntil([&] { return deliveries == 1; }));
    // Shares ownership, so the inner monitor can still be asked whether it was cancelled after its
    // owner has gone.
    const std::shared_ptr<NWPathMonitor> pathMonitor = monitor->pathMonitor();
    monitor.reset();
    EXPECT_TRUE(pathMonitor->isCancelled());
    network.set(wired);
    // A second monitor's first delivery shows the change has gone round.
    int others = 0;
    NetworkMonitor other(NWPathFilter{}, [&](NetworkMonitor *, const NWPath &) { ++others; });
    ASSERT_TRUE(runUntil([&] { return others == 1; }));
    // The network has changed and the other monitor has heard of it, so a further delivery from
    // the released one would have been counted.
    EXPECT_EQ(deliveries, 1);
}

// The query answers with the offline path. The three changes that follow end in a different state,
// so a query that kept listening would have something to report.
TEST_F(NetworkMonitorTest, TheOneShotQueryAnswersOnceOnTheQueueEvenWhenThePathChangesRightAfter)
{
    network.set(offline);
    SerialQueue queue(QStringLiteral("answers"));
    std::atomic<int> answers{0};
    std::atomic<bool> onQueue{false};
    NetworkMonitor::fetchCurrentPath(&queue, [&](const NWPath &path) {
        EXPECT_EQ(path.status, Status::unsatisfied);
        // Stored before the count goes up, so the flag is already valid when the main thread sees
        // one answer.
        onQueue = queue.isCurrent();
        ++answers;
    });
    ASSERT_TRUE(runUntil([&] { return answers == 1; }));
    network.set(wired);
    network.set(offline);
    network.set(wired);
    int others = 0;
    // A new monitor's first delivery marks a point after the three changes, in place of a fixed
    // waiting time.
    NetworkMonitor witness(NWPathFilter{}, [&](NetworkMonitor *, const NWPath &) { ++others; });
    ASSERT_TRUE(runUntil([&] { return others == 1; }));
    // The empty block runs behind whatever the queue already holds, so a second answer posted
    // earlier would be counted by now.
    queue.sync([] {});
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(onQueue);
}

TEST_F(NetworkMonitorTest, ASlowStreamReaderSeesOnlyTheNewestPath)
{
    network.set(offline);
    NetworkPathStream stream;
    // Takes the first path out of the stream, so what is read later can only come from the changes
    // below.
    const std::optional<NWPath> first = stream.next(10000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, Status::unsatisfied);
    // Three changes while the reader is busy: it next reads the last of them only.
    const NetworkState both{wired[1], wireless[1]};
    network.set(wired);
    network.set(wireless);
    network.set(both);
    const NWPath last = NWPathFilter{}.pathOf(both);
    // Waits until the monitor has reached the last state. Reading sooner could return one of the
    // paths in between and make the result depend on timing.
    ASSERT_TRUE(runUntil([&] { return stream.pathMonitor()->currentPath() == last; }));
    const std::optional<NWPath> next = stream.next(10000);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, last);
    // With a timeout of 0 the call does not wait, so an empty answer means that nothing else was
    // kept.
    EXPECT_FALSE(stream.next(0).has_value()) << "the paths in between are gone";
}

TEST_F(NetworkMonitorTest, AStreamStopsItsMonitorWhenItGoes)
{
    network.set(offline);
    {
        NetworkPathStream stream;
        ASSERT_TRUE(stream.next(10000));
        // Checked while the stream lives, so the zero after the block shows a listener removed and
        // not one that was never there.
        EXPECT_EQ(network.listenerCount(), 1);
    }
    // Asked right after the block without any waiting: the listener has to be gone by the time the
    // stream's destructor returns.
    EXPECT_EQ(network.listenerCount(), 0) << "the stream's monitor still watches the network";
}

TEST_F(NetworkMonitorTest, EveryMonitorRunsOnAThreadOfItsOwnNamedAfterTheProgram)
{
    network.set(offline);
    NetworkMonitor first;
    NetworkMonitor second;
    EXPECT_EQ(NetworkMonitor::monitorQueueLabel(), QStringLiteral("app.tavrelin.Tavrelin.NetworkMonitor"));
    // Stops the test before a missing thread is dereferenced below. The names are equal for both
    // monitors, so only the pointers can tell the threads apart.
    ASSERT_TRUE(first.pathMonitor()->thread() && second.pathMonitor()->thread());
    EXPECT_NE(first.pathMonitor()->thread(), second.pathMonitor()->thread());
    EXPECT_EQ(first.pathMonitor()->thread()->objectName(), NetworkMonitor::monitorQueueLabel());
}

TEST_F(NetworkMonitorTest, ThePublisherSignalsEveryPath)
{
    network.set(offline);
    NetworkPathPublisher publisher;
    QList<Status> statuses;
    QObject receiver;
    // Connecting after construction is early enough for the first path, which arrives only once
    // events are processed. With the receiver as context the connection also ends when the
    // receiver is destroyed, before the list it fills.
    QObject::connect(&publisher, &NetworkPathPublisher::pathUpdated, &receiver, [&](const NWPath &path) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        statuses.append(path.status);
    });
    ASSERT_TRUE(runUntil([&] { return statuses.size() == 1; }));
    network.set(wired);
    ASSERT_TRUE(runUntil([&] { return statuses.size() == 2; }));
    EXPECT_EQ(statuses, (QList<Status>{Status::unsatisfied, Status::satisfied}));
}
} // namespace
