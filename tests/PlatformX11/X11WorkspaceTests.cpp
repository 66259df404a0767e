/*
 * Runs X11Workspace against a live X server and private D-Bus daemons and checks what it reports
 * about applications, how it opens and reveals files, and when it announces a wake. In the X tests
 * a ClientWindow creates a window on a connection of its own, setRootWindows names that window in
 * a property of the root window, and the workspace built by the fixture is then asked what it
 * sees. The fixture writes its desktop files before it builds the workspace, so the expected names
 * and icons are known. The opening and wake tests need no X server: they pass a null connection
 * and watch a fake xdg-open script, a served D-Bus object or a signal spy.
 */
#include "Platform/X11Connection.h"
#include "Platform/X11Workspace.h"

#include <xcb/xfixes.h>

#include "X11TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// A top-level window of another client, as a window manager would see it.
class ClientWindow
{
public:
    // The window is created but not mapped, because the workspace only has to read its properties.
    // Two empty names leave WM_CLASS unset, and a pid of 0 leaves _NET_WM_PID unset, so a test can
    // choose what the window says about itself.
    ClientWindow(const QByteArray &instanceName, const QByteArray &className, quint32 pid) : m_x(X11Connection::open())
    {
        xcb_connection_t *c = m_x->connection();
        m_window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_x->root(), 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_x->screen()->root_visual, 0, nullptr);
        if (!instanceName.isEmpty() || !className.isEmpty()) {
            // WM_CLASS holds two strings, each closed by a null byte, instance first. For gedit
            // and Gedit that makes 5 + 1 + 5 + 1 = 12 bytes, and size() counts the embedded nulls,
            // which a C string length would not.
            const QByteArray wmClass = instanceName + '\0' + className + '\0';
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                wmClass.size(), wmClass.constData());
        }
        if (pid)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, m_x->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                                &pid);
        sync();
    }
    xcb_window_t id() const { return m_window; }
    // The property is a list of 32-bit values: width, height, then one ARGB value per pixel. A
    // size of 32 gives 2 + 32 * 32 = 1026 values, all pixels being opaque red.
    void setIcon(int size)
    {
        QList<quint32> data = {quint32(size), quint32(size)};
        for (int i = 0; i < size * size; ++i)
            data.append(0xffff0000);
        xcb_change_property(m_x->connection(), XCB_PROP_MODE_REPLACE, m_window, m_x->atom("_NET_WM_ICON"),
                            XCB_ATOM_CARDINAL, 32, data.size(), data.constData());
        sync();
    }

private:
    // The window lives on a connection of its own, whose requests the server may still hold back when the
    // workspace asks on the shared one: a round trip makes sure the window and its properties are there.
    void sync()
    {
        // The focus itself is of no interest; the request is just a cheap one that has a reply.
        // xcb allocates the reply with malloc and hands it to the caller, hence the free.
        xcb_connection_t *c = m_x->connection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    std::shared_ptr<X11Connection> m_x;
    xcb_window_t m_window = 0;
};

// Plays the window manager's part: announces the active window and the client list on the root window.
void setRootWindows(const char *property, const QList<xcb_window_t> &windows)
{
    // Written on the shared connection, which the fixture's workspace also uses. The server
    // handles one connection's requests in order, so a later query from the workspace meets the
    // new value.
    auto x = X11Connection::shared();
    // An empty list removes the property altogether. That differs from a list holding
    // XCB_WINDOW_NONE, which keeps the property with the value 0.
    if (windows.isEmpty())
        xcb_delete_property(x->connection(), x->root(), x->atom(property));
    else
        xcb_change_property(x->connection(), XCB_PROP_MODE_REPLACE, x->root(), x->atom(property), XCB_ATOM_WINDOW, 32,
                            windows.size(), windows.constData());
    // xcb only buffers requests. Without the flush, a test that goes on to wait for the change
    // could wait for a request that has not left the process.
    xcb_flush(x->connection());
}

