/*
 * Answers the requests of CloudDatabase clients from maps in memory. A database call goes through
 * run, which takes the server's mutex, logs the request, and either takes a failure set up
 * beforehand or hands the CloudStoreRules function for it to transact. That works on a copy of the
 * account's data through a MemoryTransaction, puts the copy back on commit and queues pushes to
 * the account's other registered containers. The answer goes out once the mutex is released, at
 * once or after the set latency. Client writes to the public database are refused before run;
 * savePublicRecords fills it instead.
 */
#include "Platform/CloudKit/Memory/MemoryCloudServer.h"

#include "Platform/Dispatch.h"

#include <QUuid>

namespace {
// Key of the shared public data in the same map as the accounts. The leading control character
// keeps it apart from ordinary account names.
const QString publicAccount = QStringLiteral("\x01public");
}

// Everything a transaction may change, held by value so that a plain copy serves as the working
// version. Qt's maps share their data until one side is written, so copying an account for a read
// costs little however many records it has.
struct MemoryCloudServer::Account
{
    QMap<QString, StoredZone> zones;
    // Latest feed position of each touched zone. A zone has one entry however often it changes, so
    // the database feed names it once, at its last change.
    QMap<QString, qint64> zoneChangedSeq;
    // Zone name, then record name. Tombstones stay here until their zone is cleared or purged or
    // the tokens are expired.
    QMap<QString, QMap<QString, StoredRecord>> records;
    QStringList subscriptions;
    std::optional<qint64> quota;
    int accountError = 0;
    qint64 databaseCompactedSeq = 0;
    // Pushes queued to this account's containers, one for each container reached, not one for each
    // commit.
    int pushes = 0;
};

// What all clients of the server share. The mutex is not recursive: code that already runs under
// it, such as takeFault, transact and the functions given to run, must not call the public
// setters, which lock it again.
struct MemoryCloudServer::State
{
    std::mutex mutex;
    QMap<QString, Account> accounts;
    // Feed positions and change tags are counted for the whole server, not by account, so one
    // account's numbers may have gaps but still rise.
    qint64 seq = 0;
    qint64 tag = 0;
    struct Fault
    {
        RequestKind kind;
        int remaining;
        CKError error;
    };
    // Tried in the order they were added. They name no account, so whichever client sends the next
    // matching request uses one up.
    QList<Fault> faults;
    // Keyed by record name alone, so an entry applies to that name in every zone and account.
    QHash<QString, CKError> itemErrors;
    // Not owned. Containers add themselves when constructed and take themselves out when
    // destroyed.
    QList<MemoryCloudContainer *> containers;
    QList<ReceivedRequest> received;
    bool pushLoss = false;
    double latency = 0;
};

namespace {

// One request's view of an account: a copy that the server keeps only when the request commits.
class MemoryTransaction : public CloudStoreTransaction
{
public:
    MemoryTransaction(MemoryCloudServer::Account &account, qint64 &seq, qint64 &tag)
        : m_account(account), m_seq(seq), m_tag(tag)
    {}

