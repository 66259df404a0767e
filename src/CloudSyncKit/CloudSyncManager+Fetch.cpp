/*
 * Fetches server changes in two steps: a database fetch finds out whether the custom zone changed,
 * then a zone fetch reads its records and deletions and saves them page by page. A change token is
 * stored after the records it covers are saved, so a failed save leads to the same records being
 * asked for again. One fetch runs at a time; m_fetchRunning and m_waitingFetches, both guarded by
 * m_mutex, hold back requests made meanwhile, and finishFetch answers the ended run before it
 * starts one for them. Callbacks test life->alive before they touch the manager, since an
 * operation can outlast it.
 */
#include "CloudSyncKit/CKError+Rules.h"
#include "CloudSyncKit/CloudSyncManager.h"
#include "CloudSyncKit/ManagedObject+CKRecord.h"
#include "CloudSyncKit/UserDefaults+ChangeToken.h"
#include "Platform/Logger.h"
#include "Platform/UserDefaults.h"

// One fetch from its request to its end: the completions it answers (several when requests waited for it), what
// its database fetch found, and the engine's reset generation it started in.
struct CloudSyncManager::FetchRun
{
    // May hold empty functions: a request without a completion is kept as well, and finishFetch
    // tests before it calls.
    QList<FetchCompletion> completions;
    quint64 generation = 0;
    // Survives the restart, because the same run is passed to startDatabaseFetch again. A second
    // expiry in one run therefore ends it with the error instead of looping.
    bool databaseTokenReset = false;
    // Set by the first call of finishFetch; later calls for the same run see it and do nothing.
    std::atomic<bool> finished{false};
    // Filled by the database fetch's callbacks, which run one after the other.
    QList<CKRecordZoneID> changedZones;
    // Noted while the database fetch is still running and looked at once it has ended without an
    // error of its own.
    std::optional<CKError> customZoneGone;
};

// One zone fetch operation: whether a repeated fetch took the chain over, and what ended it.
struct CloudSyncManager::ZoneFetchAttempt
{
    // The engine's reset generation at the start of this operation. Storing a token and repeating
    // the fetch both depend on it being unchanged.
    quint64 generation = 0;
    // Once set, this operation's end stays silent, because the repeated operation will answer the
    // shared completion.
    std::atomic<bool> handedOn{false};
    std::optional<CKError> zoneError;
    // The first local save that failed. From then on this attempt takes in no more records and
    // stores no token.
    std::optional<CKError> applyError;
};

namespace {
// Gives the ids as one bracketed text for the log: two zones become "[a, b]", an empty list "[]".
QString zoneIDsDescription(const QList<CKRecordZoneID> &zoneIDs)
{
    QStringList descriptions;
    for (const CKRecordZoneID &zoneID : zoneIDs)
        descriptions.append(zoneID.description());
    return QLatin1Char('[') + descriptions.join(QStringLiteral(", ")) + QLatin1Char(']');
}
} // namespace

// A request made during a running fetch is not answered by that fetch but by the one after it.
// Three such requests share a single following fetch. With sync off the completion runs at once,
// on the calling thread and without an error.
void CloudSyncManager::fetchDatabaseChanges(FetchCompletion completion)
{
    if (!enableCustomZoneSync()) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    auto run = std::make_shared<FetchRun>();
    {
        // Test and claim happen under one lock, so two threads cannot both find m_fetchRunning
        // false and start a fetch.
        std::lock_guard lock(m_mutex);
        if (m_fetchRunning) {
            // An empty completion is appended too: the entry itself is what makes finishFetch
            // start another fetch.
            m_waitingFetches.append(std::move(completion));
            return;
        }
        m_fetchRunning = true;
        run->generation = m_generation;
    }
    run->completions.append(std::move(completion));
    startDatabaseFetch(run);
}

