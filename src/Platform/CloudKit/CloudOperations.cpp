/*
 * Wraps the database's asynchronous calls as operations that report through optional callback
 * blocks. main() either lets start() send the request or has failWithoutDatabase() report why none
 * was sent, and both ways lead to the operation's completion block and then finish(). Reply
 * handlers hold a shared pointer to their operation, so it stays alive until the reply arrives,
 * and operations must therefore be owned by a shared_ptr before they run. The two change feeds
 * continue page by page from inside their reply handlers, passing on each page's token, while a
 * query fetches one page and hands back a cursor for the next operation.
 */
#include "Platform/CloudKit/CloudOperations.h"

// Runs the checks common to the operations before any request is sent. Subclasses can rely on
// database being set when start() is called.
void CloudDatabaseOperation::main()
{
    // Cancellation is tested first, so a cancelled operation that also lacks a database reports
    // operationCancelled.
    if (isCancelled()) {
        failWithoutDatabase(CKError(CKError::operationCancelled, QStringLiteral("The operation was cancelled")));
        return;
    }
    if (!database) {
        failWithoutDatabase(CKError(CKError::badDatabase, QStringLiteral("The operation has no database")));
        return;
    }
    // Returning from here does not mean the operation is over: the reply handler ends it by
    // calling finish().
    start();
}

CKModifyRecordZonesOperation::CKModifyRecordZonesOperation(QList<CKRecordZone> recordZonesToSave,
                                                           QList<CKRecordZoneID> recordZoneIDsToDelete)
    : m_save(std::move(recordZonesToSave)), m_delete(std::move(recordZoneIDsToDelete))
{}

void CKModifyRecordZonesOperation::start()
{
    // The handler keeps this pointer, because the caller may drop its own before the reply comes.
    // shared_from_this() throws if no shared_ptr owns the operation.
    auto self = std::static_pointer_cast<CKModifyRecordZonesOperation>(shared_from_this());
    database->modifyRecordZones(m_save, m_delete, [self](const CKModifyRecordZonesResult &result) {
        // Saved and deleted zones are passed on along with the error, so a caller can see what
        // succeeded in a request that failed in part.
        if (self->modifyRecordZonesCompletionBlock)
            self->modifyRecordZonesCompletionBlock(result.saved, result.deleted, result.error);
        // Must run whether or not a block is set, and after the block, so that the results are
        // delivered before the operation counts as finished.
        self->finish();
    });
}

// Reports the error with empty results, then finishes just as a reply would, so callers have one
// place to handle both.
void CKModifyRecordZonesOperation::failWithoutDatabase(const CKError &error)
{
    if (modifyRecordZonesCompletionBlock)
        modifyRecordZonesCompletionBlock({}, {}, error);
    finish();
}

CKFetchRecordZonesOperation::CKFetchRecordZonesOperation(QList<CKRecordZoneID> recordZoneIDs)
    : m_zoneIDs(std::move(recordZoneIDs))
{}

void CKFetchRecordZonesOperation::start()
{
    auto self = std::static_pointer_cast<CKFetchRecordZonesOperation>(shared_from_this());
    // One reply answers for the whole list of zones; found zones and the error arrive together.
    database->fetchRecordZones(m_zoneIDs, [self](const CKFetchRecordZonesResult &result) {
        if (self->fetchRecordZonesCompletionBlock)
            self->fetchRecordZonesCompletionBlock(result.zones, result.error);
        self->finish();
    });
}

void CKFetchRecordZonesOperation::failWithoutDatabase(const CKError &error)
{
    if (fetchRecordZonesCompletionBlock)
        fetchRecordZonesCompletionBlock({}, error);
    finish();
}

CKModifySubscriptionsOperation::CKModifySubscriptionsOperation(QList<CKDatabaseSubscription> subscriptionsToSave,
                                                               QStringList subscriptionIDsToDelete)
    : m_save(std::move(subscriptionsToSave)), m_delete(std::move(subscriptionIDsToDelete))
{}