    StoredZone zone(const QString &zoneName) override { return m_account.zones.value(zoneName); }
    // A change of state counts as a change of the zone, so the database feed reports it even when
    // no record was written.
    void setZone(const QString &zoneName, const StoredZone &zone) override
    {
        m_account.zones.insert(zoneName, zone);
        touchZone(zoneName);
    }
    // Leaves the zone's feed position alone; it is setZone or touchZone that makes the removal
    // show in the database feed.
    void clearZone(const QString &zoneName) override { m_account.records.remove(zoneName); }
    std::optional<StoredRecord> record(const QString &zoneName, const QString &recordName) override
    {
        const auto zone = m_account.records.constFind(zoneName);
        if (zone == m_account.records.cend())
            return std::nullopt;
        const auto it = zone->constFind(recordName);
        if (it == zone->cend())
            return std::nullopt;
        return *it;
    }
    // Takes two feed positions, one for the record and one for its zone. With the counter at 10,
    // the record gets 11 and the zone 12. The returned copy carries the new tag and position,
    // which the argument passed in did not have.
    StoredRecord write(const QString &zoneName, StoredRecord record) override
    {
        record.changeTag = ++m_tag;
        record.changeSeq = ++m_seq;
        // Replaces the earlier version under the same name, so the zone's feed holds a record
        // once, at its latest position.
        m_account.records[zoneName].insert(record.recordName, record);
        touchZone(zoneName);
        return record;
    }
    // Looks through the whole zone, as there is no index of references. Gives direct referrers
    // only; a chain of references takes a call for each step.
    QStringList referrers(const QString &zoneName, const QString &target) override
    {
        QStringList names;
        for (const StoredRecord &record : m_account.records.value(zoneName)) {
            if (!record.deleted && record.deleteSelfTargets.contains(target))
                names.append(record.recordName);
        }
        return names;
    }
    qint64 usedBytes() override
    {
        qint64 total = 0;
        for (const auto &zone : std::as_const(m_account.records))
            for (const StoredRecord &record : zone)
                if (!record.deleted)
                    total += record.size();
        return total;
    }
    std::optional<qint64> quotaBytes() override { return m_account.quota; }
    // Tombstones are included, so that clients learn of deletions. The position itself is
    // excluded: with records at 5, 8 and 12, asking from 5 with a limit of 1 gives the record at
    // 8.
    QList<StoredRecord> changesSince(const QString &zoneName, qint64 seq, int limit) override
    {
        QList<StoredRecord> rows;
        for (const StoredRecord &record : m_account.records.value(zoneName))
            if (record.changeSeq > seq)
                rows.append(record);
        // The map is ordered by record name. Sorting has to come before the cut, or a page could
        // leave out an older change that a caller going on from the page's last position would
        // never see.
        std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.changeSeq < b.changeSeq; });
        if (rows.size() > limit)
            rows.resize(limit);
        return rows;
    }
    qint64 latestSeq() override { return m_seq; }
    // Pages through zones by their latest change. With zones at 5, 8 and 12, asking from 4 with a
    // limit of 2 gives the first two and sets lastSeq to 8, from where the next call finds the
    // third. When nothing is found lastSeq is not written, so the caller must give it a value
    // first.
    QList<QPair<QString, StoredZoneState>> zonesChangedSince(qint64 seq, int limit, qint64 *lastSeq) override
    {
        QList<QPair<qint64, QString>> changed;
        for (auto it = m_account.zoneChangedSeq.cbegin(); it != m_account.zoneChangedSeq.cend(); ++it)
            if (it.value() > seq)
                changed.append({it.value(), it.key()});
        // Pairs compare by position first. Positions are unique, since each touch takes a new one,
        // so the name never decides the order.
        std::sort(changed.begin(), changed.end());
        QList<QPair<QString, StoredZoneState>> zones;
        for (const auto &[changeSeq, name] : changed) {
            if (zones.size() == limit)
                break;
            zones.append({name, m_account.zones.value(name).state});
            *lastSeq = changeSeq;
        }
        return zones;
    }
    qint64 databaseCompactedSeq() override { return m_account.databaseCompactedSeq; }
    void touchZone(const QString &zoneName) override { m_account.zoneChangedSeq.insert(zoneName, ++m_seq); }
    QList<QPair<QString, QString>> subscriptions() override
    {
        QList<QPair<QString, QString>> list;
        // Subscriptions are kept by account without the client that made them, so the client half
        // of the pair stays empty.
        for (const QString &id : std::as_const(m_account.subscriptions))
            list.append({id, QString()});
        return list;
    }
    void saveSubscription(const QString &subscriptionID) override
    {
        // Saving an id again keeps its place in the list. The order matters because deliverPushes
        // names the first subscription in its notification.
        if (!m_account.subscriptions.contains(subscriptionID))
            m_account.subscriptions.append(subscriptionID);
    }
    void deleteSubscription(const QString &subscriptionID) override
    {
        m_account.subscriptions.removeAll(subscriptionID);
    }

private:
    // The caller's copy of the account, which must outlive the transaction.
    MemoryCloudServer::Account &m_account;
    // The server's own counters, not copies. Numbers used by a request that ends up refused are
    // not given back, so no later write can repeat them.
    qint64 &m_seq;
    qint64 &m_tag;
};

} // namespace

MemoryCloudServer::MemoryCloudServer() : m_state(std::make_unique<State>()) {}

// Defined here because the unique_ptr needs the complete State to delete it, and the header only
// declares that type.
MemoryCloudServer::~MemoryCloudServer() = default;

// The container keeps a plain pointer to this server and uses it in its destructor, so it has to
// be destroyed before the server.
std::unique_ptr<MemoryCloudContainer> MemoryCloudServer::makeContainer(const QString &account,
                                                                       const QString &identifier)
{
    return std::make_unique<MemoryCloudContainer>(this, account, identifier);
}

