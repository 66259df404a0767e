#pragma once
// The modifier a user picks to hold for quick paste or for a plain-text paste: its menu position (the pop-ups'
// tag), its stored mask and its title. The stored masks are the design's Command, Option, Control and Shift, which
// this system's keyboard names Ctrl, Alt, Super and Shift.
#include <QList>
#include <QString>
#include <optional>

enum class HoldModifier
{
    command = 0,
    option = 1,
    control = 2,
    shift = 3
};

namespace HoldModifiers {
// The four cases in menu order.
const QList<HoldModifier> &allCases();
quint32 modifierFlags(HoldModifier modifier);
// The case whose mask is exactly flags; none for 0, a combination of masks and every other value.
std::optional<HoldModifier> fromModifierFlags(qint64 flags);
// The pop-up title, naming the key as this keyboard labels it ("Hold Ctrl Key").
QString title(HoldModifier modifier);
// The held key alone ("Ctrl"), as the quick-insert labels show it; a mask that names no single modifier reads
// as Ctrl, the default.
QString labelText(std::optional<HoldModifier> modifier);
} // namespace HoldModifiers
