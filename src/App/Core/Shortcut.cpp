/*
 * Turns a key code and a modifier mask into the forms the rest of the program needs: a settings
 * dictionary, a menu key equivalent, a Qt key sequence and a test against key events. A shortcut
 * comes in through make, from a key stroke, or through fromDictionary, from a stored value that is
 * checked first; both cut the flags down to the shortcut mask. Characters come from two sources
 * that must agree with each other: a fixed table here for keys such as arrows and F1 to F20, and
 * the shared key table for printable keys.
 */
#include "App/Core/Shortcut.h"

#include "Platform/KeyTable.h"
#include "Platform/UserDefaults.h"

#include <cmath>

namespace {

// A stored number that is a whole number: integers, and floating-point values without a fraction. Booleans
// and texts are no numbers here, so that a stray "true" never becomes key code 1.
std::optional<qint64> integralNumber(const QVariant &value)
{
    // The stored type decides, not whether QVariant could convert: toLongLong would also turn true
    // into 1 and the text "36" into 36.
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // The bound lies just under 2^53, up to which a double holds every whole number exactly,
        // and it keeps the cast below in range. 36.0 passes as 36; 36.5 and infinity give none.
        if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > 9.0e15)
            return std::nullopt;
        return qint64(number);
    }
    default:
        return std::nullopt;
    }
}

// What Shift makes of the keys of a US layout.
QChar shifted(QChar c)
{
    // The two strings pair up by position, so an edit to one needs the same edit in the other: "/"
    // at index 19 becomes "?" at index 19.
    static const QString plain = QStringLiteral("1234567890-=[]\\;',./`");
    static const QString withShift = QStringLiteral("!@#$%^&*()_+{}|:\"<>?~");
    if (c.isLetter())
        return c.toUpper();
    const qsizetype index = plain.indexOf(c);
    return index < 0 ? c : withShift.at(index);
}

// The character of a key without modifiers on a US layout; null for keys that give none.
QChar plainCharacter(const KeyTableEntry &entry)
{
    if (entry.keypad) {
        // Keypad keys carry the Qt key of their symbol, which for these is its ASCII code.
        if (entry.qtKey >= 0x20 && entry.qtKey < 0x7f)
            return QChar(char16_t(entry.qtKey));
        return QChar();
    }
    // Only printable ASCII counts as a character; any other keysym leaves the result null, which
    // callers must test for.
    if (entry.keysym >= 0x20 && entry.keysym < 0x7f)
        return QChar(char16_t(entry.keysym));
    return QChar();
}

// The characters the platform gives the keys that type nothing, as menus name them.
std::optional<char16_t> functionKeyCharacter(int keyCode)
{
    // The position gives the character: 122 at index 0 is F1 and yields 0xF704, 90 at index 19 is
    // F20 and yields 0xF717. isFunctionKey relies on this unbroken run of twenty.
    static const int functionKeys[] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                       103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
    for (int i = 0; i < int(std::size(functionKeys)); ++i)
        if (functionKeys[i] == keyCode)
            return char16_t(0xF704 + i);
    switch (keyCode) {
    case 36:
        return u'\r';
    case 48:
        return u'\t';
    case 49:
        return u' ';
    case 51:
        return u'\b';
    case 53:
        return u'\x1b';
    case 76:
        return u'\x03';
    case 71:
        return char16_t(0xF739); // clear line
    case 114:
        return char16_t(0xF746); // help
    case 115:
        return char16_t(0xF729); // home
    case 116:
        return char16_t(0xF72C); // page up
    case 117:
        return char16_t(0xF728); // forward delete
    case 119:
        return char16_t(0xF72B); // end
    case 121:
        return char16_t(0xF72D); // page down
    case 123:
        return char16_t(0xF702);
    case 124:
        return char16_t(0xF703);
    case 125:
        return char16_t(0xF701);
    case 126:
        return char16_t(0xF700);
    default:
        return std::nullopt;
    }
}

} // namespace

Shortcut Shortcut::make(int keyCode, quint64 modifierFlags)
{
    Shortcut shortcut;
    shortcut.keyCode = keyCode;
    shortcut.modifierFlags = modifierFlags & ModifierFlags::shortcutMask;
    // A key without a table entry or a printable character still makes a shortcut, with both texts
    // left empty. Of the modifiers only Shift changes a text: the 1 key with Shift gives "1"
    // without modifiers and "!" with them.
    if (const std::optional<KeyTableEntry> entry = KeyTable::entryForMacKeyCode(keyCode)) {
        const QChar plain = plainCharacter(*entry);
        if (!plain.isNull()) {
            shortcut.charactersIgnoringModifiers = plain;
            shortcut.characters = (shortcut.modifierFlags & ModifierFlags::shift) ? shifted(plain) : plain;
        }
    }
    return shortcut;
}