void MemoryCloudServer::failNext(RequestKind kind, int count, const CKError &error)
{
    std::lock_guard lock(m_state->mutex);
    m_state->faults.append({kind, count, error});
}

void MemoryCloudServer::setItemError(const QString &recordName, const CKError &error)
{
    std::lock_guard lock(m_state->mutex);
    m_state->itemErrors.insert(recordName, error);
}

void MemoryCloudServer::clearItemErrors()
{
    std::lock_guard lock(m_state->mutex);
    m_state->itemErrors.clear();
}

void MemoryCloudServer::setQuota(const QString &account, std::optional<qint64> bytes)
{
    std::lock_guard lock(m_state->mutex);
    m_state->accounts[account].quota = bytes;
}

void MemoryCloudServer::setAccountState(const QString &account, int errorCode)
{
    std::lock_guard lock(m_state->mutex);
    m_state->accounts[account].accountError = errorCode;
}

// Takes a new position so that every token handed out so far lies before it. With the counter at
// 40, now becomes 41: a token at 40 falls before the compaction, while latestSeq answers 41 from
// here on. Live records keep their positions. The public database is stored under another key and
// is not affected.
void MemoryCloudServer::expireTokens(const QString &account)
{
    std::lock_guard lock(m_state->mutex);
    Account &data = m_state->accounts[account];
    const qint64 now = ++m_state->seq;
    data.databaseCompactedSeq = now;
    for (StoredZone &zone : data.zones)
        zone.compactedSeq = now;
    // Tombstones go with the compacted log.
    for (auto &zone : data.records)
        zone.removeIf([](const auto &it) { return it.value().deleted; });
}

// Makes the zone's entry if there is none. An existing zone keeps its life and compacted position.
// The new feed position lets the database feed report the zone as purged, but no push is sent.
void MemoryCloudServer::purgeZone(const QString &account, const QString &zoneName)
{
    std::lock_guard lock(m_state->mutex);
    Account &data = m_state->accounts[account];
    StoredZone &zone = data.zones[zoneName];
    zone.state = StoredZoneState::purged;
    data.records.remove(zoneName);
    data.zoneChangedSeq.insert(zoneName, ++m_state->seq);
}

void MemoryCloudServer::setPushLoss(bool lost)
{
    std::lock_guard lock(m_state->mutex);
    m_state->pushLoss = lost;
}

void MemoryCloudServer::setLatency(double seconds)
{
    std::lock_guard lock(m_state->mutex);
    m_state->latency = seconds;
}

// Works on the public data directly, past run and transact: the call is not logged, uses up no
// injected failure, ignores item errors and sends no push. The allKeys policy is applied without
// atomicity, and the result is dropped.
void MemoryCloudServer::savePublicRecords(const QList<CKRecord> &records)
{
    std::lock_guard lock(m_state->mutex);
    Account copy = m_state->accounts.value(publicAccount);
    MemoryTransaction tx(copy, m_state->seq, m_state->tag);
    CloudStoreRules::Outcome outcome;
    CloudStoreRules::modifyRecords(tx, records, {}, CKRecordSavePolicy::allKeys, false, &outcome);
    if (outcome.commit)
        m_state->accounts.insert(publicAccount, copy);
}

QList<MemoryCloudServer::ReceivedRequest> MemoryCloudServer::receivedRequests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->received;
}

// The caller holds the mutex. A request is logged before its outcome is known, so failed ones are
// listed too.
void MemoryCloudServer::receive(const ReceivedRequest &request)
{
    m_state->received.append(request);
}

int MemoryCloudServer::pushCount(const QString &account) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->accounts.value(account).pushes;
}

// Counts the private data only. Works on a copy because a transaction needs an account it can
// write to, and looking up with value() does not make an entry for an unknown account.
qint64 MemoryCloudServer::usedBytes(const QString &account)
{
    std::lock_guard lock(m_state->mutex);
    Account copy = m_state->accounts.value(account);
    return MemoryTransaction(copy, m_state->seq, m_state->tag).usedBytes();
}

