// The program as it starts for real, plus a control pipe through which an end-to-end test opens the General pane,
// reads where its controls are (the test clicks them with xdotool, Alt held or not) and what they show, and asks
// for support mails with a given subject and body. Copy sounds are counted instead of played.
//
//     tavrelin-general-harness --control <fifo> --state <file>
//
// TAVRELIN_E2E_PROGRAM in the environment names the program the autostart entry starts.
//
// Commands, one per line:
//   general                 opens the settings window at the General pane
//   mail <subject>|<body>   composeFeedbackMail with that subject and body (each may be empty, never absent)
//   state                   writes the state file, then renames it into place
#include "App/Core/AppDelegate.h"
#include "App/Core/Settings.h"
#include "App/Core/StatusMenu.h"
#include "App/Desktop/FeedbackMail.h"
#include "App/Desktop/UpdaterController.h"
#include "App/Preferences/GeneralViewController.h"
#include "App/Preferences/PreferencesWindowController.h"
#include "AutoStartKit/AutoStartHelper.h"
#include "Platform/Platform.h"
#include "Platform/SoundPlayer.h"
#include "ProgramHarness.h"
#include "TavrelinKit/PersistenceController.h"
#include "support/harness/HarnessControl.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace {

class CountingSoundPlayer : public SoundPlayer
{
public:
    bool play(const QString &name, float) override
    {
        played.append(name);
        return true;
    }
    QStringList played;
};

GeneralViewController *generalPane(AppDelegate &delegate)
{
    auto *window = qobject_cast<PreferencesWindowController *>(delegate.preferencesWindowController.data());
    return window ? qobject_cast<GeneralViewController *>(window->generalViewController()) : nullptr;
}

QString center(QWidget *widget)
{
    if (!widget || !widget->isVisible())
        return QString();
    const QPoint point = widget->mapToGlobal(widget->rect().center());
    return QStringLiteral("%1 %2").arg(point.x()).arg(point.y());
}

void writeState(AppDelegate &delegate, const QString &path, const CountingSoundPlayer &sounds)
{
    QStringList lines;
    lines << QStringLiteral("storeLoaded=%1").arg(PersistenceController::shared().isLoaded());
    lines << QStringLiteral("autoStartEnabled=%1").arg(AutoStartHelper::isEnabled());
    std::unique_ptr<QMenu> menu(StatusMenu::make(&delegate));
    const auto *menuItem = menu->findChild<QAction *>(QLatin1String(StatusMenu::toggleStartAtLogin));
    lines << QStringLiteral("menuStartAtLogin=%1").arg(menuItem && menuItem->isChecked());
    const std::optional<QString> sound = sharedDefaults().stringForKey(SettingsKey::soundEffectName);
    lines << QStringLiteral("soundEffectName=") +
                 (sound ? QStringLiteral("\"%1\"").arg(*sound) : QStringLiteral("none"));
    lines << QStringLiteral("soundsPlayed=%1").arg(sounds.played.size());
    QStringList alerts;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (!box || !box->isVisible())
            continue;
        alerts << box->objectName();
        lines << QStringLiteral("alert.%1.text=").arg(box->objectName()) + box->text();
        lines << QStringLiteral("alert.%1.details=").arg(box->objectName()) +
                     QString(box->informativeText()).replace(u'\n', u' ');
    }
    lines << QStringLiteral("alerts=") + alerts.join(u',');
    if (GeneralViewController *pane = generalPane(delegate); pane && pane->isVisible()) {
        lines << QStringLiteral("autoStartChecked=%1").arg(pane->autoStartButton->isChecked());
        lines << QStringLiteral("soundChecked=%1").arg(pane->enableSoundEffectButton->isChecked());
        lines << QStringLiteral("version=") + pane->versionLabel->text();
        const QList<QWidget *> controls = {pane->autoStartButton.data(), pane->checkForUpdatesButton.data(),
                                           pane->sendFeedbackButton.data(), pane->quitInTranslatorButton.data(),
                                           pane->enableSoundEffectButton.data()};
        for (QWidget *control : controls)
            lines << QStringLiteral("at.") + control->objectName() + u'=' + center(control);
    }
    HarnessControl::writeStateFile(path, lines);
}

void run(AppDelegate &delegate, const QString &line, const QString &statePath, const CountingSoundPlayer &sounds)
{
    if (line == u"general") {
        delegate.showPreferencesWindow(WindowViewModel::PreferenceTab::general);
    } else if (line.startsWith(u"mail ")) {
        const QString rest = line.mid(5);
        const qsizetype bar = rest.indexOf(u'|');
        composeFeedbackMail(rest.left(bar), bar < 0 ? QString() : rest.mid(bar + 1), FeedbackLog::none);
    } else if (line == u"state") {
        writeState(delegate, statePath, sounds);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    CountingSoundPlayer *soundPlayer = nullptr;
    return runProgramHarness(
        argc, argv,
        [&soundPlayer](AppDelegate &delegate, const QString &line, const QString &statePath, const QString &) {
            run(delegate, line, statePath, *soundPlayer);
        },
        [&soundPlayer] {
            QApplication::setApplicationVersion(QStringLiteral(TAVRELIN_VERSION));
            auto sounds = std::make_unique<CountingSoundPlayer>();
            soundPlayer = sounds.get();
            Platform::shared().setSoundPlayer(std::move(sounds));
            if (qEnvironmentVariableIsSet("TAVRELIN_E2E_PROGRAM"))
                AutoStartHelper::setExecutablePath(qEnvironmentVariable("TAVRELIN_E2E_PROGRAM"));
        });
}
