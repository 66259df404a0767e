// The program as it starts for real, plus a control pipe through which an end-to-end test works the Sync pane,
// the sync alerts and the item list's sync indicator, and a state file in which it reads what they show and what
// the sync engine is doing. Addresses of the program's own scheme come back through the `url` command (the test's
// xdg-open writes them into the pipe, as the desktop hands them to the running program).
//
//     tavrelin-sync-harness --control <fifo> --state <file>
//
// Commands, one per line:
//   settings <pane>               shows the Settings window on that pane ("sync", "general", ...)
//   close-settings                closes the Settings window
//   click <objectName>            clicks the visible button of that name
//   press <alertName> <text>      clicks the button with that text on the visible alert of that name
//   url <address>                 the address as the desktop hands it to the program
//   paste <text>                  pastes the stored item with that text, as the item list does
//   show-panel | hide-panel       the float panel
//   clear-history                 forgets the status lines seen so far
//   state                         writes the state file, then renames it into place
// The state's status.history holds every status line the Sync pane showed while open, in order (a line that
// stays only a moment, such as the one of a short upload, is still seen).
#include "App/Core/AppDelegate.h"
#include "App/Panel/MainContainerViewController.h"
#include "App/Panel/PasteFloatPanel.h"
#include "App/Panel/PasteItemViewController.h"
#include "App/Panel/PasteViewController.h"
#include "App/Panel/WindowViewModel.h"
#include "App/Preferences/PreferencesWindowController.h"
#include "App/Sync/SyncAlerts.h"
#include "App/Sync/SyncService.h"
#include "ProgramHarness.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PersistenceController.h"
#include "support/harness/HarnessControl.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

namespace {

QStringList statusHistory;

QWidget *visibleWidgetNamed(const QString &name)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (window->objectName() == name)
            return window;
        for (QWidget *widget : window->findChildren<QWidget *>(name))
            if (widget->isVisible())
                return widget;
    }
    return nullptr;
}

QList<QMessageBox *> visibleAlerts()
{
    QList<QMessageBox *> alerts;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *alert = qobject_cast<QMessageBox *>(window); alert && alert->isVisible())
            alerts << alert;
    // Window-modal alerts are children of the Settings window.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (qobject_cast<PreferencesWindowController *>(window))
            for (QMessageBox *alert : window->findChildren<QMessageBox *>())
                if (alert->isVisible() && !alerts.contains(alert))
                    alerts << alert;
    return alerts;
}

PreferencesWindowController *settingsWindow(AppDelegate &delegate)
{
    return qobject_cast<PreferencesWindowController *>(delegate.preferencesWindowController.data());
}

PasteItemViewController *floatingItemList(AppDelegate &delegate)
{
    auto *content = qobject_cast<MainContainerViewController *>(delegate.floatingMainViewController.data());
    PasteViewController *shell = content ? content->pasteViewController() : nullptr;
    return shell ? qobject_cast<PasteItemViewController *>(shell->pasteItemViewController()) : nullptr;
}

QString oneLine(QString text)
{
    return text.replace(u'\n', u' ');
}

QString statusKind(const CloudSyncManager::SyncStatus &status)
{
    switch (status.kind()) {
    case CloudSyncManager::SyncStatus::Kind::syncing:
        return QStringLiteral("syncing");
    case CloudSyncManager::SyncStatus::Kind::waitingForRetry:
        return QStringLiteral("waitingForRetry");
    case CloudSyncManager::SyncStatus::Kind::stop:
        break;
    }
    return QStringLiteral("stop");
}

