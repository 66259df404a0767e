// The General pane: what it shows, the login switch with its failure, the sound switch, the beta question on an
// Alt-click of Check for Updates, and the log that an Alt-click of Send Feedback attaches.
#include "../Core/DelegateTestSettings.h"
#include "App/Desktop/UpdaterController.h"
#include "App/Preferences/GeneralViewController.h"
#include "AutoStartKit/AutoStartHelper.h"
#include "UtilityKit/AppInfo.h"
#include "support/EnglishStrings.h"
#include "support/RecordingXdgEmail.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The fixture replaces what the pane would ask of the outside world: the config folder, the
// settings, the pressed modifiers, the beta question and the feed address. Tests set modifiers and
// answer, click a button, and then read questions and feedAskedWithBeta.
class GeneralPaneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The login entry is written below this folder, so pointing it at a temporary one keeps
        // the tests away from the user's own autostart files. The old value is kept for TearDown.
        m_oldHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        useSettingsInMemory(platform);
        QCoreApplication::installTranslator(&strings);
        setAppVersionAndBuild(QStringLiteral("1.2"), QStringLiteral("77"));
        AutoStartHelper::setExecutablePath(QStringLiteral("/usr/bin/tavrelin"));
    }
    void TearDown() override
    {
        // The environment, translator, version and executable path belong to the whole process and
        // would reach the next test if they were not put back.
        pane.reset();
        // Alerts are windows of their own and may outlast the pane. One left open could be found
        // by visibleAlert() in a later test.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(widget))
                delete widget;
        QCoreApplication::removeTranslator(&strings);
        setAppVersionAndBuild(QString(), QString());
        AutoStartHelper::setExecutablePath(QString());
        qputenv("XDG_CONFIG_HOME", m_oldHome);
    }

    // The pane as the window makes it, with the updater and the modifiers of the test.
    GeneralViewController &makePane()
    {
        // Each call replaces the pane, so a reference from an earlier call must not be used
        // afterwards.
        pane = std::make_unique<GeneralViewController>();
        // The modifiers and the answer are read at the moment of the click, so a test may change
        // them after the pane is made.
        pane->currentModifiers = [this] { return modifiers; };
        pane->confirm = [this](const QString &question) {
            questions.append(question);
            return answer;
        };
        pane->updater = [this] { return &updater; };
        updater.setFeedURLProvider([this] {
            // Notes the beta setting as it is when the updater asks for the feed, which shows
            // whether the answer was stored before the check began.
            feedAskedWithBeta.append(platform.standardDefaults().boolForKey("checksForBetaUpdates"));
            return QString();
        });
        return *pane;
    }

    // Finds an alert by its object name among the windows on screen. A hidden one does not count,
    // and null means that none is showing.
    static QMessageBox *visibleAlert(const char *objectName)
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String(objectName) && widget->isVisible())
                return qobject_cast<QMessageBox *>(widget);
        return nullptr;
    }

    QTemporaryDir home;
    Platform platform;
    EnglishStrings strings;
    UpdaterController updater;
    std::unique_ptr<GeneralViewController> pane;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool answer = true;
    QStringList questions;
    QList<bool> feedAskedWithBeta;

private:
    QByteArray m_oldHome;
};

