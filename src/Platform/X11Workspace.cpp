/*
 * Finds out which application a window belongs to and which one is in front, and hands addresses
 * to other programs for opening or revealing. A window id goes through applicationForWindow(),
 * which reads class and process from the X server, looks for a desktop entry and fills a
 * RunningApplication; applicationForEntry() and iconNamed() work from an entry alone. Property
 * notices on the root window drive handleEvent(), which compares the new answer with m_front and
 * signals a change; frontmostApplication() shares m_front and m_frontKnown with it. Property reads
 * wait for their replies, so a lookup costs several round trips. The private window methods need a
 * non-null m_x and leave that check to their callers.
 */
#include "Platform/X11Workspace.h"

#include "Platform/Logger.h"
#include "Platform/X11Connection.h"

#include <QBuffer>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <cstring>

namespace {

const Logger &logger()
{
    // Built on first use, so it does not depend on the order in which static objects of different
    // files are constructed.
    static const Logger log(QStringLiteral("Workspace"));
    return log;
}

// xcb hands out replies allocated with malloc, so they must go back through free() and not delete.
// A null reply is fine to hold: unique_ptr does not call the deleter for it.
struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeDeleter>;

constexpr int iconSize = 128;

// Encodes a picture as PNG and returns empty bytes for a null image, which callers here take as
// "no icon". Only larger pictures are scaled, and the longer side ends at 128: 512x256 becomes
// 128x64, while 48x48 keeps its size rather than being blown up.
QByteArray pngOf(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage scaled = image.width() > iconSize || image.height() > iconSize
                              ? image.scaled(iconSize, iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : image;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    scaled.save(&buffer, "PNG");
    return bytes;
}

QByteArray pngOf(const QIcon &icon)
{
    // A theme lookup that found nothing arrives here as a null icon and leaves as empty bytes,
    // which lets iconNamed() go on searching.
    if (icon.isNull())
        return {};
    return pngOf(icon.pixmap(iconSize, iconSize).toImage());
}

} // namespace

X11Workspace::X11Workspace(std::shared_ptr<X11Connection> connection, const QDBusConnection &sessionBus,
                           const QDBusConnection &systemBus, QObject *parent)
    : Workspace(parent), m_x(std::move(connection)), m_sessionBus(sessionBus)
{
    // Without a system bus there is simply no wake notice.
    QDBusConnection system = systemBus;
    // Subscribed before the check for m_x, so the wake notice also works without an X connection.
    if (system.isConnected())
        system.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                       SLOT(onPrepareForSleep(bool)));
    if (!m_x)
        return;
    // The event mask is kept per client and window and is replaced as a whole. Other code that
    // selects events on the root window over this same connection has to include this bit, or the
    // notices for _NET_ACTIVE_WINDOW stop.
    const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_change_window_attributes(m_x->connection(), m_x->root(), XCB_CW_EVENT_MASK, mask);
    // xcb only queues the request; without the flush it could sit in the buffer, and front changes
    // would go unnoticed until something else is sent.
    xcb_flush(m_x->connection());
    m_eventHandler = m_x->addEventHandler([this](const xcb_generic_event_t *event) { handleEvent(event); });
}

X11Workspace::~X11Workspace()
{
    // The handler captures this, and the shared connection may live on after this object, so it
    // must be taken off before the members go away.
    if (m_x)
        m_x->removeEventHandler(m_eventHandler);
}

void X11Workspace::onPrepareForSleep(bool start)
{
    // logind sends true just before the machine sleeps and false once it is up again; only the
    // second is a wake.
    if (!start)
        Q_EMIT didWake();
}

