// Global hot keys from the recorded shortcuts, the key equivalents of the panel commands, the local key monitor
// and the actions behind them: show or hide the panel, empty the clipboard, empty the history, paste the newest
// item as plain text.
#include "App/Core/AppDelegate.h"

#include "App/Core/ConfirmationAlert.h"
#include "App/Core/HUDContentView.h"
#include "App/Core/LocalKeyMonitor.h"
#include "App/Core/Settings.h"
#include "App/Core/Shortcut.h"
#include "App/Panel/MainWindowController.h"
#include "HUDKit/HUD.h"
#include "Platform/HotKeyCenter.h"
#include "Platform/KeyMonitor.h"
#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"
#include "Platform/Platform.h"
#include "TavrelinKit/PersistenceController.h"

#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {
const Logger &logger()
{
    static const Logger log(QStringLiteral("AppDelegate"));
    return log;
}

// The actions bound as global hot keys, in the order they are registered.
constexpr ShortcutKey globalShortcutKeys[] = {ShortcutKey::showInterface, ShortcutKey::emptyClipboard,
                                              ShortcutKey::emptyItems, ShortcutKey::pasteAsPlainText};

// The name of a global action as the Shortcuts settings label it, without the label's colon.
QString actionName(ShortcutKey key)
{
    QString name;
    switch (key) {
    case ShortcutKey::showInterface:
        //% "Activate Tavrelin:"
        name = qtTrId("shortcuts.activate-tavrelin");
        break;
    case ShortcutKey::emptyClipboard:
        //% "Empty Clipboard:"
        name = qtTrId("shortcuts.clear-clipboard");
        break;
    case ShortcutKey::emptyItems:
        //% "Empty Saved Items:"
        name = qtTrId("shortcuts.empty-items");
        break;
    case ShortcutKey::pasteAsPlainText:
        //% "Paste the Most Recent Item as Plain Text:"
        name = qtTrId("shortcuts.paste-as-plain-text");
        break;
    default:
        name = rawValue(key);
        break;
    }
    while (name.endsWith(u':') || name.endsWith(u'\uff1a'))
        name.chop(1);
    return name;
}

// The recorded key strokes of the taken shortcuts, in the text the alert shows.
void showShortcutsUnavailableAlert(const QStringList &lines)
{
    auto *alert = new QMessageBox;
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setObjectName(QStringLiteral("shortcuts-unavailable"));
    alert->setIcon(QMessageBox::Warning);
    //% "Shortcut Not Available"
    const QString title = qtTrId("shortcuts.shortcut-not-available");
    alert->setWindowTitle(title);
    alert->setText(title);
    //% "Another program already uses these shortcuts, so they do nothing in Tavrelin. "
    //% "Record other shortcuts in the Shortcuts settings."
    alert->setInformativeText(qtTrId("shortcuts.used-by-another-program") + QStringLiteral("\n\n") + lines.join(u'\n'));
    //% "OK"
    alert->addButton(qtTrId("common.ok-for-sure"), QMessageBox::AcceptRole);
    // Not modal: the program keeps working, only without these keys.
    alert->show();
    alert->raise();
    alert->activateWindow();
}
} // namespace

