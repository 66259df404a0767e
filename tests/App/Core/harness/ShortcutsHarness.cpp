// The program as it starts for real, plus a control pipe through which an end-to-end test records shortcuts the
// way the Shortcuts settings store them and works the Exclusion Rules pane, and a state file in which it reads
// what the program shows. Keys themselves are pressed with xdotool.
//
//     tavrelin-shortcuts-harness --control <fifo> --state <file>
//
// Commands, one per line:
//   record <shortcut-key> <keyCode> <modifierFlags>   stores the shortcut's dictionary under the key
//   remove <shortcut-key>                             stores the empty dictionary of a removed shortcut
//   exclusion-rules                                   opens the settings window at the Exclusion Rules pane
//   click <objectName>                                clicks the visible button of that name
//   select-rule <row>                                 selects a row of the pane's list
//   tab <index>                                       shows a tab of the pane (0 By Apps, 1 Other Rules)
//   focus <objectName>                                activates the window of the widget and focuses it
//   state                                             writes the state file, then renames it into place
#include "App/Core/AppDelegate.h"
#include "App/Core/LocalKeyMonitor.h"
#include "App/Core/Settings.h"
#include "App/Core/Shortcut.h"
#include "App/Core/WindowFitting.h"
#include "App/Preferences/ExclusionRulesViewController.h"
#include "App/Preferences/PreferencesWindowController.h"
#include "HUDKit/HUD.h"
#include "Platform/Platform.h"
#include "ProgramHarness.h"
#include "TavrelinKit/PersistenceController.h"
#include "support/harness/HarnessControl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QTimer>
#include <QTranslator>

namespace {

ExclusionRulesViewController *exclusionPane(AppDelegate &delegate)
{
    auto *window = qobject_cast<PreferencesWindowController *>(delegate.preferencesWindowController.data());
    return window ? qobject_cast<ExclusionRulesViewController *>(window->exclusionRulesViewController()) : nullptr;
}

void writeState(AppDelegate &delegate, const QString &path, const QString &lastHudText)
{
    QStringList lines;
    lines << QStringLiteral("storeLoaded=%1").arg(PersistenceController::shared().isLoaded());
    PasteFloatPanel *panel = delegate.pasteFloatPanel();
    lines << QStringLiteral("panelVisible=%1").arg(panel && panel->isVisible());
    lines << QStringLiteral("panelKey=%1").arg(panel && panel->isKeyWindow());
    lines << QStringLiteral("quickInsertMode=%1").arg(int(delegate.windowViewModel->quickInsertMode()));
    lines << QStringLiteral("inSearchMode=%1").arg(delegate.windowViewModel->inSearchMode());
    lines << QStringLiteral("localMonitor=%1").arg(bool(delegate.localEventMonitor));
    lines << QStringLiteral("unavailable=") + delegate.unavailableGlobalShortcuts.join(u',');
    lines << QStringLiteral("lastHudText=") + lastHudText;
    QStringList alerts;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
            alerts << widget->objectName();
    lines << QStringLiteral("alerts=") + alerts.join(u',');
    if (auto *window = qobject_cast<PreferencesWindowController *>(delegate.preferencesWindowController.data());
        window && window->isVisible()) {
        const QRect frame = window->frameGeometry();
        lines << QStringLiteral("preferencesFrame=%1 %2 %3 %4")
                     .arg(frame.x())
                     .arg(frame.y())
                     .arg(frame.width())
                     .arg(frame.height());
        lines << QStringLiteral("preferencesPane=") + window->selectedItemIdentifier();
        lines << QStringLiteral("preferencesScrolls=%1").arg(fittedScrollArea(window) != nullptr);
    }
    if (ExclusionRulesViewController *pane = exclusionPane(delegate)) {
        QStringList rows;
        for (int row = 0; row < pane->tableView->rowCount(); ++row)
            rows << (pane->tableView->item(row, 0) ? pane->tableView->item(row, 0)->text() : QString());
        lines << QStringLiteral("rules=") + rows.join(u'|');
        lines << QStringLiteral("chooserVisible=%1").arg(pane->openPanel && pane->openPanel->isVisible());
        lines << QStringLiteral("sizeLimitText=") + pane->ignoreClipboardDataLargerThanTextField->text();
        lines << QStringLiteral("sizeLimitInvalid=%1")
                     .arg(pane->ignoreClipboardDataLargerThanTextField->property("invalid").toBool());
    }
    HarnessControl::writeStateFile(path, lines);
}

void run(AppDelegate &delegate, const QString &line, const QString &statePath, const QString &lastHudText)
{
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const QString &command = words.first();
    if (command == u"record" && words.size() == 4) {
        sharedDefaults().setValue(words[1], Shortcut::make(words[2].toInt(), words[3].toULongLong()).dictionary());
    } else if (command == u"remove" && words.size() == 2) {
        sharedDefaults().setValue(words[1], QVariantMap());
    } else if (command == u"exclusion-rules") {
        delegate.showPreferencesWindow(WindowViewModel::PreferenceTab::general);
        if (auto *window = qobject_cast<PreferencesWindowController *>(delegate.preferencesWindowController.data()))
            window->showExclusionRulesPane();
    } else if (command == u"click" && words.size() == 2) {
        if (auto *button = qobject_cast<QAbstractButton *>(visibleWidgetNamed(words[1])))
            button->click();
    } else if (command == u"select-rule" && words.size() == 2) {
        if (ExclusionRulesViewController *pane = exclusionPane(delegate)) {
            QTableWidget *table = pane->tableView;
            table->selectionModel()->select(table->model()->index(words[1].toInt(), 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    } else if (command == u"tab" && words.size() == 2) {
        if (ExclusionRulesViewController *pane = exclusionPane(delegate))
            pane->tabView->setCurrentIndex(words[1].toInt());
    } else if (command == u"focus" && words.size() == 2) {
        if (QWidget *widget = visibleWidgetNamed(words[1])) {
            widget->window()->raise();
            widget->window()->activateWindow();
            widget->setFocus(Qt::OtherFocusReason);
        }
    } else if (command == u"state") {
        writeState(delegate, statePath, lastHudText);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    return runProgramHarness(argc, argv, run);
}
