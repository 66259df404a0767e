#pragma once
// A link metadata provider with canned answers per address, delivered later on the main thread like the real one.

#include "Platform/LinkMetadataProvider.h"

#include <QHash>
#include <QList>

class FakeLinkMetadataProvider : public LinkMetadataProvider
{
    Q_OBJECT
public:
    struct Answer
    {
        std::optional<QString> title;
        Error error = Error::None;
    };

    using LinkMetadataProvider::LinkMetadataProvider;

    // Addresses without an answer fail.
    void setAnswer(const QUrl &url, const Answer &answer) { m_answers.insert(url, answer); }

    void startFetchingMetadata(const QUrl &url, Completion completion) override;

    QList<QUrl> requests;

private:
    QHash<QUrl, Answer> m_answers;
};
