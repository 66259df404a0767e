#pragma once
// The value types of the cloud database: zones, record IDs, records with their ordered fields and system fields,
// references, assets, change tokens, subscriptions, queries and errors. They are plain values, shared by every
// backend and safe to copy between threads.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

// The owner of the zones of the signed-in account, as the design names it.
inline const QString CKCurrentUserDefaultName = QStringLiteral("__defaultOwner__");
// The zone every database has and nobody creates; writes to it are never atomic.
inline const QString CKRecordZoneDefaultName = QStringLiteral("_defaultZone");

struct CKRecordZoneID
{
    QString zoneName = CKRecordZoneDefaultName;
    QString ownerName = CKCurrentUserDefaultName;

    bool operator==(const CKRecordZoneID &) const = default;
    QString description() const;
};
size_t qHash(const CKRecordZoneID &id, size_t seed = 0);

struct CKRecordZone
{
    CKRecordZoneID zoneID;
    bool operator==(const CKRecordZone &) const = default;
};

struct CKRecordID
{
    QString recordName;
    CKRecordZoneID zoneID;

    bool operator==(const CKRecordID &) const = default;
    QString description() const;
};
size_t qHash(const CKRecordID &id, size_t seed = 0);

struct CKReference
{
    enum class Action
    {
        none = 0,
        deleteSelf = 1,
    };
    CKRecordID recordID;
    Action action = Action::none;
    bool operator==(const CKReference &) const = default;
};

// A file that travels with a record. On upload the file is read; records fetched from a server carry their
// assets as files of their own in the private temporary folder, which the caller removes when done.
struct CKAsset
{
    QString fileURL; // a local path
    bool operator==(const CKAsset &) const = default;
};

using CKRecordValue =
    std::variant<QString, qint64, double, bool, QDateTime, QByteArray, QStringList, CKAsset, CKReference>;

class CKRecord
{
public:
    CKRecord() = default;
    CKRecord(QString recordType, CKRecordID recordID);

    const QString &recordType() const { return m_recordType; }
    const CKRecordID &recordID() const { return m_recordID; }
    // Set by the server on every save; empty for a record never saved.
    const QString &recordChangeTag() const { return m_recordChangeTag; }
    const QDateTime &creationDate() const { return m_creationDate; }
    const QDateTime &modificationDate() const { return m_modificationDate; }

    // Fields in the order they were first set.
    QStringList allKeys() const;
    std::optional<CKRecordValue> objectForKey(const QString &key) const;
    void setObject(const QString &key, const CKRecordValue &value);
    void removeObject(const QString &key);
    const QList<QPair<QString, CKRecordValue>> &fields() const { return m_fields; }

    // The record without its fields: type, ID, change tag and dates, as versioned bytes to keep beside a local
    // object; a record made from them saves as an update of the server's record.
    QByteArray encodeSystemFields() const;
    static std::optional<CKRecord> fromSystemFields(const QByteArray &data);

    // Server side: the values a save gives the record.
    void setSystemFields(const QString &changeTag, const QDateTime &created, const QDateTime &modified);

    bool operator==(const CKRecord &) const = default;

private:
    QString m_recordType;
    CKRecordID m_recordID;
    QString m_recordChangeTag;
    QDateTime m_creationDate;
    QDateTime m_modificationDate;
    QList<QPair<QString, CKRecordValue>> m_fields;
};

// Where a feed stood: opaque bytes that only the server that made them reads.
struct CKServerChangeToken
{
    QByteArray data;
    bool operator==(const CKServerChangeToken &) const = default;
    QString description() const; // never the bytes themselves
};

struct CKNotificationInfo
{
    bool shouldSendContentAvailable = false;
};

// A database subscription: the server pushes a notice without content to the account's other clients whenever
// something in the database changes.
struct CKDatabaseSubscription
{
    QString subscriptionID;
    CKNotificationInfo notificationInfo;
};

