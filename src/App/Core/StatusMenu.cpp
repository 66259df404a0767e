/*
 * Builds the status menu as a snapshot: titles and check marks are set once from the current state
 * and are not updated afterwards. Each command is an action with a fixed object name whose trigger
 * calls the matching method of the delegate, so no command is carried out here. The delegate and
 * its window view model must exist before the menu is made.
 */
#include "App/Core/StatusMenu.h"

#include "App/Core/AppDelegate.h"
#include "App/Core/Settings.h"
#include "AutoStartKit/AutoStartHelper.h"
#include "Platform/Logger.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("AppDelegate"));
    return log;
}

// Holding Alt while choosing Send Feedback attaches the log; the menu style closes a menu on an Alt press, so
// the menu lets Alt pass without closing.
class KeepOpenOnAlt : public QObject
{
public:
    using QObject::QObject;

protected:
    // Returning true ends the event here, so the menu never sees Alt pressed or released; other
    // keys go on to it as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Alt)
                return true;
        return QObject::eventFilter(watched, event);
    }
};

QAction *addCommand(QMenu *menu, const QString &title, const char *name)
{
    QAction *action = menu->addAction(title);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}
} // namespace

QMenu *StatusMenu::make(AppDelegate *delegate, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // The filter is a child of the menu and is deleted along with it.
    menu->installEventFilter(new KeepOpenOnAlt(menu));
    const bool monitoring = delegate->windowViewModel->monitorPasteboard();

    //% "Stop Monitoring Clipboard"
    const QString stopTitle = qtTrId("menu.stop-monitoring-clipboard");
    //% "Resume Monitoring Clipboard"
    const QString resumeTitle = qtTrId("menu.resume-monitoring-clipboard");
    QAction *pause = addCommand(menu, monitoring ? stopTitle : resumeTitle, togglePauseAndResume);
    // Passing the delegate as the context object ends the connection when the delegate is
    // destroyed, so the captured pointer is not used after that. The other commands are connected
    // the same way.
    QObject::connect(pause, &QAction::triggered, delegate, [delegate] { delegate->onTogglePauseAndResumeTavrelin(); });

    //% "Clipboard Monitoring Interval"
    QMenu *intervalMenu = menu->addMenu(qtTrId("menu.clipboard-monitoring-interval"));
    // The titles stand in the order of StatusMenu::intervals, since one tag indexes both: tag 1 is
    // the 0.5 second entry. A new interval needs a title at the same place.
    const QString intervalTitles[] = {
        //% "Very Frequent (0.1 Second)"
        qtTrId("menu.very-frequent"),
        //% "Frequent (0.5 Second)"
        qtTrId("menu.frequent"),
        //% "Normal (1 Second)"
        qtTrId("menu.normal"),
    };
    // Compared exactly: an interval set to anything else (an environment override, say) checks no entry.
    const double current = sharedDefaults().doubleForKey(SettingsKey::monitorPasteboardInterval);
    // The tag is captured by value, so each entry passes its own index to the delegate, not the
    // interval in seconds.
    for (int tag = 0; tag < int(std::size(intervals)); ++tag) {
        QAction *choice = addCommand(intervalMenu, intervalTitles[tag], setMonitorPasteboardInterval);
        choice->setData(tag);
        choice->setCheckable(true);
        choice->setChecked(current == intervals[tag]);
        QObject::connect(choice, &QAction::triggered, delegate,
                         [delegate, tag] { delegate->onSetMonitorPasteboardInterval(tag); });
    }
    intervalMenu->addSeparator();

    menu->addSeparator();
    //% "Database View"
    QAction *database = addCommand(menu, qtTrId("menu.database-view"), openDatabase);
    QObject::connect(database, &QAction::triggered, delegate, [delegate] { delegate->onOpenDatabase(); });

    menu->addSeparator();
    //% "Settings..."
    QAction *settings = addCommand(menu, qtTrId("menu.settings..."), openSettingsWindow);
    QObject::connect(settings, &QAction::triggered, delegate, [delegate] { delegate->onOpenSettingsWindow(); });
    //% "Start at Login"
    QAction *startAtLogin = addCommand(menu, qtTrId("menu.start-at-login"), toggleStartAtLogin);
    startAtLogin->setCheckable(true);
    // Setting the check mark in code does not emit triggered, so building the menu never toggles
    // the login setting; only the user's choice does.
    startAtLogin->setChecked(AutoStartHelper::isEnabled());
    QObject::connect(startAtLogin, &QAction::triggered, delegate, [delegate] { delegate->onToggleStartAtLogin(); });

    menu->addSeparator();
    //% "About"
    QAction *aboutAction = addCommand(menu, qtTrId("settings.about"), about);
    QObject::connect(aboutAction, &QAction::triggered, delegate, [delegate] { delegate->onAbout(); });
    //% "Send Feedback"
    QAction *feedback = addCommand(menu, qtTrId("general.send-feedback"), sendFeedback);
    QObject::connect(feedback, &QAction::triggered, delegate, [delegate] { delegate->onSendFeedback(); });

    menu->addSeparator();
    //% "Quit"
    QAction *quitAction = addCommand(menu, qtTrId("menu.quit"), quit);
    QObject::connect(quitAction, &QAction::triggered, delegate, [delegate] { delegate->onQuitApp(); });

    // The title of the first command tells which state the menu was built for: the stop title
    // means monitoring was on.
    logger().debug("Status menu built: %1", pause->text());
    return menu;
}
