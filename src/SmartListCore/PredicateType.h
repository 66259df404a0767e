#pragma once

#include "SmartListCore/CreationDateType.h"

#include <QList>
#include <QString>
#include <variant>

// One condition of a smart-list rule: on the item's source application, creation date, content type or text.
class PredicateType
{
public:
    // In case order; the number of kinds is also the editor's limit on rows.
    enum class CodingKeys
    {
        appBundleID,
        creationDate,
        uniformType,
        containText,
    };
    static QList<CodingKeys> allCodingKeys();

    static PredicateType appBundleID(const QString &bundleID) { return {CodingKeys::appBundleID, bundleID}; }
    static PredicateType creationDate(const CreationDateType &date) { return {CodingKeys::creationDate, date}; }
    static PredicateType uniformType(const QString &uniformType) { return {CodingKeys::uniformType, uniformType}; }
    static PredicateType containText(const QString &text) { return {CodingKeys::containText, text}; }

    // The default condition of each kind, with which the editor starts a new row.
    static const PredicateType &defaultAppBundleID();
    static const PredicateType &defaultCreationDate();
    static const PredicateType &defaultUniformType();
    static const PredicateType &defaultContainText();
    static const QList<PredicateType> &defaultPredicateTypes();

    CodingKeys codingKey() const { return m_key; }
    // The text of an appBundleID, uniformType or containText condition; empty for a creation date.
    QString textValue() const;
    // The range of a creationDate condition; today for the other kinds.
    CreationDateType creationDateValue() const;

    QString debugDescription() const;

    friend bool operator==(const PredicateType &, const PredicateType &) = default;

private:
    PredicateType(CodingKeys key, std::variant<QString, CreationDateType> value) : m_key(key), m_value(std::move(value))
    {}

    CodingKeys m_key;
    std::variant<QString, CreationDateType> m_value;
};

QString codingKeyName(PredicateType::CodingKeys key);
size_t qHash(const PredicateType &type, size_t seed = 0);
