#pragma once
// Reading the cloud database's errors: whether and when to retry, whether an error (or an item of a batch) has a
// code, the too-large rule, the conflict rule, and cutting uploads into batches. The rules keep no state; the
// blocks they schedule run on the main queue.

#include "Platform/CloudKit/CloudKitTypes.h"

#include <QList>

#include <functional>

class Logger;

// Schedules the block on the main queue after the error's retry-after interval and answers true; an error without
// one is not recoverable (false). Logs either way on the log given, else the engine's.
bool retryIfPossible(const CKError &error, const Logger *log, std::function<void()> block);
// The error's own code, or for a partial or batch failure the code of one of its items (one level deep).
bool hasCode(const CKError &error, int code);
// A too-large error (27, also as an item of a batch): the block runs on the main queue at once and the answer is
// true; anything else is logged and answers false.
bool handleLimitExceeded(const CKError &error, const Logger *log, std::function<void()> block);
bool isServerRecordChanged(const CKError &error);
bool isZoneNotFoundOrDeleted(const CKError &error);
// For a conflict (14) carrying both records, what the resolver makes of them; none otherwise (logged).
std::optional<CKRecord>
resolveConflict(const CKError &error,
                const std::function<std::optional<CKRecord>(const CKRecord &client, const CKRecord &server)> &resolver);

// The list in order, in lists of `size` elements (the last may be shorter); no lists for an empty one. A size
// below 1 is taken as 1.
template <class T> QList<QList<T>> chunked(const QList<T> &list, qsizetype size)
{
    size = std::max<qsizetype>(size, 1);
    QList<QList<T>> chunks;
    for (qsizetype start = 0; start < list.size(); start += size)
        chunks.append(list.mid(start, size));
    return chunks;
}

// The engine's log ("CloudManager").
const Logger &cloudManagerLog();
