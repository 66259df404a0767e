#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

// A creation-date range relative to the moment a list is shown. The raw texts are stored in rules.
enum class DynamicDateType
{
    today,
    yesterday,
    thisWeek,
    thisMonth,
    thisYear,
};

QList<DynamicDateType> allDynamicDateTypes();
QString rawValue(DynamicDateType type);
// Unknown texts (a newer version's range, a different spelling) read as today rather than failing the rule.
DynamicDateType dynamicDateTypeFromRawValue(const QString &raw);

inline size_t qHash(DynamicDateType type, size_t seed = 0)
{
    return qHash(rawValue(type), seed);
}
