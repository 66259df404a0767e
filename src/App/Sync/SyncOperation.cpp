#include "App/Sync/SyncOperation.h"

#include "App/Sync/CloudKitManager.h"
#include "Platform/Logger.h"

namespace {
const Logger &logger()
{
    static const Logger log(QStringLiteral("SyncOperation"));
    return log;
}
} // namespace

SyncOperation::SyncOperation(CloudKitManager &manager) : m_manager(manager)
{
    logger().debug(u"Sync Operation Created");
}

void SyncOperation::main()
{
    logger().debug(u"Sync Operation Start");
    auto self = std::static_pointer_cast<SyncOperation>(shared_from_this());
    // A machine that has not fetched since its tokens were cleared takes the shared records of what every machine
    // makes for itself (the All list, the statistics, ...) before it uploads its own.
    if (!m_manager.hasFetchedChanges()) {
        m_manager.fetchDatabaseChanges([self](const std::optional<CKError> &) { self->upload(); });
        return;
    }
    upload();
}

void SyncOperation::upload()
{
    auto self = std::static_pointer_cast<SyncOperation>(shared_from_this());
    m_manager.syncUnsyncedObjects(100, [self](const std::optional<CKError> &error) {
        if (error) {
            self->end();
            return;
        }
        self->m_manager.fetchDatabaseChanges([self](const std::optional<CKError> &) { self->end(); });
    });
}

void SyncOperation::end()
{
    std::function<void()> done = std::move(completion);
    finish();
    MainQueue::async([done] {
        if (done)
            done();
    });
}