// The caller holds the mutex. An account error comes first and leaves the injected failures
// unused, so they are still waiting when the account recovers.
std::optional<CKError> MemoryCloudServer::takeFault(const QString &account, RequestKind kind)
{
    if (const int code = m_state->accounts.value(account).accountError)
        return CKError(code, code == CKError::notAuthenticated ? QStringLiteral("No account is signed in")
                                                               : QStringLiteral("The account is not available"));
    // The first match wins. After failNext(any, 2, A) and failNext(modifyRecords, 1, B), three
    // record saves in a row fail with A, A and B.
    for (auto it = m_state->faults.begin(); it != m_state->faults.end(); ++it) {
        if (it->kind == kind || it->kind == RequestKind::any) {
            // Copied before the entry may be erased, since erasing ends the life of what the
            // iterator points to.
            CKError error = it->error;
            if (--it->remaining <= 0)
                m_state->faults.erase(it);
            return error;
        }
    }
    return std::nullopt;
}

// The caller holds the mutex for the whole call, so requests run one after another and no other
// commit can slip in between the copy and putting it back. As a template it is defined here,
// beside its only user, run.
template <class Result>
Result MemoryCloudServer::transact(const QString &account, bool publicScope,
                                   const std::function<Result(CloudStoreTransaction &, CloudStoreRules::Outcome *)> &fn,
                                   MemoryCloudContainer *sender)
{
    const QString key = publicScope ? publicAccount : account;
    Account copy = m_state->accounts.value(key);
    MemoryTransaction tx(copy, m_state->seq, m_state->tag);
    // Commits unless fn says otherwise. Requests that only read reset the outcome to drop the
    // copy; those that modify leave it to the rules.
    CloudStoreRules::Outcome outcome{true, false};
    Result result = fn(tx, &outcome);
    if (outcome.commit)
        m_state->accounts.insert(key, copy);
    // Has to follow the insert: deliverPushes reads the subscriptions and counts pushes on the
    // stored account, and a copy put back later would undo that count. A subscription saved by
    // this very request is already in force. Public changes send none.
    if (outcome.commit && outcome.changed && !publicScope)
        deliverPushes(account, sender);
    return result;
}

// Called once the mutex is released. Without latency, fn runs before this returns, so a client's
// callback may run inside its own call to the database and may send the next request from there.
void MemoryCloudServer::answer(std::function<void()> fn)
{
    const double latency = m_state->latency;
    if (latency > 0)
        MainQueue::asyncAfter(latency, std::move(fn));
    else
        fn();
}

// The caller holds the mutex. The sender is skipped since it already knows of its change, as are
// other accounts' containers and those that have not registered.
void MemoryCloudServer::deliverPushes(const QString &account, MemoryCloudContainer *sender)
{
    Account &data = m_state->accounts[account];
    if (m_state->pushLoss || data.subscriptions.isEmpty())
        return;
    for (MemoryCloudContainer *container : std::as_const(m_state->containers)) {
        if (container == sender || container->m_account != account || !container->m_registered)
            continue;
        data.pushes += 1;
        const CKNotification notification{data.subscriptions.first()};
        // Queued because a direct emit would run the slots with the mutex held, and a slot that
        // sends a request would then lock it twice. With the container as context, Qt drops the
        // call if the container is destroyed first.
        QMetaObject::invokeMethod(
            container, [container, notification] { Q_EMIT container->didReceiveRemoteNotification(notification); },
            Qt::QueuedConnection);
    }
}

void MemoryCloudServer::registerContainer(MemoryCloudContainer *container)
{
    std::lock_guard lock(m_state->mutex);
    m_state->containers.append(container);
}

void MemoryCloudServer::unregisterContainer(MemoryCloudContainer *container)
{
    std::lock_guard lock(m_state->mutex);
    m_state->containers.removeAll(container);
}

MemoryCloudDatabase::MemoryCloudDatabase(MemoryCloudServer *server, MemoryCloudContainer *container, QString account,
                                         CloudDatabaseScope scope)
    : m_server(server), m_container(container), m_account(std::move(account)), m_scope(scope)
{}

