// One contract for every backend of the cloud database, run on the in-memory server and on a PostgreSQL cluster:
// change tags and save policies, atomic batches, limits and quotas, deletions and their cascade, the change feeds
// and their tokens, pushes, and what one account can see of another's.
#include "support/CloudBackends.h"

#include "Platform/CloudKit/CloudOperations.h"
#include "Platform/Platform.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// The owner is the current user's default name, so the same ID stands for a separate zone in each
// account: Alice and Bob both make "their" TavrelinZone with it.
const CKRecordZoneID zone{QStringLiteral("TavrelinZone"), CKCurrentUserDefaultName};

// The record carries no change tag. Under `ifServerRecordUnchanged` it is therefore accepted only
// while its name is still free, and under `allKeys` it overwrites whatever is there.
CKRecord record(const QString &name, const QString &text = QStringLiteral("hello"), const CKRecordZoneID &in = zone)
{
    CKRecord r(QStringLiteral("PasteItem"), CKRecordID{name, in});
    r.setObject(QStringLiteral("text"), text);
    r.setObject(QStringLiteral("copyCount"), qint64(1));
    return r;
}

// What the completion block of one `modify` call reported. The block replaces all three members at
// once; `error` stays empty when the whole request succeeded, which is what
// `ASSERT_FALSE(saved.error)` tests.
struct Saved
{
    QList<CKRecord> records;
    QList<CKRecordID> deleted;
    std::optional<CKError> error;
};

// Everything one `feed` call delivered. The lists gather the entries of all pages in the order
// they arrived, while `token` holds only the latest one, ready to be passed back as `since`.
struct ZoneFeed
{
    QList<CKRecord> changed;
    QList<QPair<CKRecordID, QString>> deleted;
    // Counts the tokens given between pages; the token that comes with the completion isn't
    // counted.
    int tokenUpdates = 0;
    std::optional<CKServerChangeToken> token;
    std::optional<CKError> zoneError;
};

// Each test gets a fresh backend and a client of the account "alice". The helpers build an
// operation, hang blocks on it that write into local variables by reference, and hand it to `run`,
// which returns only when the queue has finished. That wait is what lets the blocks capture locals
// and lets tests read the results on the next line. An operation started without waiting needs
// storage that outlives it, as `Write` below provides.
class CloudContract : public testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        // The comparison goes through `QByteArray` because comparing two `const char *` would
        // compare addresses. Any parameter other than "memory" selects PostgreSQL, and only that
        // branch passes `schema` on.
        backend = QByteArray(GetParam()) == "memory" ? makeMemoryBackend() : makePostgresBackend(&schema);
        alice = backend->container(QStringLiteral("alice"));
    }

    // Runs one operation to its end. A null `container` means Alice's, and the database has to be
    // set before the operation enters the queue, because it may start at once.
    template <class Op>
    void run(std::shared_ptr<Op> operation, CloudContainer *container = nullptr,
             CloudDatabaseScope scope = CloudDatabaseScope::privateScope)
    {
        CloudContainer *c = container ? container : alice.get();
        operation->database =
            scope == CloudDatabaseScope::privateScope ? c->privateCloudDatabase() : c->publicCloudDatabase();
        queue.addOperation(operation);
        queue.waitUntilAllOperationsAreFinished();
    }

    // Returns the error, not a success flag, so `ASSERT_FALSE(makeZone())` reads as "the zone was
    // made". Saving into a zone that was never made fails, so nearly every test begins with this
    // call.
    std::optional<CKError> makeZone(CloudContainer *container = nullptr)
    {
        std::optional<CKError> error;
        auto op = std::make_shared<CKModifyRecordZonesOperation>(QList<CKRecordZone>{{zone}}, QList<CKRecordZoneID>{});
        op->modifyRecordZonesCompletionBlock = [&](const auto &, const auto &, const auto &e) { error = e; };
        run(op, container);
        return error;
    }

    // The default policy is `allKeys`, which ignores change tags, so plain calls never conflict.
    // Tests about conflicts have to pass `ifServerRecordUnchanged` themselves.
    Saved modify(const QList<CKRecord> &save, const QList<CKRecordID> &remove = {},
                 CKRecordSavePolicy policy = CKRecordSavePolicy::allKeys, CloudContainer *container = nullptr)
    {
        Saved saved;
        auto op = std::make_shared<CKModifyRecordsOperation>(save, remove);
        op->savePolicy = policy;
        op->modifyRecordsCompletionBlock = [&](const auto &records, const auto &deleted, const auto &error) {
            saved = {records, deleted, error};
        };
        run(op, container);
        return saved;
    }

    // Reads the zone's changes after `since`, or from the beginning without it. `limit` sets the
    // size of a page, not of the result: the operation goes on through the pages by itself, so one
    // call with a limit of 2 still returns everything.
    ZoneFeed feed(const std::optional<CKServerChangeToken> &since = std::nullopt, int limit = 0,
                  CloudContainer *container = nullptr)
    {
        ZoneFeed result;
        auto op = std::make_shared<CKFetchRecordZoneChangesOperation>(
            QList<CKRecordZoneID>{zone},
            QHash<CKRecordZoneID, CKFetchRecordZoneChangesConfiguration>{{zone, {since, limit}}});
        op->recordChangedBlock = [&](const CKRecord &r) { result.changed.append(r); };
        op->recordWithIDWasDeletedBlock = [&](const CKRecordID &id, const QString &type) {
            result.deleted.append({id, type});
        };
        op->recordZoneChangeTokensUpdatedBlock = [&](const auto &, const auto &token, const auto &) {
            ++result.tokenUpdates;
            result.token = token;
        };
        op->recordZoneFetchCompletionBlock = [&](const auto &, const auto &token, const auto &, bool,
                                                 const auto &error) {
            // When the completion brings no token, the last one given between pages is kept
            // instead of being cleared.
            if (token)
                result.token = token;
            result.zoneError = error;
        };
        run(op, container);
        return result;
    }

    // Members are destroyed in reverse order, so the queue goes first, then Alice's client, and
    // the backend that made the client goes last. Keep this declaration ahead of the others.
    std::unique_ptr<CloudBackend> backend;
    QString schema; // the PostgreSQL backend's
    std::unique_ptr<CloudContainer> alice;
    OperationQueue queue{QStringLiteral("contract")};
};

