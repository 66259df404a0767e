#include "Platform/KeyMonitor.h"

#include "Platform/KeyTable.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

quint64 modifierFlagOfKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
        return ModifierFlags::command;
    case Qt::Key_Alt:
        return ModifierFlags::option;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return ModifierFlags::control;
    case Qt::Key_Shift:
        return ModifierFlags::shift;
    case Qt::Key_CapsLock:
        return ModifierFlags::capsLock;
    default:
        return 0;
    }
}

} // namespace

std::optional<KeyEvent> KeyEvent::fromQKeyEvent(const QKeyEvent &event)
{
    const quint64 modifierFlag = modifierFlagOfKey(event.key());
    if (event.type() == QEvent::KeyRelease && !modifierFlag)
        return std::nullopt;

    KeyEvent result;
    result.type = modifierFlag ? Type::flagsChanged : Type::keyDown;
    // Qt reports the modifiers of a modifier key's own event inconsistently; set that key's bit from the event.
    result.modifierFlags = KeyTable::modifierFlags(event.modifiers()) & ~ModifierFlags::numericPad;
    if (modifierFlag) {
        if (event.type() == QEvent::KeyPress)
            result.modifierFlags |= modifierFlag;
        else
            result.modifierFlags &= ~modifierFlag;
    }
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    if (keypad)
        result.modifierFlags |= ModifierFlags::numericPad;

    std::optional<KeyTableEntry> entry;
    if (event.nativeScanCode() > 8)
        entry = KeyTable::entryForXKeycode(int(event.nativeScanCode()));
    if (!entry)
        entry = KeyTable::entryForQtKey(event.key(), keypad);
    if (entry)
        result.keyCode = entry->macKeyCode;

    result.characters = event.text();
    if (entry && entry->keysym >= 0x20 && entry->keysym < 0x7f)
        result.charactersIgnoringModifiers = QChar(char16_t(entry->keysym));
    else
        result.charactersIgnoringModifiers = event.text();
    result.isARepeat = event.isAutoRepeat();
    return result;
}

KeyMonitor::KeyMonitor(QObject *parent) : QObject(parent) {}

KeyMonitor::~KeyMonitor()
{
    stop();
}

void KeyMonitor::start(Handler handler)
{
    if (!m_handler)
        QCoreApplication::instance()->installEventFilter(this);
    m_handler = std::move(handler);
}

void KeyMonitor::stop()
{
    if (!m_handler)
        return;
    QCoreApplication::instance()->removeEventFilter(this);
    m_handler = nullptr;
}

bool KeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // A key event travels from the window to the focus widget and its parents; looking at it where it enters
    // the window sees it once, before any widget does.
    if (!m_handler || !watched->isWindowType())
        return false;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const std::optional<KeyEvent> keyEvent = KeyEvent::fromQKeyEvent(*static_cast<QKeyEvent *>(event));
    if (!keyEvent)
        return false;
    // The handler may stop the monitor; keep it alive for this call.
    const Handler handler = m_handler;
    return handler(*keyEvent);
}
