// A single-result asynchronous value of sync: its work starts when it is made and it ends once, with nothing
// (success) or an error. Those waiting for it are told once, on the thread that ends it (at once when it has
// ended already). Any thread may make, end or wait for one.
#pragma once

#include "Platform/CloudKit/CloudKitTypes.h"

#include <QList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class SyncFuture
{
public:
    using Result = std::optional<CKError>;
    using Promise = std::function<void(const Result &result)>;

    // Runs the work now; the work ends the future through the promise (later calls of it do nothing).
    explicit SyncFuture(const std::function<void(Promise promise)> &work);

    void sink(std::function<void(const Result &result)> receive) const;
    bool hasEnded() const;

    // Ends with success once every future has, or with the error of the first that fails, as soon as it fails;
    // the others go on, but their outcome is not passed on. No futures end it at once. `value` is told of each
    // success until the merge has ended.
    static SyncFuture merge(const QList<SyncFuture> &futures, std::function<void()> value = {});

private:
    struct State
    {
        std::mutex mutex;
        bool ended = false;
        Result result;
        QList<std::function<void(const Result &)>> receivers;
    };
    SyncFuture() : m_state(std::make_shared<State>()) {}
    static void end(const std::shared_ptr<State> &state, const Result &result);

    std::shared_ptr<State> m_state;
};
