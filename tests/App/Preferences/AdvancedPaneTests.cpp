// The Advanced pane: what its pop-ups select and its tips say for stored values (bad ones included), what its
// controls store, the Dvorak check, the store-size measurement, and that settings written on another thread reach
// the pane's controls on the main thread.
#include "App/Preferences/AdvancedViewController.h"

#include "App/Core/Settings.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "support/EnglishStrings.h"
#include "support/FakeClock.h"
#include "support/FakeKeyboardInputSource.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Runs on its own settings, keyboard source and temporary folder. Most tests install no
// translator, so the labels show the string keys themselves and the expectations are written as
// keys.
class AdvancedPaneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The settings object must be in place before the next line, since defaults() returns
        // whatever the platform holds. Registered values act as fallbacks and are not part of
        // persistentValues(), which lets the tests tell a default from a stored value.
        platform.setSharedDefaults(std::make_unique<UserDefaults>());
        defaults().registerDefaults(defaultSettings());
        auto source = std::make_unique<FakeKeyboardInputSource>();
        // Owned by the platform from the next line on. The pointer is kept so that a test can
        // change the layout name.
        keyboard = source.get();
        platform.setKeyboardInputSource(std::move(source));
    }
    void TearDown() override
    {
        // A size measurement may still be running on the thread pool. It is finished and delivered
        // while the pane is alive, before the pane is destroyed.
        settle();
        pane.reset();
    }

    // Builds a new pane for the settings as they are now. The measurements of the previous pane
    // are settled first, because the assignment destroys it.
    AdvancedViewController &show()
    {
        settle();
        pane = std::make_unique<AdvancedViewController>();
        // Has to be set before paneWillAppear, so that a measurement started there looks at the
        // temporary folder and not at a real store.
        pane->storeDirectory = folder.path();
        pane->paneWillAppear();
        pane->show();
        return *pane;
    }
    // Lets the size measurements finish and their results reach the label.
    static void settle()
    {
        // The order matters: the workers post their results to the main queue, so draining first
        // would miss those of a worker still running.
        QThreadPool::globalInstance()->waitForDone();
        FakeClock::drainMainQueue();
    }
    // Chooses the pop-up item as the user does.
    static void choose(QComboBox *popUp, int index)
    {
        // setCurrentIndex alone does not emit activated, which Qt reserves for a choice by the
        // user, so the signal is sent by hand.
        popUp->setCurrentIndex(index);
        Q_EMIT popUp->activated(index);
    }
    static void click(QCheckBox *box) { box->click(); }
    // Answers the next modal alert with the named button; records what it asked.
    void answerNextAlert(const char *button)
    {
        // To be called before the click that raises the alert, because that click does not return
        // until the alert is answered. The timer fires inside the alert's own event loop. If no
        // alert is open by then, alertText stays as it was.
        QTimer::singleShot(0, [this, button] {
            auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!alert)
                return;
            // Read before the button is clicked, as the alert may be gone afterwards. The button
            // is found by its object name, and with a wrong name the alert would stay open.
            alertText = alert->text();
            if (auto *choice = alert->findChild<QPushButton *>(QString::fromLatin1(button)))
                choice->click();
        });
    }

    UserDefaults &defaults() { return platform.sharedDefaults(); }

    Platform platform;
    FakeKeyboardInputSource *keyboard = nullptr;
    QTemporaryDir folder;
    std::unique_ptr<AdvancedViewController> pane;
    QString alertText;
};

TEST_F(AdvancedPaneTest, theRetentionChoiceAndTheTipBesideIt)
{
    struct Case
    {
        std::optional<qint64> stored;
        QString selected;
        QString label;
    };
    // The first two rows expect the same result, since 30 is the registered default. The third is
    // the one case in which the size takes the place of the tip.
    const Case cases[] = {
        {std::nullopt, "days-choices.after-one-month", "tavrelin.advanced.remove-history-items-tips"},
        {30, "days-choices.after-one-month", "tavrelin.advanced.remove-history-items-tips"},
        {0, "days-choices.manually", "tavrelin.advanced.current-database-size-%@"}, // no placeholder in a key
        // Not one of the choices: nothing is selected, the tip shows, and nothing is written back.
        {5, "", "tavrelin.advanced.remove-history-items-tips"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.value_or(-1));
        if (c.stored)
            defaults().setValue(SettingsKey::removeHistoryItemsAfter, *c.stored);
        else
            defaults().removeObject(SettingsKey::removeHistoryItemsAfter);
        show();
        // For a stored 0 the label changes once the measurement is done, so the results are let in
        // before it is read.
        settle();
        EXPECT_EQ(pane->removeItemsChoicesPopButton->currentText(), c.selected);
        EXPECT_EQ(pane->databaseSizeLabel->text(), c.label);
        // Opening the pane must not write anything. The stored value has to be the one set above,
        // or an invalid QVariant when the setting was removed.
        EXPECT_EQ(defaults().persistentValues().value(QStringLiteral("removeHistoryItemsAfter")),
                  c.stored ? QVariant(*c.stored) : QVariant());
    }
    // Ten choices and one separator, the separator right before "Manually".
    EXPECT_EQ(pane->removeItemsChoicesPopButton->count(), 11);
    EXPECT_EQ(pane->removeItemsChoicesPopButton->itemText(10), "days-choices.manually");
    EXPECT_FALSE(pane->removeItemsChoicesPopButton->itemData(9).isValid());
}