// Keeps the order of the records, because several tests check the order of a feed or a query and
// not just its contents.
QStringList names(const QList<CKRecord> &records)
{
    QStringList list;
    for (const CKRecord &r : records)
        list.append(r.recordID().recordName);
    return list;
}

TEST_P(CloudContract, EverySaveGivesANewChangeTagAndThePoliciesDecideWhatIsWritten)
{
    ASSERT_FALSE(makeZone());
    const Saved first = modify({record(QStringLiteral("a"), QStringLiteral("one"))});
    ASSERT_FALSE(first.error) << first.error->localizedDescription().toStdString();
    ASSERT_EQ(first.records.size(), 1);
    const CKRecord stored = first.records.first();
    // Later saves compare against this tag, so an empty one would make the checks below
    // meaningless.
    EXPECT_FALSE(stored.recordChangeTag().isEmpty());

    // A record made from the stored system fields updates the server's record.
    CKRecord update = *CKRecord::fromSystemFields(stored.encodeSystemFields());
    update.setObject(QStringLiteral("text"), QStringLiteral("two"));
    const Saved second = modify({update}, {}, CKRecordSavePolicy::ifServerRecordUnchanged);
    ASSERT_FALSE(second.error);
    EXPECT_NE(second.records.first().recordChangeTag(), stored.recordChangeTag());

    // The first tag is stale now, and a record without one names an existing record: both conflict.
    CKRecord stale = *CKRecord::fromSystemFields(stored.encodeSystemFields());
    stale.setObject(QStringLiteral("text"), QStringLiteral("stale"));
    // Both candidates name record "a", which now holds "two". The first carries the tag from
    // before the update, the second none at all.
    for (const CKRecord &conflicting : {stale, record(QStringLiteral("a"), QStringLiteral("untagged"))}) {
        const Saved refused = modify({conflicting}, {}, CKRecordSavePolicy::ifServerRecordUnchanged);
        ASSERT_TRUE(refused.error);
        // The conflict is reported per record inside the request's error, so it has to be looked
        // up by record ID.
        const CKError item = refused.error->partialErrorsByItemID().value(conflicting.recordID());
        EXPECT_EQ(item.code(), CKError::serverRecordChanged);
        // A client needs both sides to merge. The server's side still reads "two", which also
        // shows that the refused save wrote nothing.
        ASSERT_TRUE(item.clientRecord() && item.serverRecord());
        EXPECT_EQ(std::get<QString>(*item.serverRecord()->objectForKey(QStringLiteral("text"))), QStringLiteral("two"));
    }

    // All keys overwrites whatever is there; changed keys writes the given fields and keeps the others.
    CKRecord onlyCount(QStringLiteral("PasteItem"), CKRecordID{QStringLiteral("a"), zone});
    // Only `copyCount` is set, and `text` is left out on purpose. The same record is saved under
    // both policies: `changedKeys` leaves "two" in place beside the new count of 5, while
    // `allKeys` drops `text` because the record doesn't have it.
    onlyCount.setObject(QStringLiteral("copyCount"), qint64(5));
    ASSERT_FALSE(modify({onlyCount}, {}, CKRecordSavePolicy::changedKeys).error);
    ZoneFeed afterMerge = feed();
    // Record "a" has been saved three times by now, yet the feed lists it once, in its current
    // state.
    ASSERT_EQ(afterMerge.changed.size(), 1);
    EXPECT_EQ(std::get<QString>(*afterMerge.changed.first().objectForKey(QStringLiteral("text"))),
              QStringLiteral("two"));
    EXPECT_EQ(std::get<qint64>(*afterMerge.changed.first().objectForKey(QStringLiteral("copyCount"))), 5);
    ASSERT_FALSE(modify({onlyCount}, {}, CKRecordSavePolicy::allKeys).error);
    EXPECT_FALSE(feed().changed.first().objectForKey(QStringLiteral("text")));
}

