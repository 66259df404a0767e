#include "App/Panel/TavrelinKeyCode.h"

#include <QCoreApplication>
#include <array>

namespace {
struct KeyEntry
{
    TavrelinKeyCode key;
    char label;
};

using K = TavrelinKeyCode;
constexpr std::array<KeyEntry, 36> keyTable{{
    {K::key1, '1'}, {K::key2, '2'}, {K::key3, '3'}, {K::key4, '4'}, {K::key5, '5'}, {K::key6, '6'},
    {K::key7, '7'}, {K::key8, '8'}, {K::key9, '9'}, {K::key0, '0'}, {K::keyQ, 'Q'}, {K::keyW, 'w'},
    {K::keyE, 'E'}, {K::keyR, 'R'}, {K::keyT, 'T'}, {K::keyY, 'Y'}, {K::keyU, 'U'}, {K::keyI, 'I'},
    {K::keyO, 'O'}, {K::keyP, 'P'}, {K::keyA, 'A'}, {K::keyS, 'S'}, {K::keyD, 'D'}, {K::keyF, 'F'},
    {K::keyG, 'G'}, {K::keyH, 'H'}, {K::keyJ, 'J'}, {K::keyK, 'K'}, {K::keyL, 'L'}, {K::keyZ, 'Z'},
    {K::keyX, 'X'}, {K::keyC, 'C'}, {K::keyV, 'V'}, {K::keyB, 'B'}, {K::keyN, 'N'}, {K::keyM, 'M'},
}};

constexpr quint16 highestKeyCode = 46;
} // namespace

namespace TavrelinKeyCodes {

const QList<TavrelinKeyCode> &allCases()
{
    static const QList<TavrelinKeyCode> cases = [] {
        QList<TavrelinKeyCode> list;
        for (const KeyEntry &entry : keyTable)
            list.append(entry.key);
        return list;
    }();
    return cases;
}

const QList<TavrelinKeyCode> &numberKeyCodes()
{
    static const QList<TavrelinKeyCode> numbers = [] {
        QList<TavrelinKeyCode> list;
        for (const KeyEntry &entry : keyTable)
            if (QChar(QLatin1Char(entry.label)).isDigit())
                list.append(entry.key);
        return list;
    }();
    return numbers;
}

std::optional<TavrelinKeyCode> fromRawValue(quint16 virtualKeyCode)
{
    if (virtualKeyCode > highestKeyCode)
        return std::nullopt;
    for (const KeyEntry &entry : keyTable)
        if (static_cast<quint16>(entry.key) == virtualKeyCode)
            return entry.key;
    return std::nullopt;
}

QString label(TavrelinKeyCode key)
{
    for (const KeyEntry &entry : keyTable)
        if (entry.key == key)
            return QString(QLatin1Char(entry.label));
    return {};
}

} // namespace TavrelinKeyCodes

namespace HoldModifiers {

quint32 modifierMask(HoldModifier modifier)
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

std::optional<HoldModifier> fromModifierMask(quint32 mask)
{
    for (HoldModifier modifier :
         {HoldModifier::command, HoldModifier::option, HoldModifier::control, HoldModifier::shift})
        if (modifierMask(modifier) == mask)
            return modifier;
    return std::nullopt;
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