std::optional<Shortcut> Shortcut::fromDictionary(const QVariant &value)
{
    if (value.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap dictionary = value.toMap();
    const std::optional<qint64> keyCode = integralNumber(dictionary.value(keyCodeKey));
    // A missing keyCode reads as an invalid variant and so ends here too, which is how an empty
    // dictionary comes to mean no shortcut.
    if (!keyCode || *keyCode < 0 || *keyCode >= 0xffff)
        return std::nullopt;
    quint64 flags = 0;
    // Absent flags mean no modifiers, but unusable ones reject the whole value, so a damaged entry
    // does not turn into a bare key.
    if (dictionary.contains(modifierFlagsKey)) {
        const std::optional<qint64> stored = integralNumber(dictionary.value(modifierFlagsKey));
        if (!stored || *stored < 0)
            return std::nullopt;
        flags = quint64(*stored);
    }
    Shortcut shortcut;
    shortcut.keyCode = int(*keyCode);
    shortcut.modifierFlags = flags & ModifierFlags::shortcutMask;
    // The texts are taken as stored, not worked out again from the key code. The defaulted
    // comparison includes them, so two shortcuts for the same key stroke can still differ.
    shortcut.characters = dictionary.value(charactersKey).toString();
    shortcut.charactersIgnoringModifiers = dictionary.value(charactersIgnoringModifiersKey).toString();
    return shortcut;
}

QVariantMap Shortcut::dictionary() const
{
    return {{charactersIgnoringModifiersKey, charactersIgnoringModifiers},
            {keyCodeKey, qint64(keyCode)},
            {charactersKey, characters},
            {modifierFlagsKey, qint64(modifierFlags)}};
}

std::optional<Shortcut> Shortcut::recorded(ShortcutKey key, const UserDefaults &defaults)
{
    return fromDictionary(defaults.objectForKey(key));
}

std::optional<QString> Shortcut::keyEquivalent() const
{
    // This table is asked first, so the keys it lists get their answer without a key table entry.
    if (const std::optional<char16_t> special = functionKeyCharacter(keyCode))
        return QString(QChar(*special));
    const std::optional<KeyTableEntry> entry = KeyTable::entryForMacKeyCode(keyCode);
    if (!entry)
        return std::nullopt;
    const QChar plain = plainCharacter(*entry);
    if (plain.isNull())
        return std::nullopt;
    return QString(plain);
}

quint64 Shortcut::keyEquivalentModifierMask() const
{
    return modifierFlags & ModifierFlags::shortcutMask;
}

QKeySequence Shortcut::keySequence() const
{
    const std::optional<KeyTableEntry> entry = KeyTable::entryForMacKeyCode(keyCode);
    if (!entry)
        return {};
    Qt::KeyboardModifiers modifiers = KeyTable::qtModifiers(modifierFlags);
    // Keeps a keypad digit apart from the same digit in the top row, which has the same Qt key.
    if (entry->keypad)
        modifiers |= Qt::KeypadModifier;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(entry->qtKey)));
}

bool Shortcut::isFunctionKey(int code)
{
    const std::optional<char16_t> special = functionKeyCharacter(code);
    // The range leaves out the table's other characters, such as the arrows from 0xF700 and Home
    // at 0xF729.
    return special && *special >= 0xF704 && *special < 0xF704 + 20;
}

bool Shortcut::canBeGlobal() const
{
    constexpr quint64 typingModifiers = ModifierFlags::command | ModifierFlags::option | ModifierFlags::control;
    return (modifierFlags & typingModifiers) != 0 || isFunctionKey(keyCode);
}

bool Shortcut::matches(int eventKeyCode, quint64 eventModifierFlags) const
{
    // Masking both sides lets a key event match while Caps Lock is on, yet an extra Shift still
    // prevents it.
    return eventKeyCode == keyCode &&
           (eventModifierFlags & ModifierFlags::shortcutMask) == (modifierFlags & ModifierFlags::shortcutMask);
}
