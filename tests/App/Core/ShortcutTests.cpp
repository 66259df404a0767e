// Recorded shortcuts: which stored values describe a shortcut, the key equivalent a menu item gets from one,
// which key strokes may be grabbed for every application, and how a key event is matched.
#include "App/Core/Shortcut.h"

#include "App/Core/Settings.h"
#include "Platform/KeyTable.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

constexpr quint64 command = ModifierFlags::command;
constexpr quint64 shift = ModifierFlags::shift;
constexpr quint64 option = ModifierFlags::option;
constexpr quint64 control = ModifierFlags::control;

// Builds a stored recording. Without a second argument the modifierFlags entry is left out, which
// is not the same as storing zero. The characters stay V for every key code, so a case that passes
// with another key, such as 126, shows that the key code decides.
QVariantMap recorded(const QVariant &keyCode, const QVariant &modifierFlags = QVariant())
{
    QVariantMap dictionary{{QStringLiteral("keyCode"), keyCode},
                           {QStringLiteral("characters"), QStringLiteral("V")},
                           {QStringLiteral("charactersIgnoringModifiers"), QStringLiteral("v")}};
    if (modifierFlags.isValid())
        dictionary.insert(QStringLiteral("modifierFlags"), modifierFlags);
    return dictionary;
}

// One stored value and what must be read from it: key code first, modifiers second. No expected
// pair means that the value must be refused.
struct DictionaryCase
{
    const char *name;
    QVariant stored;
    std::optional<std::pair<int, quint64>> expected;
};

class ShortcutFromDictionary : public testing::TestWithParam<DictionaryCase>
{
};

TEST_P(ShortcutFromDictionary, ReadsOnlyWhatDescribesAKeyStroke)
{
    const DictionaryCase &c = GetParam();
    const std::optional<Shortcut> shortcut = Shortcut::fromDictionary(c.stored);
    if (!c.expected) {
        EXPECT_FALSE(shortcut.has_value());
        // For a refused value there is nothing further to compare, and the checks below would read
        // an empty optional.
        return;
    }
    ASSERT_TRUE(shortcut.has_value());
    EXPECT_EQ(shortcut->keyCode, c.expected->first);
    EXPECT_EQ(shortcut->modifierFlags, c.expected->second);
}

// Numbers are taken as integers or whole doubles, so 9.0 reads as 9, while 9.5, true and the text
// "9" are refused. Key code 0 is a real key and must not be mistaken for a missing one; -1 and
// 0xffff are no keys. Missing modifiers count as none, but modifiers of the wrong type or below
// zero make the whole value unusable. The number 1179648 is 1048576 + 131072, Command and Shift.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutFromDictionary,
    testing::Values(
        DictionaryCase{"ShiftCommandV", recorded(qint64(9), qint64(1179648)), std::pair(9, shift | command)},
        DictionaryCase{"KeyCodeZero", recorded(qint64(0), qint64(command)), std::pair(0, command)},
        DictionaryCase{"WholeDoubleKeyCode", recorded(9.0, qint64(command)), std::pair(9, command)},
        DictionaryCase{"NoModifiers", recorded(qint64(96)), std::pair(96, quint64(0))},
        // Caps Lock, the keypad and the function flag are no part of a shortcut.
        DictionaryCase{"LockAndFunctionFlagsDropped",
                       recorded(qint64(126), qint64(command | ModifierFlags::capsLock | ModifierFlags::function |
                                                    ModifierFlags::numericPad | 0xffff)),
                       std::pair(126, command)},
        DictionaryCase{"EmptyDictionaryIsARemovedShortcut", QVariantMap(), std::nullopt},
        DictionaryCase{"KeyCodeAsText", recorded(QStringLiteral("9"), qint64(command)), std::nullopt},
        DictionaryCase{"KeyCodeAsBoolean", recorded(true, qint64(command)), std::nullopt},
        DictionaryCase{"FractionalKeyCode", recorded(9.5, qint64(command)), std::nullopt},
        DictionaryCase{"NegativeKeyCode", recorded(qint64(-1), qint64(command)), std::nullopt},
        DictionaryCase{"NoKeyMarker", recorded(qint64(0xffff), qint64(command)), std::nullopt},
        DictionaryCase{"ModifiersAsText", recorded(qint64(9), QStringLiteral("1048576")), std::nullopt},
        DictionaryCase{"NegativeModifiers", recorded(qint64(9), qint64(-1)), std::nullopt},
        DictionaryCase{"NotADictionary", QVariant(QStringLiteral("shift+ctrl+v")), std::nullopt},
        DictionaryCase{"Nothing", QVariant(), std::nullopt}),
    [](const testing::TestParamInfo<DictionaryCase> &info) { return std::string(info.param.name); });

