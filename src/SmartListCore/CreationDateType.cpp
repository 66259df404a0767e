/*
 * Tells which alternative the variant holds and reads it out, falling back to a default instead of
 * throwing when the other one is asked for. Callers therefore check the key first, as qHash does
 * here.
 */
#include "SmartListCore/CreationDateType.h"

#include <QHashFunctions>

CreationDateType::CodingKeys CreationDateType::codingKey() const
{
    // Index 0 is DynamicDateType, so reordering the variant's alternatives would swap the two
    // keys.
    return m_value.index() == 0 ? CodingKeys::dynamicDate : CodingKeys::staticDate;
}

DynamicDateType CreationDateType::dynamicDateValue() const
{
    if (const auto *type = std::get_if<DynamicDateType>(&m_value))
        return *type;
    return DynamicDateType::today;
}

QDateTime CreationDateType::staticDateValue() const
{
    if (const auto *date = std::get_if<QDateTime>(&m_value))
        return *date;
    return {};
}

QString codingKeyName(CreationDateType::CodingKeys key)
{
    return key == CreationDateType::CodingKeys::dynamicDate ? QStringLiteral("dynamicDate")
                                                            : QStringLiteral("staticDate");
}

size_t qHash(const CreationDateType &type, size_t seed)
{
    if (type.isDynamicDate())
        return qHashMulti(seed, int(type.codingKey()), rawValue(type.dynamicDateValue()));
    return qHashMulti(seed, int(type.codingKey()), type.staticDateValue());
}
