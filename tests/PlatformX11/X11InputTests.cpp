/*
 * Sends key strokes through a real X server and checks what comes out at the far end. The poster
 * tests give a focused window a posted stroke and compare the press it records. The hot key tests
 * work the other way: xdotool plays the user, and a signal spy collects what the center reports. A
 * second client tries to grab the same keys, which shows whether the center really holds or has
 * released them. Strokes arrive as events, so the tests wait with the event loop running before
 * they compare.
 */
#include "Platform/KeyTable.h"
#include "Platform/X11AccessibilityTrust.h"
#include "Platform/X11Connection.h"
#include "Platform/X11HotKeyCenter.h"
#include "Platform/X11KeyEventPoster.h"
#include "Platform/X11Keymap.h"

#include "X11TestSupport.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QWindow>

#include <cstdlib>

namespace {

// A window in front that records the key presses it receives.
class ReceiverWindow : public QWindow
{
public:
    struct Press
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        // Compares key and modifiers together, so a stroke with the right key but one modifier too
        // many does not match.
        bool operator==(const Press &) const = default;
    };
    QList<Press> presses;

    bool showFocused()
    {
        resize(200, 100);
        show();
        // The server refuses input focus to a window that is not viewable, so activation has to
        // wait until the window is exposed.
        if (!waitUntil([this] { return isExposed(); }))
            return false;
        requestActivate();
        return waitUntil([this] { return QGuiApplication::focusWindow() == this; });
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The press of a modifier key is an event of its own. Leaving it out means that Control+V
        // is recorded as one press, V with ControlModifier, however many modifiers went down
        // first.
        if (!QList<int>{Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt, Qt::Key_Meta}.contains(event->key()))
            presses.append({event->key(), event->modifiers() & ~Qt::KeypadModifier});
    }
};

// GoogleTest finds this through the argument's namespace and uses it when a comparison fails;
// Control+V prints as "key 86 modifiers 67108864".
void PrintTo(const ReceiverWindow::Press &p, std::ostream *os)
{
    *os << "key " << p.key << " modifiers " << p.modifiers.toInt();
}

struct StrokeCase
{
    const char *name;
    int macKeyCode;
    quint64 modifierFlags;
    ReceiverWindow::Press expected;
};

// The command flag is expected as Qt's Control and option as Alt. Key code 47 gives a period here
// because the server has a US layout; the Dvorak test below gets V from the same code.
const StrokeCase strokeCases[] = {
    {"CommandV", 9, ModifierFlags::command, {Qt::Key_V, Qt::ControlModifier}},
    {"DvorakPositionOnUsLayout", 47, ModifierFlags::command, {Qt::Key_Period, Qt::ControlModifier}},
    {"ReturnAlone", 36, 0, {Qt::Key_Return, Qt::NoModifier}},
    {"ShiftOptionF5",
     96,
     ModifierFlags::shift | ModifierFlags::option,
     {Qt::Key_F5, Qt::ShiftModifier | Qt::AltModifier}},
};

class KeyStroke : public ::testing::TestWithParam<StrokeCase>
{
};

TEST_P(KeyStroke, ReachesTheWindowInFront)
{
    REQUIRE_X_SERVER();
    const StrokeCase &c = GetParam();
    ReceiverWindow window;
    ASSERT_TRUE(window.showFocused());
    X11KeyEventPoster poster(X11Connection::shared());
    ASSERT_TRUE(poster.postKeyStroke(c.macKeyCode, c.modifierFlags));
    ASSERT_TRUE(waitUntil([&] { return !window.presses.isEmpty(); }));
    EXPECT_EQ(window.presses, QList<ReceiverWindow::Press>{c.expected});
}