// Each test gets a fresh set of four desktop entries and a new workspace, while the X server and
// its root window carry over from one test to the next.
class WorkspaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp and gtest then leaves out the test body, so nothing below
        // runs without a server.
        REQUIRE_X_SERVER();
        // Only the desktop files the test writes: an empty system data folder, the private one for the user.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(systemData.path()));
        applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
        // Wiped first, so that an entry from an earlier test, such as tool, cannot turn up in a
        // test that compares the whole list of installed applications.
        QDir(applications).removeRecursively();
        QDir().mkpath(applications);
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::blue);
        // The entry names its icon by absolute path, so finding it does not depend on an installed
        // icon theme.
        iconPath = systemData.filePath(QStringLiteral("receiver.png"));
        icon.save(iconPath);
        // The only entry with an Icon key. The bytes c3 a4 are UTF-8 for the ä that
        // NamesFollowTheLocale expects back.
        writeDesktopFile(QStringLiteral("org.example.Receiver"),
                         "Name=Receiver App\nName[de]=Empf\xc3\xa4nger\nExec=receiver %U\nStartupWMClass=ReceiverMain\n"
                         "Icon=" +
                             iconPath.toUtf8() + "\n");
        // Has neither StartupWMClass nor Icon, so a gedit window must be matched in another way
        // and yields no icon.
        writeDesktopFile(QStringLiteral("org.gnome.gedit"), "Name=Text Editor\nExec=gedit\n");
        writeDesktopFile(QStringLiteral("gone"), "Name=Gone\nExec=gone\nHidden=true\nStartupWMClass=Gone\n");
        writeDesktopFile(QStringLiteral("menuless"), "Name=Menuless\nExec=menuless\nNoDisplay=true\n");
        workspace = std::make_unique<X11Workspace>(X11Connection::shared(), QDBusConnection(QString()),
                                                   QDBusConnection(QString()));
    }
    void TearDown() override
    {
        // gtest calls TearDown even after SetUp has skipped, so the server has to be checked for
        // again. The property is removed because it would outlive the test on the root window.
        if (haveXServer())
            setRootWindows("_NET_ACTIVE_WINDOW", {});
    }

    // The body must end with a newline, since the header of the next group follows it directly.
    // That second group also has a Name, so a reader that ignored group boundaries could report
    // "Not this one" instead of the real name.
    void writeDesktopFile(const QString &id, const QByteArray &body)
    {
        QFile file(applications + u'/' + id + QStringLiteral(".desktop"));
        file.open(QIODevice::WriteOnly);
        file.write("[Desktop Entry]\nType=Application\n" + body + "[Desktop Action New]\nName=Not this one\n");
    }

    // Serves as the whole of XDG_DATA_DIRS, yet holds just the icon: with no applications folder
    // in it, it adds no entries.
    QTemporaryDir systemData;
    QString applications;
    QString iconPath;
    std::unique_ptr<X11Workspace> workspace;
};

// One window and what frontmostApplication has to make of it.
struct FrontCase
{
    const char *name;
    QByteArray instanceName;
    QByteArray className;
    bool withPid;
    // The desktop file's name without its suffix. Where no entry matches, the instance name takes
    // its place and the class name becomes localizedName: xterm and XTerm in the third case.
    QString bundleIdentifier;
    QString localizedName;
    QString bundleFile; // desktop file name, or empty for the executable
    bool hasIcon;
};

// gtest finds this by argument type and prints the case name in failures instead of a dump of the
// struct.
void PrintTo(const FrontCase &c, std::ostream *os)
{
    *os << c.name;
}

// In the last case the hidden entry has the same id and name as the window's own strings, so only
// the bundle file tells them apart: it is empty, which means the executable and not gone.desktop.
const FrontCase frontCases[] = {
    {"StartupWMClass", "receiver", "ReceiverMain", true, "org.example.Receiver", "Receiver App",
     "org.example.Receiver.desktop", true},
    {"LastPartOfAReverseDomainId", "gedit", "Gedit", true, "org.gnome.gedit", "Text Editor", "org.gnome.gedit.desktop",
     false},
    {"NoDesktopFileGivesTheClass", "xterm", "XTerm", true, "xterm", "XTerm", {}, false},
    {"HiddenEntriesDoNotCount", "gone", "Gone", false, "gone", "Gone", {}, false},
};

// WorkspaceTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class FrontApplication : public WorkspaceTest, public ::testing::WithParamInterface<FrontCase>
{
};

