/*
 * Checks the order, the timing, the thread and the lifetime rules of main queue blocks, repeating
 * timers, serial queues and operation queues. Tests that depend on time hold a FakeClock and move
 * it by hand, so delayed blocks and ticks run inside advance() or drainMainQueue(). The serial and
 * operation queue tests use real threads and meet them through sync(),
 * waitUntilAllOperationsAreFinished() or a spin on an atomic counter. Blocks capture locals by
 * reference, so pending work has to run or be dropped before those locals go away.
 */
#include "Platform/Dispatch.h"
#include "support/FakeClock.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>

TEST(MainQueueTest, AsyncRunsLaterInSubmissionOrder)
{
    FakeClock clock;
    std::vector<int> order;
    MainQueue::async([&] { order.push_back(1); });
    MainQueue::async([&] {
        order.push_back(2);
        // Queued while the drain is already running: 3 was submitted earlier, so 4 comes after it,
        // and the same drain still has to pick it up.
        MainQueue::async([&] { order.push_back(4); });
    });
    MainQueue::async([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty()) << "async must never run inline";
    FakeClock::drainMainQueue();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainQueueTest, AsyncFromAnotherThreadLandsOnTheMainThread)
{
    FakeClock clock;
    std::atomic<bool> onMain{false};
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        EXPECT_FALSE(MainQueue::isCurrent());
        // Queued from the worker, but run by the drain below, which is why isCurrent() is asked
        // inside the block.
        MainQueue::async([&] {
            onMain = MainQueue::isCurrent();
            ran = true;
        });
    });
    // Joining first guarantees that the block is queued before the drain looks for it.
    worker.join();
    FakeClock::drainMainQueue();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onMain);
}

TEST(MainQueueTest, AsyncWithContextIsDroppedWhenTheContextIsGone)
{
    FakeClock clock;
    bool ran = false;
    auto *context = new QObject;
    MainQueue::async(context, [&] { ran = true; });
    // The context dies between queueing and draining. The block must be dropped and also leave the
    // pending count, not merely be skipped.
    delete context;
    FakeClock::drainMainQueue();
    EXPECT_FALSE(ran);
    EXPECT_EQ(MainQueue::pendingCount(), 0);
}

TEST(MainQueueTest, AsyncAfterRunsWhenItsTimeComesAndInDueOrder)
{
    FakeClock clock;
    QStringList fired;
    // Submitted with the longest delay first, so the order of firing can only come from the due
    // times. The two blocks due at 0.3 tie and keep their order of submission.
    MainQueue::asyncAfter(1.0, [&] { fired << QStringLiteral("1.0 at %1").arg(clock.uptime()); });
    MainQueue::asyncAfter(0.3, [&] { fired << QStringLiteral("0.3 at %1").arg(clock.uptime()); });
    MainQueue::asyncAfter(0.3, [&] { fired << QStringLiteral("0.3b at %1").arg(clock.uptime()); });
    clock.advance(0.29);
    EXPECT_TRUE(fired.empty());
    // 0.29 + 0.71 reaches 1.0 in one step that passes both due times, yet a block must read its
    // own due time from the clock: 0.3, not 1.0.
    clock.advance(0.71);
    EXPECT_EQ(fired, (QStringList{"0.3 at 0.3", "0.3b at 0.3", "1.0 at 1"}));
}

TEST(MainQueueTest, AsyncAfterMovesTheWallClockToTheDueTime)
{
    FakeClock clock;
    const QDateTime start = clock.now();
    QDateTime seen;
    MainQueue::asyncAfter(2.5, [&] { seen = clock.now(); });
    // One jump of 10 s: the wall clock stands at 2.5 s while the block runs, then goes on to the
    // full 10 s.
    clock.advance(10);
    EXPECT_EQ(start.msecsTo(seen), 2500);
    EXPECT_EQ(start.msecsTo(clock.now()), 10000);
}

TEST(MainQueueTest, CancelledWorkItemNeverRunsAndReplacementDoes)
{
    // The debounce pattern: a pending item is cancelled and replaced by a new one.
    FakeClock clock;
    int runs = 0;
    // The two blocks add 1 and 10, so the sum tells which of them ran.
    WorkItem pending = MainQueue::asyncAfter(1.0, [&] { runs += 1; });
    clock.advance(0.5);
    pending.cancel();
    // Submitted at 0.5, so due at 1.5. The next step ends at 1.4, past the first item's due time
    // of 1.0, and the last one lands on 1.5.
    pending = MainQueue::asyncAfter(1.0, [&] { runs += 10; });
    clock.advance(0.9);
    EXPECT_EQ(runs, 0);
    clock.advance(0.1);
    EXPECT_EQ(runs, 10);
    EXPECT_TRUE(WorkItem().isEmpty());
    // An empty item has nothing to cancel, and the call must simply return.
    WorkItem().cancel();
}

