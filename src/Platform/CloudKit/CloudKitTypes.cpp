/*
 * Gives the cloud database's plain values their text forms, hashes, byte encoding and comparison
 * rules. A record keeps its fields in a list that the field methods search by key, while its type,
 * ID, change tag and dates travel separately through encodeSystemFields and back through
 * fromSystemFields. A query filters with matches, which hands conditions to meets, and orders with
 * sortsBefore; both take equality and order from compareValues, so filtering and sorting agree on
 * what equal and less mean. Errors keep their per-item and per-zone maps behind shared pointers to
 * constant data, so copies of an error share one map.
 */
#include "Platform/CloudKit/CloudKitTypes.h"

#include <QDataStream>
#include <QHashFunctions>
#include <QIODevice>

QString CKRecordZoneID::description() const
{
    // The two-argument arg() fills both places in one pass, so a zone name that itself contains
    // "%2" is left as it is.
    return QStringLiteral("<CKRecordZoneID: %1:%2>").arg(zoneName, ownerName);
}

size_t qHash(const CKRecordZoneID &id, size_t seed)
{
    // Covers the same two fields as operator==, which QHash needs: equal IDs must hash alike. A
    // field added to the struct belongs here too if it is to help spread the keys.
    return qHashMulti(seed, id.zoneName, id.ownerName);
}

QString CKRecordID::description() const
{
    return QStringLiteral("<CKRecordID: %1:(%2:%3)>").arg(recordName, zoneID.zoneName, zoneID.ownerName);
}

size_t qHash(const CKRecordID &id, size_t seed)
{
    // The zone is hashed through its own qHash, so records with the same name in different zones
    // are distinct keys.
    return qHashMulti(seed, id.recordName, id.zoneID);
}

CKRecord::CKRecord(QString recordType, CKRecordID recordID)
    : m_recordType(std::move(recordType)), m_recordID(std::move(recordID))
{}

QStringList CKRecord::allKeys() const
{
    QStringList keys;
    for (const auto &field : m_fields)
        keys.append(field.first);
    return keys;
}

// Gives a copy of the value, or nullopt when the key is absent. An absent field is thus distinct
// from one holding an empty text.
std::optional<CKRecordValue> CKRecord::objectForKey(const QString &key) const
{
    for (const auto &field : m_fields) {
        if (field.first == key)
            return field.second;
    }
    return std::nullopt;
}

// Replaces in place or appends, which keeps each key at most once in the list. Setting a, b and
// then a again leaves the order a, b; removing a and setting it again gives b, a. The order counts
// in operator==, since the list is compared element by element.
void CKRecord::setObject(const QString &key, const CKRecordValue &value)
{
    for (auto &field : m_fields) {
        if (field.first == key) {
            field.second = value;
            return;
        }
    }
    m_fields.append({key, value});
}

void CKRecord::removeObject(const QString &key)
{
    // Does nothing when the key is absent; the other fields keep their order.
    m_fields.removeIf([&key](const auto &field) { return field.first == key; });
}

void CKRecord::setSystemFields(const QString &changeTag, const QDateTime &created, const QDateTime &modified)
{
    m_recordChangeTag = changeTag;
    m_creationDate = created;
    m_modificationDate = modified;
}

namespace {
// Written first and checked first on reading, so that bytes from another source are refused before
// anything else is decoded.
constexpr quint32 systemFieldsMagic = 0x54565253; // "TVRS"
// Must change whenever the list of encoded values or their order changes, because the reader
// accepts exactly this number and has no other way to tell layouts apart.
constexpr quint8 systemFieldsVersion = 1;
} // namespace

QByteArray CKRecord::encodeSystemFields() const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // Pins the encoding of strings and dates, so bytes stored by a build on one Qt release can be
    // read by a build on a later one. The reader must set the same value.
    out.setVersion(QDataStream::Qt_6_4);
    // The order here is the format: fromSystemFields reads the values back in the same sequence
    // and with the same types. Fields set with setObject are left out.
    out << systemFieldsMagic << systemFieldsVersion << m_recordType << m_recordID.recordName
        << m_recordID.zoneID.zoneName << m_recordID.zoneID.ownerName << m_recordChangeTag << m_creationDate
        << m_modificationDate;
    return data;
}

