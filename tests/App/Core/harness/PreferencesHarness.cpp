// The program as it starts for real, plus a control pipe through which an end-to-end test works the Settings
// window's controls by name, and a state file in which it reads what the window, its alerts, the open menu and the
// panel show. The tray menu is opened, and its entries chosen, with real clicks; keys are pressed with xdotool.
//
//     tavrelin-preferences-harness --control <fifo> --state <file>
//
// Commands, one per line:
//   click <objectName>            clicks the visible button of that name (an alert's buttons too)
//   choose <objectName> <index>   chooses an item of the visible pop-up of that name, as the user does
//   pane <identifier>             chooses the Settings toolbar item of that identifier ("advanced", "about", ...)
//   close-alerts                  closes every alert on screen
//   record <settingsKey>          starts recording in the Shortcuts pane's row of that key
//   delete-stats <row>            deletes a row of the About pane's statistics list, as its context menu does
//   state                         writes the state file, then renames it into place
#include "App/Core/AppDelegate.h"
#include "App/Panel/PasteFloatPanel.h"
#include "App/Panel/WindowViewModel.h"
#include "App/Preferences/AboutViewController.h"
#include "App/Preferences/PreferencesWindowController.h"
#include "App/Preferences/ShortcutsViewController.h"
#include "HUDKit/HUD.h"
#include "ProgramHarness.h"
#include "TavrelinKit/PersistenceController.h"
#include "support/harness/HarnessControl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>

namespace {

PreferencesWindowController *settingsWindow(AppDelegate &delegate)
{
    return qobject_cast<PreferencesWindowController *>(delegate.preferencesWindowController.data());
}

QString oneLine(QString text)
{
    return text.replace(u'\n', u' ');
}

void writeState(AppDelegate &delegate, const QString &path, const QString &lastHudText)
{
    QStringList lines;
    lines << QStringLiteral("storeLoaded=%1").arg(PersistenceController::shared().isLoaded());
    PasteFloatPanel *panel = delegate.pasteFloatPanel();
    lines << QStringLiteral("panelVisible=%1").arg(panel && panel->isVisible());
    lines << QStringLiteral("panelGeometry=%1 %2").arg(panel ? panel->x() : -1).arg(panel ? panel->y() : -1);
    lines << QStringLiteral("quickInsertMode=%1").arg(int(delegate.windowViewModel->quickInsertMode()));
    lines << QStringLiteral("lastHudText=") + lastHudText;
    QStringList alerts;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<QMessageBox *>(widget); alert && alert->isVisible()) {
            alerts << alert->objectName();
            lines << QStringLiteral("alert.%1=%2 | %3")
                         .arg(alert->objectName(), oneLine(alert->text()), oneLine(alert->informativeText()));
            lines << QStringLiteral("alert.%1.modality=%2").arg(alert->objectName()).arg(int(alert->windowModality()));
        }
        // The open menu and where its entries are on screen.
        if (auto *menu = qobject_cast<QMenu *>(widget); menu && menu->isVisible()) {
            for (QAction *action : menu->actions()) {
                if (action->objectName().isEmpty())
                    continue;
                const QPoint centre = menu->mapToGlobal(menu->actionGeometry(action).center());
                lines << QStringLiteral("menu.%1=%2 %3").arg(action->objectName()).arg(centre.x()).arg(centre.y());
            }
        }
    }
    lines << QStringLiteral("alerts=") + alerts.join(u',');
    if (PreferencesWindowController *window = settingsWindow(delegate); window && window->isVisible()) {
        lines << QStringLiteral("pane=") + window->selectedItemIdentifier();
        lines << QStringLiteral("windowTitle=") + window->windowTitle();
        QWidget *pane = window->contentPane();
        for (QWidget *widget : pane ? pane->findChildren<QWidget *>() : QList<QWidget *>()) {
            const QString name = widget->objectName();
            if (name.isEmpty() || name.startsWith(u"qt_"))
                continue;
            if (auto *label = qobject_cast<QLabel *>(widget))
                lines << QStringLiteral("text.%1=%2").arg(name, oneLine(label->text()));
            else if (auto *box = qobject_cast<QCheckBox *>(widget))
                lines << QStringLiteral("checked.%1=%2").arg(name).arg(box->isChecked());
            else if (auto *popUp = qobject_cast<QComboBox *>(widget)) {
                QStringList items;
                for (int i = 0; i < popUp->count(); ++i)
                    items << popUp->itemText(i);
                lines << QStringLiteral("selected.%1=%2").arg(name, popUp->currentText());
                lines << QStringLiteral("items.%1=%2").arg(name, items.join(u'|'));
            } else if (auto *recorder = qobject_cast<ShortcutRecorder *>(widget)) {
                lines << QStringLiteral("recorder.%1=%2").arg(name, recorder->displayText());
                lines << QStringLiteral("recording.%1=%2").arg(name).arg(recorder->isRecording());
            } else if (auto *button = qobject_cast<QAbstractButton *>(widget))
                lines << QStringLiteral("button.%1=%2").arg(name, button->text());
        }
        if (auto *about = qobject_cast<AboutViewController *>(pane); about && about->aboutView())
            lines << QStringLiteral("stats=") + about->aboutView()->rowTexts().join(u'|');
    }
    HarnessControl::writeStateFile(path, lines);
}

void run(AppDelegate &delegate, const QString &line, const QString &statePath, const QString &lastHudText)
{
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const QString &command = words.first();
    if (command == u"click" && words.size() == 2) {
        if (auto *button = qobject_cast<QAbstractButton *>(visibleWidgetNamed(words[1])))
            button->click();
    } else if (command == u"choose" && words.size() == 3) {
        if (auto *popUp = qobject_cast<QComboBox *>(visibleWidgetNamed(words[1]))) {
            const int index = words[2].toInt();
            popUp->setCurrentIndex(index);
            Q_EMIT popUp->activated(index);
        }
    } else if (command == u"pane" && words.size() == 2) {
        if (PreferencesWindowController *window = settingsWindow(delegate))
            for (QAction *item : window->toolbar()->actions())
                if (item->objectName() == words[1])
                    item->trigger();
    } else if (command == u"close-alerts") {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
                widget->close();
    } else if (command == u"record" && words.size() == 2) {
        if (auto *recorder = qobject_cast<ShortcutRecorder *>(visibleWidgetNamed(words[1]))) {
            recorder->window()->activateWindow();
            recorder->beginRecording();
        }
    } else if (command == u"delete-stats" && words.size() == 2) {
        PreferencesWindowController *window = settingsWindow(delegate);
        if (auto *about = window ? qobject_cast<AboutViewController *>(window->contentPane()) : nullptr)
            about->aboutView()->deleteRow(words[1].toInt());
    } else if (command == u"state") {
        writeState(delegate, statePath, lastHudText);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    return runProgramHarness(argc, argv, run);
}