// Serves a new run, the run built for waiting requests and the restart after an expired token. The
// caller must already hold the m_fetchRunning claim, which is not tested here.
void CloudSyncManager::startDatabaseFetch(const std::shared_ptr<FetchRun> &run)
{
    const Logger &log = cloudManagerLog();
    const QString databaseKey = QString::fromLatin1(databaseChangeTokenDefaultsKey);
    // Read afresh on each start, so a restart after the stored token was removed begins without
    // one and covers the whole database.
    const std::optional<CKServerChangeToken> token = changeToken(defaults(), databaseKey);
    if (token)
        log.info(u"FetchChanges stared: %1", Logger::Private(token->description()));
    else
        log.info(u"FetchChanges stared: %1", QStringLiteral("nil"));

    CloudDatabase *database = privateDatabase();
    auto operation = std::make_shared<CKFetchDatabaseChangesOperation>(token);
    setSyncStatus(SyncStatus::syncing());

    // Copied once, so the callbacks compare against the name this fetch started with and need not
    // ask the manager for it.
    const QString customZoneName = customZone().zoneID.zoneName;
    operation->recordZoneWithIDChangedBlock = [this, life = m_life, run, customZoneName](const CKRecordZoneID &zoneID) {
        if (!life->alive)
            return;
        const Logger &log = cloudManagerLog();
        log.info(u"recordZoneWithIDChangedBlock: %1", zoneID.description());
        // Changes in other zones are left out, and if nothing else changed, changedZones stays
        // empty and the run ends as one with no changes.
        if (zoneID.zoneName != customZoneName) {
            log.info(u"The zone %1 I'm not interested.", zoneID.zoneName);
            return;
        }
        log.info(u"Only fetch changes for that I interested: %1", zoneID.zoneName);
        run->changedZones.append(zoneID);
    };
    // A custom zone deleted or purged on the server ends the fetch with that news instead of reporting no changes.
    const auto zoneGone = [life = m_life, run, customZoneName](int code) {
        // Builds the same callback for deletion and purge; the bound code is what lets the
        // receiver of the error tell the two apart.
        return [life, run, customZoneName, code](const CKRecordZoneID &zoneID) {
            if (!life->alive || zoneID.zoneName != customZoneName)
                return;
            run->customZoneGone = CKError(code, QStringLiteral("The custom zone was deleted on the server"));
        };
    };
    operation->recordZoneWithIDWasDeletedBlock = zoneGone(CKError::zoneNotFound);
    operation->recordZoneWithIDWasPurgedBlock = zoneGone(CKError::userDeletedZone);
    // An intermediate token is not stored: the token handed on with the zone's changes is stored with them.
    operation->changeTokenUpdatedBlock = [](const CKServerChangeToken &token) {
        cloudManagerLog().info(u"changeTokenUpdatedBlock: %1", Logger::Private(token.description()));
    };
    // The order of the cases matters: an expired token comes first because it can be recovered
    // from, then other errors, then a zone that is gone, then changes. A zone reported both as
    // changed and as deleted thus ends the run with the error and is not fetched.
    operation->fetchDatabaseChangesCompletionBlock = [this, life = m_life, run, database,
                                                      databaseKey](const std::optional<CKServerChangeToken> &newToken,
                                                                   bool, const std::optional<CKError> &error) {
        if (!life->alive)
            return;
        const Logger &log = cloudManagerLog();
        if (error && error->code() == CKError::changeTokenExpired && !run->databaseTokenReset) {
            // Kept, an expired token would fail every fetch: start from the beginning, once.
            log.error(u"Database change token expired, removing it and fetching from the beginning");
            run->databaseTokenReset = true;
            // The restart reports its zones anew; what the failed pass gathered would otherwise be
            // listed twice or end the new pass with old news.
            run->changedZones.clear();
            run->customZoneGone.reset();
            // Must come before the restart is queued, since startDatabaseFetch reads the token
            // from the defaults.
            defaults().removeObject(databaseKey);
            // The manager can go away between queueing and running, so life is tested a second
            // time inside the block.
            MainQueue::async([this, life, run] {
                if (life->alive)
                    startDatabaseFetch(run);
            });
            return;
        }
        if (error) {
            log.error(u"Fetch database changes completed with error: %1", error->localizedDescription());
            MainQueue::async([this, life, run, error] {
                if (life->alive)
                    finishFetch(run, error);
            });
            return;
        }
        if (run->customZoneGone) {
            log.error(u"Fetch database changes completed with the custom zone deleted: %1",
                      run->customZoneGone->localizedDescription());
            MainQueue::async([this, life, run] {
                if (life->alive)
                    finishFetch(run, run->customZoneGone);
            });
            return;
        }
        // The new token is handed on here, not stored. It reaches the defaults in
        // fetchZoneChanges, after the zone's records were saved.
        if (newToken && !run->changedZones.isEmpty()) {
            log.info(u"Fetch database changes completed with token: %1", Logger::Private(newToken->description()));
            fetchZoneChanges(database, newToken, run->changedZones,
                             [this, life, run](const std::optional<CKError> &zoneError) {
                                 if (life->alive)
                                     endOfFetch(run, zoneError);
                             });
            return;
        }
        log.info(u"Fetch database changes completed with no changes");
        MainQueue::async([this, life, run] {
            if (life->alive)
                finishFetch(run, std::nullopt);
        });
    };
    addOperation(operation, database);
}

