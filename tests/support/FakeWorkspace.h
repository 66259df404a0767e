#pragma once
// A workspace for tests: the test sets the front application and the installed ones, plays a wake, and sees
// what was opened and revealed.

#include "Platform/Workspace.h"

#include <QHash>

class FakeWorkspace : public Workspace
{
    Q_OBJECT
public:
    using Workspace::Workspace;

    // Announces the change as the real workspace does: will-change while the old application is in front.
    void setFrontmostApplication(const std::optional<RunningApplication> &application);
    void setRunningApplications(const QList<RunningApplication> &applications) { m_running = applications; }
    void setInstalledApplications(const QList<RunningApplication> &applications) { m_installed = applications; }
    void setApplicationAtPath(const QString &path, const RunningApplication &application);
    void setIconForFile(const QString &path, const QByteArray &png) { m_icons.insert(path, png); }
    // Answers applicationToOpenURL() by the link's scheme or, for a file, by its suffix.
    void setApplicationToOpen(const QString &schemeOrSuffix, const RunningApplication &application)
    {
        m_openers.insert(schemeOrSuffix, application);
    }
    void setOpenSucceeds(bool succeeds) { m_openSucceeds = succeeds; }
    void simulateWake() { Q_EMIT didWake(); }

    QList<QUrl> openedURLs() const { return m_opened; }
    QList<QList<QUrl>> revealedURLs() const { return m_revealed; }

    std::optional<RunningApplication> frontmostApplication() override { return m_front; }
    QList<RunningApplication> runningApplications() override { return m_running; }
    std::optional<RunningApplication> applicationAtPath(const QString &path) override;
    QList<RunningApplication> installedApplications() override { return m_installed; }
    QByteArray iconForFile(const QString &path) override { return m_icons.value(path); }
    std::optional<RunningApplication> applicationToOpenURL(const QUrl &url) override;
    bool openURL(const QUrl &url) override;
    void activateFileViewerSelectingURLs(const QList<QUrl> &urls) override { m_revealed.append(urls); }

private:
    std::optional<RunningApplication> m_front;
    QList<RunningApplication> m_running;
    QList<RunningApplication> m_installed;
    QHash<QString, RunningApplication> m_atPath;
    QHash<QString, QByteArray> m_icons;
    QHash<QString, RunningApplication> m_openers;
    QList<QUrl> m_opened;
    QList<QList<QUrl>> m_revealed;
    bool m_openSucceeds = true;
};
