/*
 * Answers cloud requests from a list of records held in memory, which can be filled from a JSON
 * file. The file is read leniently: an unusable record or field is logged and skipped while the
 * rest is kept. Requests that would write get a permission error, and change feeds are refused, so
 * callers have to query or fetch by ID. Each request calls its done callback before it returns, on
 * the calling thread. Queries keep no state between pages, since the cursor carries the position.
 */
#include "Platform/CloudKit/Bundled/BundledCloudDatabase.h"

#include "Platform/Logger.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {
const Logger &log()
{
    static const Logger logger(QStringLiteral("BundledCloudDatabase"));
    return logger;
}

CKError readOnly()
{
    return CKError(CKError::permissionFailure, QStringLiteral("The bundled database is read-only"));
}

// Turns one JSON value into a record value by its JSON type; nullopt means the kind is not
// supported, and readRecords then drops just that field.
std::optional<CKRecordValue> valueOf(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Double: {
        const double number = json.toDouble();
        // JSON has a single number type, so whole numbers are recognised by surviving a round trip
        // through qint64: 3.0 is stored as the integer 3, while 2.5 stays a double.
        if (number == double(qint64(number)))
            return qint64(number);
        return number;
    }
    case QJsonValue::Array: {
        QStringList texts;
        // One item that is not a text rejects the whole list rather than shortening it; an empty
        // array gives an empty list.
        for (const QJsonValue &item : json.toArray()) {
            if (!item.isString())
                return std::nullopt;
            texts.append(item.toString());
        }
        return texts;
    }
    case QJsonValue::Object: {
        // An object counts only as a date wrapper, so one without a readable ISO date yields no
        // value.
        const QDateTime date =
            QDateTime::fromString(json.toObject().value(QLatin1String("date")).toString(), Qt::ISODate);
        if (date.isValid())
            return date;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}
} // namespace

BundledCloudDatabase::BundledCloudDatabase(QList<CKRecord> records) : m_records(std::move(records)) {}

QList<CKRecord> BundledCloudDatabase::readRecords(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        log().error(u"Cannot read %1: %2", path, file.errorString());
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Refuses a file that does not parse and also valid JSON whose top level is an array.
    if (!document.isObject()) {
        log().error(u"%1 is no record file: %2", path, error.errorString());
        return {};
    }
    QList<CKRecord> records;
    for (const QJsonValue &item : document.object().value(QLatin1String("records")).toArray()) {
        const QJsonObject object = item.toObject();
        const QString type = object.value(QLatin1String("recordType")).toString();
        const QString name = object.value(QLatin1String("recordName")).toString();
        // Both parts are required, as the type and the name identify the record to queries and
        // fetches; the loop goes on with the next record.
        if (type.isEmpty() || name.isEmpty()) {
            log().error(u"A record of %1 lacks its type or name; left out", path);
            continue;
        }
        CKRecord record(type, CKRecordID{name, CKRecordZoneID{}});
        const QJsonObject fields = object.value(QLatin1String("fields")).toObject();
        for (auto field = fields.begin(); field != fields.end(); ++field) {
            if (const std::optional<CKRecordValue> value = valueOf(field.value()))
                record.setObject(field.key(), *value);
            else
                log().error(u"Field %1 of record %2 has no value of a known kind; left out", field.key(), name);
        }
        records.append(record);
    }
    return records;
}

void BundledCloudDatabase::modifyRecordZones(const QList<CKRecordZone> &, const QList<CKRecordZoneID> &,
                                             std::function<void(CKModifyRecordZonesResult)> done)
{
    CKModifyRecordZonesResult result;
    result.error = readOnly();
    done(result);
}

void BundledCloudDatabase::fetchRecordZones(const QList<CKRecordZoneID> &zoneIDs,
                                            std::function<void(CKFetchRecordZonesResult)> done)
{
    CKFetchRecordZonesResult result;
    // Only the default zone exists here, so other IDs find nothing; the zones found are still
    // delivered beside the error set below.
    for (const CKRecordZoneID &id : zoneIDs)
        if (id.zoneName == CKRecordZoneDefaultName)
            result.zones.insert(id, CKRecordZone{id});
    if (result.zones.size() != zoneIDs.size())
        result.error = CKError(CKError::zoneNotFound, QStringLiteral("The bundled database has only the default zone"));
    done(result);
}

