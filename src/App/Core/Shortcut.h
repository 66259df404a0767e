#pragma once
// A recorded keyboard shortcut: a key by its virtual key code and the modifiers held with it, in the dictionary
// form the settings keep (keyCode, modifierFlags, characters, charactersIgnoringModifiers), and what a menu item
// or a key event needs of it.
#include "App/Core/ShortcutKey.h"

#include <QKeySequence>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

class UserDefaults;

struct Shortcut
{
    static inline const QString keyCodeKey = QStringLiteral("keyCode");
    static inline const QString modifierFlagsKey = QStringLiteral("modifierFlags");
    static inline const QString charactersKey = QStringLiteral("characters");
    static inline const QString charactersIgnoringModifiersKey = QStringLiteral("charactersIgnoringModifiers");

    int keyCode = 0;
    // Shift, Control, Option and Command only; the lock, keypad and function flags never count.
    quint64 modifierFlags = 0;
    QString characters;
    QString charactersIgnoringModifiers;

    // The key stroke with the characters its key gives on a US layout.
    static Shortcut make(int keyCode, quint64 modifierFlags);
    // The shortcut a stored value describes: a dictionary with an integral keyCode from 0 to 0xfffe and, when
    // present, integral modifierFlags. None for anything else (an empty dictionary is a removed shortcut).
    static std::optional<Shortcut> fromDictionary(const QVariant &value);
    QVariantMap dictionary() const;
    // The shortcut recorded under key in the suite.
    static std::optional<Shortcut> recorded(ShortcutKey key, const UserDefaults &defaults);

    // The menu key equivalent: the key's character without modifiers, or the character the platform gives a
    // function key (arrows, F1 to F20, Home, ...); none for a key without one (modifier keys, unknown codes).
    std::optional<QString> keyEquivalent() const;
    quint64 keyEquivalentModifierMask() const;
    // The key stroke as Qt names it, for showing next to a command; empty when the key table lacks the key.
    QKeySequence keySequence() const;

    // A global grab takes the key stroke away from every application, so it needs Command, Option or Control
    // (with Shift alone a capital letter would no longer type anywhere); the function keys F1 to F20 may be
    // grabbed with any modifiers, none included.
    bool canBeGlobal() const;
    static bool isFunctionKey(int keyCode);

    // The key event is this shortcut's key stroke: the same key with exactly its modifiers.
    bool matches(int eventKeyCode, quint64 eventModifierFlags) const;

    bool operator==(const Shortcut &other) const = default;
};
