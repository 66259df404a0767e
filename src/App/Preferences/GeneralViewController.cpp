/*
 * Builds a form of five rows and ties its controls to the stored settings, the autostart entry and
 * the updater. The constructor installs three replaceable hooks, creates the widgets, connects
 * their clicks and only then fills in texts and check marks. After that, work starts from a click,
 * whose handler reads the current state and writes a setting or starts an action. The handlers
 * reach the modifiers, the beta question and the updater through the hooks, so replacing one
 * affects the next click.
 */
#include "App/Preferences/GeneralViewController.h"

#include "App/Core/AppDelegate.h"
#include "App/Core/Settings.h"
#include "App/Desktop/FeedbackMail.h"
#include "App/Desktop/UpdaterController.h"
#include "AutoStartKit/AutoStartHelper.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "UtilityKit/AppInfo.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Kept as a plain string in the standard defaults, apart from the SettingsKey values read through
// sharedDefaults(). Renaming it would lose the choice already stored.
constexpr const char *betaUpdatesKey = "checksForBetaUpdates";

// A control at its own size at the start of its row, so that only the control itself takes clicks.
QHBoxLayout *rowOf(QWidget *control)
{
    // Created without a parent; the form takes ownership when the row is passed to addRow.
    auto *row = new QHBoxLayout;
    row->addWidget(control);
    row->addStretch();
    return row;
}