// Making the zone first means that Alice's client has already talked to the server when its
// connections are ended. The next request must then succeed on the same client without the caller
// noticing or repeating anything.
TEST_P(CloudContract, ARequestAfterTheServerEndedTheConnectionGoesThrough)
{
    ASSERT_FALSE(makeZone());
    backend->endConnections(QStringLiteral("alice"));
    const Saved saved = modify({record(QStringLiteral("after"))});
    ASSERT_FALSE(saved.error) << saved.error->localizedDescription().toStdString();
    EXPECT_EQ(names(feed().changed), QStringList{QStringLiteral("after")});
}

TEST_P(CloudContract, AnAtomicBatchWithAFailingItemSavesNothing)
{
    ASSERT_FALSE(makeZone());
    const CKRecord kept = modify({record(QStringLiteral("kept"))}).records.first();
    CKRecord stale = *CKRecord::fromSystemFields(kept.encodeSystemFields());
    // Saving "kept" again gives it a new change tag, and this is what turns the copy taken one
    // line earlier into a stale one.
    ASSERT_FALSE(modify({record(QStringLiteral("kept"), QStringLiteral("newer"))}).error);

    // The stale record stands in the middle, so the batch has one good item before the failure and
    // one after it. "x" may already have been written when the conflict is found, and must be
    // undone.
    const Saved refused = modify({record(QStringLiteral("x")), stale, record(QStringLiteral("y"))}, {},
                                 CKRecordSavePolicy::ifServerRecordUnchanged);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), CKError::partialFailure);
    const auto &items = refused.error->partialErrorsByItemID();
    EXPECT_EQ(items.value(stale.recordID()).code(), CKError::serverRecordChanged);
    // The innocent items get an error of their own kind, so a client can tell which record caused
    // the refusal and which ones it can simply send again.
    EXPECT_EQ(items.value(CKRecordID{QStringLiteral("x"), zone}).code(), CKError::batchRequestFailed);
    EXPECT_EQ(items.value(CKRecordID{QStringLiteral("y"), zone}).code(), CKError::batchRequestFailed);
    EXPECT_EQ(names(feed().changed), QStringList{QStringLiteral("kept")});
}

TEST_P(CloudContract, LimitsAndQuotasRefuseWhatIsTooLarge)
{
    ASSERT_FALSE(makeZone());
    QList<CKRecord> many;
    // 401 small records go over the number of items allowed in one request. The request is refused
    // as a whole, so the code stands on the error itself and there are no errors per item.
    for (int i = 0; i < 401; ++i)
        many.append(record(QStringLiteral("r%1").arg(i)));
    const Saved tooMany = modify(many);
    ASSERT_TRUE(tooMany.error);
    EXPECT_EQ(tooMany.error->code(), CKError::limitExceeded);
    EXPECT_TRUE(tooMany.error->partialErrorsByItemID().isEmpty());

    // 600 * 1024 = 614,400 characters at two bytes each make 1,228,800 bytes. Here a single record
    // is too large, so unlike the item count above, the error is filed under that record and its
    // small neighbour fails with the batch.
    CKRecord large = record(QStringLiteral("large"), QString(600 * 1024, QLatin1Char('x'))); // 1.2 MB as UTF-16
    const Saved tooLarge = modify({large, record(QStringLiteral("small"))});
    ASSERT_TRUE(tooLarge.error);
    EXPECT_EQ(tooLarge.error->partialErrorsByItemID().value(large.recordID()).code(), CKError::limitExceeded);
    EXPECT_EQ(tooLarge.error->partialErrorsByItemID().value(record(QStringLiteral("small")).recordID()).code(),
              CKError::batchRequestFailed);

    QTemporaryDir folder;
    QFile asset(folder.filePath(QStringLiteral("big.bin")));
    ASSERT_TRUE(asset.open(QIODevice::WriteOnly));
    // 51 * 1024 * 1024 = 53,477,376 bytes in the asset alone. The record's own fields stay tiny,
    // so only the asset can be the reason for the refusal.
    asset.write(QByteArray(51 * 1024 * 1024, 'a'));
    // Closing writes out what is still buffered; the operation opens the file by its path and must
    // find it complete.
    asset.close();
    CKRecord withAsset = record(QStringLiteral("asset"));
    withAsset.setObject(QStringLiteral("data"), CKAsset{asset.fileName()});
    const Saved assetTooLarge = modify({withAsset});
    ASSERT_TRUE(assetTooLarge.error);
    EXPECT_EQ(assetTooLarge.error->partialErrorsByItemID().value(withAsset.recordID()).code(), CKError::limitExceeded);

    ASSERT_FALSE(modify({record(QStringLiteral("first"))}).error);
    // The quota is set only after a record has been stored, so the account is at its limit before
    // the next save. The error stands on the whole request, not on an item.
    backend->setQuota(QStringLiteral("alice"), 10);
    const Saved full = modify({record(QStringLiteral("second"))});
    ASSERT_TRUE(full.error);
    EXPECT_EQ(full.error->code(), CKError::quotaExceeded);
    // The same save goes through once the quota is lifted, which shows that the quota was the only
    // obstacle and that the refusal left nothing behind.
    backend->setQuota(QStringLiteral("alice"), std::nullopt);
    EXPECT_FALSE(modify({record(QStringLiteral("second"))}).error);
}

