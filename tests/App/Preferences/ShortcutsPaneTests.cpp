// The Shortcuts pane: what a recording stores under its row's key, which chords are refused and why, that the
// global hot keys are let go while a row records, and what the hold-modifier pop-ups show and store.
#include "App/Preferences/ShortcutsViewController.h"

#include "App/Core/Settings.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "support/FakeHotKeyCenter.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Modifier bits as a Shortcut holds them, not Qt's own: a chord typed with Qt's Control is
// expected as command and one with Alt as option. The pop-up cases below write some of them in
// decimal, 131072 for shift and 1048576 for command.
constexpr quint64 command = 0x100000;
constexpr quint64 shift = 0x20000;
constexpr quint64 option = 0x80000;
// Key codes as a Shortcut holds them, which differ from Qt::Key: typing Qt::Key_E has to store 14.
constexpr int keyE = 14;
constexpr int keyV = 9;
constexpr int keyF5 = 96;

// What a shortcut stands for: its key and modifiers (the characters follow from them).
std::optional<std::pair<int, quint64>> stroke(const std::optional<Shortcut> &shortcut)
{
    // Keeps "no shortcut" as a value of its own, so two empty rows compare equal and an empty one
    // never equals a chord.
    if (!shortcut)
        return std::nullopt;
    return std::pair{shortcut->keyCode, shortcut->modifierFlags};
}

// Positions used with recorder() and shortcutDescriptors, so they have to follow the order of the
// pane's rows. The rows between are not needed here.
enum Row
{
    activate = 0,
    resetState = 1,
    emptyClipboard = 5,
};