// Rebuilds a record without fields from encodeSystemFields' bytes, or gives nullopt if anything
// about them is off. A record with an empty type or name can be encoded but is refused here, so a
// default-constructed CKRecord does not survive the round trip.
std::optional<CKRecord> CKRecord::fromSystemFields(const QByteArray &data)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint8 version = 0;
    in >> magic >> version;
    // A stream that ran out of bytes reports it in its status, so empty or short input ends here.
    if (in.status() != QDataStream::Ok || magic != systemFieldsMagic || version != systemFieldsVersion)
        return std::nullopt;
    CKRecord record;
    in >> record.m_recordType >> record.m_recordID.recordName >> record.m_recordID.zoneID.zoneName >>
        record.m_recordID.zoneID.ownerName >> record.m_recordChangeTag >> record.m_creationDate >>
        record.m_modificationDate;
    // The stream must end exactly after the last value: truncated bytes fail the status check, and
    // extra bytes fail atEnd().
    if (in.status() != QDataStream::Ok || !in.atEnd() || record.m_recordType.isEmpty() ||
        record.m_recordID.recordName.isEmpty())
        return std::nullopt;
    return record;
}

QString CKServerChangeToken::description() const
{
    return QStringLiteral("<CKServerChangeToken: %1 bytes>").arg(data.size());
}

namespace {
// Values of different kinds never compare; numbers compare across integer and floating point.
std::optional<int> compareValues(const CKRecordValue &a, const CKRecordValue &b)
{
    // Brings integers, floating point and booleans to double, so an integer 3 equals 3.0 and true
    // equals 1. Other kinds give nullopt and fall through to the checks below.
    auto number = [](const CKRecordValue &v) -> std::optional<double> {
        if (const auto *i = std::get_if<qint64>(&v))
            return double(*i);
        if (const auto *d = std::get_if<double>(&v))
            return *d;
        if (const auto *b = std::get_if<bool>(&v))
            return *b ? 1.0 : 0.0;
        return std::nullopt;
    };
    if (auto x = number(a), y = number(b); x && y)
        return *x < *y ? -1 : (*x > *y ? 1 : 0);
    // Past this line both values hold the same alternative, which is what keeps the std::get calls
    // on b from throwing.
    if (a.index() != b.index())
        return std::nullopt;
    // Case-sensitive, and only the sign of the result has meaning; it need not be -1 or 1.
    if (const auto *s = std::get_if<QString>(&a))
        return s->compare(std::get<QString>(b));
    if (const auto *d = std::get_if<QDateTime>(&a)) {
        const QDateTime &e = std::get<QDateTime>(b);
        return *d < e ? -1 : (e < *d ? 1 : 0);
    }
    // Bytes, text lists, assets and references have equality but no order. Unequal ones give
    // nullopt, so neither lessThan nor greaterThan holds for them.
    if (a == b)
        return 0;
    return std::nullopt;
}

bool meets(const CKRecordValue &value, const CKQueryCondition &condition)
{
    // A condition without values is never met, whatever its operator; this also guards the first()
    // call below.
    if (condition.values.isEmpty())
        return false;
    const CKRecordValue &first = condition.values.first();
    switch (condition.op) {
    case CKQueryCondition::Operator::equals:
        // An empty optional is not equal to 0, so values that cannot be compared count as unequal.
        return compareValues(value, first) == 0;
    case CKQueryCondition::Operator::in:
        return std::any_of(condition.values.cbegin(), condition.values.cend(),
                           [&value](const CKRecordValue &candidate) { return compareValues(value, candidate) == 0; });
    case CKQueryCondition::Operator::contains:
        // In a list the needle must equal a whole element: "ab" is not found in the list "abc",
        // "d", though it is found in the text "abc" below. A needle that is not text never
        // matches.
        if (const auto *list = std::get_if<QStringList>(&value)) {
            const auto *needle = std::get_if<QString>(&first);
            return needle && list->contains(*needle);
        }
        if (const auto *text = std::get_if<QString>(&value)) {
            const auto *needle = std::get_if<QString>(&first);
            return needle && text->contains(*needle);
        }
        return false;
    case CKQueryCondition::Operator::lessThan:
        // value_or(0) makes incomparable values behave like equal ones, so they meet neither
        // lessThan nor greaterThan.
        return compareValues(value, first).value_or(0) < 0;
    case CKQueryCondition::Operator::greaterThan:
        return compareValues(value, first).value_or(0) > 0;
    }
    return false;
}
} // namespace

// The conditions are joined by "and". A query without conditions matches each record of its type,
// and a record lacking a field named in a condition fails, whatever the operator.
bool CKQuery::matches(const CKRecord &record) const
{
    if (record.recordType() != recordType)
        return false;
    for (const CKQueryCondition &condition : conditions) {
        const std::optional<CKRecordValue> value = record.objectForKey(condition.key);
        if (!value || !meets(*value, condition))
            return false;
    }
    return true;
}