TEST_F(AdvancedPaneTest, choosingManuallyStoresZeroAndShowsTheMeasuredSize)
{
    EnglishStrings english;
    QCoreApplication::installTranslator(&english);
    QFile file(folder.filePath(QStringLiteral("Tavrelin.sqlite")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 3000 bytes give 2.93 KiB in an English locale, 3000 / 1024 rounded to two places. The
    // expectation asks QLocale itself, so it holds for other locales too.
    file.write(QByteArray(3000, 'x'));
    file.close();
    show();
    choose(pane->removeItemsChoicesPopButton, 10);
    EXPECT_EQ(defaults().integerForKey(SettingsKey::removeHistoryItemsAfter), 0);
    EXPECT_EQ(pane->removeItemsChoicesPopButton->currentText(), "Manually");
    // Read before the main queue has run, so the result cannot have arrived yet, however fast the
    // measurement was.
    EXPECT_EQ(pane->databaseSizeLabel->text(), "Current database size: Calculating...");
    settle();
    EXPECT_EQ(pane->databaseSizeLabel->text(), "Current database size: " + QLocale().formattedDataSize(3000));
    // A measurement still under way when another choice is made does not overwrite the tip.
    choose(pane->removeItemsChoicesPopButton, 10);
    // No settle() between the two choices, so the result of the first arrives after the second has
    // put its tip in the label. Index 0 stores 1.
    choose(pane->removeItemsChoicesPopButton, 0);
    settle();
    EXPECT_EQ(defaults().integerForKey(SettingsKey::removeHistoryItemsAfter), 1);
    EXPECT_EQ(pane->databaseSizeLabel->text(), "Items added to normal list won't be removed");
    QCoreApplication::removeTranslator(&english);
}

TEST_F(AdvancedPaneTest, theFolderSizeCountsFilesOnceAndFollowsNoLink)
{
    const QDir root(folder.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("store/external")));
    // The file is closed when the lambda returns, so its full length is on disk before the folder
    // is measured.
    auto write = [&](const QString &name, int bytes) {
        QFile file(root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    };
    // Three files count: 4096 + 100 + 1000 = 5196 bytes, the one with a leading dot included. The
    // 50000 bytes of "outside" lie beside the folder and would show at once if its link were
    // followed.
    write(QStringLiteral("store/Tavrelin.sqlite"), 4096);
    write(QStringLiteral("store/.Tavrelin.sqlite-wal"), 100);
    write(QStringLiteral("store/external/blob"), 1000);
    write(QStringLiteral("outside"), 50000);
    // A loop back to the folder, a link to a file outside it and a dangling link.
    ASSERT_TRUE(
        QFile::link(root.filePath(QStringLiteral("store")), root.filePath(QStringLiteral("store/external/loop"))));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("outside")), root.filePath(QStringLiteral("store/big"))));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("gone")), root.filePath(QStringLiteral("store/dangling"))));
    EXPECT_EQ(AdvancedViewController::sizeOfDirectory(root.filePath(QStringLiteral("store"))), 4096 + 100 + 1000);
    // A folder that does not exist measures as 0 and is not an error.
    EXPECT_EQ(AdvancedViewController::sizeOfDirectory(root.filePath(QStringLiteral("missing"))), 0);
}

