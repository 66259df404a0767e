/*
 * Writes a smart-list rule as compact JSON and reads it back. Decoding parses the bytes, then
 * Decoder descends from the rule object through its conditions to the single values, checking the
 * JSON type before each conversion. The first failure stops the descent: the error is recorded
 * with the path reached, and an empty optional passes up through the callers. Encoding mirrors
 * that structure, and the two share the key names and the reference date, so a change to one side
 * must be matched on the other.
 */
#include "SmartListCore/FilterRule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimeZone>
#include <cmath>

namespace {

// These names are part of the stored format, so renaming one makes rules that are already saved
// fail with keyNotFound.
const QString ruleNameKey = QStringLiteral("ruleName");
const QString composeTypeKey = QStringLiteral("composeType");
const QString predicateTypesKey = QStringLiteral("predicateTypes");
const QString unknownEnumDescription = QStringLiteral("Unabled to decode enum.");

// Fixed dates are stored as seconds since 2001-01-01 00:00:00 UTC.
const qint64 referenceDateMSecs = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
// Far beyond any capture time, and well inside what QDateTime and a double's integer range hold.
constexpr double largestDateSeconds = 1e14;

// Names the JSON type that was found, for the text of type-mismatch errors.
QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// Decodes one rule and tracks where it is in m_path. The as… methods each convert one kind of
// value, and member and asPredicateTypes keep the path in step around them. After a failure the
// path is left as it stood, so an instance serves for a single decoding.
class Decoder
{
public:
    explicit Decoder(CodingError *error) : m_error(error) {}

    std::optional<FilterRule> decodeRule(const QJsonValue &value)
    {
        const auto object = asObject(value);
        if (!object)
            return std::nullopt;
        FilterRule rule;
        // Members are read in a fixed order, so when several are faulty the error describes the
        // first in this order: name, compose type, conditions.
        const auto name = member(*object, ruleNameKey, [this](const QJsonValue &v) { return asString(v); });
        if (!name)
            return std::nullopt;
        rule.ruleName = *name;
        const auto compose = member(*object, composeTypeKey, [this](const QJsonValue &v) { return asComposeType(v); });
        if (!compose)
            return std::nullopt;
        rule.composeType = *compose;
        const auto conditions =
            member(*object, predicateTypesKey, [this](const QJsonValue &v) { return asPredicateTypes(v); });
        if (!conditions)
            return std::nullopt;
        rule.predicateTypes = *conditions;
        return rule;
    }

    // Copies the current path into the error, so it must be called before m_path is changed again.
    // With a null error pointer the failure shows only in the empty result.
    void fail(CodingError::Kind kind, const QString &description)
    {
        if (m_error)
            *m_error = CodingError{kind, m_path, description};
    }

private:
    // Looks up a required key and decodes its value with the key on the path. The return type is
    // that of the decode function, which has to be an optional for the nullopt below to convert.
    template <typename Decode>
    auto member(const QJsonObject &object, const QString &key, Decode decode) -> decltype(decode(QJsonValue()))
    {
        const auto it = object.constFind(key);
        if (it == object.constEnd()) {
            // The key is not on the path yet, so the path names the object that lacks it and the
            // description names the key.
            fail(CodingError::Kind::keyNotFound, QStringLiteral("No value associated with key \"%1\".").arg(key));
            return std::nullopt;
        }
        m_path.append(key);
        auto result = decode(it.value());
        // The key is removed only on success. After a failure it stays on the path, which marks
        // the place of the fault.
        if (result)
            m_path.removeLast();
        return result;
    }

    // Checks the type before a conversion, because QJsonValue's to… functions answer a default for
    // a wrong type: toString() on a number gives an empty text, which would pass as a real value.
    bool expectType(const QJsonValue &value, QJsonValue::Type type, const QString &expected)
    {
        if (value.type() == type)
            return true;
        // Null is told apart from other wrong types: it reports valueNotFound, while a string in
        // place of a number reports typeMismatch.
        if (value.isNull())
            fail(CodingError::Kind::valueNotFound,
                 QStringLiteral("Expected %1 value but found null instead.").arg(expected));
        else
            fail(CodingError::Kind::typeMismatch,
                 QStringLiteral("Expected to decode %1 but found %2 instead.").arg(expected, typeName(value)));
        return false;
    }