void CKModifySubscriptionsOperation::start()
{
    auto self = std::static_pointer_cast<CKModifySubscriptionsOperation>(shared_from_this());
    // As with zones, both lists and the error are handed over together.
    database->modifySubscriptions(m_save, m_delete, [self](const CKModifySubscriptionsResult &result) {
        if (self->modifySubscriptionsCompletionBlock)
            self->modifySubscriptionsCompletionBlock(result.saved, result.deleted, result.error);
        self->finish();
    });
}

void CKModifySubscriptionsOperation::failWithoutDatabase(const CKError &error)
{
    if (modifySubscriptionsCompletionBlock)
        modifySubscriptionsCompletionBlock({}, {}, error);
    finish();
}

CKFetchDatabaseChangesOperation::CKFetchDatabaseChangesOperation(
    std::optional<CKServerChangeToken> previousServerChangeToken)
    : m_token(std::move(previousServerChangeToken))
{}

// Starts from the caller's token; without one, fetchPage is given nullopt.
void CKFetchDatabaseChangesOperation::start()
{
    fetchPage(m_token);
}

// Fetches one page and, from its reply, either asks for the next or completes. With pages ending
// in tokens A, B and C, changeTokenUpdatedBlock gets A and B, and the completion block gets C with
// moreComing false.
void CKFetchDatabaseChangesOperation::fetchPage(std::optional<CKServerChangeToken> since)
{
    auto self = std::static_pointer_cast<CKFetchDatabaseChangesOperation>(shared_from_this());
    database->fetchDatabaseChanges(since, resultsLimit, [self](const CKDatabaseChangesPage &page) {
        // An error ends the feed without a token. Tokens already given to changeTokenUpdatedBlock
        // mark the pages delivered before the failure.
        if (page.error) {
            if (self->fetchDatabaseChangesCompletionBlock)
                self->fetchDatabaseChangesCompletionBlock(std::nullopt, false, page.error);
            self->finish();
            return;
        }
        // The page's zones are reported before its token, so a caller who stores the token has
        // already been told of what it covers.
        for (const CKRecordZoneID &zoneID : page.changedZones)
            if (self->recordZoneWithIDChangedBlock)
                self->recordZoneWithIDChangedBlock(zoneID);
        for (const CKRecordZoneID &zoneID : page.deletedZones)
            if (self->recordZoneWithIDWasDeletedBlock)
                self->recordZoneWithIDWasDeletedBlock(zoneID);
        for (const CKRecordZoneID &zoneID : page.purgedZones)
            if (self->recordZoneWithIDWasPurgedBlock)
                self->recordZoneWithIDWasPurgedBlock(zoneID);
        // Cancellation is looked at between pages: a page that has arrived is still delivered in
        // full. With fetchAllChanges off, the feed stops after one page.
        if (page.moreComing && self->fetchAllChanges && !self->isCancelled()) {
            if (self->changeTokenUpdatedBlock)
                self->changeTokenUpdatedBlock(page.token);
            self->fetchPage(page.token);
            return;
        }
        // moreComing is passed on as received, so a caller who stopped early knows to continue
        // from this token.
        if (self->fetchDatabaseChangesCompletionBlock)
            self->fetchDatabaseChangesCompletionBlock(page.token, page.moreComing, std::nullopt);
        self->finish();
    });
}

void CKFetchDatabaseChangesOperation::failWithoutDatabase(const CKError &error)
{
    if (fetchDatabaseChangesCompletionBlock)
        fetchDatabaseChangesCompletionBlock(std::nullopt, false, error);
    finish();
}

CKFetchRecordZoneChangesOperation::CKFetchRecordZoneChangesOperation(
    QList<CKRecordZoneID> recordZoneIDs, QHash<CKRecordZoneID, CKFetchRecordZoneChangesConfiguration> configurations)
    : m_zoneIDs(std::move(recordZoneIDs)), m_configurations(std::move(configurations))
{}

void CKFetchRecordZoneChangesOperation::start()
{
    // An empty list is a success with nothing to do. It has to be handled here, since first()
    // below needs an element.
    if (m_zoneIDs.isEmpty()) {
        if (fetchRecordZoneChangesCompletionBlock)
            fetchRecordZoneChangesCompletionBlock(std::nullopt);
        finish();
        return;
    }
    // Zones are fetched one after another, starting with the first. value() gives a default
    // configuration for a zone that has none.
    fetchZone(0, m_configurations.value(m_zoneIDs.first()).previousServerChangeToken);
}

