#include "Platform/KeyMonitor.h"
#include "Platform/KeyTable.h"

#include "X11TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

namespace {

class RecordingWindow : public QWindow
{
public:
    int delivered = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++delivered; }
    void keyReleaseEvent(QKeyEvent *) override { ++delivered; }
};

struct ConversionCase
{
    const char *name;
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::optional<KeyEvent::Type> expectedType;
    int expectedKeyCode;
    quint64 expectedFlags;
};

const ConversionCase conversionCases[] = {
    {"LetterWithCommand", QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, "\x16", KeyEvent::Type::keyDown, 9,
     ModifierFlags::command},
    {"Escape", QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b", KeyEvent::Type::keyDown, 53, 0},
    {"CommandPressed", QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier, "", KeyEvent::Type::flagsChanged, 55,
     ModifierFlags::command},
    {"CommandReleased", QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, "", KeyEvent::Type::flagsChanged, 55,
     0},
    {"OptionPressedWhileShiftHeld", QEvent::KeyPress, Qt::Key_Alt, Qt::ShiftModifier, "", KeyEvent::Type::flagsChanged,
     58, ModifierFlags::option | ModifierFlags::shift},
    {"KeypadDigit", QEvent::KeyPress, Qt::Key_1, Qt::KeypadModifier, "1", KeyEvent::Type::keyDown, 83,
     ModifierFlags::numericPad},
    {"ReleaseOfAPlainKeyIsNoEvent", QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a", std::nullopt, 0, 0},
};

class KeyEventConversion : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P(KeyEventConversion, QtKeyEventsBecomeStoredFormKeyEvents)
{
    const ConversionCase &c = GetParam();
    const QKeyEvent qtEvent(c.type, c.key, c.modifiers, c.text);
    const std::optional<KeyEvent> event = KeyEvent::fromQKeyEvent(qtEvent);
    ASSERT_EQ(event.has_value(), c.expectedType.has_value());
    if (!event)
        return;
    EXPECT_EQ(event->type, *c.expectedType);
    EXPECT_EQ(event->keyCode, c.expectedKeyCode);
    EXPECT_EQ(event->modifierFlags, c.expectedFlags);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyEventConversion, ::testing::ValuesIn(conversionCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KeyEventConversion, LettersIgnoreModifiersInTheirCharacters)
{
    const QKeyEvent qtEvent(QEvent::KeyPress, Qt::Key_V, Qt::ShiftModifier, QStringLiteral("V"));
    const KeyEvent event = *KeyEvent::fromQKeyEvent(qtEvent);
    EXPECT_EQ(event.characters, QStringLiteral("V"));
    EXPECT_EQ(event.charactersIgnoringModifiers, QStringLiteral("v"));
}

TEST(KeyMonitor, SeesEachKeyOnceAndMaySwallowIt)
{
    RecordingWindow window;
    QList<int> seen;
    KeyMonitor monitor;
    monitor.start([&](const KeyEvent &event) {
        seen.append(event.keyCode);
        return event.keyCode == 53; // Escape
    });
    for (int key : {Qt::Key_Escape, Qt::Key_A}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
    }
    EXPECT_EQ(seen, QList<int>({53, 0}));
    EXPECT_EQ(window.delivered, 1);

    monitor.stop();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(window.delivered, 2);
}

TEST(KeyMonitor, AHandlerMayStopTheMonitor)
{
    RecordingWindow window;
    KeyMonitor monitor;
    int calls = 0;
    monitor.start([&](const KeyEvent &) {
        ++calls;
        monitor.stop();
        return true;
    });
    for (int i = 0; i < 2; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(window.delivered, 1);
    EXPECT_FALSE(monitor.isRunning());
}

} // namespace
