/*
 * Keeps one key stroke per identifier and turns a simulated press into hotKeyPressed() for the
 * identifiers that hold it. Both sides mask the modifiers alike, so flags outside the shortcut
 * mask do not affect a match.
 */
#include "support/FakeHotKeyCenter.h"

#include "Platform/KeyTable.h"

HotKeyCenter::Registration FakeHotKeyCenter::registerHotKey(const QString &identifier, int keyCode,
                                                            quint64 modifierFlags)
{
    // The old stroke goes first, so a refused registration leaves the identifier with none.
    m_registered.remove(identifier);
    const KeyStroke stroke{keyCode, modifierFlags & ModifierFlags::shortcutMask};
    if (!KeyTable::entryForMacKeyCode(keyCode))
        return Registration::UnknownKey;
    if (m_taken.contains(stroke))
        return Registration::KeyTaken;
    m_registered.insert(identifier, stroke);
    return Registration::Registered;
}

bool FakeHotKeyCenter::press(int keyCode, quint64 modifierFlags)
{
    const KeyStroke stroke{keyCode, modifierFlags & ModifierFlags::shortcutMask};
    QStringList matching;
    for (auto it = m_registered.constBegin(); it != m_registered.constEnd(); ++it) {
        if (it.value() == stroke)
            matching.append(it.key());
    }
    // Hash order is not fixed; sorting makes the signal order repeatable.
    matching.sort();
    for (const QString &identifier : std::as_const(matching))
        Q_EMIT hotKeyPressed(identifier);
    return !matching.isEmpty();
}
