#pragma once
// The workspace on X11: the front application from the window manager's _NET_ACTIVE_WINDOW, each window's
// process and class matched to its desktop file; xdg-open and the file manager's D-Bus interface for opening and
// revealing, always with argument lists; the wake from logind's PrepareForSleep.

#include "Platform/DesktopApplicationIndex.h"
#include "Platform/MimeAssociations.h"
#include "Platform/Workspace.h"

#include <QDBusConnection>
#include <QHash>

#include <memory>

#include <xcb/xcb.h>

class X11Connection;

class X11Workspace : public Workspace
{
    Q_OBJECT
public:
    // Without an X connection there is no front application; opening and revealing still work.
    explicit X11Workspace(std::shared_ptr<X11Connection> connection,
                          const QDBusConnection &sessionBus = QDBusConnection::sessionBus(),
                          const QDBusConnection &systemBus = QDBusConnection::systemBus(), QObject *parent = nullptr);
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    QList<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> applicationAtPath(const QString &path) override;
    std::optional<RunningApplication> applicationToOpenURL(const QUrl &url) override;
    QList<RunningApplication> installedApplications() override;
    QByteArray iconForFile(const QString &path) override;
    bool openURL(const QUrl &url) override;
    void activateFileViewerSelectingURLs(const QList<QUrl> &urls) override;

private Q_SLOTS:
    void onPrepareForSleep(bool start);

private:
    void handleEvent(const void *event);
    xcb_window_t activeWindow();
    std::optional<RunningApplication> applicationForWindow(xcb_window_t window);
    RunningApplication applicationForEntry(const DesktopEntry &entry);
    QByteArray iconNamed(const QString &icon);
    QByteArray windowIcon(xcb_window_t window);

    std::shared_ptr<X11Connection> m_x;
    QDBusConnection m_sessionBus;
    int m_eventHandler = 0;
    DesktopApplicationIndex m_index;
    MimeAssociations m_associations;
    QHash<QString, QByteArray> m_iconCache;

    // What frontmostApplication() answers: the front window as last published.
    bool m_frontKnown = false;
    std::optional<RunningApplication> m_front;
};