// Fetches one page of the zone at index, then repeats with the same index for more pages or moves
// on through next. For zones A and B where A has two pages, the calls are A, A, B, and the final
// block runs once after B.
void CKFetchRecordZoneChangesOperation::fetchZone(int index, std::optional<CKServerChangeToken> since)
{
    auto self = std::static_pointer_cast<CKFetchRecordZoneChangesOperation>(shared_from_this());
    // Copied because the reply handler uses it after this function has returned.
    const CKRecordZoneID zoneID = m_zoneIDs[index];
    const int limit = m_configurations.value(zoneID).resultsLimit;
    database->fetchZoneChanges(zoneID, since, limit, [self, index, zoneID](const CKZoneChangesPage &page) {
        // Moves on to the following zone with that zone's own token, or ends the operation after
        // the last one. Both a failed zone and a completed one go through here, so one failure
        // does not keep the rest from being fetched.
        const auto next = [self, index] {
            if (index + 1 < self->m_zoneIDs.size() && !self->isCancelled()) {
                const CKRecordZoneID &nextZone = self->m_zoneIDs[index + 1];
                self->fetchZone(index + 1, self->m_configurations.value(nextZone).previousServerChangeToken);
                return;
            }
            if (self->fetchRecordZoneChangesCompletionBlock)
                self->fetchRecordZoneChangesCompletionBlock(self->m_firstError);
            self->finish();
        };
        if (page.error) {
            // Set once and kept until the end. It says only that some zone failed; the zone's own
            // error goes to recordZoneFetchCompletionBlock. If B of A, B and C fails, C is still
            // fetched and the final block gets partialFailure.
            if (!self->m_firstError)
                self->m_firstError = CKError(CKError::partialFailure, QStringLiteral("A zone could not be fetched"));
            if (self->recordZoneFetchCompletionBlock)
                self->recordZoneFetchCompletionBlock(zoneID, std::nullopt, {}, false, page.error);
            next();
            return;
        }
        // Changes and deletions come before the token that covers them, as in the database feed.
        for (const CKRecord &record : page.changed)
            if (self->recordChangedBlock)
                self->recordChangedBlock(record);
        for (const auto &[recordID, recordType] : page.deleted)
            if (self->recordWithIDWasDeletedBlock)
                self->recordWithIDWasDeletedBlock(recordID, recordType);
        if (page.moreComing && self->fetchAllChanges && !self->isCancelled()) {
            if (self->recordZoneChangeTokensUpdatedBlock)
                self->recordZoneChangeTokensUpdatedBlock(zoneID, page.token, {});
            // The index stays the same while the token advances, so this zone is read to its end
            // before the next begins.
            self->fetchZone(index, page.token);
            return;
        }
        // Runs once for a zone that was fetched, with the token to start from next time;
        // intermediate tokens went to recordZoneChangeTokensUpdatedBlock.
        if (self->recordZoneFetchCompletionBlock)
            self->recordZoneFetchCompletionBlock(zoneID, page.token, {}, page.moreComing, std::nullopt);
        next();
    });
}

// No zone was tried, so only the final block runs, and it gets the error itself instead of
// partialFailure.
void CKFetchRecordZoneChangesOperation::failWithoutDatabase(const CKError &error)
{
    if (fetchRecordZoneChangesCompletionBlock)
        fetchRecordZoneChangesCompletionBlock(error);
    finish();
}

CKModifyRecordsOperation::CKModifyRecordsOperation(QList<CKRecord> recordsToSave, QList<CKRecordID> recordIDsToDelete)
    : m_save(std::move(recordsToSave)), m_delete(std::move(recordIDsToDelete))
{}