TEST_F(GeneralPaneTest, theRowsShowTheirTextsAndTheStateOfNow)
{
    // Switched on before the pane is made, so the checked box shows that the pane reads the
    // present state. No value means that no error was reported.
    ASSERT_EQ(AutoStartHelper::setEnabled(true), std::nullopt);
    GeneralViewController &general = makePane();
    EXPECT_EQ(general.launchLabel->text(), QStringLiteral("Launch:"));
    EXPECT_EQ(general.autoStartButton->text(), QStringLiteral("Start at Login"));
    EXPECT_TRUE(general.autoStartButton->isChecked());
    EXPECT_EQ(general.updatesLabel->text(), QStringLiteral("Updates:"));
    EXPECT_EQ(general.versionLabel->text(), QStringLiteral("Current Version: 1.2 (77)"));
    EXPECT_EQ(general.checkForUpdatesButton->text(), QStringLiteral("Check for Updates"));
    EXPECT_EQ(general.supportLabel->text(), QStringLiteral("Support"));
    EXPECT_EQ(general.sendFeedbackButton->text(), QStringLiteral("Send Feedback"));
    EXPECT_EQ(general.quitLabel->text(), QStringLiteral("Quit:"));
    EXPECT_EQ(general.quitInTranslatorButton->text(), QStringLiteral("Quit Tavrelin"));
    EXPECT_EQ(general.soundLabel->text(), QStringLiteral("Sound:"));
    EXPECT_EQ(general.enableSoundEffectButton->text(), QStringLiteral("Enable Sound Effect"));
    EXPECT_TRUE(general.enableSoundEffectButton->isChecked()) << "the registered Frog";

    // A missing version hides the build number too: 77 is still set, yet both places show a
    // question mark. A new pane is made to read the changed version.
    setAppVersionAndBuild(QString(), QStringLiteral("77"));
    EXPECT_EQ(makePane().versionLabel->text(), QStringLiteral("Current Version: ? (?)"));
}

// An empty name means silence. Switching off forgets the name, so "Glass" comes back as "Frog"
// after two clicks and not as "Glass".
TEST_F(GeneralPaneTest, theSoundSwitchInvertsTheStoredName)
{
    const struct
    {
        const char *name;
        std::optional<QString> stored; // none: the registered default
        bool checkedBefore;
        QString afterOneClick;
        QString afterTwoClicks;
    } cases[] = {
        {"the registered Frog", std::nullopt, true, QString(), QStringLiteral("Frog")},
        {"another sound", QStringLiteral("Glass"), true, QString(), QStringLiteral("Frog")},
        {"silence", QString(), false, QStringLiteral("Frog"), QString()},
    };
    for (const auto &c : cases) {
        UserDefaults &defaults = platform.sharedDefaults();
        // Clears what the case before has stored; a case without a stored value then sees the
        // registered default.
        defaults.removeObject(SettingsKey::soundEffectName);
        if (c.stored)
            defaults.setValue(SettingsKey::soundEffectName, *c.stored);
        GeneralViewController &general = makePane();
        EXPECT_EQ(general.enableSoundEffectButton->isChecked(), c.checkedBefore) << c.name;
        general.enableSoundEffectButton->click();
        EXPECT_EQ(defaults.stringForKey(SettingsKey::soundEffectName), c.afterOneClick) << c.name;
        EXPECT_EQ(general.enableSoundEffectButton->isChecked(), !c.checkedBefore) << c.name;
        general.enableSoundEffectButton->click();
        EXPECT_EQ(defaults.stringForKey(SettingsKey::soundEffectName), c.afterTwoClicks) << c.name;
    }
}

TEST_F(GeneralPaneTest, theLoginSwitchWritesTheEntryAndComesBackWhenItCannot)
{
    GeneralViewController &general = makePane();
    ASSERT_FALSE(general.autoStartButton->isChecked());
    // The first click writes the entry and the second takes it away. Both are checked through
    // AutoStartHelper, not by the look of the switch.
    general.autoStartButton->click();
    EXPECT_TRUE(AutoStartHelper::isEnabled());
    general.autoStartButton->click();
    EXPECT_FALSE(AutoStartHelper::isEnabled());
    EXPECT_EQ(visibleAlert("setAutoStartFailedAlert"), nullptr);

    // A file where the autostart folder belongs.
    ASSERT_TRUE(QDir(home.filePath(QStringLiteral("autostart"))).removeRecursively());
    // The earlier clicks have left a real folder here, which had to go before a file could take
    // its name. With a file in its place the folder cannot be made, so the next attempt to switch
    // on must fail.
    QFile blocker(home.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    general.autoStartButton->click();
    // The click had already checked the box, so the pane has to take it back for the switch to
    // match the missing entry.
    EXPECT_FALSE(general.autoStartButton->isChecked());
    EXPECT_FALSE(AutoStartHelper::isEnabled());
    QMessageBox *alert = visibleAlert("setAutoStartFailedAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Set Auto Start Failed!"));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("autostart")))
        << alert->informativeText().toStdString();
}

