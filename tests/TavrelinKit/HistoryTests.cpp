// The persistent history: transactions after a token, tombstones of deleted synced objects, and the tokens
// that are refused.
#include "TavrelinKit/Application.h"
#include "TavrelinKit/PasteItemData.h"
#include "support/StoreFixture.h"

#include <QDir>
#include <QFile>

namespace {
// These tests read the persistent history back through task contexts and check which transactions
// a token selects, what they record and which tokens are refused. A typical test saves something,
// takes the current token as a boundary, makes a further change and asks for the history after
// that token, so that just the later change is judged. The helpers each run a task of their own
// and hand its result out through a captured local, which requires the task to have ended when
// runTask returns. Errors thrown inside a task are expected to reach the caller, where the tests
// catch them by code.
class HistoryTest : public StoreFixture
{
protected:
    // Saves one item in a task context with the given author; returns its id.
    ObjectID saveItem(const QString &text, const QString &author = QString())
    {
        ObjectID id;
        runTask([&](ManagedObjectContext *context) {
            // The author belongs to the context and has to be set before the save whose
            // transaction should carry it.
            context->setTransactionAuthor(author);
            // The id is taken before the save and used afterwards to find the object and to match
            // changes, so it must stay the same across the save.
            id = makeItem(context, text, at(1))->objectID();
            context->save();
        });
        return id;
    }

    QList<HistoryTransaction> history(const std::optional<HistoryToken> &after)
    {
        QList<HistoryTransaction> result;
        // With no token the whole history is returned. A refused token makes the fetch throw, and
        // the tests rely on that error passing through here.
        runTask([&](ManagedObjectContext *context) { result = context->fetchHistory(after); });
        return result;
    }

    HistoryToken currentToken()
    {
        std::optional<HistoryToken> token;
        runTask([&](ManagedObjectContext *context) { token = context->currentHistoryToken(); });
        // An ASSERT macro returns without a value and cannot be used in a function that returns
        // one. The failure is recorded and a default token keeps the test running.
        EXPECT_TRUE(token.has_value());
        return token.value_or(HistoryToken());
    }
};
} // namespace

TEST_F(HistoryTest, AfterATokenOnlyLaterTransactionsComeWithTheirAuthorAndChanges)
{
    const ObjectID first = saveItem(QStringLiteral("one"), QStringLiteral("capture"));
    // Taken between the first and the second save, this token splits three transactions into one
    // before the boundary and two after it.
    const HistoryToken token = currentToken();
    const ObjectID second = saveItem(QStringLiteral("two"), QStringLiteral("import"));
    runTask([&](ManagedObjectContext *context) {
        context->setTransactionAuthor(QStringLiteral("editor"));
        static_cast<PasteItem *>(context->object(first))->setTitle(QStringLiteral("titled"));
        context->save();
    });

    const QList<HistoryTransaction> all = history(std::nullopt);
    ASSERT_EQ(all.size(), 3);
    // The token equals that of the first transaction, yet the later list starts with the second:
    // the transaction a token names is not among those that follow it.
    EXPECT_EQ(all.first().token, token);

    const QList<HistoryTransaction> later = history(token);
    ASSERT_EQ(later.size(), 2);
    EXPECT_EQ(later.at(0).author, QStringLiteral("import"));
    ASSERT_EQ(later.at(0).changes.size(), 1);
    EXPECT_EQ(later.at(0).changes.at(0).changedObjectID, second);
    EXPECT_EQ(later.at(0).changes.at(0).changeType, HistoryChange::Insert);
    EXPECT_EQ(later.at(1).author, QStringLiteral("editor"));
    ASSERT_EQ(later.at(1).changes.size(), 1);
    EXPECT_EQ(later.at(1).changes.at(0).changeType, HistoryChange::Update);
    // Just the property that was set is listed, not all properties of the item.
    EXPECT_EQ(later.at(1).changes.at(0).updatedProperties, QStringList{QStringLiteral("title")});
    EXPECT_TRUE(later.at(0).token.transactionNumber() < later.at(1).token.transactionNumber());

    // A token with nothing after it gives an empty list, not an error.
    EXPECT_TRUE(history(later.last().token).isEmpty());
}

