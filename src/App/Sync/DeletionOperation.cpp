/*
 * Turns local deletions recorded in the store's history into record deletions on the server. A run
 * takes the delegate's last token, walks the transactions after it, collects record IDs, sends
 * them and then fetches the database's changes. Every path finishes through end(), which hands a
 * token back to the delegate and posts the completion. That token links one run to the next: it
 * moves forward when nothing had to be sent or the server accepted the deletions, and returns to
 * the starting point when the server refused them.
 */
#include "App/Sync/DeletionOperation.h"

#include "App/Sync/CloudKitManager.h"
#include "App/Sync/SyncDelegate.h"
#include "CloudSyncKit/ManagedObject+CKRecord.h"
#include "Platform/Logger.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/StoreError.h"

#include <QSet>

namespace {
const Logger &logger()
{
    static const Logger log(QStringLiteral("DeletionOperation"));
    return log;
}
} // namespace

DeletionOperation::DeletionOperation(SyncDelegate *syncDelegate) : m_syncDelegate(syncDelegate)
{
    logger().debug(u"Deleation Operation Created");
}

void DeletionOperation::main()
{
    logger().debug(u"Deletion Operation Start");
    SyncDelegate *delegate = m_syncDelegate.data();
    // The guarded pointer turns null if the delegate dies while the operation is queued. end() is
    // still needed then, because it is what calls finish().
    if (!delegate) {
        end(std::nullopt);
        return;
    }
    processHistory(delegate->lastToken());
}

void DeletionOperation::processHistory(const std::optional<HistoryToken> &startToken)
{
    SyncDelegate *delegate = m_syncDelegate.data();
    if (!delegate) {
        end(std::nullopt);
        return;
    }
    CloudKitManager &manager = delegate->manager();
    ManagedObjectContext *context = manager.managedObjectContext();
    // Keeps the operation alive until the server callbacks have run. It requires the operation to
    // be owned by a shared pointer, as addDeletionOperation creates it.
    auto self = std::static_pointer_cast<DeletionOperation>(shared_from_this());
    // The block runs before this call returns, so capturing locals by reference is fine here; the
    // server callbacks run later and capture by value.
    context->performAndWait([&] {
        logger().debug(u"Fetch persistent history after: %1", Logger::Private(startToken));
        QList<HistoryTransaction> transactions;
        try {
            transactions = context->fetchHistory(startToken);
        } catch (const StoreError &) {
            logger().error(u"Could not convert history result to transactions");
            end(std::nullopt);
            return;
        }
        const QString fetchedAuthor = QString::fromLatin1(CloudSyncManager::fetchedChangesTransactionAuthor);
        // A set, so a record named by several delete changes is sent once.
        QSet<CKRecordID> recordIDs;
        std::optional<HistoryToken> lastTransactionToken;
        for (const HistoryTransaction &transaction : std::as_const(transactions)) {
            // Set before the author test, so skipped transactions move the point too. With an own
            // deletion in T1 and fetched changes in T2, the pass ends at T2. This relies on the
            // history arriving oldest first.
            lastTransactionToken = transaction.token;
            logger().debug(u"Filter for transaction timestamp: %1", transaction.timestamp.toString(Qt::ISODateWithMs));
            // Deletions that applied fetched changes came from other machines: their records are gone already.
            if (transaction.author == fetchedAuthor)
                continue;
            for (const HistoryChange &change : transaction.changes) {
                if (change.changeType != HistoryChange::Delete)
                    continue;
                const QVariant data = change.tombstone.value(QStringLiteral("recordData"));
                // Without system fields in the tombstone there is no record ID to send, so the
                // change is passed over.
                if (data.typeId() != QMetaType::QByteArray)
                    continue;
                const std::optional<CKRecord> record = CKRecord::fromSystemFields(data.toByteArray());
                if (!record)
                    continue;
                // An object made again under the same record name (one named by what it is) keeps its record.
                if (fetchObject(*context, change.changedObjectID.entityName(), record->recordID().recordName))
                    continue;
                logger().debug(u"Will delete item with recordID %1 in iCloud", record->recordID().recordName);
                recordIDs.insert(record->recordID());
            }
        }
        // With nothing new read the point stays where it was, so no deletion is ever sent twice.
        const std::optional<HistoryToken> handledUpTo = lastTransactionToken ? lastTransactionToken : startToken;
        if (recordIDs.isEmpty()) {
            end(handledUpTo);
            return;
        }
        const qsizetype count = recordIDs.size();
        logger().debug(u"Deleting %1 records...", count);
        CloudKitManager *shared = &manager;
        manager.deleteRecordIDs(
            recordIDs, [self, shared, count, startToken, handledUpTo](const std::optional<CKError> &error) {
                if (error) {
                    logger().debug(u"Delete records in CloudKit error: %1", error->localizedDescription());
                    // The same deletions go again with the next pass.
                    self->end(startToken);
                    return;
                }
                logger().debug(u"Delete %1 records in CloudKit successfully", count);
                // The result of this fetch does not matter for the token: the server has already
                // accepted the deletions, so the history counts as handled either way.
                shared->fetchDatabaseChanges(
                    [self, handledUpTo](const std::optional<CKError> &) { self->end(handledUpTo); });
            });
    });
}

void DeletionOperation::end(const std::optional<HistoryToken> &token)
{
    // Moved out of the member so that the closure posted below owns the callback and needs nothing
    // from the operation.
    std::function<void()> done = std::move(completion);
    finish();
    logger().debug(u"Deletion Operation Finished");
    if (SyncDelegate *delegate = m_syncDelegate.data())
        delegate->setLastToken(token);
    MainQueue::async([done] {
        if (done)
            done();
    });
}