void CKModifyRecordsOperation::start()
{
    auto self = std::static_pointer_cast<CKModifyRecordsOperation>(shared_from_this());
    // savePolicy and atomic are read at this moment, so they must be set before the operation
    // runs.
    database->modifyRecords(m_save, m_delete, savePolicy, atomic, [self](const CKModifyRecordsResult &result) {
        if (self->modifyRecordsCompletionBlock)
            self->modifyRecordsCompletionBlock(result.saved, result.deleted, result.error);
        self->finish();
    });
}

void CKModifyRecordsOperation::failWithoutDatabase(const CKError &error)
{
    if (modifyRecordsCompletionBlock)
        modifyRecordsCompletionBlock({}, {}, error);
    finish();
}

CKFetchRecordsOperation::CKFetchRecordsOperation(QList<CKRecordID> recordIDs) : m_recordIDs(std::move(recordIDs)) {}

// Reports per record first and then for the whole request, both from a single reply.
void CKFetchRecordsOperation::start()
{
    auto self = std::static_pointer_cast<CKFetchRecordsOperation>(shared_from_this());
    database->fetchRecords(m_recordIDs, [self](const CKFetchRecordsResult &result) {
        if (self->perRecordCompletionBlock) {
            // One branch of the conditional is a temporary, so the result is a copy whose life the
            // reference extends to the end of the block.
            const QHash<CKRecordID, CKError> &itemErrors =
                result.error ? result.error->partialErrorsByItemID() : QHash<CKRecordID, CKError>{};
            // Follows the requested IDs rather than the reply, so each one gets an answer, in the
            // order asked; an ID listed twice is reported twice.
            for (const CKRecordID &id : self->m_recordIDs) {
                if (result.records.contains(id))
                    self->perRecordCompletionBlock(result.records.value(id), id, std::nullopt);
                else
                    self->perRecordCompletionBlock(std::nullopt, id,
                                                   itemErrors.value(id, CKError(CKError::unknownItem)));
            }
        }
        if (self->fetchRecordsCompletionBlock)
            self->fetchRecordsCompletionBlock(result.records, result.error);
        self->finish();
    });
}

// The per-record block is not called here; the error goes to the completion block alone.
void CKFetchRecordsOperation::failWithoutDatabase(const CKError &error)
{
    if (fetchRecordsCompletionBlock)
        fetchRecordsCompletionBlock({}, error);
    finish();
}

CKQueryOperation::CKQueryOperation(CKQuery query) : m_query(std::move(query)) {}

// Continues an earlier query with the query and zone stored in its cursor; a cursor without a
// query gives an empty one. Members are initialised in declaration order, so zoneID and m_query
// must be declared before m_cursor, which moves the cursor they read from.
CKQueryOperation::CKQueryOperation(CKQueryCursor cursor)
    : zoneID(cursor.zoneID), m_query(cursor.query ? *cursor.query : CKQuery{}), m_cursor(std::move(cursor))
{}

// Fetches a single page. To read on, the caller makes a new operation from the cursor given to
// queryCompletionBlock; no cursor means there is no page to continue with.
void CKQueryOperation::start()
{
    auto self = std::static_pointer_cast<CKQueryOperation>(shared_from_this());
    database->performQuery(m_query, m_cursor, zoneID, resultsLimit, [self](const CKQueryPage &page) {
        for (const CKRecord &record : page.records)
            if (self->recordFetchedBlock)
                self->recordFetchedBlock(record);
        // A failed page gives no cursor, even if the reply held one.
        std::optional<CKQueryCursor> cursor = page.error ? std::nullopt : page.cursor;
        if (cursor) {
            // The cursor must carry the query and zone, because the constructor that takes a
            // cursor has no other source for them. The query is a copy, so the cursor stays usable
            // after this operation is gone.
            cursor->query = std::make_shared<const CKQuery>(self->m_query);
            cursor->zoneID = self->zoneID;
        }
        if (self->queryCompletionBlock)
            self->queryCompletionBlock(cursor, page.error);
        self->finish();
    });
}

// Gives no cursor, so the caller has to start again from the query or cursor it already holds.
void CKQueryOperation::failWithoutDatabase(const CKError &error)
{
    if (queryCompletionBlock)
        queryCompletionBlock(std::nullopt, error);
    finish();
}