TEST_F(HistoryTest, ADeletedSyncedObjectLeavesATombstoneWithItsRecordIDAndRecordData)
{
    const QByteArray systemFields("archived system fields");
    ObjectID uploaded, neverUploaded, itemData;
    runTask([&](ManagedObjectContext *context) {
        PasteItem *item = makeItem(context, QStringLiteral("uploaded"), at(1));
        // Of the two items, one gets a record id and record data and the other neither, so that
        // the tombstones of both kinds can be compared.
        item->setRecordID(QStringLiteral("6F1B0B5E-0000-4000-8000-000000000001"));
        item->setRecordData(systemFields);
        auto *data = new PasteItemData(context);
        item->setItemData(data);
        uploaded = item->objectID();
        itemData = data->objectID();
        neverUploaded = makeItem(context, QStringLiteral("local only"), at(2))->objectID();
        context->save();
    });
    // Taken after the objects were created, so the one transaction that follows holds the
    // deletions alone.
    const HistoryToken token = currentToken();
    runTask([&](ManagedObjectContext *context) {
        context->deleteObject(context->object(uploaded));
        context->deleteObject(context->object(neverUploaded));
        context->save();
    });

    const QList<HistoryTransaction> later = history(token);
    ASSERT_EQ(later.size(), 1);
    // Changes are looked up by object id, so the test does not depend on their order within the
    // transaction.
    QHash<ObjectID, HistoryChange> deletions;
    for (const HistoryChange &change : later.first().changes) {
        if (change.changeType == HistoryChange::Delete)
            deletions.insert(change.changedObjectID, change);
    }
    // The item's data goes with it (cascade) and leaves a tombstone of its own.
    ASSERT_EQ(deletions.size(), 3);
    EXPECT_EQ(deletions.value(uploaded).tombstone.value(QStringLiteral("recordID")).toString(),
              QStringLiteral("6F1B0B5E-0000-4000-8000-000000000001"));
    EXPECT_EQ(deletions.value(uploaded).tombstone.value(QStringLiteral("recordData")).toByteArray(), systemFields);
    // A missing key would also give an empty tombstone here, so the count of three above is needed
    // to show that this deletion was recorded.
    EXPECT_TRUE(deletions.value(neverUploaded).tombstone.isEmpty());
    EXPECT_TRUE(deletions.contains(itemData));
}

TEST_F(HistoryTest, DeletingHistoryKeepsTheTokensTransactionAndRefusesOlderTokens)
{
    saveItem(QStringLiteral("one"));
    const HistoryToken old = currentToken();
    saveItem(QStringLiteral("two"));
    const HistoryToken middle = currentToken();
    saveItem(QStringLiteral("three"));

    // Three transactions exist at this point. Deleting up to the middle token removes the first
    // and keeps the second, whose token stays usable as a starting point.
    runTask([&](ManagedObjectContext *context) { context->deleteHistory(middle); });
    const QList<HistoryTransaction> kept = history(std::nullopt);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept.first().token, middle);
    EXPECT_EQ(history(middle).size(), 1);

    // Both transactions that follow the old token are still there. It is refused all the same,
    // because the transaction it names is gone.
    try {
        history(old);
        FAIL() << "an expired token was accepted";
    } catch (const StoreError &error) {
        EXPECT_EQ(error.code(), StoreError::ExpiredHistoryToken);
    }
}

