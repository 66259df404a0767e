#pragma once

#include "SmartListCore/DynamicDateType.h"

#include <QDateTime>
#include <variant>

// The date range of a creation-date condition: a range relative to now, or the whole calendar day of a fixed date.
class CreationDateType
{
public:
    enum class CodingKeys
    {
        dynamicDate,
        staticDate,
    };

    static CreationDateType dynamicDate(DynamicDateType type) { return CreationDateType(type); }
    static CreationDateType staticDate(const QDateTime &date) { return CreationDateType(date); }

    CodingKeys codingKey() const;
    bool isDynamicDate() const { return codingKey() == CodingKeys::dynamicDate; }
    // Only meaningful for the matching case; the other case answers a default value.
    DynamicDateType dynamicDateValue() const;
    QDateTime staticDateValue() const;

    friend bool operator==(const CreationDateType &, const CreationDateType &) = default;

private:
    explicit CreationDateType(DynamicDateType type) : m_value(type) {}
    explicit CreationDateType(const QDateTime &date) : m_value(date) {}

    std::variant<DynamicDateType, QDateTime> m_value;
};

QString codingKeyName(CreationDateType::CodingKeys key);
size_t qHash(const CreationDateType &type, size_t seed = 0);
