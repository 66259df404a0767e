/*
 * Records each request and answers it from the event loop, so the completion never runs inside
 * startFetchingMetadata().
 */
#include "support/FakeLinkMetadataProvider.h"

#include <QMetaObject>

void FakeLinkMetadataProvider::startFetchingMetadata(const QUrl &url, Completion completion)
{
    requests.append(url);
    // Copied now: a later setAnswer() does not change a request already under way.
    const Answer answer = m_answers.value(url, Answer{std::nullopt, Error::Failed});
    QMetaObject::invokeMethod(
        this,
        [url, answer, completion] {
            if (answer.error != Error::None) {
                completion(std::nullopt, answer.error);
                return;
            }
            completion(LinkMetadata{url, url, answer.title}, Error::None);
        },
        Qt::QueuedConnection);
}
