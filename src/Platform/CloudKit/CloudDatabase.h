#pragma once
// A database of the cloud: the account's private database or the container's public one. Backends answer each
// request once, on a thread of their choosing; the operations in CloudOperations.h are how callers use it.

#include "Platform/CloudKit/CloudKitTypes.h"

#include <QObject>

#include <functional>

enum class CloudDatabaseScope
{
    publicScope = 1,
    privateScope = 2,
};

enum class CKRecordSavePolicy
{
    ifServerRecordUnchanged = 0,
    changedKeys = 1,
    allKeys = 2,
};

struct CKModifyRecordZonesResult
{
    QList<CKRecordZone> saved;
    QList<CKRecordZoneID> deleted;
    std::optional<CKError> error;
};

struct CKFetchRecordZonesResult
{
    QHash<CKRecordZoneID, CKRecordZone> zones;
    std::optional<CKError> error;
};

struct CKModifySubscriptionsResult
{
    QList<CKDatabaseSubscription> saved;
    QStringList deleted;
    std::optional<CKError> error;
};

struct CKDatabaseChangesPage
{
    QList<CKRecordZoneID> changedZones;
    QList<CKRecordZoneID> deletedZones;
    QList<CKRecordZoneID> purgedZones;
    CKServerChangeToken token;
    bool moreComing = false;
    std::optional<CKError> error;
};

struct CKZoneChangesPage
{
    QList<CKRecord> changed;
    QList<QPair<CKRecordID, QString>> deleted; // record ID and its record type
    CKServerChangeToken token;
    bool moreComing = false;
    std::optional<CKError> error;
};

struct CKModifyRecordsResult
{
    QList<CKRecord> saved;
    QList<CKRecordID> deleted;
    std::optional<CKError> error;
};

struct CKFetchRecordsResult
{
    QHash<CKRecordID, CKRecord> records;
    QList<CKRecordID> order; // the records' IDs in the order they were found
    std::optional<CKError> error;
};

struct CKQueryPage
{
    QList<CKRecord> records;
    std::optional<CKQueryCursor> cursor;
    std::optional<CKError> error;
};

class CloudDatabase
{
public:
    virtual ~CloudDatabase();
    virtual CloudDatabaseScope databaseScope() const = 0;

    virtual void modifyRecordZones(const QList<CKRecordZone> &save, const QList<CKRecordZoneID> &remove,
                                   std::function<void(CKModifyRecordZonesResult)> done) = 0;
    virtual void fetchRecordZones(const QList<CKRecordZoneID> &zoneIDs,
                                  std::function<void(CKFetchRecordZonesResult)> done) = 0;
    virtual void modifySubscriptions(const QList<CKDatabaseSubscription> &save, const QStringList &remove,
                                     std::function<void(CKModifySubscriptionsResult)> done) = 0;
    // One page of the zones that changed since the token (none: from the start); limit 0 means the backend's.
    virtual void fetchDatabaseChanges(const std::optional<CKServerChangeToken> &since, int limit,
                                      std::function<void(CKDatabaseChangesPage)> done) = 0;
    // One page of a zone's changed and deleted records since the token, each record once in its latest state.
    virtual void fetchZoneChanges(const CKRecordZoneID &zoneID, const std::optional<CKServerChangeToken> &since,
                                  int limit, std::function<void(CKZoneChangesPage)> done) = 0;
    // Saves and deletes in one request. In a custom zone an atomic request saves all or nothing.
    virtual void modifyRecords(const QList<CKRecord> &save, const QList<CKRecordID> &remove, CKRecordSavePolicy policy,
                               bool atomic, std::function<void(CKModifyRecordsResult)> done) = 0;
    virtual void fetchRecords(const QList<CKRecordID> &recordIDs, std::function<void(CKFetchRecordsResult)> done) = 0;
    // One page of a query; a cursor continues where the page before ended. No zone: the default zone.
    virtual void performQuery(const CKQuery &query, const std::optional<CKQueryCursor> &cursor,
                              const std::optional<CKRecordZoneID> &zoneID, int limit,
                              std::function<void(CKQueryPage)> done) = 0;
};

// The container: its private and public database, and pushes. Pushes and the registration's answer arrive on the
// main thread.
class CloudContainer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString containerIdentifier() const = 0;
    virtual CloudDatabase *privateCloudDatabase() = 0;
    virtual CloudDatabase *publicCloudDatabase() = 0;
    // Registers this client for pushes: answers didRegisterForRemoteNotifications with the device token (a random
    // id of this client) or didFailToRegisterForRemoteNotifications.
    virtual void registerForRemoteNotifications() = 0;

Q_SIGNALS:
    void didRegisterForRemoteNotifications(const QByteArray &deviceToken);
    void didFailToRegisterForRemoteNotifications(const CKError &error);
    void didReceiveRemoteNotification(const CKNotification &notification);
};

// Limits every backend applies alike.
namespace CloudLimits {
inline constexpr int maximumItemsPerRequest = 400;
inline constexpr qint64 maximumBytesPerRequest = 64LL * 1024 * 1024;
inline constexpr qint64 maximumInlineBytesPerRecord = 1024LL * 1024;
inline constexpr qint64 maximumAssetBytesPerRecord = 50LL * 1024 * 1024;
inline constexpr int defaultPageSize = 200;
} // namespace CloudLimits