void AppDelegate::registerGlobalShortcuts()
{
    updateMenuKeyEquivalents();

    HotKeyCenter &center = Platform::shared().hotKeyCenter();
    connect(&center, &HotKeyCenter::hotKeyPressed, this, &AppDelegate::performShortcutAction, Qt::UniqueConnection);
    center.unregisterAllHotKeys();

    const UserDefaults &defaults = sharedDefaults();
    QStringList taken;
    QStringList newlyTaken;
    QStringList reported;
    for (ShortcutKey key : globalShortcutKeys) {
        const std::optional<Shortcut> shortcut = Shortcut::recorded(key, defaults);
        if (!shortcut)
            continue;
        const QString identifier = rawValue(key);
        if (!shortcut->canBeGlobal()) {
            logger().error("The shortcut of %1 has no modifier and is not registered", identifier);
            continue;
        }
        switch (center.registerHotKey(identifier, shortcut->keyCode, shortcut->modifierFlags)) {
        case HotKeyCenter::Registration::Registered:
            break;
        case HotKeyCenter::Registration::KeyTaken: {
            logger().error("The shortcut of %1 is used by another program", identifier);
            taken.append(identifier);
            // A key stroke is reported once; recording another one, or the same again later, is news.
            const QString stroke =
                QStringLiteral("%1 %2 %3").arg(identifier).arg(shortcut->keyCode).arg(shortcut->modifierFlags);
            reported.append(stroke);
            if (!reportedUnavailableShortcuts.contains(stroke)) {
                const QString keys = shortcut->keySequence().toString(QKeySequence::NativeText);
                newlyTaken.append(keys.isEmpty() ? actionName(key)
                                                 : QStringLiteral("%1 (%2)").arg(actionName(key), keys));
            }
            break;
        }
        case HotKeyCenter::Registration::UnknownKey:
            logger().error("The shortcut of %1 names no key of this keyboard", identifier);
            break;
        case HotKeyCenter::Registration::Unavailable:
            logger().info("This session offers no global shortcuts");
            break;
        }
    }
    unavailableGlobalShortcuts = taken;
    reportedUnavailableShortcuts = reported;
    if (!newlyTaken.isEmpty())
        showShortcutsUnavailableAlert(newlyTaken);
}

void AppDelegate::updateMenuKeyEquivalents()
{
    auto makeItem = [this](QPointer<QAction> &item, const char *name, std::function<void()> action) {
        if (item)
            return;
        item = new QAction(this);
        item->setObjectName(QString::fromLatin1(name));
        item->setShortcutContext(Qt::WidgetShortcut);
        connect(item, &QAction::triggered, this, std::move(action));
    };
    makeItem(resetStateMenuItem, "resetStateMenuItem", [this] { windowViewModel->resetToDefaultState(); });
    makeItem(showPreviousListMenuItem, "showPreviousListMenuItem",
             [this] { Q_EMIT windowViewModel->selectList(WindowViewModel::SelectionTarget::previous); });
    makeItem(showNextListMenuItem, "showNextListMenuItem",
             [this] { Q_EMIT windowViewModel->selectList(WindowViewModel::SelectionTarget::next); });
    makeItem(selectListQuicklyMenuItem, "selectListQuicklyMenuItem",
             [this] { Q_EMIT windowViewModel->quickSelectList(); });

    const std::pair<ShortcutKey, QAction *> items[] = {
        {ShortcutKey::resetState, resetStateMenuItem},
        {ShortcutKey::showPreviousList, showPreviousListMenuItem},
        {ShortcutKey::showNextList, showNextListMenuItem},
        {ShortcutKey::quickSelectList, selectListQuicklyMenuItem},
    };
    const UserDefaults &defaults = sharedDefaults();
    for (const auto &[key, item] : items) {
        const std::optional<Shortcut> shortcut = Shortcut::recorded(key, defaults);
        if (shortcut && shortcut->keyEquivalent()) {
            item->setShortcut(shortcut->keySequence());
            item->setData(shortcut->dictionary());
        } else {
            item->setShortcut(QKeySequence());
            item->setData(QVariant());
        }
    }

    // One monitor for the program's windows carries the key equivalents always and the local monitor's rules
    // while capture runs, in that order of precedence.
    if (!keyEventMonitor) {
        keyEventMonitor = new KeyMonitor(this);
        QPointer<AppDelegate> self(this);
        keyEventMonitor->start([self](const KeyEvent &event) { return self && self->handleKeyEvent(event); });
    }
}

bool AppDelegate::handleKeyEvent(const KeyEvent &event)
{
    if (localEventMonitor && localEventMonitor->handleLocalKeyEvent(event))
        return true;
    if (event.type != KeyEvent::Type::keyDown)
        return false;
    PasteFloatPanel *panel = pasteFloatPanel();
    const bool panelWindowIsKey = (panel && panel->isVisible() && panel->isKeyWindow()) ||
                                  (mainWindowController && mainWindowController->isActiveWindow());
    if (!panelWindowIsKey)
        return false;
    for (QAction *item : {resetStateMenuItem.data(), showPreviousListMenuItem.data(), showNextListMenuItem.data(),
                          selectListQuicklyMenuItem.data()}) {
        if (!item || !item->isEnabled())
            continue;
        const std::optional<Shortcut> shortcut = Shortcut::fromDictionary(item->data());
        if (shortcut && shortcut->matches(event.keyCode, event.modifierFlags)) {
            item->trigger();
            return true;
        }
    }
    return false;
}

