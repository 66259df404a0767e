// The serial queue of a private-queue context. Work runs one item at a time on threads of a shared pool,
// so short-lived task contexts cost no thread of their own; sync() runs on the caller's thread once every
// earlier item has run, and is re-entrant. Internal to TavrelinKit.
#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class ContextQueue : public std::enable_shared_from_this<ContextQueue>
{
public:
    static std::shared_ptr<ContextQueue> create(const QString &label);

    QString label() const { return m_label; }
    void async(std::function<void()> fn);
    // Exceptions of fn reach the caller.
    void sync(const std::function<void()> &fn);
    bool isCurrent() const;
    // Blocks until everything queued so far has run. Not from the queue itself.
    void waitUntilIdle();

private:
    explicit ContextQueue(const QString &label) : m_label(label) {}
    void startDrainLocked();
    void drain();

    QString m_label;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_draining = false;
};
