/*
 * Answers from values the test set and records opened links. Lookups without an entry give no
 * application.
 */
#include "support/FakeWorkspace.h"

#include <QFileInfo>

void FakeWorkspace::setFrontmostApplication(const std::optional<RunningApplication> &application)
{
    // Listeners to this signal still read the old application; those to the next one read the new.
    Q_EMIT frontmostApplicationWillChange();
    m_front = application;
    Q_EMIT frontmostApplicationDidChange();
}

void FakeWorkspace::setApplicationAtPath(const QString &path, const RunningApplication &application)
{
    m_atPath.insert(path, application);
}

std::optional<RunningApplication> FakeWorkspace::applicationAtPath(const QString &path)
{
    if (!m_atPath.contains(path))
        return std::nullopt;
    return m_atPath.value(path);
}

bool FakeWorkspace::openURL(const QUrl &url)
{
    // Recorded even when the test makes opening fail.
    m_opened.append(url);
    return m_openSucceeds;
}

std::optional<RunningApplication> FakeWorkspace::applicationToOpenURL(const QUrl &url)
{
    // Only the last suffix counts: "notes.tar.gz" is looked up as "gz", a web link as "https".
    const QString key = url.isLocalFile() ? QFileInfo(url.toLocalFile()).suffix() : url.scheme();
    if (!m_openers.contains(key))
        return std::nullopt;
    return m_openers.value(key);
}
