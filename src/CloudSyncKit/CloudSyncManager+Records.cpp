/*
 * Wraps saving, deleting, fetching and querying records: each call builds an operation, sets its
 * callbacks, hands it to addOperation and answers on the main queue. Queries collect their records
 * in a shared list; runQuery and continueQuery call each other for as long as the server returns a
 * cursor, while performQueryPage stops after one page and hands the cursor out.
 */
#include "CloudSyncKit/CloudSyncManager.h"
#include "CloudSyncKit/ManagedObject+CKRecord.h"

// The saved records and the error are passed on as they came, so a completion has to look at both.
void CloudSyncManager::saveRecords(
    const QList<CKRecord> &records, Database database, CKRecordSavePolicy savePolicy,
    std::function<void(const QList<CKRecord> &saved, const std::optional<CKError> &error)> completion)
{
    auto operation = std::make_shared<CKModifyRecordsOperation>(records, QList<CKRecordID>{});
    operation->savePolicy = savePolicy;
    // The asset files the records send stay until this operation ended (and any that sends them again).
    retainTemporaryAssetFiles(records);
    // The list is captured so that the release names the same records as the retain above.
    operation->modifyRecordsCompletionBlock = [records, completion](const QList<CKRecord> &saved,
                                                                    const QList<CKRecordID> &,
                                                                    const std::optional<CKError> &error) {
        MainQueue::async([records, completion, saved, error] {
            if (completion)
                completion(saved, error);
            // Comes after the completion, which may still read the files, and also runs when there
            // is none, so the retain is matched once the operation has ended.
            releaseTemporaryAssetFiles(records);
        });
    };
    addOperation(operation, databaseFor(database));
}

void CloudSyncManager::deleteRecords(
    const QList<CKRecordID> &recordIDs, Database database, CKRecordSavePolicy savePolicy,
    std::function<void(const QList<CKRecordID> &deleted, const std::optional<CKError> &error)> completion)
{
    auto operation = std::make_shared<CKModifyRecordsOperation>(QList<CKRecord>{}, recordIDs);
    operation->savePolicy = savePolicy;
    operation->modifyRecordsCompletionBlock = [completion](const QList<CKRecord> &, const QList<CKRecordID> &deleted,
                                                           const std::optional<CKError> &error) {
        // Nothing has to be released after a deletion, so without a completion nothing is queued.
        if (completion)
            MainQueue::async([completion, deleted, error] { completion(deleted, error); });
    };
    addOperation(operation, databaseFor(database));
}

namespace {
// The blocks that gather a query's records and follow its cursors; the list is the call's own.
void followQuery(CKQueryOperation &operation, std::shared_ptr<QList<CKRecord>> gathered,
                 std::function<void(const std::optional<CKQueryCursor> &, const std::optional<CKError> &)> ended)
{
    // The shared pointer keeps the list alive until both the operation and the final answer are
    // done with it.
    operation.recordFetchedBlock = [gathered](const CKRecord &record) { gathered->append(record); };
    // Moves to the main queue before ended runs, so following a cursor and answering the caller
    // both happen there.
    operation.queryCompletionBlock = [ended = std::move(ended)](const std::optional<CKQueryCursor> &cursor,
                                                                const std::optional<CKError> &error) {
        MainQueue::async([ended, cursor, error] { ended(cursor, error); });
    };
}
} // namespace

// Goes on from a cursor with the records found so far. They are copied into a new list that the
// next page adds to: 100 records and a page of 40 make 140.
void CloudSyncManager::continueQuery(const CKQueryCursor &cursor, const QList<CKRecord> &records, Database database,
                                     RecordsCompletion completion)
{
    runQuery(std::make_shared<CKQueryOperation>(cursor), std::make_shared<QList<CKRecord>>(records), database,
             std::move(completion));
}

// Runs one page and decides at its end whether another follows. The list passed in may already
// hold the records of earlier pages.
void CloudSyncManager::runQuery(std::shared_ptr<CKQueryOperation> operation, std::shared_ptr<QList<CKRecord>> gathered,
                                Database database, RecordsCompletion completion)
{
    followQuery(*operation, gathered,
                [this, life = m_life, gathered, database, completion](const std::optional<CKQueryCursor> &next,
                                                                      const std::optional<CKError> &error) {
                    if (next) {
                        // The next page needs the manager. If it is gone, the chain stops here and
                        // the completion is not called.
                        if (life->alive)
                            continueQuery(*next, *gathered, database, completion);
                        return;
                    }
                    if (!completion)
                        return;
                    // The completion takes either an error or records. If the second page fails,
                    // the records of the first are not delivered.
                    if (error)
                        completion(*error);
                    else
                        completion(*gathered);
                });
    addOperation(operation, databaseFor(database));
}

// Answers the records in the order they arrive, which need not be that of recordIDs. An id without
// a record is left out, and an error for the operation replaces the records gathered so far.
void CloudSyncManager::fetchRecords(const QList<CKRecordID> &recordIDs, Database database, RecordsCompletion completion)
{
    auto operation = std::make_shared<CKFetchRecordsOperation>(recordIDs);
    auto gathered = std::make_shared<QList<CKRecord>>();
    operation->perRecordCompletionBlock = [gathered](const std::optional<CKRecord> &record, const CKRecordID &,
                                                     const std::optional<CKError> &) {
        if (record)
            gathered->append(*record);
    };
    operation->fetchRecordsCompletionBlock = [gathered, completion](const QHash<CKRecordID, CKRecord> &,
                                                                    const std::optional<CKError> &error) {
        if (!completion)
            return;
        MainQueue::async([gathered, completion, error] {
            if (error)
                completion(*error);
            else
                completion(*gathered);
        });
    };
    addOperation(operation, databaseFor(database));
}

// Starts with an empty list and answers once, with the records of all pages together.
void CloudSyncManager::performQuery(std::shared_ptr<CKQueryOperation> operation, Database database,
                                    RecordsCompletion completion)
{
    runQuery(std::move(operation), std::make_shared<QList<CKRecord>>(), database, std::move(completion));
}

// Leaves the paging to the caller, who can give the cursor and the records to continueQuery.
// Records, cursor and error are passed together, so records that came before an error are not
// lost. The manager is not captured, so the answer does not depend on it.
void CloudSyncManager::performQueryPage(
    std::shared_ptr<CKQueryOperation> operation, Database database,
    std::function<void(const QList<CKRecord> &records, const std::optional<CKQueryCursor> &cursor,
                       const std::optional<CKError> &error)>
        completion)
{
    auto gathered = std::make_shared<QList<CKRecord>>();
    followQuery(
        *operation, gathered,
        [gathered, completion](const std::optional<CKQueryCursor> &cursor, const std::optional<CKError> &error) {
            if (completion)
                completion(*gathered, cursor, error);
        });
    addOperation(operation, databaseFor(database));
}
