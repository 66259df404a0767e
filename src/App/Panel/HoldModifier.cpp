/*
 * Converts a modifier among its enum case, its stored bit mask and its translated names. The
 * static list that gives the menu order also drives the lookup from mask back to case, so the
 * masks are written down once, in modifierFlags().
 */
#include "App/Panel/HoldModifier.h"

#include <QCoreApplication>

namespace HoldModifiers {

const QList<HoldModifier> &allCases()
{
    static const QList<HoldModifier> cases{HoldModifier::command, HoldModifier::option, HoldModifier::control,
                                           HoldModifier::shift};
    return cases;
}

quint32 modifierFlags(HoldModifier modifier)
{
    switch (modifier) {
    case HoldModifier::command:
        return 0x100000;
    case HoldModifier::option:
        return 0x80000;
    case HoldModifier::control:
        return 0x40000;
    case HoldModifier::shift:
        return 0x20000;
    }
    return 0;
}

std::optional<HoldModifier> fromModifierFlags(qint64 flags)
{
    // Both sides are compared as qint64, so a value wider than 32 bits is not cut down to a match.
    // 0x80000 returns option, while 0xA0000, option and shift together, equals no case's mask.
    for (HoldModifier modifier : allCases())
        if (qint64(modifierFlags(modifier)) == flags)
            return modifier;
    return std::nullopt;
}

QString title(HoldModifier modifier)
{
    // The stored masks keep the design's names; the titles name the keys a user presses here.
    switch (modifier) {
    // Command leaves the switch for the shared return at the end, which also answers for a value
    // outside the enum.
    case HoldModifier::command:
        break;
    case HoldModifier::option:
        //% "Hold Alt Key"
        return qtTrId("shortcuts.hold-option-key");
    case HoldModifier::control:
        //% "Hold Super Key"
        return qtTrId("shortcuts.hold-ctrl-key");
    case HoldModifier::shift:
        //% "Hold Shift Key"
        return qtTrId("shortcuts.hold-shift-key");
    }
    //% "Hold Ctrl Key"
    return qtTrId("shortcuts.hold-cmd-key");
}

QString labelText(std::optional<HoldModifier> modifier)
{
    switch (modifier.value_or(HoldModifier::command)) {
    case HoldModifier::command:
        break;
    case HoldModifier::option:
        //% "Alt"
        return qtTrId("key.alt");
    case HoldModifier::control:
        //% "Super"
        return qtTrId("key.super");
    case HoldModifier::shift:
        //% "Shift"
        return qtTrId("key.shift");
    }
    //% "Ctrl"
    return qtTrId("key.ctrl");
}

} // namespace HoldModifiers