// Blocks in a nested event loop until the alert closes, then compares the clicked button with OK
// by pointer. Cancel, Escape and closing the window all give false, so only an explicit OK, or
// Enter on the default button, agrees.
bool confirmWithAlert(QWidget *parent, const QString &question)
{
    QMessageBox alert(QMessageBox::Information, QString(), question, QMessageBox::NoButton, parent);
    alert.setObjectName(QStringLiteral("betaUpdatesAlert"));
    //% "OK"
    QPushButton *ok = alert.addButton(qtTrId("common.ok"), QMessageBox::AcceptRole);
    //% "Cancel"
    alert.addButton(qtTrId("common.cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(ok);
    alert.exec();
    return alert.clickedButton() == ok;
}
} // namespace

GeneralViewController::GeneralViewController(QWidget *parent) : PreferencesPane(paneSize, parent)
{
    setObjectName(QStringLiteral("GeneralView"));
    // The first source reflects the events handled so far, the second asks the platform for the
    // keys down right now. They are combined with OR, so Alt counts if either one reports it.
    currentModifiers = [] { return QGuiApplication::keyboardModifiers() | QGuiApplication::queryKeyboardModifiers(); };
    // window() is evaluated when the question is asked, so the alert belongs to the window that
    // holds the pane at that time, even if the pane was placed there after construction.
    confirm = [this](const QString &question) { return confirmWithAlert(window(), question); };
    // Looked up anew on every call, so the pane can be built while there is no delegate; the
    // result is then null and callers have to test for it.
    updater = []() -> UpdaterController * {
        AppDelegate *delegate = AppDelegate::shared();
        return delegate ? delegate->updaterController() : nullptr;
    };

    auto *form = new QFormLayout(this);
    form->setContentsMargins(40, 30, 40, 30);
    form->setVerticalSpacing(16);
    form->setHorizontalSpacing(16);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    launchLabel = new QLabel(this);
    autoStartButton = new QCheckBox(this);
    autoStartButton->setObjectName(QStringLiteral("autoStartButton"));
    form->addRow(launchLabel, rowOf(autoStartButton));

    updatesLabel = new QLabel(this);
    auto *updatesRow = new QHBoxLayout;
    versionLabel = new QLabel(this);
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    checkForUpdatesButton = new QPushButton(this);
    checkForUpdatesButton->setObjectName(QStringLiteral("checkForUpdatesButton"));
    updatesRow->addWidget(versionLabel);
    updatesRow->addSpacing(12);
    updatesRow->addWidget(checkForUpdatesButton);
    updatesRow->addStretch();
    form->addRow(updatesLabel, updatesRow);

    supportLabel = new QLabel(this);
    sendFeedbackButton = new QPushButton(this);
    sendFeedbackButton->setObjectName(QStringLiteral("sendFeedbackButton"));
    form->addRow(supportLabel, rowOf(sendFeedbackButton));

    quitLabel = new QLabel(this);
    quitInTranslatorButton = new QPushButton(this);
    quitInTranslatorButton->setObjectName(QStringLiteral("quitInTranslatorButton"));
    form->addRow(quitLabel, rowOf(quitInTranslatorButton));

    soundLabel = new QLabel(this);
    enableSoundEffectButton = new QCheckBox(this);
    enableSoundEffectButton->setObjectName(QStringLiteral("enableSoundEffectButton"));
    form->addRow(soundLabel, rowOf(enableSoundEffectButton));

    // Clicks only: the pane's own corrections of a check box must not count as the user's.
    connect(autoStartButton, &QCheckBox::clicked, this, &GeneralViewController::toggleAutoStart);
    connect(enableSoundEffectButton, &QCheckBox::clicked, this, &GeneralViewController::toggleSoundEffect);
    connect(checkForUpdatesButton, &QPushButton::clicked, this, &GeneralViewController::checkForUpdates);
    connect(sendFeedbackButton, &QPushButton::clicked, this, &GeneralViewController::sendFeedback);
    // Ends the program at once, as the status menu's Quit does.
    connect(quitInTranslatorButton, &QPushButton::clicked, this, [] { QCoreApplication::exit(0); });

    // Has to come after the widgets are created, because it dereferences them all.
    viewDidLoad();
}

void GeneralViewController::viewDidLoad()
{
    //% "Launch:"
    launchLabel->setText(qtTrId("general.launch"));
    autoStartButton->setChecked(AutoStartHelper::isEnabled());
    //% "Start at Login"
    autoStartButton->setText(qtTrId("menu.start-at-login"));
    //% "Support"
    supportLabel->setText(qtTrId("general.support"));
    //% "Send Feedback"
    sendFeedbackButton->setText(qtTrId("general.send-feedback"));
    //% "Quit:"
    quitLabel->setText(qtTrId("general.quit:"));
    //% "Quit %1"
    quitInTranslatorButton->setText(qtTrId("general.quit-%@").arg(QLatin1String(AppInfo::displayName)));
    //% "Sound:"
    soundLabel->setText(qtTrId("general.sound"));
    //% "Enable Sound Effect"
    enableSoundEffectButton->setText(qtTrId("general.enable-sound-effect"));
    // A missing name and an empty one both mean sound off; any other text, such as "Frog", checks
    // the box.
    enableSoundEffectButton->setChecked(
        !sharedDefaults().stringForKey(SettingsKey::soundEffectName).value_or(QString()).isEmpty());
    //% "Updates:"
    updatesLabel->setText(qtTrId("general.updates"));
    //% "Check for Updates"
    checkForUpdatesButton->setText(qtTrId("general.check-for-updates"));
    // With version 1.2 and build 34 the English text reads "Current Version: 1.2 (34)".
    const auto [version, build] = appVersionAndBuild();
    //% "Current Version: %1 (%2)"
    versionLabel->setText(qtTrId("general.current-version: %@ (%@)").arg(version, build));
}

void GeneralViewController::toggleAutoStart()
{
    // The box has already flipped when clicked arrives, so this is the state the user asked for,
    // not the old one.
    const bool wanted = autoStartButton->isChecked();
    // A returned value means failure and carries the error text. The box goes back to its former
    // state before the alert opens, so it doesn't show the refused state behind it. For example, a
    // failed switch-on leaves it unchecked.
    if (const std::optional<QString> error = AutoStartHelper::setEnabled(wanted)) {
        autoStartButton->setChecked(!wanted);
        AutoStartHelper::showSetAutoStartFailedAlert(*error, window());
    }
}

void GeneralViewController::toggleSoundEffect()
{
    // The stored name decides, not the check box: a click always inverts the setting.
    const QString name = sharedDefaults().stringForKey(SettingsKey::soundEffectName).value_or(QString());
    // "Frog" becomes empty, and the next click stores "Frog" again. Another name is not
    // remembered: after two clicks it has been replaced by "Frog".
    sharedDefaults().setValue(SettingsKey::soundEffectName, name.isEmpty() ? QStringLiteral("Frog") : QString());
}

void GeneralViewController::checkForUpdates()
{
    // The modifiers are read before the alert opens, so letting go of Alt while it is up makes no
    // difference.
    if (currentModifiers().testFlag(Qt::AltModifier)) {
        UserDefaults &defaults = Platform::shared().standardDefaults();
        const bool beta = defaults.boolForKey(betaUpdatesKey);
        const QString question = beta ?
                                      //% "Would you like to turn off beta updates?"
                                     qtTrId("general.check-beta-updates.turn-off")
                                      :
                                      //% "Would you like to check for beta updates?"
                                     qtTrId("general.check-beta-updates.turn-on");
        // Only OK writes, and it stores the opposite of the value the question was worded from.
        // Cancel leaves the setting alone but does not stop the check below, and a new choice is
        // stored before that check starts.
        if (confirm(question))
            defaults.setValue(betaUpdatesKey, !beta);
    }
    // Without an updater the click does nothing more, though a beta choice made above stays
    // stored.
    if (UpdaterController *controller = updater())
        controller->checkForUpdates();
}

void GeneralViewController::sendFeedback()
{
    // Alt is evaluated as an argument, before the mail is composed, so releasing the key
    // afterwards does not change the log choice.
    composeFeedbackMail(std::nullopt, std::nullopt,
                        currentModifiers().testFlag(Qt::AltModifier) ? FeedbackLog::attached : FeedbackLog::none);
}