// The members are public because the lambdas in the refusal cases reach them through a
// ShortcutsPaneTest reference, which C++ does not allow for protected members from a derived test
// class.
class ShortcutsPaneTest : public testing::Test
{
public:
    void SetUp() override
    {
        platform.setSharedDefaults(std::make_unique<UserDefaults>());
        defaults().registerDefaults(defaultSettings());
        auto center = std::make_unique<FakeHotKeyCenter>();
        // The raw pointer is taken before ownership moves to the platform. It lets the tests look
        // into the fake and must not be deleted here.
        hotKeys = center.get();
        platform.setHotKeyCenter(std::move(center));
    }
    // The pane goes first and its deferred deletions are carried out while the platform it works
    // with still exists.
    void TearDown() override
    {
        pane.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Builds a new pane on each call and drops the previous one, while the stored defaults stay.
    // Calling it twice in a test therefore shows what a pane reads back from storage.
    ShortcutsViewController &show()
    {
        pane = std::make_unique<ShortcutsViewController>();
        // Stands in for the application delegate: suspending empties the hot keys, resuming registers one.
        pane->suspendGlobalShortcuts = [this] {
            hotKeys->unregisterAllHotKeys();
            ++suspensions;
        };
        pane->resumeGlobalShortcuts = [this] {
            hotKeys->registerHotKey(QStringLiteral("shortcuts-select-interface"), keyV, command | shift);
            ++resumptions;
        };
        pane->show();
        return *pane;
    }

    // Clicks the row's recorder, then types the keys.
    void record(int row, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        ShortcutRecorder *recorder = pane->recorder(row);
        QTest::mouseClick(recorder, Qt::LeftButton);
        // This assertion returns from the helper alone; the test that called it goes on, with the
        // failure recorded.
        ASSERT_TRUE(recorder->isRecording());
        QTest::keyClick(recorder, key, modifiers);
    }

    QVariant stored(const char *key) { return platform.sharedDefaults().objectForKey(QString::fromLatin1(key)); }
    UserDefaults &defaults() { return platform.sharedDefaults(); }

    Platform platform;
    FakeHotKeyCenter *hotKeys = nullptr;
    std::unique_ptr<ShortcutsViewController> pane;
    int suspensions = 0;
    int resumptions = 0;
};

TEST_F(ShortcutsPaneTest, aRecordedChordIsStoredAsItsDictionaryUnderTheRowsKey)
{
    show();
    record(emptyClipboard, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(pane->recorder(emptyClipboard)->isRecording());
    // The whole dictionary is compared, so whatever make() fills in beside the key and modifiers
    // has to match as well.
    EXPECT_EQ(stored("shortcuts-empty-clipboard"), QVariant(Shortcut::make(keyE, command | shift).dictionary()));
    EXPECT_EQ(pane->recorder(emptyClipboard)->displayText(),
              QKeySequence("Ctrl+Shift+E").toString(QKeySequence::NativeText));
}

// Runs the keys through the "activate" row, whose registered default makes "kept" and "removed"
// tell apart.
TEST_F(ShortcutsPaneTest, theKeysThatEndARecordingWithoutAChord)
{
    struct Case
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<Shortcut> expected;
        bool stillRecording;
    };
    // The registered default of "Activate Tavrelin:", Ctrl+Alt+V.
    const std::optional<Shortcut> previous = Shortcut::make(keyV, command | option);
    const Case cases[] = {
        {"Escape cancels and keeps the shortcut", Qt::Key_Escape, Qt::NoModifier, previous, false},
        {"Backspace alone removes it", Qt::Key_Backspace, Qt::NoModifier, std::nullopt, false},
        {"Delete alone removes it", Qt::Key_Delete, Qt::NoModifier, std::nullopt, false},
        {"F5 alone is taken", Qt::Key_F5, Qt::NoModifier, Shortcut::make(keyF5, 0), false},
        {"a letter alone would stop typing, so it is not taken", Qt::Key_E, Qt::NoModifier, previous, true},
        {"nor is a letter with Shift only", Qt::Key_E, Qt::ShiftModifier, previous, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the case before has stored, so the row starts from the registered default
        // again. Without this, the cases after Backspace would start from an empty row.
        defaults().removeObject(QStringLiteral("shortcuts-select-interface"));
        show();
        record(activate, c.key, c.modifiers);
        ShortcutRecorder *recorder = pane->recorder(activate);
        EXPECT_EQ(recorder->isRecording(), c.stillRecording);
        EXPECT_EQ(stroke(recorder->objectValue()), stroke(c.expected));
        // While the row still records nothing has ended, so storage is not looked at. The next
        // show() replaces that pane, recording or not.
        if (!c.stillRecording) {
            // Every end of a recording writes the row again, an unchanged one too.
            const QVariant written = defaults().persistentValues().value(QStringLiteral("shortcuts-select-interface"));
            // A removed shortcut must still be written as a map, one that reads back as no
            // shortcut. A missing key would give an invalid type and fail here.
            ASSERT_EQ(written.typeId(), QMetaType::QVariantMap);
            EXPECT_EQ(stroke(Shortcut::fromDictionary(written)), stroke(c.expected));
        }
    }
}

TEST_F(ShortcutsPaneTest, theClearButtonStoresAnEmptyDictionaryAndTheRowStaysEmptyWhenBuiltAgain)
{
    show();
    pane->recorder(activate)->clearButton()->click();
    EXPECT_EQ(stored("shortcuts-select-interface"), QVariant(QVariantMap()));
    // The registered default for this row is a real chord, so the stored empty dictionary has to
    // win over it; otherwise the cleared shortcut would come back with the new pane.
    show();
    EXPECT_FALSE(pane->recorder(activate)->objectValue().has_value());
    // Asks whether the button itself was hidden, which is a stricter check than its not being
    // visible: a child also counts as not visible when its parent is hidden.
    EXPECT_TRUE(pane->recorder(activate)->clearButton()->isHidden());
}

TEST_F(ShortcutsPaneTest, aChordInUseIsRefusedWithItsReasonAndTheValueStays)
{
    struct Case
    {
        const char *name;
        std::function<void(ShortcutsPaneTest &)> arrange;
        int row;
        const char *reason;
    };
    const Case cases[] = {
        // The default of "Activate Tavrelin:" is Ctrl+Alt+V.
        {"another row holds it", [](ShortcutsPaneTest &) {}, resetState, "shortcuts.already-used"},
        {"another program holds it",
         [](ShortcutsPaneTest &t) {
             // The "activate" row holds this same chord by default, which would be refused as
             // already used. Emptying it first leaves the other program as the sole reason.
             t.defaults().setValue(QStringLiteral("shortcuts-select-interface"), QVariantMap());
             t.hotKeys->markTaken(keyV, command | option);
         },
         emptyClipboard, "shortcuts.used-by-another-program-reason"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The arrangement comes before show(), so the new pane is built on the changed defaults.
        c.arrange(*this);
        show();
        const std::optional<Shortcut> before = pane->recorder(c.row)->objectValue();
        const QVariant storedBefore = defaults().objectForKey(pane->shortcutDescriptors[c.row].defaultKey);
        record(c.row, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
        // The check runs right after the key press, so the alert has to be open without blocking
        // the caller; a nested event loop would keep record() from returning.
        QMessageBox *alert = pane->refusalAlert();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->informativeText(), c.reason);
        EXPECT_EQ(stroke(pane->recorder(c.row)->objectValue()), stroke(before));
        EXPECT_EQ(
            stroke(Shortcut::fromDictionary(defaults().objectForKey(pane->shortcutDescriptors[c.row].defaultKey))),
            stroke(Shortcut::fromDictionary(storedBefore)));
        // Closed before the next case replaces the pane the alert belongs to.
        alert->close();
    }
}

TEST_F(ShortcutsPaneTest, aRowMayRecordItsOwnShortcutAgain)
{
    show();
    // Ctrl+Alt+V is already this row's default, so the search for a chord in use has to leave out
    // the row that is recording.
    record(activate, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(pane->refusalAlert());
    EXPECT_EQ(stroke(pane->recorder(activate)->objectValue()), stroke(Shortcut::make(keyV, command | option)));
}

TEST_F(ShortcutsPaneTest, theHotKeysAreLetGoWhileARowRecordsAndTakenBackAfter)
{
    show();
    // Puts a hot key in place by hand, so that the empty list after the click shows a real
    // release.
    hotKeys->registerHotKey(QStringLiteral("shortcuts-select-interface"), keyV, command | shift);
    QTest::mouseClick(pane->recorder(emptyClipboard), Qt::LeftButton);
    EXPECT_TRUE(hotKeys->registered().isEmpty());
    EXPECT_EQ(suspensions, 1);
    EXPECT_EQ(resumptions, 0);
    // Cancelling also ends a recording, so the hot keys must come back although the shortcut did
    // not change.
    QTest::keyClick(pane->recorder(emptyClipboard), Qt::Key_Escape);
    EXPECT_EQ(resumptions, 1);
    EXPECT_FALSE(hotKeys->registered().isEmpty());
    // The trial grab of a validation leaves nothing behind.
    record(emptyClipboard, Qt::Key_E, Qt::ControlModifier);
    EXPECT_FALSE(hotKeys->registered().contains(QStringLiteral("shortcut-validation-trial")));
}

TEST_F(ShortcutsPaneTest, aStoredValueThatIsNoShortcutLeavesTheRowEmptyAndIsNotWrittenBack)
{
    // A string stands where a dictionary belongs. The row must show nothing, and neither the
    // default nor an empty dictionary may overwrite the stored text.
    defaults().setValue(QStringLiteral("shortcuts-select-interface"), QStringLiteral("Shift+Ctrl+V"));
    show();
    EXPECT_FALSE(pane->recorder(activate)->objectValue().has_value());
    EXPECT_EQ(stored("shortcuts-select-interface"), QVariant(QStringLiteral("Shift+Ctrl+V")));
}

TEST_F(ShortcutsPaneTest, theHoldModifierPopUpsShowTheStoredMaskOrTheirFallbackAndStoreTheChoice)
{
    // The stored masks and the positions expected for them. An empty optional means no stored
    // value, which is a different case from a stored 0.
    struct Case
    {
        std::optional<qint64> quickPaste;
        std::optional<qint64> plainTextMode;
        int quickPasteIndex;
        int plainTextModeIndex;
    };
    // Positions follow the titles below: Command 0, Option 1, Control 2, Shift 3. So 131072, the
    // shift bit, gives 3 and 1048576, the command bit, gives 0. 0x120000 is both bits together,
    // matches no entry and falls back to 1 for plain text mode.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0, 1}, // the registered Command and Option
        {0, 0, 0, 1},                       // no mask: the fallbacks, Command and Option
        {131072, 1048576, 3, 0},
        {393216, 0x120000, 0, 1}, // two modifiers at once name no choice
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.quickPaste.value_or(-1) << " " << c.plainTextMode.value_or(-1));
        for (auto [key, value] : {std::pair{SettingsKey::quickPaste, c.quickPaste},
                                  std::pair{SettingsKey::plainTextMode, c.plainTextMode}}) {
            if (value)
                defaults().setValue(key, *value);
            else
                defaults().removeObject(key);
        }
        // Taken after the case is set up and compared after the pane is shown: displaying a
        // fallback must not store it.
        const QVariantMap before = defaults().persistentValues();
        show();
        EXPECT_EQ(pane->quickPastePopUpButton()->currentIndex(), c.quickPasteIndex);
        EXPECT_EQ(pane->plainTextModePopUpButton()->currentIndex(), c.plainTextModeIndex);
        EXPECT_EQ(defaults().persistentValues(), before);
    }

    show();
    const QStringList titles = {"shortcuts.hold-cmd-key", "shortcuts.hold-option-key", "shortcuts.hold-ctrl-key",
                                "shortcuts.hold-shift-key"};
    for (int index = 0; index < titles.size(); ++index)
        EXPECT_EQ(pane->quickPastePopUpButton()->itemText(index), titles[index]);
    pane->quickPastePopUpButton()->setCurrentIndex(3);
    // QComboBox sends activated() for a user's choice and not for setCurrentIndex(), so the test
    // sends it by hand. The expected 131072 is the shift bit, matching position 3.
    Q_EMIT pane->quickPastePopUpButton()->activated(3);
    EXPECT_EQ(defaults().integerForKey(SettingsKey::quickPaste), 131072);
    pane->plainTextModePopUpButton()->setCurrentIndex(0);
    Q_EMIT pane->plainTextModePopUpButton()->activated(0);
    EXPECT_EQ(defaults().integerForKey(SettingsKey::plainTextMode), 1048576);
}

} // namespace