TEST_P(CloudContract, AssetsTravelAsFilesOfTheirOwn)
{
    ASSERT_FALSE(makeZone());
    QTemporaryDir folder;
    QFile asset(folder.filePath(QStringLiteral("image.png")));
    ASSERT_TRUE(asset.open(QIODevice::WriteOnly));
    // The hex escape ends at "P", which is no hex digit, so the first byte is 0x89. That byte
    // can't begin a UTF-8 character, so an asset treated as text on its way would come back
    // changed.
    asset.write("\x89PNG bytes");
    asset.close();
    CKRecord withAsset = record(QStringLiteral("asset"));
    withAsset.setObject(QStringLiteral("data"), CKAsset{asset.fileName()});
    ASSERT_FALSE(modify({withAsset}).error);

    const ZoneFeed fetched = feed();
    ASSERT_EQ(fetched.changed.size(), 1);
    const CKAsset received = std::get<CKAsset>(*fetched.changed.first().objectForKey(QStringLiteral("data")));
    // The fetched asset must be a new file, not the path that was uploaded; otherwise the content
    // check below would only read the original again.
    EXPECT_NE(received.fileURL, asset.fileName());
    EXPECT_TRUE(received.fileURL.startsWith(Platform::privateTemporaryDirectory()));
    QFile copy(received.fileURL);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("\x89PNG bytes"));
    // The masked permissions must be empty: neither the group nor others may read the downloaded
    // file.
    EXPECT_EQ(copy.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    // The download lies outside `folder`, so the temporary directory's own cleanup doesn't reach
    // it.
    QFile::remove(received.fileURL);
}

TEST_P(CloudContract, DeletionsCascadeAlongDeleteSelfReferencesAndShowInTheFeed)
{
    ASSERT_FALSE(makeZone());
    CKRecord list(QStringLiteral("PasteList"), CKRecordID{QStringLiteral("list"), zone});
    // The chain is data -> item -> list. Data points to the item with `deleteSelf` and goes when
    // the item goes; the item points to the list with `none`, so nothing ties the two together
    // when one is deleted.
    CKRecord data(QStringLiteral("PasteItemData"), CKRecordID{QStringLiteral("data"), zone});
    data.setObject(QStringLiteral("item"),
                   CKReference{CKRecordID{QStringLiteral("item"), zone}, CKReference::Action::deleteSelf});
    CKRecord item = record(QStringLiteral("item"));
    item.setObject(QStringLiteral("list"), CKReference{list.recordID(), CKReference::Action::none});
    ASSERT_FALSE(modify({list, item, data}).error);
    // Taken after the three saves, so a feed from this token holds only what the deletion causes.
    const CKServerChangeToken before = *feed().token;

    // Deleting a name that doesn't exist is no error, so a client may repeat a deletion.
    const Saved deleted = modify({}, {item.recordID(), CKRecordID{QStringLiteral("never-there"), zone}});
    ASSERT_FALSE(deleted.error);
    EXPECT_EQ(deleted.deleted.size(), 2);

    const ZoneFeed after = feed(before);
    QStringList gone;
    for (const auto &[id, type] : after.deleted)
        gone.append(id.recordName + QLatin1Char(':') + type);
    // Sorted because the test doesn't fix whether the item or its dependent record is reported
    // first. The name that never existed must not appear as a deletion.
    gone.sort();
    EXPECT_EQ(gone, (QStringList{QStringLiteral("data:PasteItemData"), QStringLiteral("item:PasteItem")}));
    EXPECT_TRUE(after.changed.isEmpty());
    EXPECT_EQ(names(feed().changed), QStringList{QStringLiteral("list")});
}

