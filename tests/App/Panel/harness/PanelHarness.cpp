// The program as it starts for real, plus a control pipe through which an end-to-end test opens the panel
// windows the way the hot key and the menus will, and a state file in which it reads what the panels show.
//
//     tavrelin-panel-harness --control <fifo> --state <file>
//
// Commands, one per line: show-panel (at the appearPosition setting), show-window, close-window, hide-panel,
// state (writes the state file, then renames it into place).
#include "App/Core/AppDelegate.h"
#include "App/Core/Settings.h"
#include "App/Panel/MainContainerViewController.h"
#include "App/Panel/MainWindowController.h"
#include "App/Panel/PasteViewController.h"
#include "Platform/Platform.h"
#include "support/harness/HarnessControl.h"

#include <QApplication>
#include <QTranslator>

namespace {

QString rectText(const QRect &r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

void writeState(AppDelegate &delegate, const QString &path)
{
    QStringList lines;
    PasteFloatPanel *panel = delegate.pasteFloatPanel();
    lines << QStringLiteral("panelVisible=%1").arg(panel && panel->isVisible());
    if (panel) {
        lines << QStringLiteral("panelKey=%1").arg(panel->isKeyWindow());
        lines << QStringLiteral("panelGeometry=") + rectText(panel->geometry());
        lines << QStringLiteral("panelWindow=%1").arg(panel->winId());
        lines << QStringLiteral("panelPreviousActiveWindow=%1").arg(panel->previousActiveWindow());
        lines << QStringLiteral("panelTranslucent=%1").arg(panel->isTranslucent());
    }
    if (auto *content = qobject_cast<MainContainerViewController *>(delegate.floatingMainViewController.data())) {
        PasteViewController *shell = content->pasteViewController();
        lines << QStringLiteral("headerHeight=%1").arg(shell->headerHeight());
        lines << QStringLiteral("searchText=") + shell->searchField()->text();
        lines << QStringLiteral("searchFocused=%1").arg(shell->searchField()->hasFocus());
        lines << QStringLiteral("searchCursor=%1").arg(shell->searchField()->cursorPosition());
    }
    lines << QStringLiteral("queryText=") + delegate.windowViewModel->queryText();
    lines << QStringLiteral("inSearchMode=%1").arg(delegate.windowViewModel->inSearchMode());
    lines << QStringLiteral("isStandaloneWindow=%1").arg(delegate.windowViewModel->isStandaloneWindow());
    auto *window = qobject_cast<MainWindowController *>(delegate.mainWindowController.data());
    lines << QStringLiteral("windowVisible=%1").arg(window && window->isVisible());
    if (window) {
        lines << QStringLiteral("windowFrame=") + rectText(window->frame());
        lines << QStringLiteral("windowId=%1").arg(window->winId());
    }
    HarnessControl::writeStateFile(path, lines);
}

void run(AppDelegate &delegate, const QString &command, const QString &statePath)
{
    if (command == QLatin1String("show-panel"))
        delegate.showFloatPanel(PasteFloatPanel::currentAppearPosition());
    else if (command == QLatin1String("show-window"))
        Q_EMIT delegate.windowViewModel->showWindow(WindowViewModel::WindowType::standaloneWindow());
    else if (command == QLatin1String("close-window") && delegate.mainWindowController)
        delegate.mainWindowController->close();
    else if (command == QLatin1String("hide-panel"))
        delegate.hideFloatPanel(false);
    else if (command == QLatin1String("state"))
        writeState(delegate, statePath);
}

} // namespace

int main(int argc, char *argv[])
{
    HarnessControl::prepareEnvironment();
    QApplication application(argc, argv);
    HarnessControl control(application);
    const QString statePath = control.statePath();

    QTranslator strings;
    if (strings.load(QStringLiteral(":/i18n/tavrelin_en.qm")))
        QApplication::installTranslator(&strings);

    AppDelegate::setUpPlatform();
    AppDelegate delegate;
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();

    if (!control.listen([&](const QString &line) { run(delegate, line, statePath); }))
        return 2;
    return application.exec();
}
