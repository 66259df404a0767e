// The check a save runs inside its write transaction: it sees what another context saved after this one read the
// object, its changes are written, and a failure in it fails the save.
#include "TavrelinKit/StoreError.h"
#include "support/StoreFixture.h"

namespace {

class WillWriteCheck : public StoreFixture
{
};

TEST_F(WillWriteCheck, SeesTheStoredRowAsSavedElsewhereAndMayChangeWhatIsWritten)
{
    PasteItem *viewItem = makeItem(viewContext(), QStringLiteral("first"), at(1));
    viewContext()->save();
    const ObjectID id = viewItem->objectID();
    ManagedObjectContext *background = store().backgroundContext();

    background->performAndWait([&] {
        auto *item = background->existingObject<PasteItem>(id);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->text(), QStringLiteral("first"));

        // Another context saves while this one holds the object with changes of its own.
        performAndWait(store(), [&id](ManagedObjectContext *task) {
            task->existingObject<PasteItem>(id)->setText(QStringLiteral("saved elsewhere"));
            task->save();
        });
        item->setText(QStringLiteral("mine"));
        item->setTitle(QStringLiteral("my title"));

        QVariantHash seen;
        background->setWillWriteCheck([&] {
            seen = background->storedValues(item);
            item->setText(seen.value(QStringLiteral("text")).toString());
        });
        background->save();
        background->setWillWriteCheck({});
        EXPECT_EQ(seen.value(QStringLiteral("text")).toString(), QStringLiteral("saved elsewhere"));
        EXPECT_TRUE(seen.value(QStringLiteral("title")).isNull());
        EXPECT_TRUE(seen.contains(QStringLiteral("list"))) << "stored relationships are read too";
    });

    performAndWait(store(), [&id](ManagedObjectContext *task) {
        auto *item = task->existingObject<PasteItem>(id);
        EXPECT_EQ(item->text(), QStringLiteral("saved elsewhere"));
        EXPECT_EQ(item->title(), QStringLiteral("my title"));
    });
}

TEST_F(WillWriteCheck, AFailingCheckFailsTheSaveAndWritesNothing)
{
    makeItem(viewContext(), QStringLiteral("unsaved"), at(1));
    viewContext()->setWillWriteCheck([] { throw StoreError(StoreError::InvalidRequest, QStringLiteral("refused")); });
    EXPECT_THROW(viewContext()->save(), StoreError);
    viewContext()->setWillWriteCheck({});
    viewContext()->rollback();
    EXPECT_EQ(viewContext()->count(FetchRequest(PasteItem::entityName())), 0);
    EXPECT_TRUE(viewContext()->storedValues(makeItem(viewContext(), QStringLiteral("new"), at(2))).isEmpty())
        << "an object never saved has no stored row";
}

} // namespace