// A push as the receiver sees it: which subscription it came through; it carries no content.
struct CKNotification
{
    QString subscriptionID;
};

struct CKQueryCondition
{
    enum class Operator
    {
        equals,
        in,
        contains, // a text containing the value, or a text list holding it
        lessThan,
        greaterThan,
    };
    QString key;
    Operator op = Operator::equals;
    QList<CKRecordValue> values; // one value; several for "in"
};

struct CKSortDescriptor
{
    QString key;
    bool ascending = true;
};

// Records of one type whose fields meet every condition, in the order of the sort descriptors.
struct CKQuery
{
    QString recordType;
    QList<CKQueryCondition> conditions;
    QList<CKSortDescriptor> sortDescriptors;
    // Whether a record meets every condition; the backends share this rule.
    bool matches(const CKRecord &record) const;
    // Whether a comes before b.
    bool sortsBefore(const CKRecord &a, const CKRecord &b) const;
};

// Where a query's next page starts; it carries the query it continues.
struct CKQueryCursor
{
    QByteArray data;
    std::shared_ptr<const CKQuery> query;
    std::optional<CKRecordZoneID> zoneID;
};

// What a request of the cloud database ended with. Codes are the design's; item errors of a batch are keyed by
// the item's record ID (or zone ID for zone requests).
class CKError
{
public:
    enum Code
    {
        internalError = 1,
        partialFailure = 2,
        networkUnavailable = 3,
        networkFailure = 4,
        badContainer = 5,
        serviceUnavailable = 6,
        requestRateLimited = 7,
        notAuthenticated = 9,
        permissionFailure = 10,
        unknownItem = 11,
        invalidArguments = 12,
        serverRecordChanged = 14,
        serverRejectedRequest = 15,
        assetFileNotFound = 16,
        operationCancelled = 20,
        changeTokenExpired = 21,
        batchRequestFailed = 22,
        zoneBusy = 23,
        badDatabase = 24,
        quotaExceeded = 25,
        zoneNotFound = 26,
        limitExceeded = 27,
        userDeletedZone = 28,
        accountTemporarilyUnavailable = 36,
    };

    CKError(int code = internalError, QString message = {}, std::optional<double> retryAfterSeconds = std::nullopt);

    int code() const { return m_code; }
    const QString &message() const { return m_message; }
    std::optional<double> retryAfterSeconds() const { return m_retryAfterSeconds; }
    // The code, its name and the message; never tokens or record contents.
    QString localizedDescription() const;

    const QHash<CKRecordID, CKError> &partialErrorsByItemID() const;
    void setPartialErrorsByItemID(const QHash<CKRecordID, CKError> &errors);
    const QHash<CKRecordZoneID, CKError> &partialErrorsByZoneID() const;
    void setPartialErrorsByZoneID(const QHash<CKRecordZoneID, CKError> &errors);

    // The two versions of a record a conditional save found different.
    const std::optional<CKRecord> &clientRecord() const { return m_clientRecord; }
    const std::optional<CKRecord> &serverRecord() const { return m_serverRecord; }
    void setRecords(std::optional<CKRecord> client, std::optional<CKRecord> server);

    static QString codeName(int code);

private:
    int m_code;
    QString m_message;
    std::optional<double> m_retryAfterSeconds;
    std::shared_ptr<const QHash<CKRecordID, CKError>> m_itemErrors;
    std::shared_ptr<const QHash<CKRecordZoneID, CKError>> m_zoneErrors;
    std::optional<CKRecord> m_clientRecord;
    std::optional<CKRecord> m_serverRecord;
};

// The bytes of a record's inline fields and of its assets, as the limits count them.
struct CKRecordSize
{
    qint64 inlineBytes = 0;
    qint64 assetBytes = 0;
};

#include <QMetaType>
Q_DECLARE_METATYPE(CKError)
Q_DECLARE_METATYPE(CKNotification)
