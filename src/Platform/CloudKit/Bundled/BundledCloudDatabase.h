#pragma once
// A read-only public database whose records come with the program: a JSON file of records, answered with the
// same query rules as every backend. Writes fail with a permission error.
//
// The file: {"records": [{"recordType": "...", "recordName": "...", "fields": {"key": value, ...}}, ...]}, where
// a value is a text, a number, a Boolean, a list of texts, or {"date": "<ISO 8601>"}.
#include "Platform/CloudKit/CloudDatabase.h"

class BundledCloudDatabase : public CloudDatabase
{
public:
    explicit BundledCloudDatabase(QList<CKRecord> records);
    // The records of the file; none when it cannot be read (the reason in the log).
    static QList<CKRecord> readRecords(const QString &path);

    const QList<CKRecord> &records() const { return m_records; }

    CloudDatabaseScope databaseScope() const override { return CloudDatabaseScope::publicScope; }
    void modifyRecordZones(const QList<CKRecordZone> &save, const QList<CKRecordZoneID> &remove,
                           std::function<void(CKModifyRecordZonesResult)> done) override;
    void fetchRecordZones(const QList<CKRecordZoneID> &zoneIDs,
                          std::function<void(CKFetchRecordZonesResult)> done) override;
    void modifySubscriptions(const QList<CKDatabaseSubscription> &save, const QStringList &remove,
                             std::function<void(CKModifySubscriptionsResult)> done) override;
    void fetchDatabaseChanges(const std::optional<CKServerChangeToken> &since, int limit,
                              std::function<void(CKDatabaseChangesPage)> done) override;
    void fetchZoneChanges(const CKRecordZoneID &zoneID, const std::optional<CKServerChangeToken> &since, int limit,
                          std::function<void(CKZoneChangesPage)> done) override;
    void modifyRecords(const QList<CKRecord> &save, const QList<CKRecordID> &remove, CKRecordSavePolicy policy,
                       bool atomic, std::function<void(CKModifyRecordsResult)> done) override;
    void fetchRecords(const QList<CKRecordID> &recordIDs, std::function<void(CKFetchRecordsResult)> done) override;
    void performQuery(const CKQuery &query, const std::optional<CKQueryCursor> &cursor,
                      const std::optional<CKRecordZoneID> &zoneID, int limit,
                      std::function<void(CKQueryPage)> done) override;

private:
    QList<CKRecord> m_records;
};
