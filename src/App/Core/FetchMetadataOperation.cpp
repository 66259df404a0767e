/*
 * Carries one metadata fetch from the operation's thread to the main queue and its result on to a
 * callback. main() only posts fetch(), which starts a provider and sets a deadline and an
 * application-quit hook beside it; all three end in didAnswer(), where the first to arrive stores
 * its result and finishes the operation. One mutex guards the result, the answered flag and the
 * callback. The object must be owned by a shared_ptr, because the closures hold one to keep it
 * alive.
 */
#include "App/Core/FetchMetadataOperation.h"

#include "Platform/Logger.h"
#include "Platform/Platform.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
const Logger &logger()
{
    static const Logger log(QStringLiteral("FetchMetadataOperation"));
    return log;
}
} // namespace

FetchMetadataOperation::FetchMetadataOperation()
{
    logger().debug("Fetch Metadata Operation Created");
}

FetchMetadataOperation::FetchMetadataOperation(const QUrl &url) : FetchMetadataOperation()
{
    this->url = url;
}

FetchMetadataOperation::~FetchMetadataOperation()
{
    logger().debug("Fetch Metadata Operation deinit");
}

std::optional<LinkMetadata> FetchMetadataOperation::metadata() const
{
    std::lock_guard lock(m_mutex);
    return m_metadata;
}

// The action is delivered once; one set after that delivery has run is not called.
void FetchMetadataOperation::setCompletionAction(std::function<void(const FetchMetadataOperation &)> action)
{
    std::lock_guard lock(m_mutex);
    m_completionAction = std::move(action);
}

void FetchMetadataOperation::main()
{
    logger().debug("Fetch Metadata Operation Start");
    auto self = std::static_pointer_cast<FetchMetadataOperation>(shared_from_this());
    MainQueue::async([self] { self->fetch(); });
}

void FetchMetadataOperation::fetch()
{
    auto self = std::static_pointer_cast<FetchMetadataOperation>(shared_from_this());
    // The provider keeps its own time limit; this one holds even when a provider never calls back.
    QPointer<LinkMetadataProvider> provider = Platform::shared().makeLinkMetadataProvider().release();
    m_deadline = MainQueue::asyncAfter(timeout, [self, provider] {
        self->didAnswer(std::nullopt);
        if (provider)
            provider->deleteLater();
    });
    // The queue's owner waits for a running operation when it goes away at exit, on this very thread; a fetch
    // still out then ends unanswered instead of holding the exit up.
    if (QCoreApplication *application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, provider,
                         [self] { self->didAnswer(std::nullopt); });
    provider->startFetchingMetadata(
        url, [self, provider](const std::optional<LinkMetadata> &metadata, LinkMetadataProvider::Error) {
            // The provider may already be gone, as the deadline deletes it too; hence the check
            // below.
            self->didAnswer(metadata);
            if (provider)
                provider->deleteLater();
        });
}

void FetchMetadataOperation::didAnswer(const std::optional<LinkMetadata> &metadata)
{
    {
        std::lock_guard lock(m_mutex);
        // A second caller stops here, so the first answer stands, even an empty one, and finish()
        // runs once.
        if (m_answered)
            return;
        m_answered = true;
        m_metadata = metadata;
    }
    m_deadline.cancel();
    finish();
    auto self = std::static_pointer_cast<FetchMetadataOperation>(shared_from_this());
    MainQueue::async([self] {
        std::function<void(const FetchMetadataOperation &)> action;
        {
            std::lock_guard lock(self->m_mutex);
            // Taken out under the lock but called after it is released, so the action can call
            // metadata(), which locks the same non-recursive mutex, without a deadlock.
            action = std::move(self->m_completionAction);
        }
        if (action)
            action(*self);
    });
}
