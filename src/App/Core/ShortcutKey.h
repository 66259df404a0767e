// The eight global shortcut actions; a case's raw value is the settings key of its recorded shortcut.
#pragma once

#include "App/Core/SettingsKey.h"

// The numeric value of a case is its index into rawValues, so adding, removing or moving a case
// needs the same change there.
enum class ShortcutKey
{
    showInterface,
    resetState,
    showPreviousList,
    showNextList,
    quickSelectList,
    emptyClipboard,
    emptyItems,
    pasteAsPlainText,
};

namespace ShortcutKeyDetail {
// These texts are the keys under which shortcuts are stored; changing one leaves an already
// recorded shortcut unfound.
inline constexpr std::array<const char *, 8> rawValues{
    "shortcuts-select-interface", "shortcuts-reset-state",         "shortcuts-select-previous-list",
    "shortcuts-select-next-list", "shortcuts-quick-select-list",   "shortcuts-empty-clipboard",
    "shortcuts-empty-items",      "shortcuts-paste-as-plain-text",
};
// Catches a differing count as long as pasteAsPlainText stays the last case; two swapped entries
// would still compile.
static_assert(size_t(ShortcutKey::pasteAsPlainText) + 1 == rawValues.size());
} // namespace ShortcutKeyDetail

inline QString rawValue(ShortcutKey key)
{
    return QString::fromLatin1(ShortcutKeyDetail::rawValues[size_t(key)]);
}

// Every case, in declaration order.
inline std::array<ShortcutKey, ShortcutKeyDetail::rawValues.size()> allShortcutKeyCases()
{
    std::array<ShortcutKey, ShortcutKeyDetail::rawValues.size()> cases{};
    for (size_t i = 0; i < cases.size(); ++i)
        cases[i] = ShortcutKey(i);
    return cases;
}

// The reverse of rawValue: an exact, case-sensitive search, with none for text that is no
// shortcut's key.
template <> inline std::optional<ShortcutKey> fromRawValue<ShortcutKey>(QStringView text)
{
    for (size_t i = 0; i < ShortcutKeyDetail::rawValues.size(); ++i)
        if (text == QLatin1String(ShortcutKeyDetail::rawValues[i]))
            return ShortcutKey(i);
    return std::nullopt;
}