TEST_P(CloudContract, NamesAndValuesKeepEveryCharacterAndTheSavedDatesThroughTheFeed)
{
    ASSERT_FALSE(makeZone());
    // Characters that quoting, array literals or encodings could bend.
    const QString itemName = QStringLiteral("he said \"hi\", {x}\\y ü 😀");
    // In a PostgreSQL array literal an unquoted NULL is a null element, not a string, so a record
    // with this name is lost unless names are quoted or passed another way.
    const QString dataName = QStringLiteral("NULL");
    CKRecord item = record(itemName, QStringLiteral("line\nbreak\ttab \\ \" ' , { } 日本"));
    // This value is empty but not null; it has to come back as a field with no bytes, not as a
    // missing field.
    item.setObject(QStringLiteral("empty"), QByteArray(""));
    CKRecord data(QStringLiteral("PasteItemData"), CKRecordID{dataName, zone});
    data.setObject(QStringLiteral("item"), CKReference{item.recordID(), CKReference::Action::deleteSelf});
    const Saved saved = modify({item, data});
    ASSERT_FALSE(saved.error) << saved.error->localizedDescription().toStdString();
    ASSERT_EQ(saved.records.size(), 2);

    const ZoneFeed fetched = feed();
    ASSERT_EQ(fetched.changed.size(), 2);
    for (const CKRecord &answer : saved.records) {
        const auto found = std::find_if(fetched.changed.cbegin(), fetched.changed.cend(),
                                        [&](const CKRecord &r) { return r.recordID() == answer.recordID(); });
        ASSERT_NE(found, fetched.changed.cend()) << answer.recordID().recordName.toStdString();
        // The answer to a save and the feed must agree exactly on tag and dates. A date rounded on
        // one of the two ways would already fail here.
        EXPECT_EQ(found->recordChangeTag(), answer.recordChangeTag());
        EXPECT_EQ(found->creationDate(), answer.creationDate());
        EXPECT_EQ(found->modificationDate(), answer.modificationDate());
    }
    const auto fetchedItem = std::find_if(fetched.changed.cbegin(), fetched.changed.cend(),
                                          [&](const CKRecord &r) { return r.recordID().recordName == itemName; });
    ASSERT_NE(fetchedItem, fetched.changed.cend());
    EXPECT_EQ(fetchedItem->objectForKey(QStringLiteral("text")), item.objectForKey(QStringLiteral("text")));
    EXPECT_EQ(fetchedItem->objectForKey(QStringLiteral("empty")), item.objectForKey(QStringLiteral("empty")));

    // The reference's target is stored by name: deleting the item takes its data along.
    ASSERT_FALSE(modify({}, {item.recordID()}).error);
    QStringList gone;
    for (const auto &[id, type] : feed(fetched.token).deleted)
        gone.append(id.recordName);
    // `QString` sorts by code unit, so "NULL" (N is 0x4E) comes before "he said..." (h is 0x68),
    // which gives the expected order.
    gone.sort();
    EXPECT_EQ(gone, (QStringList{dataName, itemName}));
}

TEST_P(CloudContract, TheZoneFeedGivesEachRecordOnceInItsLatestStateWithTokensBetweenPages)
{
    ASSERT_FALSE(makeZone());
    // Each record is saved in a request of its own, so the feed's order is known: a, b, c, d, e.
    // Saving b again and deleting c then move those two behind e.
    for (const char *name : {"a", "b", "c", "d", "e"})
        ASSERT_FALSE(modify({record(QString::fromLatin1(name))}).error);
    ASSERT_FALSE(modify({record(QStringLiteral("b"), QStringLiteral("b again"))}).error);
    ASSERT_FALSE(modify({}, {CKRecordID{QStringLiteral("c"), zone}}).error);

    // Five entries remain: a, d, e, b and the deletion of c. In pages of 2 that makes three pages
    // with two breaks between them, hence at least two token updates below.
    const ZoneFeed paged = feed(std::nullopt, 2);
    EXPECT_EQ(names(paged.changed), (QStringList{"a", "d", "e", "b"}));
    EXPECT_EQ(std::get<QString>(*paged.changed.last().objectForKey(QStringLiteral("text"))), QStringLiteral("b again"));
    ASSERT_EQ(paged.deleted.size(), 1);
    EXPECT_EQ(paged.deleted.first().first.recordName, QStringLiteral("c"));
    EXPECT_EQ(paged.deleted.first().second, QStringLiteral("PasteItem"));
    EXPECT_GE(paged.tokenUpdates, 2);

    // The last token of a paged fetch must cover all its pages; a token from an earlier page would
    // bring entries a second time.
    const ZoneFeed nothingNew = feed(paged.token);
    EXPECT_TRUE(nothingNew.changed.isEmpty() && nothingNew.deleted.isEmpty());
    EXPECT_FALSE(nothingNew.zoneError);

    // The database's feed names the changed zone, then gives a token after which nothing changed.
    QList<CKRecordZoneID> changedZones;
    std::optional<CKServerChangeToken> databaseToken;
    auto databaseChanges = std::make_shared<CKFetchDatabaseChangesOperation>(std::nullopt);
    databaseChanges->recordZoneWithIDChangedBlock = [&](const CKRecordZoneID &id) { changedZones.append(id); };
    databaseChanges->fetchDatabaseChangesCompletionBlock = [&](const auto &token, bool, const auto &) {
        databaseToken = token;
    };
    run(databaseChanges);
    EXPECT_EQ(changedZones, QList<CKRecordZoneID>{zone});
    ASSERT_TRUE(databaseToken);
    // Both operations append to the same list, so it has to be emptied for the second result to
    // stand alone.
    changedZones.clear();
    auto again = std::make_shared<CKFetchDatabaseChangesOperation>(databaseToken);
    again->recordZoneWithIDChangedBlock = [&](const CKRecordZoneID &id) { changedZones.append(id); };
    run(again);
    EXPECT_TRUE(changedZones.isEmpty());
}