// The status line as the label lays it out: its plain text, and for a line with a link the link's address,
// colour, underline and centre on screen, and the colour of the text around it.
void writeStatusLine(QStringList &lines, const QLabel *label)
{
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    if (label->textFormat() == Qt::RichText)
        document.setHtml(label->text());
    else
        document.setPlainText(label->text());
    document.setTextWidth(label->contentsRect().width());
    lines << QStringLiteral("status.text=") + oneLine(document.toPlainText());
    lines << QStringLiteral("status.rich=%1").arg(label->textFormat() == Qt::RichText);
    lines
        << QStringLiteral("status.selectable=%1").arg(bool(label->textInteractionFlags() & Qt::TextSelectableByMouse));
    const int top = (label->contentsRect().height() - int(document.size().height())) / 2;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor()) {
                if (!fragment.text().trimmed().isEmpty())
                    lines << QStringLiteral("status.restColor=") + format.foreground().color().name(QColor::HexArgb);
                continue;
            }
            lines << QStringLiteral("status.link=") + format.anchorHref();
            lines << QStringLiteral("status.linkText=") + fragment.text();
            lines << QStringLiteral("status.linkColor=") + format.foreground().color().name(QColor::HexArgb);
            lines << QStringLiteral("status.linkUnderline=%1").arg(format.fontUnderline());
            const QTextLayout *layout = block.layout();
            const int start = fragment.position() - block.position();
            const QTextLine line = layout->lineForTextPosition(start);
            const qreal x = (line.cursorToX(start) + line.cursorToX(start + fragment.length())) / 2;
            const QPointF inBlock = layout->position() + QPointF(x, line.y() + line.height() / 2);
            const QPoint centre =
                label->mapToGlobal(label->contentsRect().topLeft() + QPoint(0, top) + inBlock.toPoint());
            lines << QStringLiteral("status.linkAt=%1 %2").arg(centre.x()).arg(centre.y());
        }
    }
    lines << QStringLiteral("status.secondaryColor=") +
                 label->palette().color(QPalette::PlaceholderText).name(QColor::HexArgb);
}

QLabel *statusLabel(AppDelegate &delegate)
{
    PreferencesWindowController *window = settingsWindow(delegate);
    QWidget *pane = window && window->isVisible() ? window->contentPane() : nullptr;
    return pane ? pane->findChild<QLabel *>(QStringLiteral("syncStatusLabel")) : nullptr;
}

void recordStatusLine(AppDelegate &delegate)
{
    const QLabel *label = statusLabel(delegate);
    if (!label)
        return;
    QTextDocument document;
    if (label->textFormat() == Qt::RichText)
        document.setHtml(label->text());
    else
        document.setPlainText(label->text());
    const QString text = oneLine(document.toPlainText());
    if (statusHistory.isEmpty() || statusHistory.last() != text)
        statusHistory << text;
}

void writeState(AppDelegate &delegate, const QString &path)
{
    recordStatusLine(delegate);
    QStringList lines;
    lines << QStringLiteral("status.history=") + statusHistory.join(u'|');
    lines << QStringLiteral("storeLoaded=%1").arg(PersistenceController::shared().isLoaded());
    SyncService &service = SyncService::shared();
    const CloudSyncManager::SyncStatus status = service.syncStatus();
    lines << QStringLiteral("hasServer=%1").arg(service.hasServer());
    lines << QStringLiteral("syncStatus=") + statusKind(status);
    lines << QStringLiteral("syncError=") + (status.error() ? QString::number(status.error()->code()) : QString());
    lines << QStringLiteral("lastSync=") + service.lastSyncDescription();

    QStringList alertNames;
    for (QMessageBox *alert : visibleAlerts()) {
        const QString name = alert->objectName();
        alertNames << name;
        lines
            << QStringLiteral("alert.%1=%2 | %3").arg(name, oneLine(alert->text()), oneLine(alert->informativeText()));
        QStringList buttons;
        for (QAbstractButton *button : alert->buttons())
            buttons << button->text();
        lines << QStringLiteral("alert.%1.buttons=").arg(name) + buttons.join(u'|');
        lines << QStringLiteral("alert.%1.icon=%2").arg(name).arg(int(alert->icon()));
        // On the Settings window (window-modal) or on its own (application-modal).
        const bool onWindow = qobject_cast<PreferencesWindowController *>(alert->parentWidget());
        lines << QStringLiteral("alert.%1.onSettings=%2").arg(name).arg(onWindow);
    }
    lines << QStringLiteral("alerts=") + alertNames.join(u',');

    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *menu = qobject_cast<QMenu *>(window);
        if (!menu || !menu->isVisible())
            continue;
        QStringList entries;
        int index = 0;
        for (QAction *action : menu->actions()) {
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
            const QPoint centre = menu->mapToGlobal(menu->actionGeometry(action).center());
            lines << QStringLiteral("menu.%1=%2 %3").arg(index++).arg(centre.x()).arg(centre.y());
        }
        lines << QStringLiteral("menuName=") + menu->objectName();
        lines << QStringLiteral("menuEntries=") + entries.join(u'|');
    }

    PreferencesWindowController *window = settingsWindow(delegate);
    lines << QStringLiteral("settingsVisible=%1").arg(window && window->isVisible());
    if (window && window->isVisible()) {
        lines << QStringLiteral("pane=") + window->selectedItemIdentifier();
        if (QWidget *pane = window->contentPane()) {
            if (auto *box = pane->findChild<QCheckBox *>(QStringLiteral("enableSyncButton")))
                lines << QStringLiteral("switch=%1").arg(box->isChecked());
            if (auto *label = pane->findChild<QLabel *>(QStringLiteral("syncStatusLabel")))
                writeStatusLine(lines, label);
        }
    }

    PasteFloatPanel *panel = delegate.pasteFloatPanel();
    lines << QStringLiteral("panelVisible=%1").arg(panel && panel->isVisible());
    if (PasteItemViewController *list = floatingItemList(delegate)) {
        lines << QStringLiteral("syncProgressVisible=%1").arg(list->syncProgressIndicator()->isVisible());
        lines << QStringLiteral("syncErrorVisible=%1").arg(list->syncErrorButton()->isVisible());
    }
    HarnessControl::writeStateFile(path, lines);
}

