// The dispatch layer: the main queue, serial queues, repeating timers and a one-at-a-time operation queue.
// All delays run on Clock::current(), so a fake clock drives them in tests.
//
// Threads and state: the Qt main thread is the main queue, and everything that touches widgets or panel
// state (WindowViewModel and what it feeds) runs there. Work that finishes or is notified on another thread
// (a serial queue, an operation, a settings observer fired by a writer on another thread, a D-Bus call) hops
// back before it touches that state:
//
//     void Owner::onSettingChanged()   // may run on any thread
//     {
//         if (!MainQueue::isCurrent())
//             return MainQueue::async(this, [this] { onSettingChanged(); });
//         ... touch main-thread state ...
//     }
//
// MainQueue::async with a context object drops the work when the context is destroyed before it runs.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// A handle to one piece of deferred work. Copies share the work; cancel() before it ran means it never runs.
// A default-constructed item is empty: cancel() does nothing and it never runs.
class WorkItem
{
public:
    WorkItem() = default;
    explicit WorkItem(std::function<void()> fn);

    void cancel();
    bool isCancelled() const;
    bool isEmpty() const { return !m_state; }

    // Runs the work unless it was cancelled; each item's work runs at most once.
    void perform() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

class MainQueue
{
public:
    // Runs fn on the main thread, always later (never inline), in submission order per submitting thread.
    static void async(std::function<void()> fn);
    // Same, but the work is dropped when context is destroyed first. context must live on the main thread.
    static void async(QObject *context, std::function<void()> fn);

    // Runs fn on the main thread after `seconds` of clock time; callable from any thread.
    static WorkItem asyncAfter(double seconds, std::function<void()> fn);
    static void asyncAfter(double seconds, const WorkItem &item);

    static bool isCurrent();

    // Work handed to async() (directly or by asyncAfter from another thread) that has not run or been dropped
    // yet; lets a test drain the queue.
    static int pendingCount();
};

// A repeating main-thread timer on Clock::current(). Ticks keep to the grid of start time plus whole
// intervals, so they do not drift; a tick that is late runs at once, and ticks missed by more than one
// interval are skipped rather than delivered in a burst. Main thread only.
class DispatchTimer
{
public:
    DispatchTimer(double intervalSeconds, std::function<void()> onTick);
    ~DispatchTimer();
    DispatchTimer(const DispatchTimer &) = delete;
    DispatchTimer &operator=(const DispatchTimer &) = delete;

    double interval() const { return m_interval; }
    // Takes effect from the next start().
    void setInterval(double seconds) { m_interval = seconds; }

    void start();
    void stop();
    bool isActive() const { return m_active; }

    // Runs the tick at once, without moving the grid.
    void fire();

private:
    void scheduleNext();

    double m_interval;
    std::function<void()> m_onTick;
    bool m_active = false;
    double m_nextDue = 0;
    std::shared_ptr<quint64> m_generation = std::make_shared<quint64>(0);
};

// A queue that runs its work one item at a time, in order, on a thread of its own.
class SerialQueue
{
public:
    explicit SerialQueue(const QString &label);
    // Finishes the work already queued, then ends its thread. Never destroy a queue from its own work.
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    QString label() const { return m_label; }

    void async(std::function<void()> fn);
    // Runs fn on the queue and waits for it; runs it inline when already on this queue (so it is re-entrant).
    void sync(const std::function<void()> &fn);
    bool isCurrent() const;

    // The queue whose work is running on this thread, if any.
    static SerialQueue *currentQueue();

private:
    class Worker;
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_pending;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};

class OperationQueue;

// One unit of work for an OperationQueue. main() starts it on the queue's thread; a synchronous operation
// does its work there and calls finish(), an asynchronous one starts its work and calls finish() later,
// from any thread. The queue starts the next operation only after finish().
class Operation : public std::enable_shared_from_this<Operation>
{
public:
    virtual ~Operation();

    // Asks the operation to stop; it still has to call finish(). An operation cancelled before it started
    // is finished without running main().
    void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;

    void finish();

protected:
    virtual void main() = 0;

private:
    friend class OperationQueue;
    void startOn(OperationQueue *queue);

    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    bool m_executing = false;
    bool m_finished = false;
    OperationQueue *m_queue = nullptr;
};

// An Operation made of one function; it finishes when the function returns.
class BlockOperation : public Operation
{
public:
    explicit BlockOperation(std::function<void()> fn) : m_fn(std::move(fn)) {}

protected:
    void main() override;

private:
    std::function<void()> m_fn;
};

// Runs one operation at a time, in the order they were added, each main() on the queue's own thread.
class OperationQueue
{
public:
    explicit OperationQueue(const QString &label);
    // Cancels what is queued and waits for the running operation to finish.
    ~OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    void addOperation(std::shared_ptr<Operation> operation);
    void addOperation(std::function<void()> fn);

    void cancelAllOperations();
    // Operations added and not yet finished, the running one included.
    int operationCount() const;
    // Blocks until every operation added so far has finished. Not from an operation of this queue.
    void waitUntilAllOperationsAreFinished();

private:
    friend class Operation;
    void operationDidFinish(Operation *operation);
    void startNextLocked(std::unique_lock<std::mutex> &lock);

    SerialQueue m_queue;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<std::shared_ptr<Operation>> m_waiting;
    std::shared_ptr<Operation> m_running;
};