    std::optional<QJsonObject> asObject(const QJsonValue &value)
    {
        if (!expectType(value, QJsonValue::Object, QStringLiteral("object")))
            return std::nullopt;
        return value.toObject();
    }

    std::optional<QString> asString(const QJsonValue &value)
    {
        if (!expectType(value, QJsonValue::String, QStringLiteral("string")))
            return std::nullopt;
        return value.toString();
    }

    std::optional<ComposeType> asComposeType(const QJsonValue &value)
    {
        if (!expectType(value, QJsonValue::Double, QStringLiteral("integer")))
            return std::nullopt;
        // Compared as a double, without truncation, so 0.5 or 2 is rejected as corrupted instead
        // of being rounded to a valid type.
        const double number = value.toDouble();
        if (number == 0)
            return ComposeType::any;
        if (number == 1)
            return ComposeType::all;
        fail(CodingError::Kind::dataCorrupted,
             QStringLiteral("Cannot initialize ComposeType from invalid raw value %1.").arg(number));
        return std::nullopt;
    }

    // Keeps the array's order. One bad condition discards those already read, and an empty array
    // gives an empty list, not an error.
    std::optional<QList<PredicateType>> asPredicateTypes(const QJsonValue &value)
    {
        if (!expectType(value, QJsonValue::Array, QStringLiteral("array")))
            return std::nullopt;
        const QJsonArray array = value.toArray();
        QList<PredicateType> conditions;
        conditions.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            // A text in place of a date number in the second condition gives the path
            // predicateTypes, Index 1, creationDate, staticDate.
            m_path.append(QStringLiteral("Index %1").arg(i));
            const auto condition = asPredicateType(array.at(i));
            if (!condition)
                return std::nullopt;
            m_path.removeLast();
            conditions.append(*condition);
        }
        return conditions;
    }

    std::optional<PredicateType> asPredicateType(const QJsonValue &value)
    {
        const auto object = asObject(value);
        if (!object)
            return std::nullopt;
        // The first known key in allCodingKeys order decides the kind, and further keys are
        // ignored. An object with both containText and appBundleID becomes an appBundleID
        // condition.
        for (PredicateType::CodingKeys key : PredicateType::allCodingKeys()) {
            const QString name = codingKeyName(key);
            if (!object->contains(name))
                continue;
            // A creation date holds a nested object, whereas the other three kinds hold a plain
            // string and share the code below.
            if (key == PredicateType::CodingKeys::creationDate) {
                const auto date = member(*object, name, [this](const QJsonValue &v) { return asCreationDateType(v); });
                if (!date)
                    return std::nullopt;
                return PredicateType::creationDate(*date);
            }
            const auto text = member(*object, name, [this](const QJsonValue &v) { return asString(v); });
            if (!text)
                return std::nullopt;
            switch (key) {
            case PredicateType::CodingKeys::appBundleID:
                return PredicateType::appBundleID(*text);
            case PredicateType::CodingKeys::uniformType:
                return PredicateType::uniformType(*text);
            // Only containText gets here, since creationDate has already returned. A new text kind
            // needs its own case, or it would be read as containText.
            default:
                return PredicateType::containText(*text);
            }
        }
        fail(CodingError::Kind::dataCorrupted, unknownEnumDescription);
        return std::nullopt;
    }

    std::optional<CreationDateType> asCreationDateType(const QJsonValue &value)
    {
        const auto object = asObject(value);
        if (!object)
            return std::nullopt;
        const QString dynamicKey = codingKeyName(CreationDateType::CodingKeys::dynamicDate);
        // The dynamic key is looked at first and wins when both are present. An unknown range text
        // does not fail here, because it reads as today.
        if (object->contains(dynamicKey)) {
            const auto raw = member(*object, dynamicKey, [this](const QJsonValue &v) { return asString(v); });
            if (!raw)
                return std::nullopt;
            return CreationDateType::dynamicDate(dynamicDateTypeFromRawValue(*raw));
        }
        const QString staticKey = codingKeyName(CreationDateType::CodingKeys::staticDate);
        if (object->contains(staticKey)) {
            const auto date = member(*object, staticKey, [this](const QJsonValue &v) { return asDate(v); });
            if (!date)
                return std::nullopt;
            return CreationDateType::staticDate(*date);
        }
        fail(CodingError::Kind::dataCorrupted, unknownEnumDescription);
        return std::nullopt;
    }