TEST_F(AdvancedPaneTest, theTextFormTipNamesTheHeldKeyForTheOtherForm)
{
    struct Case
    {
        std::optional<qint64> pasteTextOption;
        std::optional<qint64> plainTextMode;
        const char *format;
        const char *title;
    };
    // 0x120000 is 1048576 + 131072, the Command and Shift values of the rows above together. A
    // pasteTextOption of 7 is expected to read like 0, in the plain-text form.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "tavrelin.advanced.%@-to-paste-plain-text", "shortcuts.hold-option-key"},
        {0, 1048576, "tavrelin.advanced.%@-to-paste-plain-text", "shortcuts.hold-cmd-key"},
        {1, 1048576, "tavrelin.advanced.%@-to-paste-original-text", "shortcuts.hold-cmd-key"},
        {1, 131072, "tavrelin.advanced.%@-to-paste-original-text", "shortcuts.hold-shift-key"},
        {7, 262144, "tavrelin.advanced.%@-to-paste-plain-text", "shortcuts.hold-ctrl-key"},
        // Two modifiers at once, or none, name no choice: Option stands in.
        {1, 0x120000, "tavrelin.advanced.%@-to-paste-original-text", "shortcuts.hold-option-key"},
        {0, 0, "tavrelin.advanced.%@-to-paste-plain-text", "shortcuts.hold-option-key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pasteTextOption.value_or(-1) << " " << c.plainTextMode.value_or(-1));
        // Both settings are written or removed for each case, so nothing is left over from the
        // case before.
        for (auto [key, value] : {std::pair{SettingsKey::pasteTextOption, c.pasteTextOption},
                                  std::pair{SettingsKey::plainTextMode, c.plainTextMode}}) {
            if (value)
                defaults().setValue(key, *value);
            else
                defaults().removeObject(key);
        }
        show();
        EXPECT_EQ(pane->pasteTextOptionTipLabel->text(), QString::fromLatin1(c.format).replace("%1", c.title));
    }
}

TEST_F(AdvancedPaneTest, theAppearPositionFollowsTheStatusIcon)
{
    // A stored position that is none of the three shows the first item, and nothing is written.
    defaults().setValue(SettingsKey::appearPosition, 7);
    show();
    EXPECT_EQ(pane->appearPositionPopButton->count(), 3);
    EXPECT_EQ(pane->appearPositionPopButton->currentIndex(), 0);
    EXPECT_EQ(defaults().integerForKey(SettingsKey::appearPosition), 7);

    // Without the icon the status-icon position is not offered; the stored 0 stays until something changes.
    pane.reset();
    // Position 0 belongs to the status icon, which the next line turns off, so the stored choice
    // is one the pane cannot offer.
    defaults().setValue(SettingsKey::appearPosition, 0);
    defaults().setValue(SettingsKey::showStatusItem, false);
    show();
    EXPECT_EQ(pane->appearPositionPopButton->count(), 2);
    EXPECT_EQ(pane->appearPositionPopButton->currentText(), "tavrelin.appear-option.cursor");
    EXPECT_EQ(defaults().integerForKey(SettingsKey::appearPosition), 0);

    // Turning the icon on brings its item back, selected by the stored 0; turning it off moves on to the cursor and
    // stores it, and on again keeps the cursor.
    click(pane->showStatusItemButton);
    EXPECT_TRUE(defaults().boolForKey(SettingsKey::showStatusItem));
    EXPECT_EQ(pane->appearPositionPopButton->count(), 3);
    EXPECT_EQ(pane->appearPositionPopButton->currentText(), "tavrelin.appear-option.status-item");
    click(pane->showStatusItemButton);
    EXPECT_FALSE(defaults().boolForKey(SettingsKey::showStatusItem));
    // The stored number is the position's own, 1 for the cursor, and not its place in the pop-up,
    // which has one item less while the icon is off.
    EXPECT_EQ(defaults().integerForKey(SettingsKey::appearPosition), 1);
    click(pane->showStatusItemButton);
    EXPECT_EQ(pane->appearPositionPopButton->currentText(), "tavrelin.appear-option.cursor");
    EXPECT_EQ(defaults().integerForKey(SettingsKey::appearPosition), 1);
    // With the icon shown, the first item is the status icon again and stores 0.
    choose(pane->appearPositionPopButton, 0);
    EXPECT_EQ(defaults().integerForKey(SettingsKey::appearPosition), 0);
}

TEST_F(AdvancedPaneTest, eachCheckBoxAndPopUpStoresItsSetting)
{
    show();
    // This setting starts out true, so one click stores false. The next two check boxes start out
    // false and end up true.
    EXPECT_TRUE(pane->pasteToActiveAppButton->isChecked());
    click(pane->pasteToActiveAppButton);
    EXPECT_FALSE(defaults().boolForKey(SettingsKey::pasteToActiveApp));
    click(pane->moveItemsToTopButton);
    EXPECT_TRUE(defaults().boolForKey(SettingsKey::moveItemsToTopAfterPasting));
    click(pane->navigationByVimKeysButton);
    EXPECT_TRUE(defaults().boolForKey(SettingsKey::navigationByVimKey));
    choose(pane->pasteTextOptionPopButton, 1);
    EXPECT_EQ(defaults().integerForKey(SettingsKey::pasteTextOption), 1);
    EXPECT_EQ(pane->pasteTextOptionTipLabel->text(),
              QStringLiteral("tavrelin.advanced.%@-to-paste-original-text").replace("%1", "shortcuts.hold-option-key"));
    // For the keep-state pop-up the index is the stored number, and the description beside it
    // changes with the choice.
    choose(pane->keepStatePopUpButton, 2);
    EXPECT_EQ(defaults().integerForKey(SettingsKey::keepState), 2);
    EXPECT_EQ(pane->whenAppearsDescriptionLabel->text(), "tavrelin.keep-state.description-for-keep");
}

