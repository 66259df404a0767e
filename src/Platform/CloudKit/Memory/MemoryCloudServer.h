#pragma once
// A cloud database server held in memory, for tests: one server, clients of several accounts, and faults to inject
// (failures of the next requests of a kind with a code and retry-after, quotas, account states, expired tokens,
// a purged zone, lost pushes, latency on the Clock).

#include "Platform/CloudKit/CloudDatabase.h"
#include "Platform/CloudKit/CloudStore.h"

#include <QMap>

#include <memory>
#include <mutex>

class MemoryCloudContainer;

class MemoryCloudServer
{
public:
    enum class RequestKind
    {
        modifyZones,
        fetchZones,
        modifySubscriptions,
        fetchDatabaseChanges,
        fetchZoneChanges,
        modifyRecords,
        fetchRecords,
        query,
        any,
    };

    MemoryCloudServer();
    ~MemoryCloudServer();

    // A client of the account, with a device token of its own.
    std::unique_ptr<MemoryCloudContainer> makeContainer(const QString &account,
                                                        const QString &identifier = QStringLiteral("iCloud.test"));

    // The next `count` requests of the kind fail with the error (nothing is written).
    void failNext(RequestKind kind, int count, const CKError &error);
    // Saves of these records fail with the item error, as long as it is set.
    void setItemError(const QString &recordName, const CKError &error);
    void clearItemErrors();
    void setQuota(const QString &account, std::optional<qint64> bytes);
    // Every request of the account fails with the code (9 signed out, 36 temporarily unavailable); 0 clears it.
    void setAccountState(const QString &account, int errorCode);
    // Tokens from before now stop working (a compaction of the account's change logs).
    void expireTokens(const QString &account);
    // The zone is deleted as the account's reset does: requests on it fail with 28 until it is saved again.
    void purgeZone(const QString &account, const QString &zoneName);
    // Pushes are dropped while set.
    void setPushLoss(bool lost);
    // Every answer waits this long on the Clock.
    void setLatency(double seconds);
    // Writes to the public database of every container of this server.
    void savePublicRecords(const QList<CKRecord> &records);

    int pushCount(const QString &account) const;

    // One request as the server received it, answered or failed.
    struct ReceivedRequest
    {
        QString account;
        RequestKind kind = RequestKind::any;
        bool publicScope = false;
        qsizetype savedRecords = 0;
        qsizetype deletedRecords = 0;
    };
    // Every request of every client, in the order they arrived.
    QList<ReceivedRequest> receivedRequests() const;
    qint64 usedBytes(const QString &account);

    // The stored data of one account; public so the server's transactions can name it.
    struct Account;

private:
    friend class MemoryCloudDatabase;
    friend class MemoryCloudContainer;
    struct State;

    std::optional<CKError> takeFault(const QString &account, RequestKind kind);
    void receive(const ReceivedRequest &request);
    // Runs fn on a copy of the account's data and keeps the copy only when the request commits.
    template <class Result>
    Result transact(const QString &account, bool publicScope,
                    const std::function<Result(CloudStoreTransaction &, CloudStoreRules::Outcome *)> &fn,
                    MemoryCloudContainer *sender);
    void answer(std::function<void()> fn);
    void deliverPushes(const QString &account, MemoryCloudContainer *sender);
    void registerContainer(MemoryCloudContainer *container);
    void unregisterContainer(MemoryCloudContainer *container);

    std::unique_ptr<State> m_state;
};

class MemoryCloudDatabase : public CloudDatabase
{
public:
    MemoryCloudDatabase(MemoryCloudServer *server, MemoryCloudContainer *container, QString account,
                        CloudDatabaseScope scope);

    CloudDatabaseScope databaseScope() const override { return m_scope; }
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
    template <class Result>
    void run(MemoryCloudServer::RequestKind kind, std::function<void(Result)> done,
             std::function<Result(CloudStoreTransaction &, CloudStoreRules::Outcome *)> fn, qsizetype saves = 0,
             qsizetype deletions = 0);

    MemoryCloudServer *m_server;
    MemoryCloudContainer *m_container;
    QString m_account;
    CloudDatabaseScope m_scope;
};

class MemoryCloudContainer : public CloudContainer
{
    Q_OBJECT
public:
    MemoryCloudContainer(MemoryCloudServer *server, QString account, QString identifier);
    ~MemoryCloudContainer() override;

    QString containerIdentifier() const override { return m_identifier; }
    CloudDatabase *privateCloudDatabase() override { return &m_private; }
    CloudDatabase *publicCloudDatabase() override { return &m_public; }
    void registerForRemoteNotifications() override;

    const QByteArray &deviceToken() const { return m_deviceToken; }
    bool isRegistered() const { return m_registered; }

private:
    friend class MemoryCloudServer;
    MemoryCloudServer *m_server;
    QString m_account;
    QString m_identifier;
    QByteArray m_deviceToken;
    bool m_registered = false;
    MemoryCloudDatabase m_private;
    MemoryCloudDatabase m_public;
};