// Goes through the descriptors in order and lets the first one that tells the records apart
// decide. With name then age, records named "Ann" aged 30 and 20 tie on name and are settled by
// age.
bool CKQuery::sortsBefore(const CKRecord &a, const CKRecord &b) const
{
    for (const CKSortDescriptor &sort : sortDescriptors) {
        const auto x = a.objectForKey(sort.key);
        const auto y = b.objectForKey(sort.key);
        if (!x || !y) {
            if (bool(x) != bool(y))
                return bool(x) == sort.ascending; // records without the field go last
            // Neither record has the field, so the next descriptor decides.
            continue;
        }
        const std::optional<int> order = compareValues(*x, *y);
        // Equal and incomparable values both leave the choice to the next descriptor.
        if (order && *order != 0)
            return sort.ascending ? *order < 0 : *order > 0;
    }
    // A full tie gives false in both directions, as a sort comparison requires of equal elements.
    return false;
}

CKError::CKError(int code, QString message, std::optional<double> retryAfterSeconds)
    : m_code(code), m_message(std::move(message)), m_retryAfterSeconds(retryAfterSeconds)
{}

// Takes an int rather than the enum because a CKError can hold any number; one without a case
// here, such as 8 or 13, becomes plain "error".
QString CKError::codeName(int code)
{
    switch (code) {
    case internalError:
        return QStringLiteral("internal error");
    case partialFailure:
        return QStringLiteral("partial failure");
    case networkUnavailable:
        return QStringLiteral("network unavailable");
    case networkFailure:
        return QStringLiteral("network failure");
    case badContainer:
        return QStringLiteral("bad container");
    case serviceUnavailable:
        return QStringLiteral("service unavailable");
    case requestRateLimited:
        return QStringLiteral("request rate limited");
    case notAuthenticated:
        return QStringLiteral("not authenticated");
    case permissionFailure:
        return QStringLiteral("permission failure");
    case unknownItem:
        return QStringLiteral("unknown item");
    case invalidArguments:
        return QStringLiteral("invalid arguments");
    case serverRecordChanged:
        return QStringLiteral("server record changed");
    case serverRejectedRequest:
        return QStringLiteral("server rejected request");
    case assetFileNotFound:
        return QStringLiteral("asset file not found");
    case operationCancelled:
        return QStringLiteral("operation cancelled");
    case changeTokenExpired:
        return QStringLiteral("change token expired");
    case batchRequestFailed:
        return QStringLiteral("batch request failed");
    case zoneBusy:
        return QStringLiteral("zone busy");
    case badDatabase:
        return QStringLiteral("bad database");
    case quotaExceeded:
        return QStringLiteral("quota exceeded");
    case zoneNotFound:
        return QStringLiteral("zone not found");
    case limitExceeded:
        return QStringLiteral("limit exceeded");
    case userDeletedZone:
        return QStringLiteral("user deleted zone");
    case accountTemporarilyUnavailable:
        return QStringLiteral("account temporarily unavailable");
    default:
        return QStringLiteral("error");
    }
}

QString CKError::localizedDescription() const
{
    // Code 7 with no message and a delay of 2.5 gives "Cloud database error 7 (request rate
    // limited) (retry after 2.5 s)". The message is joined with + rather than arg(), so percent
    // signs in it stay untouched.
    QString text = QStringLiteral("Cloud database error %1 (%2)").arg(m_code).arg(codeName(m_code));
    if (!m_message.isEmpty())
        text += QStringLiteral(": ") + m_message;
    if (m_retryAfterSeconds)
        text += QStringLiteral(" (retry after %1 s)").arg(*m_retryAfterSeconds);
    return text;
}

// Without a map it returns a shared empty one, so callers can look up items without checking
// first. A returned map belongs to the error, so the reference must not outlive it.
const QHash<CKRecordID, CKError> &CKError::partialErrorsByItemID() const
{
    static const QHash<CKRecordID, CKError> none;
    return m_itemErrors ? *m_itemErrors : none;
}

void CKError::setPartialErrorsByItemID(const QHash<CKRecordID, CKError> &errors)
{
    // Makes a new map instead of changing the old one, so earlier copies of this error keep what
    // they had. The pointer also lets CKError contain a map of CKError, which a direct member
    // could not do while the class is incomplete.
    m_itemErrors = std::make_shared<const QHash<CKRecordID, CKError>>(errors);
}

const QHash<CKRecordZoneID, CKError> &CKError::partialErrorsByZoneID() const
{
    static const QHash<CKRecordZoneID, CKError> none;
    return m_zoneErrors ? *m_zoneErrors : none;
}

void CKError::setPartialErrorsByZoneID(const QHash<CKRecordZoneID, CKError> &errors)
{
    m_zoneErrors = std::make_shared<const QHash<CKRecordZoneID, CKError>>(errors);
}

// Replaces both sides together; passing nullopt clears that side.
void CKError::setRecords(std::optional<CKRecord> client, std::optional<CKRecord> server)
{
    m_clientRecord = std::move(client);
    m_serverRecord = std::move(server);
}