TEST_P(FrontApplication, ComesFromTheActiveWindowAndItsDesktopFile)
{
    const FrontCase &c = GetParam();
    // The window must outlive the query below, which is why it is a local of the test and not a
    // temporary.
    ClientWindow window(c.instanceName, c.className, c.withPid ? quint32(::getpid()) : 0);
    setRootWindows("_NET_ACTIVE_WINDOW", {window.id()});
    const std::optional<RunningApplication> app = workspace->frontmostApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundleIdentifier, c.bundleIdentifier);
    EXPECT_EQ(app->localizedName, c.localizedName);
    // The server names the process that made the window, whether or not the window claims one.
    EXPECT_EQ(app->processIdentifier, ::getpid());
    EXPECT_EQ(app->executableURL, QUrl::fromLocalFile(QCoreApplication::applicationFilePath()));
    if (!c.bundleFile.isEmpty())
        EXPECT_EQ(app->bundleURL, QUrl::fromLocalFile(applications + u'/' + c.bundleFile));
    else
        EXPECT_EQ(app->bundleURL, app->executableURL);
    EXPECT_EQ(!app->icon.isEmpty(), c.hasIcon);
    if (c.hasIcon) {
        EXPECT_FALSE(QImage::fromData(app->icon, "PNG").isNull());
    }
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Windows, FrontApplication, ::testing::ValuesIn(frontCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The class matches no entry, so only the program can lead to tool. Its Exec line quotes the path
// and adds a flag, and both have to be taken off before the path can be compared with the
// executable.
TEST_F(WorkspaceTest, AWindowWithoutAClassIsFoundByItsProgram)
{
    // Windows made in this process belong to this test program.
    writeDesktopFile(QStringLiteral("tool"),
                     "Name=Tool\nExec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\" --flag\n");
    ClientWindow window("unrelated", "Unrelated", 0);
    setRootWindows("_NET_ACTIVE_WINDOW", {window.id()});
    const std::optional<RunningApplication> app = workspace->frontmostApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundleIdentifier, QStringLiteral("tool"));
    EXPECT_EQ(app->processIdentifier, ::getpid());
}

TEST_F(WorkspaceTest, TheServersAnswerForTheWindowsProcessOverrulesTheClaimedOne)
{
    // A client may claim any process; the window was made in this one, whatever it says.
    writeDesktopFile(QStringLiteral("tool"),
                     "Name=Tool\nExec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\" --flag\n");
    // Claims process 1. If the claim were believed, the identifier below would be 1 instead of
    // this process.
    ClientWindow window("unrelated", "Unrelated", 1);
    setRootWindows("_NET_ACTIVE_WINDOW", {window.id()});
    const std::optional<RunningApplication> app = workspace->frontmostApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->processIdentifier, ::getpid());
    EXPECT_EQ(app->bundleIdentifier, QStringLiteral("tool"));
}

TEST_F(WorkspaceTest, NoActiveWindowIsNoFrontApplication)
{
    // The property is present and holds the null window, which is how a window manager says that
    // no window is active.
    setRootWindows("_NET_ACTIVE_WINDOW", {XCB_WINDOW_NONE});
    EXPECT_FALSE(workspace->frontmostApplication());
}

TEST_F(WorkspaceTest, TheWindowsOwnIconStandsInForAMissingDesktopIcon)
{
    // No desktop entry matches xterm, so the window's own property is the only source of an icon
    // here.
    ClientWindow window("xterm", "XTerm", 0);
    window.setIcon(32);
    setRootWindows("_NET_ACTIVE_WINDOW", {window.id()});
    const QImage icon = QImage::fromData(workspace->frontmostApplication()->icon, "PNG");
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    // PNG is lossless, and pixel() returns the same ARGB layout that setIcon wrote, so the value
    // must come back exactly.
    EXPECT_EQ(icon.pixel(0, 0), 0xffff0000);
}

