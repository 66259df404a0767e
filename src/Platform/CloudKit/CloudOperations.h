#pragma once
// The requests of the cloud database as operations for an OperationQueue, each with the callbacks the sync engine
// sets. Callbacks run on the thread the database answers on; the operation finishes after its completion returned.

#include "Platform/CloudKit/CloudDatabase.h"
#include "Platform/Dispatch.h"

class CloudDatabaseOperation : public Operation
{
public:
    CloudDatabase *database = nullptr;

protected:
    void main() override;
    // Starts the request; calls finish() (through done()) once the completion has run.
    virtual void start() = 0;
    // Fails the operation at once when it has no database.
    virtual void failWithoutDatabase(const CKError &error) = 0;
};

class CKModifyRecordZonesOperation : public CloudDatabaseOperation
{
public:
    CKModifyRecordZonesOperation(QList<CKRecordZone> recordZonesToSave, QList<CKRecordZoneID> recordZoneIDsToDelete);
    std::function<void(const QList<CKRecordZone> &, const QList<CKRecordZoneID> &, const std::optional<CKError> &)>
        modifyRecordZonesCompletionBlock;

protected:
    void start() override;
    void failWithoutDatabase(const CKError &error) override;

private:
    QList<CKRecordZone> m_save;
    QList<CKRecordZoneID> m_delete;
};

class CKFetchRecordZonesOperation : public CloudDatabaseOperation
{
public:
    explicit CKFetchRecordZonesOperation(QList<CKRecordZoneID> recordZoneIDs);
    std::function<void(const QHash<CKRecordZoneID, CKRecordZone> &, const std::optional<CKError> &)>
        fetchRecordZonesCompletionBlock;

protected:
    void start() override;
    void failWithoutDatabase(const CKError &error) override;

private:
    QList<CKRecordZoneID> m_zoneIDs;
};

class CKModifySubscriptionsOperation : public CloudDatabaseOperation
{
public:
    CKModifySubscriptionsOperation(QList<CKDatabaseSubscription> subscriptionsToSave,
                                   QStringList subscriptionIDsToDelete);
    std::function<void(const QList<CKDatabaseSubscription> &, const QStringList &, const std::optional<CKError> &)>
        modifySubscriptionsCompletionBlock;

protected:
    void start() override;
    void failWithoutDatabase(const CKError &error) override;

private:
    QList<CKDatabaseSubscription> m_save;
    QStringList m_delete;
};

// Follows the database's feed page by page (with fetchAllChanges) and reports the zones that changed.
class CKFetchDatabaseChangesOperation : public CloudDatabaseOperation
{
public:
    explicit CKFetchDatabaseChangesOperation(std::optional<CKServerChangeToken> previousServerChangeToken);
    int resultsLimit = 0;
    bool fetchAllChanges = true;
    std::function<void(const CKRecordZoneID &)> recordZoneWithIDChangedBlock;
    std::function<void(const CKRecordZoneID &)> recordZoneWithIDWasDeletedBlock;
    std::function<void(const CKRecordZoneID &)> recordZoneWithIDWasPurgedBlock;
    // Between pages: where the feed stands.
    std::function<void(const CKServerChangeToken &)> changeTokenUpdatedBlock;
    std::function<void(const std::optional<CKServerChangeToken> &, bool moreComing, const std::optional<CKError> &)>
        fetchDatabaseChangesCompletionBlock;

protected:
    void start() override;
    void failWithoutDatabase(const CKError &error) override;

private:
    void fetchPage(std::optional<CKServerChangeToken> since);
    std::optional<CKServerChangeToken> m_token;
};

struct CKFetchRecordZoneChangesConfiguration
{
    std::optional<CKServerChangeToken> previousServerChangeToken;
    int resultsLimit = 0;
};

// Follows each zone's feed page by page (with fetchAllChanges): every changed record once, in its latest state,
// and the deleted ones as ID and type, with a zone token between pages.
class CKFetchRecordZoneChangesOperation : public CloudDatabaseOperation
{
public:
    CKFetchRecordZoneChangesOperation(QList<CKRecordZoneID> recordZoneIDs,
                                      QHash<CKRecordZoneID, CKFetchRecordZoneChangesConfiguration> configurations);
    bool fetchAllChanges = true;
    std::function<void(const CKRecord &)> recordChangedBlock;
    std::function<void(const CKRecordID &, const QString &recordType)> recordWithIDWasDeletedBlock;
    std::function<void(const CKRecordZoneID &, const std::optional<CKServerChangeToken> &, const QByteArray &)>
        recordZoneChangeTokensUpdatedBlock;
    std::function<void(const CKRecordZoneID &, const std::optional<CKServerChangeToken> &, const QByteArray &,
                       bool moreComing, const std::optional<CKError> &)>
        recordZoneFetchCompletionBlock;
    std::function<void(const std::optional<CKError> &)> fetchRecordZoneChangesCompletionBlock;

protected:
    void start() override;
    void failWithoutDatabase(const CKError &error) override;

private:
    void fetchZone(int index, std::optional<CKServerChangeToken> since);
    QList<CKRecordZoneID> m_zoneIDs;
    QHash<CKRecordZoneID, CKFetchRecordZoneChangesConfiguration> m_configurations;
    std::optional<CKError> m_firstError;
};

class CKModifyRecordsOperation : public CloudDatabaseOperation
{
public:
    CKModifyRecordsOperation(QList<CKRecord> recordsToSave, QList<CKRecordID> recordIDsToDelete);
    CKRecordSavePolicy savePolicy = CKRecordSavePolicy::ifServerRecordUnchanged;
    // Only requests whose items all lie in custom zones are atomic.
    bool atomic = true;
    std::function<void(const QList<CKRecord> &, const QList<CKRecordID> &, const std::optional<CKError> &)>
        modifyRecordsCompletionBlock;

protected:
    void start() override;
    void failWithoutDatabase(const CKError &error) override;

private:
    QList<CKRecord> m_save;
    QList<CKRecordID> m_delete;
};

class CKFetchRecordsOperation : public CloudDatabaseOperation
{
public:
    explicit CKFetchRecordsOperation(QList<CKRecordID> recordIDs);
    std::function<void(const std::optional<CKRecord> &, const CKRecordID &, const std::optional<CKError> &)>
        perRecordCompletionBlock;
    std::function<void(const QHash<CKRecordID, CKRecord> &, const std::optional<CKError> &)>
        fetchRecordsCompletionBlock;

protected:
    void start() override;
    void failWithoutDatabase(const CKError &error) override;

private:
    QList<CKRecordID> m_recordIDs;
};

// One page of a query; the completion's cursor continues it in a new operation made from the cursor.
class CKQueryOperation : public CloudDatabaseOperation
{
public:
    explicit CKQueryOperation(CKQuery query);
    explicit CKQueryOperation(CKQueryCursor cursor);
    std::optional<CKRecordZoneID> zoneID;
    int resultsLimit = 0;
    std::function<void(const CKRecord &)> recordFetchedBlock;
    std::function<void(const std::optional<CKQueryCursor> &, const std::optional<CKError> &)> queryCompletionBlock;

    const CKQuery &query() const { return m_query; }

protected:
    void start() override;
    void failWithoutDatabase(const CKError &error) override;

private:
    CKQuery m_query;
    std::optional<CKQueryCursor> m_cursor;
};