TEST_P(CloudContract, OldTokensExpireAndAResetZoneRefusesUntilItIsMadeAgain)
{
    // A zone that was never made behaves differently for reading and writing: fetching its changes
    // gives nothing and no error, while saving into it fails with `zoneNotFound` on the item.
    const CKRecordZoneID neverMade{QStringLiteral("NeverMade"), CKCurrentUserDefaultName};
    auto untouched = std::make_shared<CKFetchRecordZoneChangesOperation>(
        QList<CKRecordZoneID>{neverMade}, QHash<CKRecordZoneID, CKFetchRecordZoneChangesConfiguration>{});
    int changes = 0;
    std::optional<CKError> untouchedError;
    untouched->recordChangedBlock = [&](const CKRecord &) { ++changes; };
    untouched->recordZoneFetchCompletionBlock = [&](const auto &, const auto &, const auto &, bool, const auto &e) {
        untouchedError = e;
    };
    run(untouched);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(untouchedError);
    const Saved intoNothing = modify({record(QStringLiteral("x"), QStringLiteral("x"), neverMade)});
    ASSERT_TRUE(intoNothing.error);
    EXPECT_EQ(intoNothing.error->partialErrorsByItemID().constBegin()->code(), CKError::zoneNotFound);

    ASSERT_FALSE(makeZone());
    ASSERT_FALSE(modify({record(QStringLiteral("a"))}).error);
    const CKServerChangeToken token = *feed().token;
    // After compaction the token taken just before no longer works. A fetch without a token still
    // returns the full current state, which is how a client recovers.
    backend->compact(QStringLiteral("alice"));
    ASSERT_TRUE(feed(token).zoneError);
    EXPECT_EQ(feed(token).zoneError->code(), CKError::changeTokenExpired);
    EXPECT_EQ(names(feed().changed), QStringList{QStringLiteral("a")});

    // A reset zone answers `userDeletedZone`, not `zoneNotFound`, to reads as well as writes. A
    // client can thus tell a zone that was removed from one that never existed.
    backend->resetZone(QStringLiteral("alice"), zone.zoneName);
    ASSERT_TRUE(feed().zoneError);
    EXPECT_EQ(feed().zoneError->code(), CKError::userDeletedZone);
    const Saved refused = modify({record(QStringLiteral("b"))});
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->partialErrorsByItemID().value(record(QStringLiteral("b")).recordID()).code(),
              CKError::userDeletedZone);

    // Made again, the zone starts a new life: it is empty and tokens of the old one no longer work.
    ASSERT_FALSE(makeZone());
    EXPECT_FALSE(modify({record(QStringLiteral("b"))}).error);
    // Record "a" from before the reset must not return; only what was saved in the new life shows.
    EXPECT_EQ(names(feed().changed), QStringList{QStringLiteral("b")});
    EXPECT_EQ(feed(token).zoneError->code(), CKError::changeTokenExpired);
}

TEST_P(CloudContract, AChangePushesOnceToTheAccountsOtherSubscribedClients)
{
    // A second client of the same account plays another of the user's machines, and Bob's client a
    // stranger's. All three register, so who receives a push is decided by account and sender
    // alone.
    std::unique_ptr<CloudContainer> second = backend->container(QStringLiteral("alice"));
    std::unique_ptr<CloudContainer> otherAccount = backend->container(QStringLiteral("bob"));
    // The spies are set up before the registration, so they see every push from the beginning.
    // `firstPushes` is never cleared: the client that makes a change must not hear of it, not even
    // of making the zone.
    QSignalSpy firstPushes(alice.get(), &CloudContainer::didReceiveRemoteNotification);
    QSignalSpy secondPushes(second.get(), &CloudContainer::didReceiveRemoteNotification);
    QSignalSpy otherPushes(otherAccount.get(), &CloudContainer::didReceiveRemoteNotification);
    QSignalSpy registered(second.get(), &CloudContainer::didRegisterForRemoteNotifications);
    for (CloudContainer *container : {alice.get(), second.get(), otherAccount.get()})
        container->registerForRemoteNotifications();
    // `wait` only counts a signal that arrives while it is running, so this relies on the
    // registration being answered later, through the event loop.
    ASSERT_TRUE(registered.wait(5000));
    auto subscribe = std::make_shared<CKModifySubscriptionsOperation>(
        QList<CKDatabaseSubscription>{{QStringLiteral("PrivateSubscriptionID-TavrelinZone"), {true}}}, QStringList{});
    // The subscription is made through Alice's first client, yet the second one receives the push:
    // it belongs to the account, not to a client.
    run(subscribe);
    ASSERT_FALSE(makeZone());
    QTest::qWait(500); // the zone's own change reaches the listeners first
    secondPushes.clear();

    ASSERT_FALSE(modify({record(QStringLiteral("pushed"))}).error);
    EXPECT_TRUE(QTest::qWaitFor([&] { return secondPushes.size() >= 1; }, 5000));
    // The wait above ends with the first push. This extra time gives a duplicate the chance to
    // arrive before the count is checked.
    QTest::qWait(300);
    EXPECT_EQ(secondPushes.size(), 1);
    // The client tells its own database's pushes from others by the subscription they name.
    EXPECT_EQ(secondPushes.value(0).value(0).value<CKNotification>().subscriptionID,
              QStringLiteral("PrivateSubscriptionID-TavrelinZone"));
    EXPECT_TRUE(firstPushes.isEmpty());
    EXPECT_TRUE(otherPushes.isEmpty());
}

