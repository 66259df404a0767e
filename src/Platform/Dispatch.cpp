/*
 * Hands deferred work to the Qt event loop, to the current Clock for delays, or to a dedicated
 * thread for serial queues. Scheduled clock callbacks are not withdrawn; a cancelled flag or a
 * changed timer generation turns them into no-ops when they arrive. An OperationQueue puts one
 * operation at a time on its SerialQueue, and that operation's finish() reports back to start the
 * next. Queues and operations call the supplied functions with their own mutexes released, so such
 * a function may queue more work.
 */
#include "Platform/Dispatch.h"

#include "Platform/Clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <atomic>

// Shared by all copies of an item; the flags are atomic because cancel() and perform() may run on
// different threads.
struct WorkItem::State
{
    std::function<void()> fn;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> performed{false};
};

WorkItem::WorkItem(std::function<void()> fn) : m_state(std::make_shared<State>())
{
    m_state->fn = std::move(fn);
}

void WorkItem::cancel()
{
    if (m_state)
        m_state->cancelled = true;
}

bool WorkItem::isCancelled() const
{
    return m_state && m_state->cancelled;
}

void WorkItem::perform() const
{
    // The exchange lets just one of several concurrent calls through. A cancel() that arrives
    // after this test no longer stops the work.
    if (!m_state || m_state->cancelled || m_state->performed.exchange(true))
        return;
    if (m_state->fn)
        m_state->fn();
}

namespace {
std::atomic<int> pendingMainWork{0};

// Counts one piece of main-queue work until the last copy of its call is destroyed: after it ran, or when Qt
// dropped it with its context.
struct PendingMark
{
    PendingMark() { ++pendingMainWork; }
    ~PendingMark() { --pendingMainWork; }
};

void post(QObject *context, std::function<void()> fn)
{
    auto mark = std::make_shared<PendingMark>();
    QMetaObject::invokeMethod(
        context,
        [fn = std::move(fn), mark]() mutable {
            fn();
            // Releases what the function captured before the mark goes, so pendingCount() does not
            // drop while those captures are still alive.
            fn = nullptr;
        },
        Qt::QueuedConnection);
}
} // namespace

void MainQueue::async(std::function<void()> fn)
{
    post(QCoreApplication::instance(), std::move(fn));
}

void MainQueue::async(QObject *context, std::function<void()> fn)
{
    // A context on the main thread makes Qt drop the call when the context is gone before it is delivered.
    post(context, std::move(fn));
}

int MainQueue::pendingCount()
{
    return pendingMainWork.load();
}

// The returned item shares its state with the scheduled copy, which is how the caller can still
// cancel it.
WorkItem MainQueue::asyncAfter(double seconds, std::function<void()> fn)
{
    WorkItem item(std::move(fn));
    asyncAfter(seconds, item);
    return item;
}

void MainQueue::asyncAfter(double seconds, const WorkItem &item)
{
    if (item.isEmpty())
        return;
    // From another thread the delay starts only when the main thread gets to this hop: with 2
    // seconds asked and the main thread busy for 0.5, the work is due after 2.5.
    auto schedule = [seconds, item] { Clock::current().callAfter(seconds, [item] { item.perform(); }); };
    if (isCurrent())
        schedule();
    else
        async(std::move(schedule));
}

bool MainQueue::isCurrent()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// A timer interval of zero would tick without end in a fake clock's advance(); keep a floor.
static constexpr double minimumTimerInterval = 0.001;

DispatchTimer::DispatchTimer(double intervalSeconds, std::function<void()> onTick)
    : m_interval(intervalSeconds), m_onTick(std::move(onTick))
{}

DispatchTimer::~DispatchTimer()
{
    // During a tick the callback itself holds the counter, so the weak pointer would not show that
    // the timer is gone; the changed value does.
    ++*m_generation;
}

void DispatchTimer::start()
{
    m_active = true;
    // Makes a callback from an earlier start() stale, so a restart leaves one chain of ticks on a
    // new grid.
    ++*m_generation;
    m_nextDue = Clock::current().uptime() + std::max(m_interval, minimumTimerInterval);
    scheduleNext();
}

void DispatchTimer::stop()
{
    m_active = false;
    ++*m_generation;
}

void DispatchTimer::fire()
{
    if (m_onTick)
        m_onTick();
}

