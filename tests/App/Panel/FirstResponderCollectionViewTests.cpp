// Key presses in the item list's view: which of the six callbacks each one reaches, with the vim keys, the
// plain-text modifier and the selection in play.
#include "App/Core/Settings.h"
#include "App/Panel/FirstResponderCollectionView.h"
#include "Platform/KeyTable.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringListModel>
#include <gtest/gtest.h>

namespace {

using Target = WindowViewModel::SelectionTarget;

// One row of the key table. The event's text is given apart from the key and modifiers because the
// two can disagree: the Caps Lock row has Key_J with no Shift, yet its text is "J".
struct KeyCase
{
    // Also becomes the test's name once every character that is no letter or digit is an
    // underscore, so two rows must differ in more than punctuation, or gtest rejects the
    // duplicate.
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool selected;        // an item is selected before the key
    bool vim;             // navigationByVimKey
    qint64 plainTextMode; // stored modifier mask
    QString expected;     // the callback reached ("" for none) with its argument
};

// Same masks as the hold-modifier choices: 0x80000 is 524288 and 0x100000 is 1048576.
constexpr qint64 option = 0x80000;
constexpr qint64 command = 0x100000;

// gtest calls this while it registers the tests, before any fixture exists, so the rows hold plain
// values and touch neither the view nor the settings.
std::vector<KeyCase> keyCases()
{
    // Qt::ControlModifier plays the Command key in these rows. With it the event text is a control
    // character, not the letter: F, the sixth letter, arrives as "\x06" and C as "\x03".
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    return {
        {"letter starts a search", Qt::Key_A, none, u"a"_qs, false, false, option, u"search:a"_qs},
        {"shifted letter searches upper case", Qt::Key_J, Qt::ShiftModifier, u"J"_qs, true, true, option,
         u"search:J"_qs},
        {"Caps Lock letter still searches", Qt::Key_J, none, u"J"_qs, false, false, option, u"search:J"_qs},
        {"accented letter searches", Qt::Key_Eacute, none, u"é"_qs, false, false, option, u"search:é"_qs},
        {"shifted digit symbol searches", Qt::Key_Exclam, Qt::ShiftModifier, u"!"_qs, false, false, option,
         u"search:!"_qs},
        {"backslash does nothing without selection", Qt::Key_Backslash, none, u"\\"_qs, false, false, option, u""_qs},
        {"vertical bar is no search symbol", Qt::Key_Bar, Qt::ShiftModifier, u"|"_qs, true, false, option, u""_qs},
        {"vim j moves down", Qt::Key_J, none, u"j"_qs, true, true, option, u"item:next"_qs},
        {"vim k moves up", Qt::Key_K, none, u"k"_qs, false, true, option, u"item:previous"_qs},
        {"vim h previous list", Qt::Key_H, none, u"h"_qs, true, true, option, u"list:previous"_qs},
        {"vim l next list", Qt::Key_L, none, u"l"_qs, true, true, option, u"list:next"_qs},
        {"vim slash opens an empty search", Qt::Key_Slash, none, u"/"_qs, true, true, option, u"search:"_qs},
        {"j searches with vim off", Qt::Key_J, none, u"j"_qs, true, false, option, u"search:j"_qs},
        {"slash searches with vim off", Qt::Key_Slash, none, u"/"_qs, true, false, option, u"search:/"_qs},
        {"Return with selection", Qt::Key_Return, none, u"\r"_qs, true, false, option, u"return"_qs},
        {"Return without selection does nothing", Qt::Key_Return, none, u"\r"_qs, false, false, option, u""_qs},
        {"Shift-Return acts like Return", Qt::Key_Return, Qt::ShiftModifier, u"\r"_qs, true, false, option,
         u"return"_qs},
        {"plain-text Return with selection", Qt::Key_Return, Qt::AltModifier, u"\r"_qs, true, false, option,
         u"return"_qs},
        {"plain-text Return without selection", Qt::Key_Return, Qt::AltModifier, u"\r"_qs, false, false, option,
         u""_qs},
        {"Option-Return when plain text is Command", Qt::Key_Return, Qt::AltModifier, u"\r"_qs, false, false, command,
         u"return"_qs},
        {"keypad Enter without selection", Qt::Key_Enter, Qt::KeypadModifier, u"\r"_qs, false, false, option,
         u"return"_qs},
        {"Space with selection", Qt::Key_Space, none, u" "_qs, true, false, option, u"space"_qs},
        {"Space without selection does nothing", Qt::Key_Space, none, u" "_qs, false, false, option, u""_qs},
        {"Backspace deletes the selection", Qt::Key_Backspace, none, u"\b"_qs, true, false, option, u"delete"_qs},
        {"Shift-Backspace deletes too", Qt::Key_Backspace, Qt::ShiftModifier, u"\b"_qs, true, false, option,
         u"delete"_qs},
        {"Command-letter is no search", Qt::Key_F, Qt::ControlModifier, u"\x06"_qs, false, false, option, u""_qs},
        // The list's own copy would put the row's shown text on the clipboard.
        {"Command-C sends the copy request", Qt::Key_C, Qt::ControlModifier, u"\x03"_qs, true, false, option,
         u"copy"_qs},
    };
}

// Serves both the table test and the plain TEST_F tests. Only a TEST_P body may call GetParam(),
// since the plain ones have no parameter.
class FirstResponderKeyTest : public testing::TestWithParam<KeyCase>
{
protected:
    // The callbacks run only after this has put a new settings store in place, so a test may write
    // its settings right away. The three rows leave a neighbour on both sides of row 1.
    void SetUp() override
    {
        platform.setSharedDefaults(std::make_unique<UserDefaults>());
        model.setStringList({u"one"_qs, u"two"_qs, u"three"_qs});
        view.setModel(&model);
        view.resize(300, 400);
        // Each callback overwrites the same string, so it holds the last one reached. If none runs
        // it stays null, which QString compares equal to the "" of the table.
        view.onDeleteAction = [this] { reached = u"delete"_qs; };
        view.onSpaceAction = [this] { reached = u"space"_qs; };
        view.onReturnAction = [this] { reached = u"return"_qs; };
        view.onCopyAction = [this] { reached = u"copy"_qs; };
        view.onSelectItemAction = [this](Target target) { reached = u"item:"_qs + name(target); };
        view.onSelectListAction = [this](Target target) { reached = u"list:"_qs + name(target); };
        view.onEnterSearchAction = [this](const std::optional<QString> &text) {
            reached = u"search:"_qs + text.value_or(u"<none>"_qs);
        };
    }