TEST(Shortcut, RegisteredDefaultsReadAsTheirKeyStrokes)
{
    // Holds nothing but the registered defaults, so no recorded value can hide one of them.
    UserDefaults defaults;
    defaults.registerDefaults(defaultSettings());
    // Shortcuts with no expected pair start out without a key stroke and must read as absent, not
    // as key code 0.
    const std::pair<ShortcutKey, std::optional<std::pair<int, quint64>>> expected[] = {
        {ShortcutKey::showInterface, std::pair(9, option | command)},
        {ShortcutKey::resetState, std::pair(15, command)},
        {ShortcutKey::showPreviousList, std::pair(33, shift | command)},
        {ShortcutKey::showNextList, std::pair(30, shift | command)},
        {ShortcutKey::quickSelectList, std::nullopt},
        {ShortcutKey::emptyClipboard, std::nullopt},
        {ShortcutKey::emptyItems, std::nullopt},
        {ShortcutKey::pasteAsPlainText, std::nullopt},
    };
    for (const auto &[key, stroke] : expected) {
        // Adds the shortcut's raw value to a failure message, which would otherwise not tell which
        // row of the table failed.
        SCOPED_TRACE(rawValue(key).toStdString());
        const std::optional<Shortcut> shortcut = Shortcut::recorded(key, defaults);
        // Has to be fatal: if only one of the two were present, the comparison below would read an
        // empty optional.
        ASSERT_EQ(shortcut.has_value(), stroke.has_value());
        if (shortcut) {
            EXPECT_EQ(std::pair(shortcut->keyCode, shortcut->modifierFlags), *stroke);
        }
    }
}

TEST(Shortcut, MadeShortcutSurvivesItsDictionary)
{
    // Caps Lock is dropped when the shortcut is made, not only when it is read back, so it never
    // gets into the stored dictionary.
    const Shortcut made = Shortcut::make(33, shift | command | ModifierFlags::capsLock);
    EXPECT_EQ(made.modifierFlags, shift | command);
    // Key 33 types [ alone and { with Shift. Both are kept: the plain one for the key equivalent,
    // the shifted one as the text actually typed.
    EXPECT_EQ(made.charactersIgnoringModifiers, QStringLiteral("["));
    EXPECT_EQ(made.characters, QStringLiteral("{"));
    // The comparison covers the whole shortcut after a trip through the dictionary, so a field
    // lost on either way shows up here.
    EXPECT_EQ(Shortcut::fromDictionary(made.dictionary()), made);
    EXPECT_EQ(Shortcut::make(9, command).characters, QStringLiteral("v"));
}

struct KeyEquivalentCase
{
    const char *name;
    int keyCode;
    // Empty when the key has no character that a menu item could use.
    std::optional<QString> expected;
};

class ShortcutKeyEquivalent : public testing::TestWithParam<KeyEquivalentCase>
{
};

TEST_P(ShortcutKeyEquivalent, IsTheKeysPlainCharacter)
{
    const KeyEquivalentCase &c = GetParam();
    // Command is used for every case, so the expected text depends on the key alone.
    EXPECT_EQ(Shortcut::make(c.keyCode, command).keyEquivalent(), c.expected);
}