TEST(MainQueueTest, AsyncAfterFromAnotherThreadIsTimedOnTheMainThread)
{
    FakeClock clock;
    bool ran = false;
    WorkItem item;
    // The thread is joined at once, so item is assigned before the clock moves. The delay counts
    // from the submission at 0, which makes the block due at 1.0.
    std::thread([&] { item = MainQueue::asyncAfter(1.0, [&] { ran = MainQueue::isCurrent(); }); }).join();
    clock.advance(0.5);
    EXPECT_FALSE(ran);
    clock.advance(0.5);
    EXPECT_TRUE(ran);
}

TEST(DispatchTimerTest, RepeatsOnItsGridUntilStopped)
{
    FakeClock clock;
    std::vector<double> ticks;
    DispatchTimer timer(0.5, [&] { ticks.push_back(clock.uptime()); });
    EXPECT_FALSE(timer.isActive());
    timer.start();
    EXPECT_TRUE(timer.isActive());
    // 2.2 s hold four whole intervals of 0.5 s; the remaining 0.2 s give no tick.
    clock.advance(2.2);
    EXPECT_EQ(ticks, (std::vector<double>{0.5, 1.0, 1.5, 2.0}));
    timer.stop();
    // Would bring ten more ticks if the timer were still running.
    clock.advance(5);
    EXPECT_EQ(ticks.size(), 4u);
    EXPECT_FALSE(timer.isActive());
}

TEST(DispatchTimerTest, RestartWithANewIntervalDropsTheOldSchedule)
{
    FakeClock clock;
    std::vector<double> ticks;
    DispatchTimer timer(0.5, [&] { ticks.push_back(clock.uptime()); });
    timer.start();
    clock.advance(0.6);
    // The first tick came at 0.5 and the timer stops at 0.6. Restarted there with 1.0 s, it ticks
    // at 1.6 and 2.6; the old grid would have ticked at 1.0.
    timer.stop();
    timer.setInterval(1.0);
    timer.start();
    clock.advance(2.0);
    EXPECT_EQ(ticks, (std::vector<double>{0.5, 1.6, 2.6}));
}

TEST(DispatchTimerTest, TickMayStopOrDestroyItsTimer)
{
    FakeClock clock;
    int ticks = 0;
    auto timer = std::make_unique<DispatchTimer>(0.1, nullptr);
    DispatchTimer stopper(0.1, [&] { ++ticks; });
    stopper.start();
    // Declared before it is filled because the callback captures the pointer itself and resets it
    // during its own tick. That reset has to stay the callback's last statement, since the running
    // lambda may go with the timer.
    std::unique_ptr<DispatchTimer> selfDestroying;
    selfDestroying = std::make_unique<DispatchTimer>(0.1, [&] {
        ++ticks;
        selfDestroying.reset();
    });
    selfDestroying->start();
    // Both started timers are due at 0.1 and tick once each, which makes 2.
    clock.advance(0.1);
    EXPECT_EQ(ticks, 2);
    stopper.stop();
    clock.advance(1);
    EXPECT_EQ(ticks, 2);
}

TEST(DispatchTimerTest, ZeroIntervalDoesNotSpinForever)
{
    FakeClock clock;
    int ticks = 0;
    DispatchTimer timer(0, [&] { ++ticks; });
    timer.start();
    // With no interval to wait for, advance() could loop at the same instant for good. At most 10
    // ticks in 10 ms means that time has to move on by about a millisecond per tick.
    clock.advance(0.01);
    EXPECT_GT(ticks, 0);
    EXPECT_LE(ticks, 10);
}

TEST(SerialQueueTest, RunsWorkInOrderOnItsOwnThread)
{
    SerialQueue queue(QStringLiteral("test.serial"));
    std::vector<int> order;
    // Starts true and can only be turned false, so one block on the wrong thread is enough to fail
    // the test.
    std::atomic<bool> onQueue{true};
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] {
            // A plain vector is enough here: only the queue's thread touches it until sync() has
            // returned.
            order.push_back(i);
            if (!queue.isCurrent() || MainQueue::isCurrent() || SerialQueue::currentQueue() != &queue)
                onQueue = false;
        });
    // The empty block runs after the hundred queued before it, so its return means that order is
    // complete.
    queue.sync([] {});
    std::vector<int> expected(100);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, SyncIsReentrantOnItsOwnQueue)
{
    SerialQueue queue(QStringLiteral("test.reentrant"));
    QStringList steps;
    queue.sync([&] {
        steps << QStringLiteral("outer");
        // Called from the queue's own thread: waiting for a later turn would deadlock, so the
        // inner block has to run in place, between "outer" and "after".
        queue.sync([&] { steps << QStringLiteral("inner"); });
        steps << QStringLiteral("after");
    });
    EXPECT_EQ(steps, (QStringList{"outer", "inner", "after"}));
}