PasteItem *itemWithText(const QString &text)
{
    ManagedObjectContext *context = PersistenceController::shared().viewContext();
    for (PasteItem *item : context->fetch<PasteItem>(PasteItem::createAllItemsFetchRequest()))
        if (item->text() == text)
            return item;
    return nullptr;
}

WindowViewModel::PreferenceTab tabNamed(const QString &name)
{
    using Tab = WindowViewModel::PreferenceTab;
    if (name == u"sync")
        return Tab::sync;
    if (name == u"shortcuts")
        return Tab::shortcuts;
    if (name == u"about")
        return Tab::about;
    return Tab::general;
}

void run(AppDelegate &delegate, const QString &line, const QString &statePath)
{
    const QString command = line.section(u' ', 0, 0);
    const QString arguments = line.section(u' ', 1);
    if (command == u"settings") {
        Q_EMIT delegate.windowViewModel->showWindow(WindowViewModel::WindowType::preferences(tabNamed(arguments)));
    } else if (command == u"close-settings") {
        if (PreferencesWindowController *window = settingsWindow(delegate))
            window->close();
    } else if (command == u"click") {
        if (auto *button = qobject_cast<QAbstractButton *>(visibleWidgetNamed(arguments)))
            button->click();
    } else if (command == u"press") {
        const QString name = arguments.section(u' ', 0, 0);
        const QString text = arguments.section(u' ', 1);
        for (QMessageBox *alert : visibleAlerts())
            if (alert->objectName() == name)
                for (QAbstractButton *button : alert->buttons())
                    if (button->text() == text) {
                        button->click();
                        return;
                    }
    } else if (command == u"url") {
        delegate.handleGetURLEvent(arguments);
    } else if (command == u"paste") {
        if (PasteItem *item = itemWithText(arguments))
            Q_EMIT delegate.windowViewModel->pasteOrCopyPasteItems(
                CopyPasteAction{CopyPasteAction::Action::paste, PreferTextType::plainText, {item}});
    } else if (command == u"show-panel") {
        delegate.showFloatPanel(PasteFloatPanel::currentAppearPosition());
    } else if (command == u"hide-panel") {
        delegate.hideFloatPanel(false);
    } else if (command == u"clear-history") {
        statusHistory.clear();
    } else if (command == u"state") {
        writeState(delegate, statePath);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    return runProgramHarness(
        argc, argv,
        [](AppDelegate &delegate, const QString &line, const QString &statePath, const QString &) {
            run(delegate, line, statePath);
        },
        {},
        // As the program does at launch: the address leads to the alerts.
        [](AppDelegate &delegate) {
            QObject::connect(&delegate, &AppDelegate::showSyncStatusRequested, &delegate,
                             [] { SyncAlerts::shared().showSyncStatus(); });
            auto *watch = new QTimer(&delegate);
            watch->setInterval(10);
            QObject::connect(watch, &QTimer::timeout, &delegate, [&delegate] { recordStatusLine(delegate); });
            watch->start();
        });
}
