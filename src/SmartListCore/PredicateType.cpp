/*
 * Holds one condition as a kind plus a variant value: a text for three of the kinds, a
 * CreationDateType for the fourth. The static factories pair kind and value, and the private
 * constructor keeps other code from mixing them. The accessors look at the variant and answer a
 * default for the wrong kind, so callers choose by codingKey first.
 */
#include "SmartListCore/PredicateType.h"

#include <QHashFunctions>
#include <QTimeZone>

// FilterRule's decoder tries the keys in this order, so it also settles which one wins when a
// stored condition has several. A kind missing here could not be read back.
QList<PredicateType::CodingKeys> PredicateType::allCodingKeys()
{
    return {CodingKeys::appBundleID, CodingKeys::creationDate, CodingKeys::uniformType, CodingKeys::containText};
}

const PredicateType &PredicateType::defaultAppBundleID()
{
    // Built on the first call and kept until the program ends, so the reference stays valid for
    // callers.
    static const PredicateType value = appBundleID(QStringLiteral("com.apple.Finder"));
    return value;
}

const PredicateType &PredicateType::defaultCreationDate()
{
    static const PredicateType value = creationDate(CreationDateType::dynamicDate(DynamicDateType::today));
    return value;
}

const PredicateType &PredicateType::defaultUniformType()
{
    static const PredicateType value = uniformType(QStringLiteral("public.text"));
    return value;
}

const PredicateType &PredicateType::defaultContainText()
{
    static const PredicateType value = containText(QStringLiteral("Untitled"));
    return value;
}

const QList<PredicateType> &PredicateType::defaultPredicateTypes()
{
    // The defaults stand in the same order as allCodingKeys.
    static const QList<PredicateType> value = {defaultAppBundleID(), defaultCreationDate(), defaultUniformType(),
                                               defaultContainText()};
    return value;
}

QString PredicateType::textValue() const
{
    if (const auto *text = std::get_if<QString>(&m_value))
        return *text;
    return {};
}

CreationDateType PredicateType::creationDateValue() const
{
    if (const auto *date = std::get_if<CreationDateType>(&m_value))
        return *date;
    return CreationDateType::dynamicDate(DynamicDateType::today);
}

QString PredicateType::debugDescription() const
{
    switch (m_key) {
    case CodingKeys::appBundleID:
        return QStringLiteral("App Bundle ID: ") + textValue();
    case CodingKeys::uniformType:
        return QStringLiteral("Content Type: ") + textValue();
    case CodingKeys::containText:
        return QStringLiteral("Contain Text: ") + textValue();
    // Leaves the switch because this kind needs a further split into relative and fixed dates.
    case CodingKeys::creationDate:
        break;
    }
    const CreationDateType date = creationDateValue();
    if (date.isDynamicDate())
        return QStringLiteral("Dynamic Date: ") + rawValue(date.dynamicDateValue());
    // The +0000 is fixed text, not a computed offset, so the date must be converted to UTC first.
    return QStringLiteral("Static Date: ") +
           date.staticDateValue().toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
}

QString codingKeyName(PredicateType::CodingKeys key)
{
    switch (key) {
    case PredicateType::CodingKeys::appBundleID:
        return QStringLiteral("appBundleID");
    case PredicateType::CodingKeys::creationDate:
        return QStringLiteral("creationDate");
    case PredicateType::CodingKeys::uniformType:
        return QStringLiteral("uniformType");
    case PredicateType::CodingKeys::containText:
        return QStringLiteral("containText");
    }
    return {};
}

size_t qHash(const PredicateType &type, size_t seed)
{
    // The kind is part of the hash as it is of equality, so the same text as a bundle ID and as
    // searched text counts as two different conditions.
    if (type.codingKey() == PredicateType::CodingKeys::creationDate)
        return qHashMulti(seed, int(type.codingKey()), type.creationDateValue());
    return qHashMulti(seed, int(type.codingKey()), type.textValue());
}