TEST_F(WorkspaceTest, AChangeIsAnnouncedWhileTheOldApplicationIsStillInFront)
{
    ClientWindow gedit("gedit", "Gedit", 0), receiver("receiver", "ReceiverMain", 0);
    setRootWindows("_NET_ACTIVE_WINDOW", {gedit.id()});
    // Pins the starting point before the signals are connected, so the first pair recorded below
    // is the step from gedit to receiver.
    ASSERT_EQ(workspace->frontmostApplication()->bundleIdentifier, QStringLiteral("org.gnome.gedit"));

    QStringList seen;
    // Both handlers ask the workspace from inside the signal, so the list records what a listener
    // would see at that moment, not what is true once everything has settled.
    QObject::connect(workspace.get(), &Workspace::frontmostApplicationWillChange, workspace.get(), [&] {
        seen.append(QStringLiteral("will ") + workspace->frontmostApplication()->bundleIdentifier);
    });
    QObject::connect(workspace.get(), &Workspace::frontmostApplicationDidChange, workspace.get(), [&] {
        seen.append(QStringLiteral("did ") + workspace->frontmostApplication()->bundleIdentifier);
    });
    setRootWindows("_NET_ACTIVE_WINDOW", {receiver.id()});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, QStringList({"will org.gnome.gedit", "did org.example.Receiver"}));

    // Activating the same application again is no change.
    setRootWindows("_NET_ACTIVE_WINDOW", {receiver.id()});
    // Had the repeated activation above counted as a change, entries three and four would both
    // name the receiver and the comparison below would fail.
    setRootWindows("_NET_ACTIVE_WINDOW", {gedit.id()});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen.mid(2), QStringList({"will org.example.Receiver", "did org.gnome.gedit"}));
}

// Two further clients take the clipboard, one before and one after a switch of windows, and all
// three events are queued before any is handled. Each copy must be credited to the application in
// front at its place in the event order, although the property already holds the final value.
TEST_F(WorkspaceTest, ACopyMadeRightBeforeASwitchSeesTheApplicationItWasMadeIn)
{
    ClientWindow gedit("gedit", "Gedit", 0), receiver("receiver", "ReceiverMain", 0);
    setRootWindows("_NET_ACTIVE_WINDOW", {gedit.id()});
    auto x = X11Connection::shared();
    xcb_connection_t *c = x->connection();
    // The program is up to date with the window manager when the copy is made.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // Hands out the events that the round trip above has read, so the workspace knows gedit is in
    // front before the race is set up.
    x->dispatchPendingEvents();
    processEvents();
    ASSERT_EQ(workspace->frontmostApplication()->bundleIdentifier, QStringLiteral("org.gnome.gedit"));

    // Copies are noticed as the clipboard backend notices them: through XFixes on the shared connection.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    // XFixes wants its version negotiated before other requests, hence the query above. From here
    // on the helper window gets an event whenever CLIPBOARD is given a new owner.
    xcb_xfixes_select_selection_input(c, x->helperWindow(), x->atom("CLIPBOARD"),
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // The server assigns event numbers to extensions at run time, so the offset is added to the
    // first number XFixes was given.
    const quint8 selectionNotify = x->firstEvent(&xcb_xfixes_id) + XCB_XFIXES_SELECTION_NOTIFY;
    QStringList inFrontAtCopy;
    const int handler = x->addEventHandler([&](const xcb_generic_event_t *event) {
        if (X11Connection::eventType(event) == selectionNotify)
            inFrontAtCopy.append(workspace->frontmostApplication()->bundleIdentifier);
    });

    // The copy and the switch reach us together; the property already names the next window.
    auto owner = X11Connection::open();
    xcb_set_selection_owner(owner->connection(), owner->helperWindow(), owner->atom("CLIPBOARD"), XCB_CURRENT_TIME);
    // Requests on different connections have no order among themselves. This round trip makes sure
    // the server has recorded the first copy before the switch is sent on the shared connection,
    // and the later ones fix the remaining order in the same way.
    std::free(xcb_get_input_focus_reply(owner->connection(), xcb_get_input_focus(owner->connection()), nullptr));
    setRootWindows("_NET_ACTIVE_WINDOW", {receiver.id()});
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // And a copy after the switch, in the same batch.
    auto nextOwner = X11Connection::open();
    xcb_set_selection_owner(nextOwner->connection(), nextOwner->helperWindow(), nextOwner->atom("CLIPBOARD"),
                            XCB_CURRENT_TIME);
    std::free(
        xcb_get_input_focus_reply(nextOwner->connection(), xcb_get_input_focus(nextOwner->connection()), nullptr));

    // Our round trip read the events into the connection's queue; the event loop hands them out before it sleeps.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return inFrontAtCopy.size() == 2;
    })) << inFrontAtCopy.join(u',').toStdString();
    // The shared connection can outlive this test, and the handler refers to its locals, so it
    // must go before they do.
    x->removeEventHandler(handler);
    EXPECT_EQ(inFrontAtCopy, QStringList({"org.gnome.gedit", "org.example.Receiver"}));
}