// One call is one operation with its own attempt. An expired zone token or an error worth a retry
// calls this method again with the same completion, so a chain of several operations still answers
// once. The answer comes on the main queue.
void CloudSyncManager::fetchZoneChanges(CloudDatabase *database,
                                        const std::optional<CKServerChangeToken> &databaseChangeToken,
                                        const QList<CKRecordZoneID> &zoneIDs, FetchCompletion completion)
{
    const Logger &log = cloudManagerLog();
    log.info(u"fetchZoneChanges for id: %1", zoneIDsDescription(zoneIDs));
    const QString zoneKey = QString::fromLatin1(zoneChangeTokenDefaultsKey);
    const QString databaseKey = QString::fromLatin1(databaseChangeTokenDefaultsKey);
    // One stored token serves the whole list. This fits the list startDatabaseFetch passes, which
    // holds only zones with the custom zone's name.
    const std::optional<CKServerChangeToken> zoneToken = changeToken(defaults(), zoneKey);
    QHash<CKRecordZoneID, CKFetchRecordZoneChangesConfiguration> configurations;
    for (const CKRecordZoneID &zoneID : zoneIDs)
        configurations.insert(zoneID, CKFetchRecordZoneChangesConfiguration{zoneToken, 0});
    auto operation = std::make_shared<CKFetchRecordZoneChangesOperation>(zoneIDs, configurations);
    // The operation owns its callbacks; a strong pointer captured in one of them would form a
    // cycle and keep the operation from being freed.
    std::weak_ptr<CKFetchRecordZoneChangesOperation> weakOperation = operation;

    auto attempt = std::make_shared<ZoneFetchAttempt>();
    attempt->generation = generation();
    // The same fetch again, from the main queue; after a reset or with sync off it only ends the chain.
    auto repeat = [this, life = m_life, attempt, database, databaseChangeToken, zoneIDs, completion] {
        if (!life->alive)
            return;
        // If the attempt began in generation 3 and the engine now stands at 4, the chain ends here
        // without an error, and the fetch is not repeated with the old database token.
        if (generation() != attempt->generation) {
            completion(std::nullopt);
            return;
        }
        fetchZoneChanges(database, databaseChangeToken, zoneIDs, completion);
    };
    // Tokens of a fetch that began before a reset would undo it.
    auto storeToken = [this, attempt](const std::optional<CKServerChangeToken> &token, const QString &key) {
        if (generation() == attempt->generation)
            setChangeToken(defaults(), token, key);
    };

    // Records are buffered in m_changedRecords until a page token or the zone's end makes
    // saveZoneChanges apply them.
    operation->recordChangedBlock = [this, life = m_life, attempt](const CKRecord &record) {
        if (!life->alive)
            return;
        if (attempt->applyError) {
            // Nothing will take over a record that arrives after a failed save, so its downloaded
            // asset files are deleted here.
            removeFetchedAssetFiles({record});
            return;
        }
        cloudManagerLog().info(u"Record changed: %1 %2", record.recordType(), record.recordID().recordName);
        std::lock_guard lock(m_mutex);
        m_changedRecords.append(record);
    };
    operation->recordWithIDWasDeletedBlock = [this, life = m_life, attempt](const CKRecordID &recordID,
                                                                            const QString &recordType) {
        if (!life->alive || attempt->applyError)
            return;
        cloudManagerLog().info(u"Record deleted: %1 %2", recordType, recordID.recordName);
        std::lock_guard lock(m_mutex);
        m_deletedRecordsWithTypeIDs.append({recordType, recordID});
    };
    // Marks the end of a page: what was gathered is saved first, then the token is stored. If the
    // process ends between the two, the page is fetched again; in the opposite order it would be
    // lost.
    operation->recordZoneChangeTokensUpdatedBlock =
        [this, life = m_life, attempt, weakOperation, storeToken,
         zoneKey](const CKRecordZoneID &zoneID, const std::optional<CKServerChangeToken> &token, const QByteArray &) {
            if (!life->alive || attempt->applyError)
                return;
            cloudManagerLog().info(u"recordZoneChangeTokensUpdatedBlock for zone %1, token: %2", zoneID.description(),
                                   Logger::Private(token ? token->description() : QString()));
            if (std::optional<CKError> failure = saveZoneChanges()) {
                // The batch was not kept: no token may pass it, and the pages after it wait for the next fetch.
                attempt->applyError = failure;
                // The lock gives null once the operation is gone, and then there is nothing left
                // to cancel.
                if (auto running = weakOperation.lock())
                    running->cancel();
                return;
            }
            storeToken(token, zoneKey);
        };
    // Settles the zone in one of four ways: a page that failed earlier, an error from the server,
    // a failure to save the last page, or success. The first three leave without storing a token.
    operation->recordZoneFetchCompletionBlock =
        [this, life = m_life, attempt, repeat, storeToken, zoneKey, databaseKey,
         databaseChangeToken](const CKRecordZoneID &zoneID, const std::optional<CKServerChangeToken> &token,
                              const QByteArray &, bool, const std::optional<CKError> &error) {
            if (!life->alive)
                return;
            const Logger &log = cloudManagerLog();
            log.info(u"recordZoneFetchCompletionBlock for zone %1, token: %2", zoneID.description(),
                     Logger::Private(token ? token->description() : QString()));
            if (attempt->applyError) {
                // Pages fetched after the failed batch are dropped with it.
                std::lock_guard lock(m_mutex);
                // The files are found through the records, so they go before the list is cleared.
                // Both lists are emptied because the next fetch appends to the same members and
                // would otherwise save these leftovers with its first page.
                removeFetchedAssetFiles(m_changedRecords);
                m_changedRecords.clear();
                m_deletedRecordsWithTypeIDs.clear();
                return;
            }
            if (error) {
                log.error(u"recordZoneFetchCompletionBlock for %1 database with error: %2",
                          Logger::Private(databaseChangeToken ? databaseChangeToken->description() : QString()),
                          error->localizedDescription());
                if (error->code() == CKError::changeTokenExpired) {
                    log.error(u"Change token expired, resetting token and trying again");
                    // Without its stored token the repeated fetch reads the zone from the
                    // beginning.
                    defaults().removeObject(zoneKey);
                    // Set before the repeat is queued, so the operation's own completion, which
                    // follows this callback, does not answer as well.
                    attempt->handedOn = true;
                    MainQueue::async(repeat);
                    return;
                }
                // True is taken to mean that the repeat is scheduled. Otherwise the error is kept
                // and the operation's completion reports it.
                if (retryIfPossible(*error, &log, repeat)) {
                    attempt->handedOn = true;
                    setSyncStatus(SyncStatus::waitingForRetry());
                } else {
                    // The end of the fetch reports it, once.
                    attempt->zoneError = error;
                }
                return;
            }
            // Records that came after the last page token have not been saved yet, so the final
            // batch is applied here.
            if (std::optional<CKError> failure = saveZoneChanges()) {
                attempt->applyError = failure;
                return;
            }
            storeToken(token, zoneKey);
            // The database token is stored on this path alone. Stored earlier, it would make the
            // next database fetch treat the zone's changes as already known, and a failed zone
            // would not be read again until something else in it changed.
            storeToken(databaseChangeToken, databaseKey);
        };
    operation->fetchRecordZoneChangesCompletionBlock = [life = m_life, attempt, databaseChangeToken,
                                                        completion](const std::optional<CKError> &error) {
        if (!life->alive || attempt->handedOn)
            return;
        const Logger &log = cloudManagerLog();
        if (error)
            log.error(u"fetchRecordZoneChangesCompletionBlock for %1 database with error: %2",
                      Logger::Private(databaseChangeToken ? databaseChangeToken->description() : QString()),
                      error->localizedDescription());
        else
            log.info(u"fetchRecordZoneChangesCompletionBlock finished.");
        // The local save failure comes first: it makes the page callback cancel the operation, and
        // the cancellation's own error would hide the cause. The zone's error comes next, being
        // closer to the cause than the operation's.
        std::optional<CKError> ended = attempt->applyError  ? attempt->applyError
                                       : attempt->zoneError ? attempt->zoneError
                                                            : error;
        MainQueue::async([completion, ended] { completion(ended); });
    };
    addOperation(operation, database);
}

