/*
 * Runs jobs one by one on a shared thread pool: async appends a job and starts a drain unless one
 * is running, and the drain takes jobs from the front until none is left. m_mutex guards m_jobs
 * and m_draining but is released while a job runs, so a job may queue more work. sync queues a
 * placeholder that holds the queue's turn while fn runs on the caller's thread.
 */
#include "TavrelinKit/ContextQueue.h"

#include "Platform/Logger.h"

#include <QRunnable>
#include <QThreadPool>
#include <algorithm>
#include <exception>
#include <vector>

namespace {
const Logger &log()
{
    static const Logger logger(QStringLiteral("ContextQueue"));
    return logger;
}

// Turns nest, so one pointer would not do: a job on A that calls sync on B has both active, and a
// sync back to A then runs at once instead of deadlocking.
thread_local std::vector<const ContextQueue *> activeQueues;

struct ActiveScope
{
    explicit ActiveScope(const ContextQueue *queue) { activeQueues.push_back(queue); }
    ~ActiveScope() { activeQueues.pop_back(); }
};

QThreadPool &pool()
{
    static QThreadPool *threads = [] {
        auto *result = new QThreadPool;
        // Items may block on the store or on each other (sync), so the pool must not run dry.
        result->setMaxThreadCount(64);
        result->setExpiryTimeout(30000);
        return result;
    }();
    return *threads;
}
} // namespace

std::shared_ptr<ContextQueue> ContextQueue::create(const QString &label)
{
    return std::shared_ptr<ContextQueue>(new ContextQueue(label));
}

void ContextQueue::async(std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(fn));
    startDrainLocked();
}

void ContextQueue::startDrainLocked()
{
    if (m_draining)
        return;
    m_draining = true;
    // The task's own reference keeps the queue alive until the drain ends, even if its owners let
    // go.
    std::shared_ptr<ContextQueue> self = shared_from_this();
    pool().start([self] { self->drain(); });
}

void ContextQueue::drain()
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(m_mutex);
            if (m_jobs.empty()) {
                // Cleared under the same lock that found the queue empty, so a concurrent async
                // either gets its job in before the check or starts a new drain.
                m_draining = false;
                m_idle.notify_all();
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        ActiveScope scope(this);
        try {
            job();
        } catch (const std::exception &error) {
            log().error(u"Work on queue %1 ended with an error: %2", m_label, QString::fromUtf8(error.what()));
        } catch (...) {
            log().error(u"Work on queue %1 ended with an unknown error", m_label);
        }
    }
}

void ContextQueue::sync(const std::function<void()> &fn)
{
    if (isCurrent()) {
        fn();
        return;
    }
    // The queue reaches our turn, hands the queue to this thread, and waits until fn has run here.
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        bool finished = false;
    };
    auto gate = std::make_shared<Gate>();
    async([gate] {
        std::unique_lock lock(gate->mutex);
        gate->started = true;
        gate->changed.notify_all();
        // Parks the drain here, so no later item starts before fn is done.
        gate->changed.wait(lock, [&] { return gate->finished; });
    });
    {
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->started; });
    }
    std::exception_ptr failure;
    {
        ActiveScope scope(this);
        try {
            fn();
        } catch (...) {
            // Kept until the gate is opened; thrown from here, it would leave the drain waiting
            // forever.
            failure = std::current_exception();
        }
    }
    {
        std::lock_guard lock(gate->mutex);
        gate->finished = true;
        gate->changed.notify_all();
    }
    if (failure)
        std::rethrow_exception(failure);
}

bool ContextQueue::isCurrent() const
{
    return std::find(activeQueues.begin(), activeQueues.end(), this) != activeQueues.end();
}

void ContextQueue::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    // Jobs added during the wait prolong it, since the queue must be found empty.
    m_idle.wait(lock, [&] { return !m_draining && m_jobs.empty(); });
}