// The keypad's 1 gives the same text as the 1 of the top row. Arrows and function keys have no
// printable character and use the private codes macOS gives them: F1 is 0xF704 and the others
// follow in order, so F20 is 0xF704 + 19 = 0xF717. A modifier key by itself and an unknown code
// give nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ShortcutKeyEquivalent,
                         testing::Values(KeyEquivalentCase{"Letter", 15, QStringLiteral("r")},
                                         KeyEquivalentCase{"LeftBracket", 33, QStringLiteral("[")},
                                         KeyEquivalentCase{"RightBracket", 30, QStringLiteral("]")},
                                         KeyEquivalentCase{"Digit", 18, QStringLiteral("1")},
                                         KeyEquivalentCase{"KeypadDigit", 83, QStringLiteral("1")},
                                         KeyEquivalentCase{"Return", 36, QStringLiteral("\r")},
                                         KeyEquivalentCase{"UpArrow", 126, QString(QChar(0xF700))},
                                         KeyEquivalentCase{"F1", 122, QString(QChar(0xF704))},
                                         KeyEquivalentCase{"F20", 90, QString(QChar(0xF704 + 19))},
                                         KeyEquivalentCase{"CommandKeyItself", 55, std::nullopt},
                                         KeyEquivalentCase{"UnknownCode", 500, std::nullopt}),
                         [](const testing::TestParamInfo<KeyEquivalentCase> &info) {
                             // The name becomes part of the test's name, so it has to be unique
                             // within the suite and made of letters and digits.
                             return std::string(info.param.name);
                         });

// Modifiers follow Qt's naming on macOS: Command becomes Qt's Control, the Control key becomes
// Meta and Option becomes Alt. Mixing up the first two would swap the shortcuts of the two keys.
TEST(Shortcut, KeySequenceNamesTheUnshiftedKey)
{
    // Shift is named as a modifier, so the key remains the left bracket. Naming the brace as well
    // would count Shift twice.
    EXPECT_EQ(Shortcut::make(33, shift | command).keySequence(),
              QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_BracketLeft)));
    EXPECT_EQ(Shortcut::make(9, control | option).keySequence(),
              QKeySequence(QKeyCombination(Qt::MetaModifier | Qt::AltModifier, Qt::Key_V)));
    // A code missing from the key table gives an empty sequence, not one made of modifiers alone.
    EXPECT_TRUE(Shortcut::make(500, command).keySequence().isEmpty());
}

struct GlobalCase
{
    const char *name;
    int keyCode;
    quint64 modifierFlags;
    bool canBeGlobal;
};

class ShortcutGlobal : public testing::TestWithParam<GlobalCase>
{
};

// A global hot key is taken from every application, so a key stroke that types text must not
// become one.
TEST_P(ShortcutGlobal, NeedsAModifierThatTypesNothingUnlessAFunctionKey)
{
    const GlobalCase &c = GetParam();
    EXPECT_EQ(Shortcut::make(c.keyCode, c.modifierFlags).canBeGlobal(), c.canBeGlobal);
}

// Option and Control are each enough for V, but Shift is not, as it only makes a capital. F5 and
// F20 pass without such a modifier because they type nothing. Escape types nothing either but is
// no function key, so it is refused when bare.
INSTANTIATE_TEST_SUITE_P(Cases, ShortcutGlobal,
                         testing::Values(GlobalCase{"ShiftCommandV", 9, shift | command, true},
                                         GlobalCase{"OptionV", 9, option, true},
                                         GlobalCase{"ControlV", 9, control, true}, GlobalCase{"BareV", 9, 0, false},
                                         GlobalCase{"ShiftV", 9, shift, false}, GlobalCase{"BareEscape", 53, 0, false},
                                         GlobalCase{"BareF5", 96, 0, true}, GlobalCase{"ShiftF20", 90, shift, true}),
                         [](const testing::TestParamInfo<GlobalCase> &info) { return std::string(info.param.name); });

TEST(Shortcut, MatchesTheSameKeyWithExactlyItsModifiers)
{
    const Shortcut reset = Shortcut::make(15, command);
    EXPECT_TRUE(reset.matches(15, command));
    // Caps Lock and the keypad flag are ignored in the event, just as they are dropped from a
    // recording.
    EXPECT_TRUE(reset.matches(15, command | ModifierFlags::capsLock | ModifierFlags::numericPad));
    // An extra Shift makes it another key stroke. Were it enough for the recorded modifiers to be
    // present, Command-Shift-R would reset too.
    EXPECT_FALSE(reset.matches(15, command | shift));
    EXPECT_FALSE(reset.matches(15, 0));
    EXPECT_FALSE(reset.matches(14, command));
}

} // namespace