// Relations are worked on even when the zone fetch failed, since pages saved before the error may
// have left some pending. Whoever gets done must call it: until then m_fetchRunning stays true and
// new requests just wait.
void CloudSyncManager::endOfFetch(const std::shared_ptr<FetchRun> &run, const std::optional<CKError> &error)
{
    auto done = [this, life = m_life, run, error] {
        if (life->alive)
            finishFetch(run, error);
    };
    if (SyncRelationsHandler handler = syncRelationsHandler())
        handler(done);
    else
        solvePendingRelations(done);
}

void CloudSyncManager::finishFetch(const std::shared_ptr<FetchRun> &run, const std::optional<CKError> &error)
{
    // exchange returns the former value, so just one caller gets past this line even if done is
    // called twice.
    if (run->finished.exchange(true))
        return;
    // Comes before the completions, so one that looks at the status finds the fetch stopped.
    setSyncStatus(SyncStatus::stop(error));
    // Runs without m_mutex and with m_fetchRunning still true. A completion that asks for another
    // fetch is therefore queued without a deadlock and picked up below.
    for (const FetchCompletion &completion : std::as_const(run->completions)) {
        if (completion)
            completion(error);
    }
    auto next = std::make_shared<FetchRun>();
    {
        // The look at the waiting list and the clearing of the flag belong under one lock. A
        // request arriving between them would be queued with no run left to start it.
        std::lock_guard lock(m_mutex);
        if (m_waitingFetches.isEmpty()) {
            m_fetchRunning = false;
            return;
        }
        // The swap also empties m_waitingFetches, so requests from now on wait for the run after
        // next.
        next->completions.swap(m_waitingFetches);
        next->generation = m_generation;
    }
    // Sync may have been turned off while the last fetch ran. The claim is given up before the
    // waiting requests are answered without an error.
    if (!enableCustomZoneSync()) {
        {
            std::lock_guard lock(m_mutex);
            m_fetchRunning = false;
        }
        for (const FetchCompletion &completion : std::as_const(next->completions)) {
            if (completion)
                completion(std::nullopt);
        }
        return;
    }
    // m_fetchRunning stays true from one run to the next, so no other request can start a fetch in
    // between.
    startDatabaseFetch(next);
}