TEST_F(WorkspaceTest, RunningApplicationsOncePerProcess)
{
    // The two gedit windows agree in class and claimed process and count as one application. This
    // process made all three windows, so the result also shows that xterm stays separate because
    // it differs in class.
    ClientWindow a("gedit", "Gedit", 4242), b("gedit", "Gedit", 4242), c("xterm", "XTerm", 0);
    setRootWindows("_NET_CLIENT_LIST", {a.id(), b.id(), c.id()});
    QStringList ids;
    for (const RunningApplication &app : workspace->runningApplications())
        ids.append(app.bundleIdentifier);
    EXPECT_EQ(ids, QStringList({"org.gnome.gedit", "xterm"}));
    // TearDown clears only the active window, so the client list has to be removed here.
    setRootWindows("_NET_CLIENT_LIST", {});
}

TEST_F(WorkspaceTest, DesktopFilesStandForTheirApplications)
{
    const std::optional<RunningApplication> app =
        workspace->applicationAtPath(applications + QStringLiteral("/org.example.Receiver.desktop"));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundleIdentifier, QStringLiteral("org.example.Receiver"));
    EXPECT_EQ(app->localizedName, QStringLiteral("Receiver App"));
    EXPECT_FALSE(app->icon.isEmpty());
    // An existing file that is not a desktop entry gives no application, and neither does an entry
    // marked Hidden, which counts as deleted.
    EXPECT_FALSE(workspace->applicationAtPath(iconPath));
    EXPECT_FALSE(workspace->applicationAtPath(applications + QStringLiteral("/gone.desktop")));
    EXPECT_FALSE(workspace->iconForFile(applications + QStringLiteral("/org.example.Receiver.desktop")).isEmpty());

    QStringList installed;
    for (const RunningApplication &entry : workspace->installedApplications())
        installed.append(entry.bundleIdentifier);
    // Leaves out gone, which is Hidden, and menuless, which is NoDisplay. The order is compared as
    // well.
    EXPECT_EQ(installed, QStringList({"org.example.Receiver", "org.gnome.gedit"}));
}

TEST_F(WorkspaceTest, NamesFollowTheLocale)
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const auto app = workspace->applicationAtPath(applications + QStringLiteral("/org.example.Receiver.desktop"));
    // Reset before the assertion, because a failing ASSERT_TRUE returns at once and would leave
    // later tests with German names.
    QLocale::setDefault(QLocale::c());
    ASSERT_TRUE(app);
    EXPECT_EQ(app->localizedName, QStringLiteral("Empf\u00e4nger"));
}

// Stands in for xdg-open on PATH and writes down each argument it was given on a line of its own.
class FakeOpener
{
public:
    FakeOpener()
    {
        const QString script = dir.filePath(QStringLiteral("xdg-open"));
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        // The END line closes each call, so one call with two arguments can be told from two
        // calls. Quoting "$@" keeps an argument with spaces on a single line.
        file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + QFile::encodeName(log()) +
                   "\"; done\nprintf 'END\\n' >> \"" + QFile::encodeName(log()) + "\"\n");
        // Linux refuses to execute a file that is still open for writing, so the script is closed
        // before anything can start it.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldPath = qgetenv("PATH");
        // Put in front, so this xdg-open is found before an installed one. PATH belongs to the
        // whole process, so the destructor puts the old value back.
        qputenv("PATH", QFile::encodeName(dir.path()) + ':' + oldPath);
    }
    ~FakeOpener() { qputenv("PATH", oldPath); }
    QString log() const { return dir.filePath(QStringLiteral("calls")); }
    QStringList calls() const
    {
        QFile file(log());
        // The log appears with the first call, so a missing file means that nothing has been
        // opened yet.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir dir;
    QByteArray oldPath;
};