TEST_F(AdvancedPaneTest, theDvorakCheckBoxAsksUnlessADvorakLayoutIsActive)
{
    struct Case
    {
        const char *name;
        std::optional<QString> layout;
        const char *answer; // the alert's button, or none when no alert may come
        std::optional<bool> stored;
        bool checked;
    };
    // The expected stored value is empty where nothing may be written, which is different from a
    // stored false. An empty layout stands for a name that cannot be read.
    const Case cases[] = {
        {"a Dvorak layout is taken silently", QStringLiteral("English (Dvorak)"), nullptr, true, true},
        {"another layout asks; Continue stores true", QStringLiteral("English (US)"), "continueButton", true, true},
        {"Cancel stores nothing", QStringLiteral("English (US)"), "cancelButton", std::nullopt, false},
        {"an unreadable layout counts as none", std::nullopt, "cancelButton", std::nullopt, false},
        {"the name must say Dvorak", QStringLiteral("English (Programmer Dv)"), "cancelButton", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults().removeObject(SettingsKey::useDvorakKeyboardLayout);
        keyboard->layoutName = c.layout;
        // Cleared for each case, so that a question from the case before cannot pass for a new
        // one.
        alertText.clear();
        show();
        // Scheduled before the click, which blocks as long as the alert is open.
        if (c.answer)
            answerNextAlert(c.answer);
        click(pane->useDvorakKeyboardLayoutButton);
        EXPECT_EQ(alertText, c.answer ? "tavrelin.advanced.dvorak-keyboard-layout-not-detected" : "");
        // Looks at the written values only. After Cancel the key must be absent, and boolForKey
        // could not tell that from false.
        const QVariant stored = defaults().persistentValues().value(QStringLiteral("useDvorakKeyboardLayout"));
        EXPECT_EQ(stored, c.stored ? QVariant(*c.stored) : QVariant());
        EXPECT_EQ(pane->useDvorakKeyboardLayoutButton->isChecked(), c.checked);
    }
    // Unchecking stores false at once, with no question.
    keyboard->layoutName = QStringLiteral("English (Dvorak)");
    // The last case ended with Cancel, so the box is off and this click turns it on, without a
    // question because the layout is Dvorak.
    click(pane->useDvorakKeyboardLayoutButton);
    ASSERT_TRUE(pane->useDvorakKeyboardLayoutButton->isChecked());
    // With no readable layout, checking the box would ask. That unchecking passes without an
    // answer being scheduled shows that it does not.
    keyboard->layoutName.reset();
    click(pane->useDvorakKeyboardLayoutButton);
    EXPECT_EQ(defaults().persistentValues().value(QStringLiteral("useDvorakKeyboardLayout")), QVariant(false));
}

TEST_F(AdvancedPaneTest, aSettingWrittenOnAnotherThreadReachesThePaneOnTheMainThread)
{
    show();
    const QString before = pane->pasteTextOptionTipLabel->text();
    // The thread is joined before anything is read, so the write is certainly complete, while the
    // main queue has not run yet.
    std::thread writer([this] { defaults().setValue(SettingsKey::plainTextMode, qlonglong(131072)); });
    writer.join();
    // Nothing was touched on the writer's thread; the update waits for the main queue.
    EXPECT_EQ(pane->pasteTextOptionTipLabel->text(), before);
    FakeClock::drainMainQueue();
    EXPECT_EQ(pane->pasteTextOptionTipLabel->text(),
              QStringLiteral("tavrelin.advanced.%@-to-paste-plain-text").replace("%1", "shortcuts.hold-shift-key"));

    // The same route for a pop-up: the pane opened with the default of one month, and after the
    // queue has run it has to show the item for 365 days.
    std::thread retention([this] { defaults().setValue(SettingsKey::removeHistoryItemsAfter, qlonglong(365)); });
    retention.join();
    FakeClock::drainMainQueue();
    EXPECT_EQ(pane->removeItemsChoicesPopButton->currentText(), "days-choices.after-one-year");
}

} // namespace
