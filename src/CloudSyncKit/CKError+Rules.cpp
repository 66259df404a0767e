/*
 * Answers questions about a cloud error and, where it can be overcome, schedules the caller's next
 * attempt. The two scheduling functions return true when they have handed the block to the main
 * queue; on false the block is dropped and the caller has to deal with the error. Conflict
 * resolution checks that both records are present before the resolver sees them.
 */
#include "CloudSyncKit/CKError+Rules.h"

#include "Platform/Dispatch.h"
#include "Platform/Logger.h"

const Logger &cloudManagerLog()
{
    static const Logger log(QStringLiteral("CloudManager"));
    return log;
}

bool retryIfPossible(const CKError &error, const Logger *log, std::function<void()> block)
{
    const Logger &out = log ? *log : cloudManagerLog();
    const std::optional<double> after = error.retryAfterSeconds();
    if (!after) {
        out.error(QStringLiteral("Error is not recoverable"));
        return false;
    }
    out.error(QStringLiteral("Error is recoverable. Will retry after %1 seconds"), QString::number(*after, 'f', 6));
    // The block runs later, so whatever it captures has to live beyond this call.
    MainQueue::asyncAfter(*after, std::move(block));
    return true;
}

bool hasCode(const CKError &error, int code)
{
    if (error.code() == code)
        return true;
    // Only these two codes have their items searched. A partial failure with one limitExceeded
    // item answers true for partialFailure and for limitExceeded alike.
    if (error.code() != CKError::partialFailure && error.code() != CKError::batchRequestFailed)
        return false;
    const auto &items = error.partialErrorsByItemID();
    if (std::any_of(items.cbegin(), items.cend(), [code](const CKError &item) { return item.code() == code; }))
        return true;
    const auto &zones = error.partialErrorsByZoneID();
    return std::any_of(zones.cbegin(), zones.cend(), [code](const CKError &item) { return item.code() == code; });
}

bool handleLimitExceeded(const CKError &error, const Logger *log, std::function<void()> block)
{
    if (hasCode(error, CKError::limitExceeded)) {
        // Queued, not called in place, so the caller can finish its own work before the next
        // attempt starts.
        MainQueue::async(std::move(block));
        return true;
    }
    (log ? *log : cloudManagerLog()).error(QStringLiteral("Error is not limitExceeded"));
    return false;
}

bool isServerRecordChanged(const CKError &error)
{
    return error.code() == CKError::serverRecordChanged;
}

bool isZoneNotFoundOrDeleted(const CKError &error)
{
    return error.code() == CKError::zoneNotFound || error.code() == CKError::userDeletedZone;
}

std::optional<CKRecord>
resolveConflict(const CKError &error,
                const std::function<std::optional<CKRecord>(const CKRecord &client, const CKRecord &server)> &resolver)
{
    const Logger &log = cloudManagerLog();
    if (error.code() != CKError::serverRecordChanged) {
        log.error(QStringLiteral("resolveConflict called on a CKError that was not a serverRecordChanged error. The "
                                 "error was %1"),
                  error.localizedDescription());
        return std::nullopt;
    }
    if (!error.clientRecord()) {
        log.error(QStringLiteral("Failed to obtain client record from serverRecordChanged error. The error was %1"),
                  error.localizedDescription());
        return std::nullopt;
    }
    if (!error.serverRecord()) {
        log.error(QStringLiteral("Failed to obtain server record from serverRecordChanged error. The error was %1"),
                  error.localizedDescription());
        return std::nullopt;
    }
    // The resolver runs within this call, on the caller's thread. It may answer none itself, so an
    // empty result does not tell a refused merge from an error that was no usable conflict.
    return resolver(*error.clientRecord(), *error.serverRecord());
}
