/*
 * Decides whether the panel consumes a key event (true) or lets it travel on (false). Nothing is
 * consumed without a model or while the panel window is not key. Otherwise a modifier change sets
 * the quick-insert mode, a key typed with the quick-paste modifiers held asks the model to insert
 * an item, and Escape steps back out of the panel's current state.
 */
#include "App/Core/LocalKeyMonitor.h"

#include "App/Core/AccessibilityGuide.h"
#include "App/Core/Settings.h"
#include "App/Panel/WindowViewModel.h"
#include "Platform/AccessibilityTrust.h"
#include "Platform/KeyTable.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"

namespace {
const Logger &logger()
{
    static const Logger log(QStringLiteral("AppDelegate"));
    return log;
}

bool passOn()
{
    logger().debug("Pass event to first responder to handle");
    return false;
}
} // namespace

LocalKeyMonitor::LocalKeyMonitor(WindowViewModel *windowViewModel, Hooks hooks, QObject *parent)
    : QObject(parent), m_windowViewModel(windowViewModel), m_hooks(std::move(hooks))
{}

// Extra modifiers do not matter: with a mask of 0b0100, flags of 0b0110 still count as held. A
// negative setting never does.
bool LocalKeyMonitor::isQuickPasteHeld(quint64 modifierFlags, qint64 quickPaste)
{
    if (quickPaste < 0)
        return false;
    const quint64 mask = quint64(quickPaste);
    return (modifierFlags & mask) == mask;
}

bool LocalKeyMonitor::handleLocalKeyEvent(const KeyEvent &event)
{
    WindowViewModel *model = m_windowViewModel;
    if (!model)
        return false;
    if (!m_hooks.isPanelWindowKey || !m_hooks.isPanelWindowKey())
        return false;

    const quint64 flags = event.modifierFlags & ModifierFlags::deviceIndependentFlagsMask;
    const bool held = isQuickPasteHeld(flags, sharedDefaults().integerForKey(SettingsKey::quickPaste));

    if (event.type == KeyEvent::Type::flagsChanged) {
        model->setQuickInsertMode(held ? QuickInsertMode::insertOnly : QuickInsertMode::turnOff);
        return passOn();
    }

    // What was typed is the user's own: neither the key nor its characters are logged.
    if (held)
        return pasteByQuickInsertKey(event) || passOn();
    // Reached only without the quick-paste modifiers, so Escape pressed together with them goes to
    // pasteByQuickInsertKey() first.
    if (event.keyCode != escapeKeyCode)
        return passOn();

    // One press handles one state, in this order; the panel is hidden only when none of the others
    // applies.
    if (model->inSearchMode())
        Q_EMIT model->quitSearchMode();
    else if (model->titleTextFieldFocused())
        Q_EMIT model->loseTitleFieldFocus();
    else if (model->isDisplayingQuickPreview)
        Q_EMIT model->closeQuickPreivew();
    else if (m_hooks.hideFloatPanel)
        m_hooks.hideFloatPanel();
    return true;
}

// True only once the insert has been requested; on false the caller passes the key on.
bool LocalKeyMonitor::pasteByQuickInsertKey(const KeyEvent &event)
{
    WindowViewModel *model = m_windowViewModel;
    if (!model)
        return false;
    // The range check must precede the cast, which would wrap: 0x10024 would become 0x24 and match
    // another key.
    const std::optional<TavrelinKeyCode> code = event.keyCode < 0 || event.keyCode > 0xffff
                                                    ? std::nullopt
                                                    : TavrelinKeyCodes::fromRawValue(quint16(event.keyCode));
    if (!code || !model->availableKeyCodes.contains(*code)) {
        logger().info("Simulate paste item: no avaiable key code");
        return false;
    }
    // Checked after the key lookup, so a key that stands for no item does not raise the permission
    // alert.
    if (!Platform::shared().accessibilityTrust().isTrusted(false)) {
        logger().error("Simulate paste item: accessibility permission denied");
        if (m_hooks.showAccessibilityPermissionAlert)
            m_hooks.showAccessibilityPermissionAlert();
        else
            showAccessibilityPermissionAlert();
        return false;
    }
    Q_EMIT model->performQuickInsert(*code);
    return true;
}