// The common path of the requests. fn runs before this returns, so callers may capture their
// arguments by reference; done may run much later and must own what it needs.
template <class Result>
void MemoryCloudDatabase::run(MemoryCloudServer::RequestKind kind, std::function<void(Result)> done,
                              std::function<Result(CloudStoreTransaction &, CloudStoreRules::Outcome *)> fn,
                              qsizetype saves, qsizetype deletions)
{
    Result result;
    {
        std::lock_guard lock(m_server->m_state->mutex);
        m_server->receive({m_account, kind, m_scope == CloudDatabaseScope::publicScope, saves, deletions});
        // Checked with the client's own account even for the public database, so a signed-out
        // client cannot read that either. A failed request never reaches transact, so it writes
        // nothing.
        if (std::optional<CKError> fault = m_server->takeFault(m_account, kind)) {
            result.error = *fault;
        } else {
            result = m_server->transact<Result>(m_account, m_scope == CloudDatabaseScope::publicScope, fn, m_container);
        }
    }
    // Captures the callback and the result but not this, so a delayed answer does not depend on
    // the database object still being there.
    m_server->answer([done = std::move(done), result = std::move(result)] { done(result); });
}

void MemoryCloudDatabase::modifyRecordZones(const QList<CKRecordZone> &save, const QList<CKRecordZoneID> &remove,
                                            std::function<void(CKModifyRecordZonesResult)> done)
{
    run<CKModifyRecordZonesResult>(MemoryCloudServer::RequestKind::modifyZones, std::move(done),
                                   [&](CloudStoreTransaction &tx, CloudStoreRules::Outcome *outcome) {
                                       return CloudStoreRules::modifyRecordZones(tx, save, remove, outcome);
                                   });
}

void MemoryCloudDatabase::fetchRecordZones(const QList<CKRecordZoneID> &zoneIDs,
                                           std::function<void(CKFetchRecordZonesResult)> done)
{
    run<CKFetchRecordZonesResult>(MemoryCloudServer::RequestKind::fetchZones, std::move(done),
                                  [&](CloudStoreTransaction &tx, CloudStoreRules::Outcome *outcome) {
                                      *outcome = {};
                                      return CloudStoreRules::fetchRecordZones(tx, zoneIDs);
                                  });
}

void MemoryCloudDatabase::modifySubscriptions(const QList<CKDatabaseSubscription> &save, const QStringList &remove,
                                              std::function<void(CKModifySubscriptionsResult)> done)
{
    run<CKModifySubscriptionsResult>(MemoryCloudServer::RequestKind::modifySubscriptions, std::move(done),
                                     [&](CloudStoreTransaction &tx, CloudStoreRules::Outcome *outcome) {
                                         return CloudStoreRules::modifySubscriptions(tx, save, remove, outcome);
                                     });
}

void MemoryCloudDatabase::fetchDatabaseChanges(const std::optional<CKServerChangeToken> &since, int limit,
                                               std::function<void(CKDatabaseChangesPage)> done)
{
    run<CKDatabaseChangesPage>(MemoryCloudServer::RequestKind::fetchDatabaseChanges, std::move(done),
                               [&](CloudStoreTransaction &tx, CloudStoreRules::Outcome *outcome) {
                                   *outcome = {};
                                   return CloudStoreRules::fetchDatabaseChanges(tx, since, limit);
                               });
}

void MemoryCloudDatabase::fetchZoneChanges(const CKRecordZoneID &zoneID,
                                           const std::optional<CKServerChangeToken> &since, int limit,
                                           std::function<void(CKZoneChangesPage)> done)
{
    run<CKZoneChangesPage>(MemoryCloudServer::RequestKind::fetchZoneChanges, std::move(done),
                           [&](CloudStoreTransaction &tx, CloudStoreRules::Outcome *outcome) {
                               *outcome = {};
                               return CloudStoreRules::fetchZoneChanges(tx, zoneID, since, limit);
                           });
}