TEST_P(CloudContract, AnotherAccountCanNeitherSeeNorChangeTheRecords)
{
    ASSERT_FALSE(makeZone());
    ASSERT_FALSE(modify({record(QStringLiteral("private"))}).error);
    std::unique_ptr<CloudContainer> bob = backend->container(QStringLiteral("bob"));
    // Bob makes his own zone under the same ID, so the empty feed that follows comes from an
    // existing zone and not from a missing one.
    ASSERT_FALSE(makeZone(bob.get()));

    EXPECT_TRUE(feed(std::nullopt, 0, bob.get()).changed.isEmpty());
    std::optional<CKError> fetchError;
    auto fetch =
        std::make_shared<CKFetchRecordsOperation>(QList<CKRecordID>{record(QStringLiteral("private")).recordID()});
    fetch->fetchRecordsCompletionBlock = [&](const auto &, const auto &e) { fetchError = e; };
    run(fetch, bob.get());
    ASSERT_TRUE(fetchError);
    // Asking for Alice's record by its exact ID gives the same answer as asking for one that
    // doesn't exist.
    EXPECT_EQ(fetchError->partialErrorsByItemID().constBegin()->code(), CKError::unknownItem);

    // Bob's record of the same name is his own; deleting his leaves Alice's.
    ASSERT_FALSE(modify({record(QStringLiteral("private"), QStringLiteral("bob's"))}, {},
                        CKRecordSavePolicy::ifServerRecordUnchanged, bob.get())
                     .error);
    ASSERT_FALSE(
        modify({}, {record(QStringLiteral("private")).recordID()}, CKRecordSavePolicy::allKeys, bob.get()).error);
    const ZoneFeed mine = feed();
    ASSERT_EQ(mine.changed.size(), 1);
    // "hello" is the default text of `record`, so neither Bob's save nor his deletion has touched
    // Alice's copy.
    EXPECT_EQ(std::get<QString>(*mine.changed.first().objectForKey(QStringLiteral("text"))), QStringLiteral("hello"));
}

TEST_P(CloudContract, EveryAccountReadsThePublicDatabaseAndNoneWritesIt)
{
    CKRecord note(QStringLiteral("ReleaseNote"), CKRecordID{QStringLiteral("note-2.10"), CKRecordZoneID{}});
    note.setObject(QStringLiteral("version"), QStringLiteral("2.10"));
    note.setObject(QStringLiteral("locales"), QStringList{QStringLiteral("en"), QStringLiteral("de")});
    CKRecord other(QStringLiteral("ReleaseNote"), CKRecordID{QStringLiteral("note-2.9"), CKRecordZoneID{}});
    other.setObject(QStringLiteral("version"), QStringLiteral("2.9"));
    other.setObject(QStringLiteral("locales"), QStringList{QStringLiteral("en")});
    // The records are put in place by the backend itself, because the clients' own saves to the
    // public database are refused, as the end of this test checks.
    backend->savePublic({note, other});

    std::unique_ptr<CloudContainer> bob = backend->container(QStringLiteral("bob"));
    for (CloudContainer *reader : {alice.get(), bob.get()}) {
        CKQuery query;
        query.recordType = QStringLiteral("ReleaseNote");
        // `contains` looks for an element in the list field. Note 2.10 has "en" and "de", note 2.9
        // only "en", so asking for "de" finds just the first.
        query.conditions = {{QStringLiteral("locales"), CKQueryCondition::Operator::contains, {QStringLiteral("de")}}};
        QList<CKRecord> found;
        std::optional<CKError> error;
        auto op = std::make_shared<CKQueryOperation>(query);
        op->recordFetchedBlock = [&](const CKRecord &r) { found.append(r); };
        op->queryCompletionBlock = [&](const auto &, const auto &e) { error = e; };
        run(op, reader, CloudDatabaseScope::publicScope);
        EXPECT_FALSE(error);
        EXPECT_EQ(names(found), QStringList{QStringLiteral("note-2.10")});
    }

    Saved refused;
    auto write = std::make_shared<CKModifyRecordsOperation>(QList<CKRecord>{note}, QList<CKRecordID>{});
    // `allKeys` rules out a change tag conflict, since the note already exists; the refusal can
    // then only be about permission.
    write->savePolicy = CKRecordSavePolicy::allKeys;
    write->modifyRecordsCompletionBlock = [&](const auto &, const auto &, const auto &e) { refused.error = e; };
    run(write, bob.get(), CloudDatabaseScope::publicScope);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), CKError::permissionFailure);
}

TEST_P(CloudContract, AQueryFollowsItsCursorPageByPage)
{
    ASSERT_FALSE(makeZone());
    QList<CKRecord> items;
    for (int i = 0; i < 5; ++i) {
        CKRecord r = record(QStringLiteral("q%1").arg(i));
        // The order runs against the names: q0 has 10, q1 9, q2 8, q3 7 and q4 6. The condition
        // "greater than 6" drops q4, and sorting upwards gives q3, q2, q1, q0.
        r.setObject(QStringLiteral("order"), qint64(10 - i));
        items.append(r);
    }
    ASSERT_FALSE(modify(items).error);
    CKQuery query;
    query.recordType = QStringLiteral("PasteItem");
    query.conditions = {{QStringLiteral("order"), CKQueryCondition::Operator::greaterThan, {qint64(6)}}};
    query.sortDescriptors = {{QStringLiteral("order"), true}};
    QList<CKRecord> found;
    std::optional<CKQueryCursor> cursor;
    int pages = 0;
    do {
        // Only the first page is asked for with the query; each later one continues from the
        // cursor. The zone and the page size are set on every new operation.
        auto op = cursor ? std::make_shared<CKQueryOperation>(*cursor) : std::make_shared<CKQueryOperation>(query);
        op->zoneID = zone;
        op->resultsLimit = 2;
        op->recordFetchedBlock = [&](const CKRecord &r) { found.append(r); };
        op->queryCompletionBlock = [&](const auto &next, const auto &) { cursor = next; };
        run(op);
        ++pages;
    } while (cursor && pages < 10);
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(names(found), (QStringList{"q3", "q2", "q1", "q0"}));
}