TEST_F(GeneralPaneTest, anAltClickOnCheckForUpdatesFirstOffersToSwitchTheBetaFeed)
{
    UserDefaults &standard = platform.standardDefaults();
    const struct
    {
        const char *name;
        Qt::KeyboardModifiers modifiers;
        // No value means that the setting was never stored, which counts as off.
        std::optional<bool> betaBefore;
        bool answer;
        QStringList questions;
        bool betaAfter;
    } cases[] = {
        {"a plain click", Qt::NoModifier, std::nullopt, true, {}, false},
        {"Alt, switched on",
         Qt::AltModifier,
         std::nullopt,
         true,
         {QStringLiteral("Would you like to check for beta updates?")},
         true},
        {"Alt, cancelled",
         Qt::AltModifier,
         std::nullopt,
         false,
         {QStringLiteral("Would you like to check for beta updates?")},
         false},
        {"Alt, switched off",
         Qt::AltModifier,
         true,
         true,
         {QStringLiteral("Would you like to turn off beta updates?")},
         false},
    };
    for (const auto &c : cases) {
        // Every case starts from its own setting and empty records, as the fixture keeps both from
        // one case to the next.
        standard.removeObject("checksForBetaUpdates");
        if (c.betaBefore)
            standard.setValue("checksForBetaUpdates", *c.betaBefore);
        questions.clear();
        feedAskedWithBeta.clear();
        modifiers = c.modifiers;
        answer = c.answer;
        // The spy must exist before the click, because the check is expected to have finished when
        // click() returns; no event loop runs in between.
        QSignalSpy checks(&updater, &UpdaterController::checkFinished);

        makePane().checkForUpdatesButton->click();

        EXPECT_EQ(questions, c.questions) << c.name;
        EXPECT_EQ(standard.boolForKey("checksForBetaUpdates"), c.betaAfter) << c.name;
        ASSERT_EQ(checks.size(), 1) << c.name << ": the check runs in every case";
        EXPECT_TRUE(checks.first().first().value<UpdaterController::Result>().userInitiated) << c.name;
        // One entry means that the feed was asked for once. For "Alt, switched on" it must be
        // true: the question is answered and the setting stored before the check asks for the
        // feed. Cancelling leaves the setting alone but does not stop the check.
        EXPECT_EQ(feedAskedWithBeta, QList<bool>{c.betaAfter}) << c.name << ": on the feed just chosen";
        // Removes the alert of this check, so the next case starts without it.
        delete updater.resultAlert();
    }
}

// The settings file goes along with every feedback here; Alt adds the log after it. The names are
// compared in order.
TEST_F(GeneralPaneTest, anAltClickOnSendFeedbackAttachesTheRecentLog)
{
    const struct
    {
        Qt::KeyboardModifiers modifiers;
        QStringList files;
    } cases[] = {
        {Qt::NoModifier, {QStringLiteral("AppSettings.txt")}},
        {Qt::AltModifier, {QStringLiteral("AppSettings.txt"), QStringLiteral("AppLog.txt")}},
    };
    for (const auto &c : cases) {
        // A new recorder in each pass, so exactly one call is expected each time.
        RecordingXdgEmail xdgEmail;
        modifiers = c.modifiers;
        makePane().sendFeedbackButton->click();
        const QList<QStringList> calls = xdgEmail.calls();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(RecordingXdgEmail::option(calls.first(), QStringLiteral("--subject")),
                  QStringLiteral("Tavrelin Feedback"));
        QStringList names;
        // Only the file names are compared, as the folder they are written to does not matter
        // here.
        for (const QString &file : RecordingXdgEmail::attachments(calls.first()))
            names.append(QFileInfo(file).fileName());
        EXPECT_EQ(names, c.files);
    }
}

} // namespace
