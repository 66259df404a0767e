#pragma once
// The workspace: the application in front and the others running, opening and revealing files, application
// and file icons, and the wake from sleep. An application's bundle identifier is its desktop-file id.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

struct RunningApplication
{
    QString bundleIdentifier; // desktop-file id without ".desktop" (e.g. "org.gnome.gedit"), else the X class name
    QString localizedName;
    QUrl bundleURL; // the desktop file, or the executable where there is none
    QUrl executableURL;
    qint64 processIdentifier = 0;
    QByteArray icon;        // PNG, empty when there is none
    QStringList categories = {}; // of the desktop file; empty where there is none

    bool operator==(const RunningApplication &other) const = default;
};

class Workspace : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The application whose window is active; none when no window is.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    virtual QList<RunningApplication> runningApplications() = 0;

    // The application that the file at the path stands for (a desktop file); none for any other file.
    virtual std::optional<RunningApplication> applicationAtPath(const QString &path) = 0;
    // The applications installed for the menus, by name.
    virtual QList<RunningApplication> installedApplications() = 0;
    // The icon of the file as PNG; empty when there is none.
    virtual QByteArray iconForFile(const QString &path) = 0;

    // The application that opens the address by default: the handler of a link's scheme, the default
    // application of a file's type. Its localizedName is empty when its desktop file does not read; none when
    // no application is known for it.
    virtual std::optional<RunningApplication> applicationToOpenURL(const QUrl &url)
    {
        Q_UNUSED(url)
        return std::nullopt;
    }

    // Opens the address with the user's preferred application; answers whether that could be started.
    virtual bool openURL(const QUrl &url) = 0;
    bool openFile(const QString &path) { return openURL(QUrl::fromLocalFile(path)); }
    // Shows the files selected in the file manager, or at least opens the folder of the first.
    virtual void activateFileViewerSelectingURLs(const QList<QUrl> &urls) = 0;

Q_SIGNALS:
    // Sent while frontmostApplication() still answers the application that is leaving the front.
    void frontmostApplicationWillChange();
    void frontmostApplicationDidChange();
    void didWake();
};