    std::optional<QDateTime> asDate(const QJsonValue &value)
    {
        if (!expectType(value, QJsonValue::Double, QStringLiteral("number")))
            return std::nullopt;
        const double seconds = value.toDouble();
        // The bound must be checked before the multiplication: 1e14 seconds become 1e17
        // milliseconds, which still fit in a qint64, while llround has no defined result for a
        // value that does not fit. The finite check is separate because a NaN compares false with
        // the limit.
        if (!std::isfinite(seconds) || std::abs(seconds) > largestDateSeconds) {
            fail(CodingError::Kind::dataCorrupted, QStringLiteral("Date out of range."));
            return std::nullopt;
        }
        // Rounding restores whole milliseconds when the product is off by a tiny fraction. For
        // example, 1.5 gives 1500 ms, so 2001-01-01 00:00:01.500 UTC, and -1 gives the last second
        // of 2000.
        return QDateTime::fromMSecsSinceEpoch(referenceDateMSecs + std::llround(seconds * 1000), QTimeZone::utc());
    }

    CodingError *m_error;
    QStringList m_path;
};

// Answers the object stored under the creationDate key, or Undefined after filling in the error.
// Undefined can signal failure because a successful result is an object.
QJsonValue encodeCreationDate(const CreationDateType &date, CodingError *error)
{
    QJsonObject object;
    if (date.isDynamicDate()) {
        object.insert(codingKeyName(CreationDateType::CodingKeys::dynamicDate), rawValue(date.dynamicDateValue()));
        return object;
    }
    const QDateTime value = date.staticDateValue();
    if (!value.isValid()) {
        if (error)
            *error = CodingError{CodingError::Kind::invalidValue,
                                 {codingKeyName(CreationDateType::CodingKeys::staticDate)},
                                 QStringLiteral("Unable to encode an invalid date.")};
        return QJsonValue::Undefined;
    }
    // The subtraction is done in integer milliseconds and only the difference becomes a double, so
    // 1500 ms after the reference date is written as 1.5.
    const double seconds = double(value.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
    object.insert(codingKeyName(CreationDateType::CodingKeys::staticDate), seconds);
    return object;
}

} // namespace

std::optional<QByteArray> FilterRule::encode(CodingError *error) const
{
    QJsonArray conditions;
    for (const PredicateType &condition : predicateTypes) {
        QJsonObject object;
        const QString key = codingKeyName(condition.codingKey());
        if (condition.codingKey() == PredicateType::CodingKeys::creationDate) {
            const QJsonValue date = encodeCreationDate(condition.creationDateValue(), error);
            // This check has to come before the insert: inserting Undefined into a QJsonObject
            // removes the key, which would leave an empty condition object that decode rejects.
            if (date.isUndefined())
                return std::nullopt;
            object.insert(key, date);
        } else {
            object.insert(key, condition.textValue());
        }
        conditions.append(object);
    }
    QJsonObject rule;
    // The compose type is stored as its number, 0 or 1, which asComposeType expects. QJsonObject
    // sorts its keys, so the order of these inserts does not affect the output.
    rule.insert(composeTypeKey, int(composeType));
    rule.insert(predicateTypesKey, conditions);
    rule.insert(ruleNameKey, ruleName);
    return QJsonDocument(rule).toJson(QJsonDocument::Compact);
}

std::optional<FilterRule> FilterRule::decode(const QByteArray &json, CodingError *error)
{
    Decoder decoder(error);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // A syntax error is reported through the decoder while its path is still empty, meaning the
    // document as a whole.
    if (parseError.error != QJsonParseError::NoError) {
        decoder.fail(CodingError::Kind::dataCorrupted, QStringLiteral("The given data was not valid JSON."));
        return std::nullopt;
    }
    // QJsonDocument only parses objects and arrays at the top; anything else already failed above.
    const QJsonValue top = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    // A top-level array is passed on as well, so that decodeRule reports it as a type mismatch.
    return decoder.decodeRule(top);
}