void BundledCloudDatabase::modifySubscriptions(const QList<CKDatabaseSubscription> &, const QStringList &,
                                               std::function<void(CKModifySubscriptionsResult)> done)
{
    CKModifySubscriptionsResult result;
    result.error = readOnly();
    done(result);
}

void BundledCloudDatabase::fetchDatabaseChanges(const std::optional<CKServerChangeToken> &, int,
                                                std::function<void(CKDatabaseChangesPage)> done)
{
    CKDatabaseChangesPage page;
    page.error = CKError(CKError::serverRejectedRequest, QStringLiteral("A public database keeps no change feed"));
    done(page);
}

void BundledCloudDatabase::fetchZoneChanges(const CKRecordZoneID &, const std::optional<CKServerChangeToken> &, int,
                                            std::function<void(CKZoneChangesPage)> done)
{
    CKZoneChangesPage page;
    page.error = CKError(CKError::serverRejectedRequest, QStringLiteral("A public database keeps no change feed"));
    done(page);
}

void BundledCloudDatabase::modifyRecords(const QList<CKRecord> &, const QList<CKRecordID> &, CKRecordSavePolicy, bool,
                                         std::function<void(CKModifyRecordsResult)> done)
{
    CKModifyRecordsResult result;
    result.error = readOnly();
    done(result);
}

void BundledCloudDatabase::fetchRecords(const QList<CKRecordID> &recordIDs,
                                        std::function<void(CKFetchRecordsResult)> done)
{
    CKFetchRecordsResult result;
    // Searches the list from the start for each ID, so the first record wins if two share an ID,
    // and order follows the request.
    for (const CKRecordID &id : recordIDs) {
        const auto found = std::find_if(m_records.cbegin(), m_records.cend(),
                                        [&id](const CKRecord &record) { return record.recordID() == id; });
        if (found != m_records.cend()) {
            result.records.insert(id, *found);
            result.order.append(id);
        }
    }
    // Counts order rather than the hash: an ID requested twice gives two entries in order but one
    // in records, and is not taken for a missing one. Found records are returned along with the
    // error.
    if (result.order.size() != recordIDs.size())
        result.error = CKError(CKError::partialFailure, QStringLiteral("Some records are not in the bundled database"));
    done(result);
}

void BundledCloudDatabase::performQuery(const CKQuery &query, const std::optional<CKQueryCursor> &cursor,
                                        const std::optional<CKRecordZoneID> &zoneID, int limit,
                                        std::function<void(CKQueryPage)> done)
{
    CKQueryPage page;
    // No zone means the default one; another zone is an error, not an empty page.
    if (zoneID && zoneID->zoneName != CKRecordZoneDefaultName) {
        page.error = CKError(CKError::zoneNotFound, QStringLiteral("The bundled database has only the default zone"));
        return done(page);
    }
    // Filtering and sorting run again for every page, so a cursor is only meaningful with the
    // query that produced it.
    QList<CKRecord> matching;
    for (const CKRecord &record : m_records)
        if (query.matches(record))
            matching.append(record);
    // The stable sort leaves ties in stored order, which keeps an offset pointing at the same
    // record from one page to the next.
    std::stable_sort(matching.begin(), matching.end(),
                     [&query](const CKRecord &a, const CKRecord &b) { return query.sortsBefore(a, b); });
    qint64 offset = 0;
    if (cursor) {
        bool ok = false;
        // The cursor is the decimal offset of the next record, as written at the end of this
        // method; text that is no number, or a negative one, is refused.
        offset = QString::fromLatin1(cursor->data).toLongLong(&ok);
        if (!ok || offset < 0) {
            page.error = CKError(CKError::invalidArguments, QStringLiteral("The query cursor cannot be read"));
            return done(page);
        }
    }
    // A limit of 0 or less means 200. With 450 matches the pages cover 0 to 199, 200 to 399 and
    // 400 to 449.
    const qint64 end = std::min<qint64>(matching.size(), offset + (limit > 0 ? limit : CloudLimits::defaultPageSize));
    for (qint64 i = offset; i < end; ++i)
        page.records.append(matching[i]);
    // A cursor is given only when matches remain, so its absence marks the last page; an offset
    // past the end gives an empty page without one.
    if (end < matching.size())
        page.cursor = CKQueryCursor{QByteArray::number(end), nullptr, std::nullopt};
    done(page);
}
