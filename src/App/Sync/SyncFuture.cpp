/*
 * The result and the waiting receivers live in a shared state block, which the promise and the
 * merge's callbacks hold too, so the future object itself may go while its work still runs. The
 * first call of end() stores the result under the mutex and passes it on; sink() either queues a
 * receiver or answers from the stored result.
 */
#include "App/Sync/SyncFuture.h"

#include <atomic>

SyncFuture::SyncFuture(const std::function<void(Promise promise)> &work) : SyncFuture()
{
    std::shared_ptr<State> state = m_state;
    work([state](const Result &result) { end(state, result); });
}

void SyncFuture::end(const std::shared_ptr<State> &state, const Result &result)
{
    QList<std::function<void(const Result &)>> receivers;
    {
        std::lock_guard lock(state->mutex);
        if (state->ended)
            return;
        state->ended = true;
        state->result = result;
        // Taken out under the lock and called after it, since a receiver that asks this same
        // future again would otherwise lock a mutex its own thread holds.
        receivers.swap(state->receivers);
    }
    for (const auto &receive : receivers)
        receive(result);
}

void SyncFuture::sink(std::function<void(const Result &result)> receive) const
{
    Result result;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->ended) {
            m_state->receivers.append(std::move(receive));
            return;
        }
        result = m_state->result;
    }
    receive(result);
}

bool SyncFuture::hasEnded() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->ended;
}

SyncFuture SyncFuture::merge(const QList<SyncFuture> &futures, std::function<void()> value)
{
    SyncFuture merged;
    std::shared_ptr<State> state = merged.m_state;
    if (futures.isEmpty()) {
        end(state, std::nullopt);
        return merged;
    }
    // Three futures count 3, 2, 1, 0, and the success that reaches 0 ends the merge; a failure
    // never counts down.
    auto remaining = std::make_shared<std::atomic<qsizetype>>(futures.size());
    for (const SyncFuture &future : futures) {
        future.sink([state, remaining, value](const Result &result) {
            if (result) {
                end(state, result);
                return;
            }
            {
                std::lock_guard lock(state->mutex);
                if (state->ended)
                    return;
            }
            if (value)
                value();
            if (--*remaining == 0)
                end(state, std::nullopt);
        });
    }
    return merged;
}