void MemoryCloudDatabase::modifyRecords(const QList<CKRecord> &save, const QList<CKRecordID> &remove,
                                        CKRecordSavePolicy policy, bool atomic,
                                        std::function<void(CKModifyRecordsResult)> done)
{
    // Refused before run, so the request is logged but uses up no injected failure, and an account
    // error does not replace the permission failure.
    if (m_scope == CloudDatabaseScope::publicScope) {
        // Only the server's owner writes the public database.
        {
            std::lock_guard lock(m_server->m_state->mutex);
            m_server->receive(
                {m_account, MemoryCloudServer::RequestKind::modifyRecords, true, save.size(), remove.size()});
        }
        CKModifyRecordsResult refused;
        refused.error = CKError(CKError::permissionFailure, QStringLiteral("The public database is read-only"));
        m_server->answer([done = std::move(done), refused] { done(refused); });
        return;
    }
    run<CKModifyRecordsResult>(
        MemoryCloudServer::RequestKind::modifyRecords, std::move(done),
        [&](CloudStoreTransaction &tx, CloudStoreRules::Outcome *outcome) {
            // Injected item errors stand in for what the server would say of those records.
            QHash<CKRecordID, CKError> injected;
            // Reads the item errors without locking, since run already holds the mutex here.
            for (const CKRecord &record : save)
                if (m_server->m_state->itemErrors.contains(record.recordID().recordName))
                    injected.insert(record.recordID(),
                                    m_server->m_state->itemErrors.value(record.recordID().recordName));
            if (!injected.isEmpty()) {
                *outcome = {};
                CKModifyRecordsResult refused;
                CKError failure(CKError::partialFailure, QStringLiteral("Some items failed"));
                // In an atomic batch the other saves fail along with the marked one. Saving A, B
                // and C with an error set on B, B keeps its own error while A and C get
                // batchRequestFailed.
                if (atomic) {
                    for (const CKRecord &record : save)
                        if (!injected.contains(record.recordID()))
                            injected.insert(record.recordID(),
                                            CKError(CKError::batchRequestFailed, QStringLiteral("The batch failed")));
                }
                failure.setPartialErrorsByItemID(injected);
                refused.error = failure;
                return refused;
            }
            return CloudStoreRules::modifyRecords(tx, save, remove, policy, atomic, outcome);
        },
        save.size(), remove.size());
}

void MemoryCloudDatabase::fetchRecords(const QList<CKRecordID> &recordIDs,
                                       std::function<void(CKFetchRecordsResult)> done)
{
    run<CKFetchRecordsResult>(MemoryCloudServer::RequestKind::fetchRecords, std::move(done),
                              [&](CloudStoreTransaction &tx, CloudStoreRules::Outcome *outcome) {
                                  *outcome = {};
                                  return CloudStoreRules::fetchRecords(tx, recordIDs);
                              });
}

void MemoryCloudDatabase::performQuery(const CKQuery &query, const std::optional<CKQueryCursor> &cursor,
                                       const std::optional<CKRecordZoneID> &zoneID, int limit,
                                       std::function<void(CKQueryPage)> done)
{
    const CKRecordZoneID zone = zoneID.value_or(CKRecordZoneID{});
    run<CKQueryPage>(MemoryCloudServer::RequestKind::query, std::move(done),
                     [&](CloudStoreTransaction &tx, CloudStoreRules::Outcome *outcome) {
                         *outcome = {};
                         // Positions start at 1, so asking from 0 without a real limit gives
                         // everything stored in the zone. That includes tombstones and records of
                         // other types, in order of change.
                         return CloudStoreRules::performQuery(tx.changesSince(zone.zoneName, 0, INT_MAX), zone, query,
                                                              cursor, limit);
                     });
}

// The account is copied, not moved, into m_account because both databases still need it. Each
// container gets a device token of its own from a fresh UUID. The databases keep pointers to this
// container, which transact uses to leave the sender out of the pushes.
MemoryCloudContainer::MemoryCloudContainer(MemoryCloudServer *server, QString account, QString identifier)
    : m_server(server), m_account(account), m_identifier(std::move(identifier)),
      m_deviceToken(QUuid::createUuid().toRfc4122()),
      m_private(server, this, account, CloudDatabaseScope::privateScope),
      m_public(server, this, account, CloudDatabaseScope::publicScope)
{
    m_server->registerContainer(this);
}

MemoryCloudContainer::~MemoryCloudContainer()
{
    m_server->unregisterContainer(this);
}

// Goes past run, so it is neither logged nor failed by failNext; only the account's state decides.
// The outcome is settled now, but the signal comes from the event loop, after the caller has
// returned.
void MemoryCloudContainer::registerForRemoteNotifications()
{
    int accountError = 0;
    {
        std::lock_guard lock(m_server->m_state->mutex);
        accountError = m_server->m_state->accounts.value(m_account).accountError;
        // Set under the server's mutex because deliverPushes reads the flag under it, possibly for
        // another client's request. A later account error does not clear it.
        if (!accountError)
            m_registered = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this, accountError] {
            if (accountError)
                Q_EMIT didFailToRegisterForRemoteNotifications(
                    CKError(accountError, QStringLiteral("The account is not available")));
            else
                Q_EMIT didRegisterForRemoteNotifications(m_deviceToken);
        },
        Qt::QueuedConnection);
}
