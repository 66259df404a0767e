#pragma once
// The quick-paste keys: digits and the three letter rows; the value is the macOS virtual key code
// (US layout) that the platform key table maps to a physical key.
#include "App/Panel/HoldModifier.h"

#include <QList>
#include <QString>
#include <optional>

enum class TavrelinKeyCode : quint16
{
    key1 = 18,
    key2 = 19,
    key3 = 20,
    key4 = 21,
    key5 = 23,
    key6 = 22,
    key7 = 26,
    key8 = 28,
    key9 = 25,
    key0 = 29,
    keyQ = 12,
    keyW = 13,
    keyE = 14,
    keyR = 15,
    keyT = 17,
    keyY = 16,
    keyU = 32,
    keyI = 34,
    keyO = 31,
    keyP = 35,
    keyA = 0,
    keyS = 1,
    keyD = 2,
    keyF = 3,
    keyG = 5,
    keyH = 4,
    keyJ = 38,
    keyK = 40,
    keyL = 37,
    keyZ = 6,
    keyX = 7,
    keyC = 8,
    keyV = 9,
    keyB = 11,
    keyN = 45,
    keyM = 46,
};

namespace TavrelinKeyCodes {
// All 36 keys in their declaration order.
const QList<TavrelinKeyCode> &allCases();
// The digit keys 1 to 9, then 0.
const QList<TavrelinKeyCode> &numberKeyCodes();
std::optional<TavrelinKeyCode> fromRawValue(quint16 virtualKeyCode);
inline quint16 rawValue(TavrelinKeyCode key)
{
    return static_cast<quint16>(key);
}
QString label(TavrelinKeyCode key);
} // namespace TavrelinKeyCodes

// State of the quick-insert key labels.
enum class QuickInsertMode
{
    insertOnly = 0,
    actionAndInsert = 1,
    turnOff = 2
};