TEST(SerialQueueTest, SyncWaitsForEarlierWorkAndDestructorFinishesQueuedWork)
{
    // Lives outside the inner scope because blocks still count on it while the queue's destructor
    // runs.
    std::atomic<int> done{0};
    {
        SerialQueue queue(QStringLiteral("test.drain"));
        for (int i = 0; i < 10; ++i)
            queue.async([&] { ++done; });
        int seen = -1;
        queue.sync([&] { seen = done; });
        EXPECT_EQ(seen, 10);
        // Nothing waits for these ten. Leaving the scope destroys the queue, which must finish
        // them first: 10 + 10 = 20.
        for (int i = 0; i < 10; ++i)
            queue.async([&] { ++done; });
    }
    EXPECT_EQ(done, 20);
}

namespace {
// An operation that starts and then waits for the test to finish it, as asynchronous operations do.
class ManualOperation : public Operation
{
public:
    // The counters belong to the test and are shared by its operations, so they must outlive them.
    explicit ManualOperation(std::atomic<int> &running, std::atomic<int> &maxRunning, std::atomic<int> &started)
        : m_running(running), m_maxRunning(maxRunning), m_started(started)
    {}
    // Counts down before finish(), because finishing lets the queue start the next operation. The
    // other way round, that one could count to 2 and spoil maxRunning.
    void complete()
    {
        --m_running;
        finish();
    }

protected:
    // Returns without calling finish(), which leaves the operation executing until complete() is
    // called.
    void main() override
    {
        const int now = ++m_running;
        int previous = m_maxRunning;
        // Raises the shared maximum without a lock. A failed exchange reloads previous, so the
        // loop ends once now is stored or another thread has stored at least as much.
        while (now > previous && !m_maxRunning.compare_exchange_weak(previous, now)) {
        }
        // Counted last, so a test that sees the new value knows the running count and the maximum
        // are up to date.
        ++m_started;
    }

private:
    std::atomic<int> &m_running;
    std::atomic<int> &m_maxRunning;
    std::atomic<int> &m_started;
};

// Has no time limit: a condition that never comes true hangs the test.
template <typename Pred> void waitFor(Pred pred)
{
    while (!pred())
        QThread::yieldCurrentThread();
}
} // namespace

TEST(OperationQueueTest, RunsOneAsynchronousOperationAtATime)
{
    OperationQueue queue(QStringLiteral("test.syncQueue"));
    std::atomic<int> running{0}, maxRunning{0}, started{0};
    std::vector<std::shared_ptr<ManualOperation>> operations;
    for (int i = 0; i < 3; ++i) {
        operations.push_back(std::make_shared<ManualOperation>(running, maxRunning, started));
        queue.addOperation(operations.back());
    }
    waitFor([&] { return started == 1; });
    // The count covers the running operation as well as the two waiting ones.
    EXPECT_EQ(queue.operationCount(), 3);
    EXPECT_TRUE(operations[0]->isExecuting());
    EXPECT_FALSE(operations[1]->isExecuting());

    // Finished from another thread, as a network or store completion would.
    std::thread([&] { operations[0]->complete(); }).join();
    waitFor([&] { return started == 2; });
    EXPECT_TRUE(operations[0]->isFinished());
    EXPECT_EQ(queue.operationCount(), 2);

    operations[1]->complete();
    waitFor([&] { return started == 3; });
    // Must come before the wait below, which would not return while this operation is unfinished.
    operations[2]->complete();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0);
    EXPECT_EQ(maxRunning, 1);
}

TEST(OperationQueueTest, CancelAllSkipsWaitingOperationsAndFlagsTheRunningOne)
{
    OperationQueue queue(QStringLiteral("test.cancel"));
    std::atomic<int> running{0}, maxRunning{0}, started{0};
    auto first = std::make_shared<ManualOperation>(running, maxRunning, started);
    queue.addOperation(first);
    std::atomic<bool> blockRan{false};
    queue.addOperation([&] { blockRan = true; });
    // Once the first operation has started it holds the queue, so the block is certain to be
    // waiting when the cancel comes.
    waitFor([&] { return started == 1; });

    queue.cancelAllOperations();
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(first->isFinished()) << "a running operation finishes itself";
    first->complete();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(blockRan);
    EXPECT_EQ(queue.operationCount(), 0);

    queue.addOperation([&] { blockRan = true; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(blockRan) << "operations added after a cancel run normally";
}

TEST(OperationQueueTest, FinishingTwiceOrWithoutQueueIsHarmless)
{
    OperationQueue queue(QStringLiteral("test.twice"));
    std::atomic<int> order{0};
    // Plain integers written by the queue's blocks and read only after the wait.
    int firstSeen = -1, secondSeen = -1;
    queue.addOperation([&] { firstSeen = order++; });
    queue.addOperation([&] { secondSeen = order++; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(firstSeen, 0);
    EXPECT_EQ(secondSeen, 1);

    // Never added to a queue and given no block, so finish() has neither a queue to tell nor work
    // to end, the first time or the second.
    auto loose = std::make_shared<BlockOperation>(nullptr);
    loose->finish();
    loose->finish();
    EXPECT_TRUE(loose->isFinished());
}
