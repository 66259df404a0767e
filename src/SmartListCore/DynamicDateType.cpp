/*
 * Maps relative date ranges to their stored texts and back. Reading compares the text with
 * rawValue of each listed type, so one set of spellings serves both directions. A type left out of
 * allDynamicDateTypes could be written but would read back as today.
 */
#include "SmartListCore/DynamicDateType.h"

QList<DynamicDateType> allDynamicDateTypes()
{
    return {DynamicDateType::today, DynamicDateType::yesterday, DynamicDateType::thisWeek, DynamicDateType::thisMonth,
            DynamicDateType::thisYear};
}

QString rawValue(DynamicDateType type)
{
    switch (type) {
    case DynamicDateType::today:
        return QStringLiteral("today");
    case DynamicDateType::yesterday:
        return QStringLiteral("yesterday");
    case DynamicDateType::thisWeek:
        return QStringLiteral("thisWeek");
    case DynamicDateType::thisMonth:
        return QStringLiteral("thisMonth");
    case DynamicDateType::thisYear:
        return QStringLiteral("thisYear");
    }
    return QStringLiteral("today");
}

DynamicDateType dynamicDateTypeFromRawValue(const QString &raw)
{
    for (DynamicDateType type : allDynamicDateTypes()) {
        // The match is exact and case-sensitive, so "thisweek" ends up as today.
        if (rawValue(type) == raw)
            return type;
    }
    return DynamicDateType::today;
}