// Spaces arrive percent-encoded, while the semicolon and $( ) arrive as they are, which shows that
// no shell has interpreted them. The two refused addresses, one without a scheme and one empty,
// must leave no END behind.
TEST(WorkspaceOpening, AddressesGoToXdgOpenAsOneArgument)
{
    FakeOpener opener;
    X11Workspace workspace(nullptr, QDBusConnection(QString()), QDBusConnection(QString()));
    EXPECT_TRUE(workspace.openURL(QUrl(QStringLiteral("https://example.com/a b;$(rm -rf x)"))));
    EXPECT_TRUE(workspace.openFile(QStringLiteral("/tmp/with space/-rf")));
    EXPECT_FALSE(workspace.openURL(QUrl(QStringLiteral("-help"))));
    EXPECT_FALSE(workspace.openURL(QUrl()));
    ASSERT_TRUE(waitUntil([&] { return opener.calls().count(QStringLiteral("END")) == 2; }));
    EXPECT_EQ(opener.calls(),
              QStringList({"https://example.com/a%20b;$(rm%20-rf%20x)", "END", "file:///tmp/with%20space/-rf", "END"}));
}

TEST(WorkspaceOpening, RevealingWithoutAFileManagerOpensTheFolder)
{
    FakeOpener opener;
    X11Workspace workspace(nullptr, QDBusConnection(QString()), QDBusConnection(QString()));
    // With no file manager to ask, the file's parent folder is opened, not the file itself.
    workspace.activateFileViewerSelectingURLs({QUrl::fromLocalFile(QStringLiteral("/tmp/folder/file.txt"))});
    ASSERT_TRUE(waitUntil([&] { return opener.calls().contains(QStringLiteral("END")); }));
    EXPECT_EQ(opener.calls(), QStringList({"file:///tmp/folder", "END"}));
}

// The file manager's interface, served by the test on a private bus.
class FileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public Q_SLOTS:
    // The signature has to match the call, a string list and a string, for QtDBus to deliver it.
    // The second argument is the startup id, which the test does not need.
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

TEST(WorkspaceOpening, RevealingAsksTheFileManagerOnTheSessionBus)
{
    DBusDaemon daemon;
    if (!daemon.started())
        GTEST_SKIP() << "needs dbus-daemon";
    FakeOpener opener;
    // Connections are kept by name, so the two names give two separate peers on one daemon: this
    // one serves the file manager and the other belongs to the workspace.
    QDBusConnection service = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("file-manager"));
    FileManager fileManager;
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                       QDBusConnection::ExportAllSlots));
    QDBusConnection session = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("session"));
    X11Workspace workspace(nullptr, session, QDBusConnection(QString()));
    workspace.activateFileViewerSelectingURLs(
        {QUrl::fromLocalFile(QStringLiteral("/tmp/a")), QUrl::fromLocalFile(QStringLiteral("/tmp/b c"))});
    ASSERT_TRUE(waitUntil([&] { return !fileManager.shown.isEmpty(); }));
    EXPECT_EQ(fileManager.shown, QStringList({"file:///tmp/a", "file:///tmp/b%20c"}));
    // Gives a fallback to xdg-open time to show up before the next line checks that there was
    // none.
    processEvents();
    EXPECT_TRUE(opener.calls().isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    QDBusConnection::disconnectFromBus(QStringLiteral("session"));
}

TEST(WorkspaceWake, WakeComesAfterSleepEnds)
{
    DBusDaemon daemon;
    if (!daemon.started())
        GTEST_SKIP() << "needs dbus-daemon";
    QDBusConnection login = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("login"));
    ASSERT_TRUE(login.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection system = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("system"));
    // Built before the signals are sent, because D-Bus does not keep signals for those who
    // subscribe later.
    X11Workspace workspace(nullptr, QDBusConnection(QString()), system);
    QSignalSpy woke(&workspace, &Workspace::didWake);
    // The flag is true just before the machine sleeps and false after it resumes, so the two
    // signals must produce a single didWake.
    for (bool start : {true, false}) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        login.send(signal);
    }
    ASSERT_TRUE(waitUntil([&] { return woke.size() == 1; }));
    // A few more rounds, so that a second wake, wrongly raised for the other signal, would be
    // counted too.
    processEvents();
    EXPECT_EQ(woke.size(), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("login"));
    QDBusConnection::disconnectFromBus(QStringLiteral("system"));
}

TEST(WorkspaceWake, NoSystemBusIsNoError)
{
    X11Workspace workspace(nullptr, QDBusConnection(QString()), QDBusConnection(QString()));
    QSignalSpy woke(&workspace, &Workspace::didWake);
    processEvents();
    EXPECT_TRUE(woke.isEmpty());
    // Without an X connection the answer is empty, not a crash.
    EXPECT_FALSE(workspace.frontmostApplication());
}

} // namespace

#include "X11WorkspaceTests.moc"