// The parameter also becomes the end of the test's name, so it may contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, CloudContract, testing::Values("memory", "postgres"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// What only a server that answers clients at the same time can get wrong.
class ConcurrentClients : public CloudContract
{
protected:
    // A save of its own machine, on a queue of its own; `ended` is set once its answer is in `saved`.
    struct Write
    {
        std::unique_ptr<CloudContainer> machine;
        OperationQueue queue{QStringLiteral("machine")};
        Saved saved;
        std::atomic<bool> ended{false};
    };

    // Returns without waiting, unlike `run`, so two saves can be under way at once. The block
    // keeps a reference to `write`, which must therefore outlive the operation.
    void startSave(Write &write, const QList<CKRecord> &records)
    {
        write.machine = backend->container(QStringLiteral("alice"));
        auto op = std::make_shared<CKModifyRecordsOperation>(records, QList<CKRecordID>{});
        op->savePolicy = CKRecordSavePolicy::allKeys;
        op->database = write.machine->privateCloudDatabase();
        op->modifyRecordsCompletionBlock = [&write](const auto &saved, const auto &deleted, const auto &error) {
            // The answer is stored before `ended` is set. Since `ended` is atomic, a thread that
            // sees it true also sees the complete `saved`; reading `saved` earlier would race with
            // this block.
            write.saved = {saved, deleted, error};
            write.ended = true;
        };
        write.queue.addOperation(op);
    }

    // The account's requests that wait for a lock another transaction holds (asked outside a transaction, which
    // would see the server's activity as it was at its start).
    int waitingForLocks(TestClusterSession &watcher)
    {
        // Counts by the database user, so a session of the test that runs under another user isn't
        // included.
        return watcher
            .exec("SELECT count(*) FROM pg_stat_activity WHERE usename = 'alice' AND wait_event_type = 'Lock'")
            .toInt();
    }
};

TEST_P(ConcurrentClients, AReaderBetweenTwoMachinesWritingOneZoneAtOnceMissesNeitherMachinesChanges)
{
    ASSERT_FALSE(makeZone());
    ASSERT_FALSE(modify({record(QStringLiteral("held"))}).error);
    // "held" already exists at this token, so it can only show up later because the first machine
    // writes it again.
    const CKServerChangeToken start = *feed().token;

    // The test holds a row the first machine writes, so that machine stops inside its request, after the point
    // where it could have taken its feed positions; the second machine writes other records meanwhile. (The
    // session ends first, so a failed check never leaves a machine waiting for it.)
    Write first, second;
    // Two sessions are needed: one keeps its transaction open to hold the row, and the other asks
    // for the server's activity outside any transaction.
    TestClusterSession session(schema), watcher(schema);
    session.exec("BEGIN");
    session.exec("SELECT FROM records WHERE record_name = 'held' FOR UPDATE");
    // "first" comes before "held", so this request has work of its own behind it when it stops at
    // the locked row.
    startSave(first, {record(QStringLiteral("first"), QStringLiteral("first machine")),
                      record(QStringLiteral("held"), QStringLiteral("first machine"))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitingForLocks(watcher) == 1; }, 20000));
    startSave(second, {record(QStringLiteral("second"), QStringLiteral("second machine"))});
    // The second machine either waits for the first, or (the fault) commits at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.ended || waitingForLocks(watcher) == 2; }, 20000));

    // Reads while the first machine's changes are still uncommitted. Suppose it had taken
    // positions 2 and 3 and the second machine had committed position 4: this token would then
    // stand at 4, and the next fetch would skip 2 and 3 for good.
    const ZoneFeed between = feed(start);
    ASSERT_FALSE(between.zoneError);
    session.exec("COMMIT");
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.ended && second.ended; }, 20000));
    ASSERT_FALSE(first.saved.error) << first.saved.error->localizedDescription().toStdString();
    ASSERT_FALSE(second.saved.error) << second.saved.error->localizedDescription().toStdString();

    const ZoneFeed after = feed(between.token);
    // The two fetches are joined without removing duplicates, so the check fails both when a
    // change is missed and when one is delivered twice.
    QStringList seen = names(between.changed) + names(after.changed);
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"first", "held", "second"}));
}

// Runs on PostgreSQL only, because the test steers the machines with row locks and reads the
// server's activity.
INSTANTIATE_TEST_SUITE_P(Backends, ConcurrentClients, testing::Values("postgres"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
