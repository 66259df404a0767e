#pragma once
// The General pane: launch at login, the current version with a check for updates, the support e-mail, quitting
// and the copy sound. It keeps no state: the check boxes are read from the autostart entry and the setting
// soundEffectName when the pane is made, and each control writes at once. Alt held while clicking Check for
// Updates offers to switch the beta feed first; held while clicking Send Feedback it attaches the recent log.
#include "App/Preferences/PreferencesPane.h"

#include <QPointer>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class UpdaterController;

class GeneralViewController : public PreferencesPane
{
    Q_OBJECT
public:
    static constexpr QSize paneSize{600, 250};

    explicit GeneralViewController(QWidget *parent = nullptr);

    QPointer<QLabel> launchLabel;
    QPointer<QCheckBox> autoStartButton;
    QPointer<QLabel> versionLabel;
    QPointer<QLabel> updatesLabel;
    QPointer<QPushButton> checkForUpdatesButton;
    QPointer<QLabel> supportLabel;
    QPointer<QPushButton> sendFeedbackButton;
    QPointer<QLabel> quitLabel;
    QPointer<QPushButton> quitInTranslatorButton;
    QPointer<QLabel> soundLabel;
    QPointer<QCheckBox> enableSoundEffectButton;

    void toggleAutoStart();
    void toggleSoundEffect();
    void checkForUpdates();
    void sendFeedback();

    // The modifiers of the click being handled; the application's and the display server's unless replaced.
    std::function<Qt::KeyboardModifiers()> currentModifiers;
    // Asks the beta question and answers whether OK was chosen; a modal alert unless replaced.
    std::function<bool(const QString &question)> confirm;
    // The updater a check goes to; the application delegate's unless replaced.
    std::function<UpdaterController *()> updater;

private:
    void viewDidLoad();
};
