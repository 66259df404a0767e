#pragma once
// One link-title fetch on the delegate's syncQueue: it asks a link metadata provider for the page on the main
// queue and finishes when the answer is in, or after `timeout` seconds at the latest, so that a host that never
// answers holds up the sync operations behind it no longer than that.
#include "Platform/Dispatch.h"
#include "Platform/LinkMetadataProvider.h"

#include <QUrl>
#include <functional>
#include <mutex>
#include <optional>

class FetchMetadataOperation : public Operation
{
public:
    static constexpr double timeout = 10;

    FetchMetadataOperation();
    explicit FetchMetadataOperation(const QUrl &url);
    ~FetchMetadataOperation() override;

    // The link to fetch; set before the operation is queued.
    QUrl url = QUrl::fromLocalFile(QString());

    // The provider's answer; none until it arrives, and when the fetch failed or ran out of time.
    std::optional<LinkMetadata> metadata() const;

    // Runs on the main queue once the operation has finished.
    void setCompletionAction(std::function<void(const FetchMetadataOperation &operation)> action);

protected:
    void main() override;

private:
    void fetch();
    void didAnswer(const std::optional<LinkMetadata> &metadata);

    mutable std::mutex m_mutex;
    std::optional<LinkMetadata> m_metadata;
    bool m_answered = false;
    std::function<void(const FetchMetadataOperation &)> m_completionAction;
    WorkItem m_deadline;
};