TEST_F(HistoryTest, ATokenOfAnotherStoreIsRefused)
{
    saveItem(QStringLiteral("one"));
    const HistoryToken mine = currentToken();
    const HistoryToken foreign(QUuid::createUuid(), mine.transactionNumber());
    // The first token has a valid number but another store's identifier. The second has the right
    // identifier but a number 100 past the single transaction there is. Both count as invalid
    // rather than expired.
    for (const HistoryToken &token : {foreign, HistoryToken(mine.storeIdentifier(), mine.transactionNumber() + 100)}) {
        try {
            history(token);
            FAIL() << "a foreign token was accepted";
        } catch (const StoreError &error) {
            EXPECT_EQ(error.code(), StoreError::InvalidHistoryToken);
        }
        // Deleting has to refuse the same tokens as fetching, or a token from elsewhere could
        // remove this store's history.
        try {
            runTask([&](ManagedObjectContext *context) { context->deleteHistory(token); });
            FAIL() << "history was deleted for a foreign token";
        } catch (const StoreError &error) {
            EXPECT_EQ(error.code(), StoreError::InvalidHistoryToken);
        }
    }
    // The one transaction is still there, so the refused deletions removed nothing.
    EXPECT_EQ(history(std::nullopt).size(), 1);
}

TEST_F(HistoryTest, TokensSurviveTheTokenFileAndCorruptFilesAreReported)
{
    saveItem(QStringLiteral("one"));
    const HistoryToken token = currentToken();
    const QString path = store().tokenFilePath();
    EXPECT_EQ(path, store().storeDirectory() + QStringLiteral("/remoteChangeToken/token.data"));
    // The folder has to exist before a first token is written, which happens further below.
    EXPECT_TRUE(QDir(store().storeDirectory() + QStringLiteral("/remoteChangeToken")).exists());

    // A missing file means that no token was kept yet and is not an error, unlike a file with
    // unreadable content at the end of this test.
    EXPECT_FALSE(HistoryToken::readFromFile(path).has_value());
    token.writeToFile(path);
    EXPECT_EQ(HistoryToken::readFromFile(path), token);
    EXPECT_EQ(HistoryToken::fromData(token.toData()), token);

    // The cases are no data, foreign bytes, a token cut to ten bytes and a whole token with one
    // byte too many. The last shows that trailing data is refused rather than ignored.
    const QByteArray bad[] = {QByteArray(), QByteArray("not a token"), token.toData().left(10),
                              token.toData() + QByteArray("x")};
    for (const QByteArray &data : bad)
        EXPECT_THROW(HistoryToken::fromData(data), StoreError);
    QFile file(path);
    // Opening for writing alone empties the file, so nothing of the valid token remains behind the
    // new bytes. Closing it writes them out before the file is read again.
    file.open(QIODevice::WriteOnly);
    file.write("garbage");
    file.close();
    EXPECT_THROW(HistoryToken::readFromFile(path), StoreError);
}

TEST_F(HistoryTest, NullifiedRelationshipsAreRecordedAsUpdates)
{
    ObjectID application, item;
    runTask([&](ManagedObjectContext *context) {
        auto *app = new Application(context);
        app->setBundleID(QStringLiteral("org.example.editor"));
        PasteItem *copied = makeItem(context, QStringLiteral("copied"), at(1));
        copied->setApp(app);
        application = app->objectID();
        item = copied->objectID();
        context->save();
    });
    const HistoryToken token = currentToken();
    runTask([&](ManagedObjectContext *context) {
        context->deleteObject(context->object(application));
        context->save();
    });
    const QList<HistoryTransaction> later = history(token);
    ASSERT_EQ(later.size(), 1);
    // The transaction also holds the deletion of the application, so the item's change has to be
    // searched for. Without the flag, a history that left it out would pass the loop unnoticed.
    bool itemUpdated = false;
    for (const HistoryChange &change : later.first().changes) {
        if (change.changedObjectID == item) {
            EXPECT_EQ(change.changeType, HistoryChange::Update);
            // The item itself was not touched by the task. Its link was cleared because the
            // application went away, and the history names that property.
            EXPECT_EQ(change.updatedProperties, QStringList{QStringLiteral("app")});
            itemUpdated = true;
        }
    }
    EXPECT_TRUE(itemUpdated);
    runTask([&](ManagedObjectContext *context) {
        // A new task reads the item again to show that it outlived its application and has no link
        // left.
        auto *kept = context->existingObject<PasteItem>(item);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->app(), nullptr);
    });
}
