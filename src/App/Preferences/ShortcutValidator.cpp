/*
 * Looks for a reason to refuse a shortcut, in three steps from near to far: the delegate's rows,
 * the stored shortcuts of four panel commands, then a trial registration with the hot key center.
 * The first objection is returned and the later steps are skipped, so the trial is made just for
 * shortcuts that passed the others.
 */
#include "App/Preferences/ShortcutValidator.h"

#include "App/Core/Settings.h"
#include "Platform/HotKeyCenter.h"
#include "Platform/Platform.h"

#include <QCoreApplication>

namespace {
// A grab that only asks the X server whether the key stroke is free, released at once.
const QString trialIdentifier = QStringLiteral("shortcut-validation-trial");

QString commandTitle(ShortcutKey key)
{
    switch (key) {
    case ShortcutKey::resetState:
        //% "Reset State"
        return qtTrId("shortcuts.command-reset-state");
    case ShortcutKey::showPreviousList:
        //% "Select Previous List"
        return qtTrId("shortcuts.command-select-previous-list");
    case ShortcutKey::showNextList:
        //% "Select Next List"
        return qtTrId("shortcuts.command-select-next-list");
    default:
        //% "Quick Select List"
        return qtTrId("shortcuts.command-quick-select-list");
    }
}
} // namespace

std::optional<QString> ShortcutValidator::validate(const Shortcut &shortcut) const
{
    QString reason;
    if (m_delegate && !m_delegate->shortcutValidatorIsShortcutValid(shortcut, &reason))
        return reason;
    if (std::optional<QString> menu = menuConflict(shortcut))
        return menu;
    return systemConflict(shortcut);
}

// Compares with the stored settings and leaves out the key being recorded, so a command can be
// given its present shortcut again. Key code and modifiers must both match: Ctrl+K does not clash
// with Ctrl+Shift+K.
std::optional<QString> ShortcutValidator::menuConflict(const Shortcut &shortcut) const
{
    const QString recordingKey = m_delegate ? m_delegate->shortcutValidatorRecordingKey() : QString();
    for (ShortcutKey key : {ShortcutKey::resetState, ShortcutKey::showPreviousList, ShortcutKey::showNextList,
                            ShortcutKey::quickSelectList}) {
        if (rawValue(key) == recordingKey)
            continue;
        const std::optional<Shortcut> used = Shortcut::recorded(key, sharedDefaults());
        if (used && used->keyCode == shortcut.keyCode && used->modifierFlags == shortcut.modifierFlags)
            //% "the panel's command “%1” uses it."
            return qtTrId("shortcuts.used-by-command-%1").arg(commandTitle(key));
    }
    return std::nullopt;
}

std::optional<QString> ShortcutValidator::systemConflict(const Shortcut &shortcut) const
{
    HotKeyCenter &center = Platform::shared().hotKeyCenter();
    const HotKeyCenter::Registration result =
        center.registerHotKey(trialIdentifier, shortcut.keyCode, shortcut.modifierFlags);
    // Undone whatever the result was, before it is looked at. KeyTaken alone counts as a conflict;
    // other results let the shortcut pass.
    center.unregisterHotKey(trialIdentifier);
    if (result == HotKeyCenter::Registration::KeyTaken)
        //% "another program of this session uses it."
        return qtTrId("shortcuts.used-by-another-program-reason");
    return std::nullopt;
}