// Captures the generation as it is now. The callback checks it before touching the timer, since
// "this" may be gone by then.
void DispatchTimer::scheduleNext()
{
    Clock &clock = Clock::current();
    const std::weak_ptr<quint64> generation = m_generation;
    const quint64 expected = *m_generation;
    clock.callAfter(std::max(0.0, m_nextDue - clock.uptime()), [this, generation, expected] {
        auto alive = generation.lock();
        if (!alive || *alive != expected)
            return;
        fire();
        // The tick may have stopped, restarted or destroyed the timer.
        alive = generation.lock();
        if (!alive || *alive != expected || !m_active)
            return;
        const double interval = std::max(m_interval, minimumTimerInterval);
        const double now = Clock::current().uptime();
        // With interval 1, a tick due at 10 and the time now 13.5, this gives 11 and the loop
        // moves on to 13. Ticks 11 and 12 are skipped, 13 runs at once, and the next is due at 14,
        // still on the grid.
        m_nextDue += interval;
        // Ticks missed while the main thread was busy are skipped, not delivered in a burst.
        while (m_nextDue <= now - interval)
            m_nextDue += interval;
        scheduleNext();
    });
}

namespace {
// One value per thread: a worker thread sees its own queue, every other thread sees null.
thread_local SerialQueue *runningQueue = nullptr;
}

class SerialQueue::Worker : public QThread
{
public:
    explicit Worker(SerialQueue *queue) : m_queue(queue) {}

protected:
    void run() override { m_queue->run(); }

private:
    SerialQueue *m_queue;
};

SerialQueue::SerialQueue(const QString &label) : m_label(label), m_thread(std::make_unique<Worker>(this))
{
    m_thread->setObjectName(label);
    m_thread->start();
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so the worker cannot miss the wake-up between testing its condition
        // and going to sleep.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread->wait();
}

void SerialQueue::async(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(fn));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const std::function<void()> &fn)
{
    // Waiting here for work behind the current item would block the queue forever.
    if (isCurrent()) {
        fn();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        fn();
        // Signalling under the lock keeps sync() from returning, and destroying these locals,
        // before notify_one() is done with them.
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const
{
    return runningQueue == this;
}

SerialQueue *SerialQueue::currentQueue()
{
    return runningQueue;
}

void SerialQueue::run()
{
    runningQueue = this;
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
            // Pending work is taken first even when stopping, so the loop ends only once the queue
            // is drained.
            if (m_pending.empty())
                break;
            next = std::move(m_pending.front());
            m_pending.pop_front();
        }
        next();
    }
    runningQueue = nullptr;
}

Operation::~Operation() = default;

void Operation::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
}

bool Operation::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool Operation::isExecuting() const
{
    std::lock_guard lock(m_mutex);
    return m_executing;
}

bool Operation::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void Operation::finish()
{
    // The queue drops its reference in operationDidFinish(); stay alive until this call returns.
    std::shared_ptr<Operation> self = weak_from_this().lock();
    OperationQueue *queue = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        m_executing = false;
        queue = m_queue;
    }
    // Called after m_mutex is released: cancelAllOperations() locks the queue and then the
    // operation, so the opposite nesting here could deadlock.
    if (queue)
        queue->operationDidFinish(this);
}

void Operation::startOn(OperationQueue *queue)
{
    bool cancelled;
    {
        std::lock_guard lock(m_mutex);
        m_queue = queue;
        cancelled = m_cancelled;
        m_executing = !cancelled;
    }
    // A cancelled operation must still finish, or the queue would never move on to the next one.
    if (cancelled)
        finish();
    else
        main();
}

void BlockOperation::main()
{
    if (m_fn)
        m_fn();
    finish();
}

OperationQueue::OperationQueue(const QString &label) : m_queue(label) {}

OperationQueue::~OperationQueue()
{
    cancelAllOperations();
    waitUntilAllOperationsAreFinished();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    if (!operation)
        return;
    std::unique_lock lock(m_mutex);
    m_waiting.push_back(std::move(operation));
    if (!m_running)
        startNextLocked(lock);
}

void OperationQueue::addOperation(std::function<void()> fn)
{
    addOperation(std::make_shared<BlockOperation>(std::move(fn)));
}

// Waiting operations are only marked. They stay counted until each has had its turn and finished
// without running main().
void OperationQueue::cancelAllOperations()
{
    std::lock_guard lock(m_mutex);
    for (const auto &operation : m_waiting)
        operation->cancel();
    if (m_running)
        m_running->cancel();
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_waiting.size()) + (m_running ? 1 : 0);
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_running && m_waiting.empty(); });
}

void OperationQueue::operationDidFinish(Operation *operation)
{
    std::unique_lock lock(m_mutex);
    // Ignores a finish from an operation that is not the running one, which would otherwise start
    // a second one beside it.
    if (m_running.get() != operation)
        return;
    m_running.reset();
    startNextLocked(lock);
}

// The caller must hold m_mutex. Waiters are woken only here, when nothing is left to start.
void OperationQueue::startNextLocked(std::unique_lock<std::mutex> &lock)
{
    if (m_waiting.empty()) {
        m_idle.notify_all();
        return;
    }
    m_running = std::move(m_waiting.front());
    m_waiting.pop_front();
    // The closure needs its own reference, because finish() clears m_running while startOn() is
    // still on the stack.
    std::shared_ptr<Operation> operation = m_running;
    m_queue.async([this, operation] { operation->startOn(this); });
}