void X11Workspace::handleEvent(const void *raw)
{
    const auto *event = static_cast<const xcb_generic_event_t *>(raw);
    // The handler is called with events of other kinds too. The cast below is valid only after the
    // type has been checked.
    if (X11Connection::eventType(event) != XCB_PROPERTY_NOTIFY)
        return;
    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    if (notify->window != m_x->root() || notify->atom != m_x->atom("_NET_ACTIVE_WINDOW"))
        return;
    // The notice says only that the property changed, so the value is read afresh. Moving between
    // two windows whose applications compare equal is not a change. While m_frontKnown is false
    // there is nothing to compare with, so the first notice is published in any case.
    const std::optional<RunningApplication> next = applicationForWindow(activeWindow());
    if (m_frontKnown && next == m_front)
        return;
    // Observers look at the leaving application first (a copy made there is still its copy).
    Q_EMIT frontmostApplicationWillChange();
    // Set between the two signals, so an observer that asks frontmostApplication() during the
    // second one gets the new application from the cache.
    m_front = next;
    m_frontKnown = true;
    Q_EMIT frontmostApplicationDidChange();
}

// Returns the window the window manager names as active or, where the property does not exist, the
// focused window's nearest ancestor with a WM_CLASS. XCB_WINDOW_NONE means that neither way gave a
// window.
xcb_window_t X11Workspace::activeWindow()
{
    xcb_connection_t *c = m_x->connection();
    PropertyReply active(xcb_get_property_reply(
        c, xcb_get_property(c, false, m_x->root(), m_x->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr));
    // The length is checked as well as the type, because a property of the right type can still be
    // empty and the read below takes four bytes.
    if (active && active->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(active.get()) >= 4)
        return *static_cast<const xcb_window_t *>(xcb_get_property_value(active.get()));
    // The property exists but holds no usable window. That is the window manager's answer, so the
    // keyboard focus is not consulted.
    if (active && active->type != XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;

    // No window manager keeps _NET_ACTIVE_WINDOW: the top-level window with the keyboard focus.
    std::unique_ptr<xcb_get_input_focus_reply_t, FreeDeleter> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_window_t window = focus ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
    // Focus often sits on an inner window that carries no WM_CLASS, so the walk goes up parent by
    // parent until one has it. None and PointerRoot are special focus values and not windows to
    // query; reaching the root means no ancestor had a class.
    while (window != XCB_WINDOW_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && window != m_x->root()) {
        PropertyReply wmClass(xcb_get_property_reply(
            c, xcb_get_property(c, false, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 0), nullptr));
        // The request asks for zero bytes: the type alone tells whether the property exists.
        if (wmClass && wmClass->type != XCB_ATOM_NONE)
            return window;
        std::unique_ptr<xcb_query_tree_reply_t, FreeDeleter> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        // Without a reply, for instance because the window was just destroyed, the walk ends
        // instead of asking for the same window again.
        window = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
    }
    return XCB_WINDOW_NONE;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication()
{
    if (!m_x)
        return std::nullopt;
    // Valid even when m_front is empty: m_frontKnown separates "no application is in front" from
    // "not asked yet".
    if (m_frontKnown)
        return m_front;
    const std::optional<RunningApplication> front = applicationForWindow(activeWindow());
    // Keep the answer only where the window manager announces changes; otherwise ask every time.
    PropertyReply supported(
        xcb_get_property_reply(m_x->connection(),
                               xcb_get_property(m_x->connection(), false, m_x->root(), m_x->atom("_NET_ACTIVE_WINDOW"),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                               nullptr));
    // A zero-length read again, for existence only. If the property is absent, no notice would
    // ever refresh m_front, and a kept answer would go stale with the next focus change.
    if (supported && supported->type != XCB_ATOM_NONE) {
        m_front = front;
        m_frontKnown = true;
    }
    return front;
}

// Builds the description of a window's application from three clues: the two halves of WM_CLASS
// and the executable of its process. Only XCB_WINDOW_NONE gives nullopt; a window that yields no
// clue still gives an application, with empty fields and process id 0.
std::optional<RunningApplication> X11Workspace::applicationForWindow(xcb_window_t window)
{
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    xcb_connection_t *c = m_x->connection();

    QString instanceName, className;
    PropertyReply wmClass(xcb_get_property_reply(
        c, xcb_get_property(c, false, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (wmClass && wmClass->type == XCB_ATOM_STRING) {
        const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(wmClass.get())),
                               xcb_get_property_value_length(wmClass.get()));
        // WM_CLASS is two strings, each ended by a null byte: "xterm\0XTerm\0" splits into
        // "xterm", "XTerm" and an empty rest. value() gives an empty string where a part is
        // absent, so a malformed property needs no extra check.
        const QList<QByteArray> parts = bytes.split('\0');
        instanceName = QString::fromLocal8Bit(parts.value(0));
        className = QString::fromLocal8Bit(parts.value(1));
    }

    // The server knows which local process made the window; the client's own _NET_WM_PID can say anything.
    qint64 pid = m_x->processIdOfWindow(window);
    // Zero means the server could not name a process; only then is the client's own claim used.
    if (pid == 0) {
        PropertyReply wmPid(xcb_get_property_reply(
            c, xcb_get_property(c, false, window, m_x->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (wmPid && wmPid->type == XCB_ATOM_CARDINAL && xcb_get_property_value_length(wmPid.get()) >= 4)
            pid = *static_cast<const quint32 *>(xcb_get_property_value(wmPid.get()));
    }
    // The link target comes back empty when the process has ended or its link may not be read. The
    // code below treats an empty executable as unknown.
    const QString executable = pid > 0 ? QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() : QString();

    RunningApplication app;
    if (const std::optional<DesktopEntry> entry = m_index.entryForWindow(instanceName, className, executable)) {
        app = applicationForEntry(*entry);
    } else {
        const QString program = QFileInfo(executable).fileName();
        // Without a desktop entry the identifier prefers the instance name and the display name
        // prefers the class, each falling back to the other and then to the program's file name.
        // For "xterm" and "XTerm" that gives the identifier "xterm" and the name "XTerm".
        app.bundleIdentifier = !instanceName.isEmpty() ? instanceName : !className.isEmpty() ? className : program;
        app.localizedName = !className.isEmpty() ? className : !instanceName.isEmpty() ? instanceName : program;
        if (!executable.isEmpty())
            app.bundleURL = QUrl::fromLocalFile(executable);
    }
    app.processIdentifier = pid;
    // Replaces the path applicationForEntry() derived from the entry: what the process really runs
    // is more exact than what a search of PATH finds.
    if (!executable.isEmpty())
        app.executableURL = QUrl::fromLocalFile(executable);
    // The window's own picture is the last resort, since reading it can transfer up to 4 MiB from
    // the server.
    if (app.icon.isEmpty())
        app.icon = windowIcon(window);
    return app;
}

// Describes an application from its desktop entry alone, running or not, so processIdentifier is
// left for the caller to fill.
RunningApplication X11Workspace::applicationForEntry(const DesktopEntry &entry)
{
    RunningApplication app;
    app.bundleIdentifier = entry.id;
    app.localizedName = entry.name.isEmpty() ? entry.id : entry.name;
    app.bundleURL = QUrl::fromLocalFile(entry.path);
    app.categories = entry.categories;
    if (!entry.exec.isEmpty()) {
        // A command with a slash is taken as a path; a bare name is looked up in PATH. If it is
        // not found there, executableURL stays unset.
        const QString program =
            entry.exec.contains(QLatin1Char('/')) ? entry.exec : QStandardPaths::findExecutable(entry.exec);
        if (!program.isEmpty())
            app.executableURL = QUrl::fromLocalFile(program);
    }
    app.icon = iconNamed(entry.icon);
    return app;
}

// Turns the icon value of a desktop entry, an absolute path or a theme name, into PNG bytes.
// Results are cached under that value, so listing many applications does not load and encode the
// same picture again.
QByteArray X11Workspace::iconNamed(const QString &icon)
{
    if (icon.isEmpty())
        return {};
    if (auto it = m_iconCache.constFind(icon); it != m_iconCache.constEnd())
        return *it;
    QByteArray png;
    if (QDir::isAbsolutePath(icon)) {
        png = pngOf(QIcon(icon));
    } else {
        png = pngOf(QIcon::fromTheme(icon));
        if (png.isEmpty()) {
            // Older programs install a plain picture in a pixmaps folder instead of a theme icon.
            QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
            if (dataDirs.isEmpty())
                dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
            for (const QString &dir : std::as_const(dataDirs)) {
                // The first picture that loads wins, by folder and then by suffix; once png is
                // filled, the remaining rounds do nothing. A file that exists but cannot be
                // decoded leaves png empty, and the search goes on.
                for (const char *suffix : {".png", ".svg", ".xpm"}) {
                    const QString path = dir + QStringLiteral("/pixmaps/") + icon + QLatin1String(suffix);
                    if (png.isEmpty() && QFileInfo::exists(path))
                        png = pngOf(QIcon(path));
                }
            }
        }
    }
    // A failed search is stored too, as empty bytes, so a name without a picture does not go
    // through the folders on each call.
    m_iconCache.insert(icon, png);
    return png;
}

// Picks one picture from the window's _NET_WM_ICON and returns it as PNG, or empty bytes when
// there is none. The request's length counts 32-bit units, so at most 4 MiB are read.
QByteArray X11Workspace::windowIcon(xcb_window_t window)
{
    xcb_connection_t *c = m_x->connection();
    PropertyReply reply(xcb_get_property_reply(
        c, xcb_get_property(c, false, window, m_x->atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 0, 1024 * 1024), nullptr));
    if (!reply || reply->type != XCB_ATOM_CARDINAL)
        return {};
    const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    const qsizetype count = xcb_get_property_value_length(reply.get()) / 4;
    // The property holds several sizes one after the other: width, height, then the ARGB pixels.
    QImage best;
    // A picture needs at least its two header values. The step at the end of the loop is at least
    // 3, because zero sizes stop it, so the loop always moves forward.
    for (qsizetype i = 0; i + 2 <= count;) {
        const quint32 width = data[i], height = data[i + 1];
        // The sizes come from another program. Bounding both sides by 1024 comes first, so that
        // the 32-bit product stays at 1048576 or less and cannot wrap; then the pixels must fit in
        // what was read. After a bad header the next one cannot be located, so the loop ends and
        // keeps the best so far.
        if (width == 0 || height == 0 || width > 1024 || height > 1024 || i + 2 + qsizetype(width * height) > count)
            break;
        // Prefers the widest picture up to 128 and, if there is none, the narrowest above it. With
        // widths 16, 48 and 256 the result is 48; with 512, 256 and 64 it goes from 512 to 256 and
        // then to 64.
        const bool better = best.isNull() || (width <= iconSize ? int(width) > best.width() || best.width() > iconSize
                                                                : best.width() > int(width));
        if (better) {
            QImage image(int(width), int(height), QImage::Format_ARGB32);
            // Copied row by row into memory the image owns, since the reply is freed when this
            // method returns.
            for (quint32 y = 0; y < height; ++y)
                std::memcpy(image.scanLine(int(y)), data + i + 2 + y * width, width * 4);
            best = image;
        }
        i += 2 + qsizetype(width * height);
    }
    return pngOf(best);
}

// Lists the applications behind the window manager's client list, in its order. Without that
// property the list is empty. The read is bounded to 4096 windows.
QList<RunningApplication> X11Workspace::runningApplications()
{
    QList<RunningApplication> apps;
    if (!m_x)
        return apps;
    xcb_connection_t *c = m_x->connection();
    PropertyReply list(xcb_get_property_reply(
        c, xcb_get_property(c, false, m_x->root(), m_x->atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096), nullptr));
    if (!list || list->type != XCB_ATOM_WINDOW)
        return apps;
    const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;
    for (int i = 0; i < count; ++i) {
        const std::optional<RunningApplication> app = applicationForWindow(windows[i]);
        if (!app)
            continue;
        // Several windows of one process count once, while two processes of the same program stay
        // two entries, because both identifier and process id must match.
        const bool known = std::any_of(apps.cbegin(), apps.cend(), [&](const RunningApplication &other) {
            return other.bundleIdentifier == app->bundleIdentifier && other.processIdentifier == app->processIdentifier;
        });
        if (!known)
            apps.append(*app);
    }
    return apps;
}

// Names the default application for an address without loading its icon or searching for its
// executable; only identifier, name and entry path are set. An https link is looked up as
// "x-scheme-handler/https".
std::optional<RunningApplication> X11Workspace::applicationToOpenURL(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    // A file by its content type, a link by its scheme's handler, as xdg-open chooses.
    const QString type = url.isLocalFile() ? QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name()
                                           : u"x-scheme-handler/"_qs + url.scheme().toLower();
    const std::optional<DesktopEntry> entry = m_associations.defaultApplication(type);
    if (!entry)
        return std::nullopt;
    RunningApplication application;
    application.bundleIdentifier = entry->id;
    application.localizedName = entry->name;
    application.bundleURL = QUrl::fromLocalFile(entry->path);
    return application;
}

std::optional<RunningApplication> X11Workspace::applicationAtPath(const QString &path)
{
    if (!path.endsWith(QLatin1String(".desktop")))
        return std::nullopt;
    // The id is derived from the path, so that it identifies the application in the same way as an
    // entry found through the index.
    const std::optional<DesktopEntry> entry = DesktopEntry::read(path, DesktopApplicationIndex::idForPath(path));
    if (!entry)
        return std::nullopt;
    return applicationForEntry(*entry);
}

QList<RunningApplication> X11Workspace::installedApplications()
{
    QList<RunningApplication> apps;
    for (const DesktopEntry &entry : m_index.entries()) {
        // Entries marked as hidden from menus are left out here, though a window can still be
        // matched to them.
        if (!entry.noDisplay)
            apps.append(applicationForEntry(entry));
    }
    std::sort(apps.begin(), apps.end(), [](const RunningApplication &a, const RunningApplication &b) {
        return QString::localeAwareCompare(a.localizedName, b.localizedName) < 0;
    });
    return apps;
}

// A desktop file shows its application's icon; another file shows the icon of its content type.
// Empty bytes mean that the file does not exist or that no icon was found.
QByteArray X11Workspace::iconForFile(const QString &path)
{
    if (path.endsWith(QLatin1String(".desktop"))) {
        if (const std::optional<DesktopEntry> entry = DesktopEntry::read(path, QString()))
            return iconNamed(entry->icon);
        return {};
    }
    if (!QFileInfo::exists(path))
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // The second lookup is the fallback for themes without the exact icon: a C++ source may then
    // show the general text icon.
    return pngOf(QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName())));
}

bool X11Workspace::openURL(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        logger().error("Cannot open an address: xdg-open is not installed");
        return false;
    }
    // One argument, never a shell: the address cannot become an option or a command. A scheme-less value could
    // start with '-', so only absolute addresses are handed over.
    if (url.scheme().isEmpty())
        return false;
    // True means that xdg-open was started, not that the address was opened; its later outcome is
    // not seen here.
    return QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)});
}

// Asks the file manager to show the given items selected, without waiting for it. If that cannot
// be done, only the first one's folder is opened: for /home/a/b.txt that is /home/a, with nothing
// selected.
void X11Workspace::activateFileViewerSelectingURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    const QUrl first = urls.first();
    // Holds the first address by value, because it may run long after this call has returned and
    // the caller's list is gone.
    auto openFolder = [this, first] {
        openURL(first.isLocalFile() ? QUrl::fromLocalFile(QFileInfo(first.toLocalFile()).absolutePath()) : first);
    };
    if (!m_sessionBus.isConnected()) {
        openFolder();
        return;
    }
    QStringList uris;
    for (const QUrl &url : urls)
        uris.append(url.toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes the list of addresses and a startup id; the id is left empty.
    call << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(m_sessionBus.asyncCall(call), this);
    // With this as context, the lambda does not run once the workspace is destroyed. The watcher
    // is a child of the workspace and goes with it.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, openFolder] {
        // Deleted later and not at once, because the watcher is still emitting the signal this
        // lambda answers.
        watcher->deleteLater();
        if (watcher->isError()) {
            logger().info("No file manager answers on the session bus; opening the folder instead");
            openFolder();
        }
    });
}
