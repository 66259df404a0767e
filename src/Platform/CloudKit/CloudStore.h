#pragma once
// What every backend of the cloud database shares: the stored form of a record, one transaction over an account's
// stored data, and the rules a request follows on it (change tags, save policies, atomic batches, limits, quotas,
// delete-self cascades and the change feeds). A backend supplies the transaction; the rules are the same for all.

#include "Platform/CloudKit/CloudDatabase.h"

#include <QSet>

// A record as a server keeps it: inline fields and asset bytes encoded, a change tag and a place in its zone's feed.
struct StoredRecord
{
    QString recordType;
    QString recordName;
    qint64 changeTag = 0;
    qint64 changeSeq = 0;
    QDateTime created;
    QDateTime modified;
    bool deleted = false;
    QByteArray fields;             // every field in order; assets as placeholders
    QByteArray assets;             // the asset bytes
    QStringList deleteSelfTargets; // names of the records this one goes with

    qint64 size() const { return fields.size() + assets.size(); }
};

enum class StoredZoneState
{
    missing, // never made
    live,
    deleted, // deleted by a client
    purged,  // deleted by the account's reset; writes fail until the zone is made again
};

struct StoredZone
{
    StoredZoneState state = StoredZoneState::missing;
    qint64 life = 0;         // bumped whenever the zone is made again
    qint64 compactedSeq = 0; // feed positions before this one are gone
};

class CloudStoreTransaction
{
public:
    virtual ~CloudStoreTransaction();

    virtual StoredZone zone(const QString &zoneName) = 0;
    virtual void setZone(const QString &zoneName, const StoredZone &zone) = 0;
    // Removes every record of the zone, tombstones included (the zone was deleted).
    virtual void clearZone(const QString &zoneName) = 0;
    // A record of the zone, tombstones included.
    virtual std::optional<StoredRecord> record(const QString &zoneName, const QString &recordName) = 0;
    // The records a request is about to read, in one go where the backend can.
    virtual void prefetch(const QString &zoneName, const QStringList &recordNames) {}
    // Writes the record with a new change tag and feed position (both set here) and marks the zone changed.
    virtual StoredRecord write(const QString &zoneName, StoredRecord record) = 0;
    // Live records of the zone that go with the named record (a delete-self reference to it).
    virtual QStringList referrers(const QString &zoneName, const QString &target) = 0;
    // Every live record's size, for the quota.
    virtual qint64 usedBytes() = 0;
    virtual std::optional<qint64> quotaBytes() = 0;

    // Feeds.
    virtual QList<StoredRecord> changesSince(const QString &zoneName, qint64 seq, int limit) = 0;
    virtual qint64 latestSeq() = 0;
    // Zones whose records or state changed after the position, with their state, in order of change.
    virtual QList<QPair<QString, StoredZoneState>> zonesChangedSince(qint64 seq, int limit, qint64 *lastSeq) = 0;
    virtual qint64 databaseCompactedSeq() = 0;
    virtual void touchZone(const QString &zoneName) = 0;

    virtual QList<QPair<QString, QString>> subscriptions() = 0; // id, client
    virtual void saveSubscription(const QString &subscriptionID) = 0;
    virtual void deleteSubscription(const QString &subscriptionID) = 0;
};

// The rules of each request over a transaction. Each answers what the request ends with and whether the
// transaction is to be committed (nothing is written on a refusal of the whole request or an atomic failure).
namespace CloudStoreRules {

struct Outcome
{
    bool commit = false;
    bool changed = false; // something was written: the account's other clients get a push
};

// The record with its fields decoded; assets become files of their own in the private temporary folder.
std::optional<CKRecord> recordFromStored(const StoredRecord &stored, const CKRecordZoneID &zoneID);

CKModifyRecordsResult modifyRecords(CloudStoreTransaction &tx, const QList<CKRecord> &save,
                                    const QList<CKRecordID> &remove, CKRecordSavePolicy policy, bool atomic,
                                    Outcome *outcome);
CKFetchRecordsResult fetchRecords(CloudStoreTransaction &tx, const QList<CKRecordID> &recordIDs);
CKModifyRecordZonesResult modifyRecordZones(CloudStoreTransaction &tx, const QList<CKRecordZone> &save,
                                            const QList<CKRecordZoneID> &remove, Outcome *outcome);
CKFetchRecordZonesResult fetchRecordZones(CloudStoreTransaction &tx, const QList<CKRecordZoneID> &zoneIDs);
CKZoneChangesPage fetchZoneChanges(CloudStoreTransaction &tx, const CKRecordZoneID &zoneID,
                                   const std::optional<CKServerChangeToken> &since, int limit);
CKDatabaseChangesPage fetchDatabaseChanges(CloudStoreTransaction &tx, const std::optional<CKServerChangeToken> &since,
                                           int limit);
CKModifySubscriptionsResult modifySubscriptions(CloudStoreTransaction &tx, const QList<CKDatabaseSubscription> &save,
                                                const QStringList &remove, Outcome *outcome);
// Queries read every live record of the type in the zone and filter here, so no field of a query reaches a
// backend's query language.
QByteArray encodeToken(qint64 life, qint64 seq);
CKQueryPage performQuery(const QList<StoredRecord> &candidates, const CKRecordZoneID &zoneID, const CKQuery &query,
                         const std::optional<CKQueryCursor> &cursor, int limit);

} // namespace CloudStoreRules
