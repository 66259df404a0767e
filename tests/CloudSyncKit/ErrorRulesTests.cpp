// The rules for the cloud database's errors: when a retry is scheduled and when, the code test through a batch's
// items, the too-large rule, the conflict rule and cutting lists into batches.
#include "CloudSyncKit/CKError+Rules.h"

#include "Platform/Logger.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

namespace {

// Builds an error whose item errors are stored under the names r0, r1 and so on. Distinct names
// keep equal codes from overwriting each other in the hash: codes {14, 22} become r0 with 14 and
// r1 with 22. The outer code is free, so tests can also put items into errors whose items should
// be ignored.
CKError withItems(int code, const QList<int> &itemCodes)
{
    CKError error(code);
    QHash<CKRecordID, CKError> items;
    for (qsizetype i = 0; i < itemCodes.size(); ++i)
        items.insert(CKRecordID{QStringLiteral("r%1").arg(i), {}}, CKError(itemCodes[i]));
    error.setPartialErrorsByItemID(items);
    return error;
}

// The recent log can hold lines from earlier tests, so callers take the count before the action
// and expect exactly one more afterwards, not a fixed total.
int linesContaining(const QString &text)
{
    int count = 0;
    for (const QString &line : Logger::recentLines(3600))
        count += line.contains(text);
    return count;
}

TEST(ErrorRules, ARetryRunsAfterTheServersIntervalOnTheMainQueue)
{
    FakeClock clock;
    int runs = 0;
    const int logged = linesContaining(QStringLiteral("Will retry after 3.5"));
    EXPECT_TRUE(retryIfPossible(CKError(CKError::zoneBusy, {}, 3.5), nullptr, [&runs] { ++runs; }));
    EXPECT_EQ(linesContaining(QStringLiteral("Will retry after 3.5")), logged + 1);
    // The block must wait for the full interval: at 3.4 seconds nothing has run, and the further
    // 0.1 reaches 3.5 and runs it once.
    clock.advance(3.4);
    EXPECT_EQ(runs, 0);
    clock.advance(0.1);
    EXPECT_EQ(runs, 1);

    const int notRecoverable = linesContaining(QStringLiteral("Error is not recoverable"));
    // This error carries no retry interval. The call returns false, logs the reason and drops the
    // block, which is why even 100 more seconds leave the count at 1.
    EXPECT_FALSE(retryIfPossible(CKError(CKError::networkFailure), nullptr, [&runs] { ++runs; }));
    EXPECT_EQ(linesContaining(QStringLiteral("Error is not recoverable")), notRecoverable + 1);
    clock.advance(100);
    EXPECT_EQ(runs, 1);
}

TEST(ErrorRules, CodesAreFoundInTheErrorAndOneLevelIntoItsItems)
{
    struct Case
    {
        const char *name;
        CKError error;
        int code;
        bool has;
    };
    // Items are read for a partial failure and for a batch failure, but not for a network failure,
    // although that one holds the same item code. The outer code still matches when items are
    // present.
    const Case cases[] = {
        {"own code", CKError(CKError::limitExceeded), CKError::limitExceeded, true},
        {"item of a partial failure", withItems(CKError::partialFailure, {CKError::batchRequestFailed, 27}), 27, true},
        {"the partial failure itself", withItems(CKError::partialFailure, {27}), CKError::partialFailure, true},
        {"no such item", withItems(CKError::partialFailure, {27}), CKError::serverRecordChanged, false},
        {"item of a batch failure", withItems(CKError::batchRequestFailed, {14}), 14, true},
        {"items of another kind of error are not read", withItems(CKError::networkFailure, {27}), 27, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hasCode(c.error, c.code), c.has) << c.name;
}

TEST(ErrorRules, TooLargeRunsItsBlockAtOnceAndOtherErrorsAreLogged)
{
    FakeClock clock;
    int runs = 0;
    // One matching item is enough, even behind an item with another code. The zero advance below
    // leaves room for a block queued for now but not for one with a delay.
    EXPECT_TRUE(handleLimitExceeded(withItems(CKError::partialFailure, {CKError::batchRequestFailed, 27}), nullptr,
                                    [&runs] { ++runs; }));
    EXPECT_TRUE(handleLimitExceeded(CKError(CKError::limitExceeded), nullptr, [&runs] { ++runs; }));
    clock.advance(0);
    EXPECT_EQ(runs, 2);
    const int logged = linesContaining(QStringLiteral("Error is not limitExceeded"));
    // Neither the outer code nor the two items match, so the block is dropped: the result is
    // false, one line is logged, and the count stays at 2.
    EXPECT_FALSE(handleLimitExceeded(withItems(CKError::partialFailure, {14, 22}), nullptr, [&runs] { ++runs; }));
    EXPECT_EQ(linesContaining(QStringLiteral("Error is not limitExceeded")), logged + 1);
    clock.advance(1);
    EXPECT_EQ(runs, 2);
}

TEST(ErrorRules, TheConflictRuleHandsBothRecordsToTheResolver)
{
    CKRecord client(QStringLiteral("PasteItem"), CKRecordID{QStringLiteral("a"), {}});
    client.setObject(QStringLiteral("text"), QStringLiteral("mine"));
    CKRecord server = client;
    server.setObject(QStringLiteral("text"), QStringLiteral("theirs"));
    CKError conflict(CKError::serverRecordChanged);
    conflict.setRecords(client, server);
    // This resolver simply picks the server's copy. The two records differ in their text, so the
    // comparison below shows that the resolver's choice is what comes back.
    const auto keepServer = [](const CKRecord &, const CKRecord &s) { return std::optional<CKRecord>(s); };
    EXPECT_EQ(resolveConflict(conflict, keepServer), server);

    CKError withoutServer(CKError::serverRecordChanged);
    // Without the server's record there is nothing to compare, so the result is empty even though
    // the code is that of a conflict. An error with a different code gives an empty result too.
    withoutServer.setRecords(client, std::nullopt);
    EXPECT_FALSE(resolveConflict(withoutServer, keepServer));
    EXPECT_FALSE(resolveConflict(CKError(CKError::zoneBusy), keepServer));
    EXPECT_TRUE(isServerRecordChanged(conflict));
    // Unlike hasCode, this test and the zone test below judge the error's own code and do not look
    // into the items of a partial failure.
    EXPECT_FALSE(isServerRecordChanged(withItems(CKError::partialFailure, {14})));
    EXPECT_TRUE(isZoneNotFoundOrDeleted(CKError(CKError::zoneNotFound)));
    EXPECT_TRUE(isZoneNotFoundOrDeleted(CKError(CKError::userDeletedZone)));
    EXPECT_FALSE(isZoneNotFoundOrDeleted(withItems(CKError::partialFailure, {26})));
}

TEST(ErrorRules, ChunksKeepTheOrderAndOnlyTheLastIsShorter)
{
    const QList<int> seven = {1, 2, 3, 4, 5, 6, 7};
    // Seven elements cut by three give batches of 3, 3 and 1. An empty list gives no batch at all,
    // not one empty batch, so a loop over the result does nothing.
    EXPECT_EQ(chunked(seven, 3), (QList<QList<int>>{{1, 2, 3}, {4, 5, 6}, {7}}));
    EXPECT_TRUE(chunked(QList<int>{}, 3).isEmpty());
    EXPECT_EQ(chunked(QList<int>{1, 2}, 400), (QList<QList<int>>{{1, 2}}));
    // A size of zero is treated as one, so cutting still makes progress and every element ends up
    // in its own batch.
    EXPECT_EQ(chunked(QList<int>{1, 2}, 0), (QList<QList<int>>{{1}, {2}}));
}

} // namespace
