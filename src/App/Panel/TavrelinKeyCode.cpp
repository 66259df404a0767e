/*
 * Maps key codes to their labels and back through one table. Its order is also the order of the
 * lists, so numberKeyCodes runs from 1 to 9 and then 0.
 */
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
// The size must match the entries: a missing one would leave a zeroed entry that the lists and
// lookups take as real, and an extra one does not compile.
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
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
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

// Codes above 46 are refused at once. Lower ones still need the search, since a code without a
// table entry gives nullopt as well.
std::optional<TavrelinKeyCode> fromRawValue(quint16 virtualKeyCode)
{
    if (virtualKeyCode > highestKeyCode)
        return std::nullopt;
    for (const KeyEntry &entry : keyTable)
        if (static_cast<quint16>(entry.key) == virtualKeyCode)
            return entry.key;
    return std::nullopt;
}

// A key without a table entry gives a null string.
QString label(TavrelinKeyCode key)
{
    for (const KeyEntry &entry : keyTable)
        if (entry.key == key)
            return QString(QLatin1Char(entry.label));
    return {};
}

} // namespace TavrelinKeyCodes
