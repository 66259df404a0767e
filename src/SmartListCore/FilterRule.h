#pragma once

#include "SmartListCore/CodingError.h"
#include "SmartListCore/ComposeType.h"
#include "SmartListCore/PredicateType.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// A smart-list rule: a name, how its conditions combine and the conditions in the editor's order. Stored as compact
// JSON in the list, and read back on every machine the list syncs to.
struct FilterRule
{
    QString ruleName;
    ComposeType composeType = ComposeType::all;
    QList<PredicateType> predicateTypes;

    // Fails only for a value JSON cannot carry (a fixed date that is not a valid point in time).
    std::optional<QByteArray> encode(CodingError *error = nullptr) const;
    // Any fault anywhere in the document fails the whole rule.
    static std::optional<FilterRule> decode(const QByteArray &json, CodingError *error = nullptr);
};