INSTANTIATE_TEST_SUITE_P(Strokes, KeyStroke, ::testing::ValuesIn(strokeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KeyEventPoster, ModifiersTheUserStillHoldsAreLetGoFirst)
{
    REQUIRE_X_SERVER();
    ReceiverWindow window;
    ASSERT_TRUE(window.showFocused());
    // xdotool exits with both keys still down, and the server keeps that state. Unless the poster
    // releases them first, V would arrive with Shift and Alt added to Control.
    ASSERT_EQ(runProcess("xdotool", {"keydown", "shift", "keydown", "alt"}).exitCode, 0);
    X11KeyEventPoster poster(X11Connection::shared());
    ASSERT_TRUE(poster.postKeyStroke(9, ModifierFlags::command));
    ASSERT_TRUE(waitUntil([&] { return !window.presses.isEmpty(); }));
    EXPECT_EQ(window.presses.last(), (ReceiverWindow::Press{Qt::Key_V, Qt::ControlModifier}));
}

TEST(KeyEventPoster, TheVirtualKeyCodeIsAPositionWhateverTheLayout)
{
    REQUIRE_X_SERVER();
    // The layout belongs to the server, not to this process, so it is switched back at the end for
    // the tests that follow.
    if (runProcess("setxkbmap", {"-layout", "us", "-variant", "dvorak"}).exitCode != 0)
        GTEST_SKIP() << "setxkbmap cannot switch the layout";
    ReceiverWindow window;
    ASSERT_TRUE(window.showFocused());
    X11KeyEventPoster poster(X11Connection::shared());
    ASSERT_TRUE(poster.postKeyStroke(47, ModifierFlags::command)); // where Dvorak has V
    ASSERT_TRUE(waitUntil([&] { return !window.presses.isEmpty(); }));
    EXPECT_EQ(window.presses.last(), (ReceiverWindow::Press{Qt::Key_V, Qt::ControlModifier}));
    runProcess("setxkbmap", {"-layout", "us"});
}

TEST(KeyEventPoster, KeyWithoutAPositionIsNotPosted)
{
    REQUIRE_X_SERVER();
    X11KeyEventPoster poster(X11Connection::shared());
    EXPECT_FALSE(poster.postKeyStroke(52, ModifierFlags::command));
    X11KeyEventPoster withoutServer(nullptr);
    EXPECT_FALSE(withoutServer.postKeyStroke(9, ModifierFlags::command));
}

TEST(AccessibilityTrust, TrustedOnlyWithAnXServerThatHasXTest)
{
    REQUIRE_X_SERVER();
    EXPECT_TRUE(X11AccessibilityTrust(X11Connection::shared()).isTrusted());
    EXPECT_FALSE(X11AccessibilityTrust(nullptr).isTrusted());

    // This server accepts connections but lacks the extension, so the refusals below come from the
    // missing XTEST and not from a missing connection.
    XvfbServer withoutXTest({QStringLiteral("-extension"), QStringLiteral("XTEST")});
    ASSERT_TRUE(withoutXTest.started());
    auto connection = X11Connection::open(withoutXTest.display());
    ASSERT_TRUE(connection);
    EXPECT_FALSE(X11AccessibilityTrust(connection).isTrusted(true));
    EXPECT_FALSE(X11KeyEventPoster(connection).postKeyStroke(9, ModifierFlags::command));
}

// A second client on the same server, holding key grabs of its own.
class OtherClient
{
public:
    // The server refuses a key grab when a different client holds the same one. A connection of
    // its own makes this object such a client.
    OtherClient() : m_connection(X11Connection::open()) {}
    // Answers whether the grab succeeded.
    bool grab(int macKeyCode, quint64 flags)
    {
        xcb_connection_t *c = m_connection->connection();
        X11Keymap keymap(c);
        // The check waits for the server's verdict: null means the grab was granted, an error that
        // it was refused, as when another client has the key. The caller owns the error, and free
        // accepts null.
        xcb_generic_error_t *error = xcb_request_check(
            c, xcb_grab_key_checked(c, false, m_connection->root(), keymap.modifierMask(flags),
                                    keymap.keycodeForMacKeyCode(macKeyCode), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

private:
    std::shared_ptr<X11Connection> m_connection;
};

class HotKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_X_SERVER();
        center = std::make_unique<X11HotKeyCenter>();
        spy = std::make_unique<QSignalSpy>(center.get(), &HotKeyCenter::hotKeyPressed);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp skipped the test, so the server is checked
        // again. Releasing the modifiers keeps a stroke that was cut short from colouring the next
        // test.
        if (haveXServer())
            runProcess("xdotool", {"keyup", "shift", "ctrl", "alt", "super"});
    }

    // True means that xdotool did its work, not that a hot key has fired; callers wait on the spy
    // for that.
    bool press(const QString &keys) { return runProcess("xdotool", {"key", keys}).exitCode == 0; }
    QStringList fired() const
    {
        QStringList ids;
        for (const QList<QVariant> &arguments : *spy)
            ids.append(arguments.at(0).toString());
        return ids;
    }

    std::unique_ptr<X11HotKeyCenter> center;
    // Declared after the center, so it is destroyed before the object it watches.
    std::unique_ptr<QSignalSpy> spy;
};

const quint64 shiftCommand = ModifierFlags::shift | ModifierFlags::command;

// An X key grab matches the exact modifier state, and Caps Lock and Num Lock count as modifiers. A
// grab for Shift+Control alone would therefore miss the stroke while a lock is on.
TEST_F(HotKeys, FireOnKeyDownWhateverTheLockKeys)
{
    ASSERT_EQ(center->registerHotKey("show", 9, shiftCommand), HotKeyCenter::Registration::Registered);
    struct
    {
        const char *locks; // toggled before the stroke
        const char *stroke;
    } cases[] = {{nullptr, "shift+ctrl+v"}, {"Caps_Lock", "shift+ctrl+v"}, {"Num_Lock", "shift+ctrl+v"}};
    int expected = 0;
    for (const auto &c : cases) {
        if (c.locks) {
            ASSERT_TRUE(press(c.locks));
        }
        ASSERT_TRUE(press(c.stroke));
        ++expected;
        ASSERT_TRUE(waitUntil([&] { return spy->size() == expected; })) << (c.locks ? c.locks : "no lock");
        // Pressing the lock key again turns it off, so the next case starts with one lock at most.
        if (c.locks) {
            ASSERT_TRUE(press(c.locks));
        }
    }
    EXPECT_EQ(fired(), QStringList({"show", "show", "show"}));
}

TEST_F(HotKeys, OtherModifiersDoNotFire)
{
    ASSERT_EQ(center->registerHotKey("show", 9, shiftCommand), HotKeyCenter::Registration::Registered);
    ASSERT_EQ(center->registerHotKey("reset", 15, ModifierFlags::command), HotKeyCenter::Registration::Registered);
    ASSERT_TRUE(press("ctrl+v"));
    ASSERT_TRUE(press("shift+ctrl+alt+v"));
    ASSERT_TRUE(press("ctrl+r"));
    // Control+R comes last as a marker. Events keep their order, so once "reset" has fired, the
    // two V strokes have been handled too, and a wrong match would be in the list.
    ASSERT_TRUE(waitUntil([&] { return spy->size() == 1; }));
    EXPECT_EQ(fired(), QStringList({"reset"}));
}

TEST_F(HotKeys, AKeyAnotherClientHoldsIsReportedTaken)
{
    OtherClient other;
    ASSERT_TRUE(other.grab(9, shiftCommand));
    EXPECT_EQ(center->registerHotKey("show", 9, shiftCommand), HotKeyCenter::Registration::KeyTaken);
    // Nothing half-registered stays behind: other modifiers on the same key are still free.
    OtherClient third;
    EXPECT_TRUE(third.grab(9, shiftCommand | ModifierFlags::option));
}

TEST_F(HotKeys, ReRegisteringReleasesTheOldKeyAtOnce)
{
    ASSERT_EQ(center->registerHotKey("show", 9, shiftCommand), HotKeyCenter::Registration::Registered);
    ASSERT_EQ(center->registerHotKey("show", 11, shiftCommand), HotKeyCenter::Registration::Registered);
    EXPECT_TRUE(OtherClient().grab(9, shiftCommand));
    ASSERT_TRUE(press("shift+ctrl+v"));
    ASSERT_TRUE(press("shift+ctrl+b"));
    // Events arrive in order: once the new key has fired, the old one would have fired before it.
    ASSERT_TRUE(waitUntil([&] { return spy->size() == 1; }));
    // Gives a surplus signal the chance to show up. Both registrations use the id "show", so the
    // number of entries tells them apart, not the text.
    processEvents();
    EXPECT_EQ(fired(), QStringList({"show"}));
}

// Two ids share one key combination here. The grab has to outlive the first unregistering and end
// with the last id, which a second client tests by trying to take the key.
TEST_F(HotKeys, UnregisteringLetsTheKeyGo)
{
    ASSERT_EQ(center->registerHotKey("a", 9, shiftCommand), HotKeyCenter::Registration::Registered);
    ASSERT_EQ(center->registerHotKey("b", 9, shiftCommand), HotKeyCenter::Registration::Registered);
    center->unregisterHotKey("a");
    EXPECT_FALSE(OtherClient().grab(9, shiftCommand)); // still held for "b"
    center->unregisterAllHotKeys();
    EXPECT_TRUE(OtherClient().grab(9, shiftCommand));
}

TEST_F(HotKeys, UnknownKeyIsRefused)
{
    EXPECT_EQ(center->registerHotKey("show", 52, shiftCommand), HotKeyCenter::Registration::UnknownKey);
}

} // namespace
