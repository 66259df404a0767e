#pragma once
// The cloud database on a PostgreSQL server: the account is the role the client logs in as, every request one
// transaction, change tags and feed positions from the server's sequences, pushes by LISTEN/NOTIFY on a channel
// only the account can name. Host, user, password and TLS come from libpq's own service and password files and
// variables; the program keeps only a service name or an address without a password.

#include "Platform/CloudKit/CloudDatabase.h"

#include <atomic>
#include <memory>
#include <thread>

class PostgresConnection;

class PostgresCloudDatabase : public CloudDatabase
{
public:
    PostgresCloudDatabase(QByteArray conninfo, QString schema, QByteArray clientID, CloudDatabaseScope scope);
    ~PostgresCloudDatabase() override;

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
    void run(std::function<void(Result)> done,
             const std::function<Result(class PostgresTransaction &, bool *commit, bool *changed)> &fn);
    // Ends the request's transaction without its writes; answeredBefore: the connection's round trips when it began.
    void rollBack(qint64 answeredBefore);

    std::unique_ptr<PostgresConnection> m_connection;
    CloudDatabaseScope m_scope;
    QByteArray m_clientID;
};

class PostgresCloudContainer : public CloudContainer
{
    Q_OBJECT
public:
    // conninfo: libpq's connection string ("service=name" or an address); schema: the container's schema.
    PostgresCloudContainer(QString identifier, QByteArray conninfo, QString schema);
    ~PostgresCloudContainer() override;

    QString containerIdentifier() const override { return m_identifier; }
    CloudDatabase *privateCloudDatabase() override { return m_private.get(); }
    CloudDatabase *publicCloudDatabase() override { return m_public.get(); }
    void registerForRemoteNotifications() override;

    // The schema of a container: its identifier's last part in lower case, other characters as '_'.
    static QString schemaForContainer(const QString &identifier);

private:
    void listen();
    // Sends one push naming the account's subscription (without one: none, unless onlyWhenSubscribed is false);
    // false when the server could not be asked.
    bool push(PostgresConnection &connection, bool onlyWhenSubscribed);

    QString m_identifier;
    QByteArray m_conninfo;
    QString m_schema;
    QByteArray m_clientID;
    std::unique_ptr<PostgresCloudDatabase> m_private;
    std::unique_ptr<PostgresCloudDatabase> m_public;
    std::atomic<bool> m_stop{false};
    std::thread m_listener;
};

// A container whose every request fails with "not authenticated", as when no account is signed in: the program's
// state when no sync server is configured, or its configuration was refused.
class UnconfiguredCloudContainer : public CloudContainer
{
    Q_OBJECT
public:
    UnconfiguredCloudContainer(QString identifier, QString reason);
    ~UnconfiguredCloudContainer() override;

    QString containerIdentifier() const override { return m_identifier; }
    CloudDatabase *privateCloudDatabase() override;
    CloudDatabase *publicCloudDatabase() override;
    void registerForRemoteNotifications() override;

private:
    QString m_identifier;
    std::unique_ptr<CloudDatabase> m_private;
    std::unique_ptr<CloudDatabase> m_public;
    QString m_reason;
};

// Turns the stored "cloudDatabase" setting into libpq's connection string: a service name, or a postgresql://
// address. None, with the reason in `refusal`, for an address that holds a password (passwords belong in the
// password file) or an empty setting.
std::optional<QByteArray> cloudDatabaseConninfo(const QString &setting, QString *refusal);