    // The switch has no default, so the compiler can warn when a target is added without a name
    // here. The last return only serves values outside the enum.
    static QString name(Target target)
    {
        switch (target) {
        case Target::first:
            return u"first"_qs;
        case Target::last:
            return u"last"_qs;
        case Target::previous:
            return u"previous"_qs;
        case Target::next:
            return u"next"_qs;
        case Target::empty:
            return u"empty"_qs;
        }
        return {};
    }

    // Sends the event straight to the view, which therefore needs neither focus nor to be visible.
    // sendEvent returns after the event is handled, so the result can be checked on the next line.
    void press(int key, Qt::KeyboardModifiers modifiers, const QString &text)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(&view, &event);
    }

    // Members are destroyed in reverse order: the view goes before the model it shows, and the
    // platform with its settings goes last.
    Platform platform;
    QStringListModel model;
    FirstResponderCollectionView view;
    QString reached;
};

TEST_P(FirstResponderKeyTest, ReachesTheExpectedCallback)
{
    const KeyCase &c = GetParam();
    // Both settings are written for each row, also where the key does not depend on them, so no
    // row leans on a default value.
    sharedDefaults().setValue(SettingsKey::navigationByVimKey, c.vim);
    sharedDefaults().setValue(SettingsKey::plainTextMode, c.plainTextMode);
    if (c.selected)
        view.selectItemManually(1, FirstResponderCollectionView::ScrollPosition::none, false);
    press(c.key, c.modifiers, c.text);
    EXPECT_EQ(reached, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, FirstResponderKeyTest, testing::ValuesIn(keyCases()),
                         [](const testing::TestParamInfo<KeyCase> &info) {
                             // gtest allows only letters, digits and underscores in a test name,
                             // so "Shift-Return acts like Return" becomes
                             // "Shift_Return_acts_like_Return". The cast is needed because isalnum
                             // is undefined for negative char values, which non-ASCII bytes can
                             // have.
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Without a selection even Up goes to row 0 and not to the last row. Qt::MetaModifier is the
// Control key here, so the third case is Control-N, which must act like Down.
TEST_F(FirstResponderKeyTest, VerticalKeysSelectTheFirstItemWhenNothingIsSelected)
{
    int reported = 0;
    QObject::connect(&view, &FirstResponderCollectionView::didSelectItems, [&](int) { ++reported; });
    struct Case
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    for (const Case &c : {Case{Qt::Key_Up, Qt::NoModifier, QString()}, Case{Qt::Key_Down, Qt::NoModifier, QString()},
                          Case{Qt::Key_N, Qt::MetaModifier, u"n"_qs}}) {
        view.clearSelection();
        // Reset after the selection is cleared, so that a report caused by the clearing is not
        // counted as the key's own.
        reported = 0;
        press(c.key, c.modifiers, c.text);
        EXPECT_EQ(view.selectedRows(), QList<int>{0});
        EXPECT_EQ(reported, 1);
    }
    // Never reset between the three presses, so one check shows that the view chose the row itself
    // without asking any callback.
    EXPECT_TRUE(reached.isEmpty());
}

TEST_F(FirstResponderKeyTest, DownInAnEmptyListDoesNothing)
{
    model.setStringList({});
    press(Qt::Key_Down, Qt::NoModifier, QString());
    EXPECT_TRUE(view.selectedRows().isEmpty());
}

TEST_F(FirstResponderKeyTest, DownWithASelectionMovesIt)
{
    view.selectItemManually(0, FirstResponderCollectionView::ScrollPosition::none, false);
    press(Qt::Key_Down, Qt::NoModifier, QString());
    EXPECT_EQ(view.selectedRows(), QList<int>{1});
}

// keyPress is static and reads nothing but the event, so no view or fixture is needed.
// Command-Shift-V shows that the characters can't come from the event text, which is "\x16" there,
// while "V" is expected. Shift pressed alone must carry its own flag although the event lists no
// modifiers.
TEST(FirstResponderKeyPress, ReadsKeysAsStoredKeyCodesAndMasks)
{
    struct Case
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        quint64 flags;
        // Empty optional for a key that produces no character, such as Shift. The arrow and End
        // keys do have one, from the private range at 0xF700.
        std::optional<QString> characters;
        // Zero is a real code, that of the A key, so it can't be used to mean "no key".
        int keyCode;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, u"a"_qs, 0, u"a"_qs, 0},
        {Qt::Key_P, Qt::MetaModifier, u"p"_qs, ModifierFlags::control, u"p"_qs, 35},
        {Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, u"\x16"_qs, ModifierFlags::command | ModifierFlags::shift,
         u"V"_qs, 9},
        {Qt::Key_Down, Qt::NoModifier, QString(), ModifierFlags::function | ModifierFlags::numericPad,
         QString(QChar(0xF701)), 125},
        {Qt::Key_End, Qt::NoModifier, QString(), ModifierFlags::function, QString(QChar(0xF72B)), 119},
        {Qt::Key_Enter, Qt::KeypadModifier, u"\r"_qs, ModifierFlags::numericPad, u"\x03"_qs, 76},
        {Qt::Key_Shift, Qt::NoModifier, QString(), ModifierFlags::shift, std::nullopt, 56},
    };
    for (const Case &c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        const auto press = FirstResponderCollectionView::keyPress(&event);
        EXPECT_EQ(press.modifierFlags, c.flags) << c.key;
        EXPECT_EQ(press.characters, c.characters) << c.key;
        EXPECT_EQ(press.keyCode, c.keyCode) << c.key;
    }
}

// End comes first because the bar starts at the top: Home then has a distance to cover, and its
// check can't pass by standing still.
TEST_F(FirstResponderKeyTest, HomeAndEndScrollToTheEndsOfTheContent)
{
    QStringList many;
    for (int i = 0; i < 200; ++i)
        many.append(QString::number(i));
    model.setStringList(many);
    view.show();
    // Lays the rows out now instead of at the next event loop turn, so that the bar has its range
    // before it is read.
    view.doItemsLayout();
    QScrollBar *bar = view.verticalScrollBar();
    // With a range of zero, minimum and maximum would be equal and both checks below would pass
    // without any scrolling.
    ASSERT_GT(bar->maximum(), 0);
    press(Qt::Key_End, Qt::NoModifier, QString());
    EXPECT_EQ(bar->value(), bar->maximum());
    press(Qt::Key_Home, Qt::NoModifier, QString());
    EXPECT_EQ(bar->value(), bar->minimum());
}

} // namespace