void AppDelegate::startEventMonitors()
{
    if (localEventMonitor)
        return;
    QPointer<AppDelegate> self(this);
    LocalKeyMonitor::Hooks hooks;
    hooks.isPanelWindowKey = [self] {
        if (!self)
            return false;
        PasteFloatPanel *panel = self->pasteFloatPanel();
        if (panel && panel->isVisible() && panel->isKeyWindow())
            return true;
        return self->mainWindowController && self->mainWindowController->isActiveWindow();
    };
    hooks.hideFloatPanel = [self] {
        if (self)
            self->hideFloatPanel(true);
    };
    localEventMonitor = new LocalKeyMonitor(windowViewModel, std::move(hooks), this);
    if (!keyEventMonitor)
        updateMenuKeyEquivalents();
}

void AppDelegate::stopEventMonitors()
{
    delete localEventMonitor.data();
}

void AppDelegate::performShortcutAction(const QString &raw)
{
    const std::optional<ShortcutKey> key = fromRawValue<ShortcutKey>(raw);
    if (!key)
        return;
    switch (*key) {
    case ShortcutKey::showInterface: {
        const PasteFloatPanel::AppearPosition position = PasteFloatPanel::currentAppearPosition();
        if (QWidget *detached = mainWindowController) {
            if (position == PasteFloatPanel::AppearPosition::cursor) {
                if (auto *window = qobject_cast<MainWindowController *>(detached))
                    window->setFrame(QRect(QCursor::pos(), window->frame().size()));
                else
                    detached->move(QCursor::pos());
            }
            // In front, but the application does not take the keyboard from the window the user is in.
            detached->show();
            detached->raise();
            return;
        }
        PasteFloatPanel *panel = pasteFloatPanel();
        if (panel && panel->isVisible()) {
            hideFloatPanel(true);
            return;
        }
        // The tray has no highlighted state for its item; the panel simply hangs under it.
        showFloatPanel(position);
        return;
    }
    case ShortcutKey::resetState:
    case ShortcutKey::showPreviousList:
    case ShortcutKey::showNextList:
    case ShortcutKey::quickSelectList:
        // These act through their key equivalents in the panel windows.
        return;
    case ShortcutKey::emptyClipboard: {
        // The stored change count stays: capture sees the emptied clipboard at its next tick.
        Platform::shared().generalPasteboard().clearContents();
        auto *content = new HUDContentView;
        //% "Clipboard is Emptied"
        content->titleLabel->setText(qtTrId("tavrelin.clipboard-is-emptied"));
        HUD::show(content, HUDConfiguration(10, HUDConfiguration::HUDPosition::center, 0.5, false));
        return;
    }
    case ShortcutKey::emptyItems:
        confirmAndRemoveAllItems();
        return;
    case ShortcutKey::pasteAsPlainText:
        Q_EMIT windowViewModel->pasteAsPlainText();
        return;
    }
}

void AppDelegate::confirmAndRemoveAllItems()
{
    if (!confirmDestructiveAction(QStringLiteral("clean-items"),
                                  //% "⚠️ All items will be removed ⚠️"
                                  qtTrId("tavrelin.clean-items-warning-title"),
                                  //% "The items can not be recovered if you continue to remove."
                                  qtTrId("tavrelin.clean-items-warning-description")))
        return;

    PersistenceController &store = PersistenceController::shared();
    store.performBackgroundTask([&store](ManagedObjectContext *context) {
        store.removeAllItems(context, [](const std::optional<StoreError> &error) {
            if (error)
                logger().error("Emptying the history failed: %1", error->message());
        });
    });
}
