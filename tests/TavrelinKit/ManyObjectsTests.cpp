// Reading many objects at once: the objects for a list of ids, what a to-one relationship of each relates to, and
// one stored attribute of each, as the upload of a long history reads them.
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/StoreError.h"
#include "support/StoreFixture.h"

namespace {

// These tests save a few linked objects, or thousands of plain ones, then ask a context about many
// at once and compare the whole answer. Items are saved through the view context, and the first
// two tests read them back in a background context, which has to fetch them from the store.
// Unsaved edits are then laid over the saved rows to show which calls see them: existing objects
// and related ids do, stored values do not. Tests that leave edits pending end with a rollback.
class ManyObjects : public StoreFixture
{
protected:
    // Saved items "item 0", "item 1", ... and their ids.
    ObjectIDList savedItems(int count)
    {
        QList<PasteItem *> items;
        for (int i = 0; i < count; ++i)
            items.append(makeItem(viewContext(), QStringLiteral("item %1").arg(i), at(i)));
        viewContext()->save();
        // The list takes its entity from the first item, so count must be at least 1.
        ObjectIDList ids(items.first()->entity());
        for (const PasteItem *item : items)
            ids.append(item->objectID());
        return ids;
    }
};

TEST_F(ManyObjects, ExistingObjectsAreTheLivingOnesInTheIdsOrderWithTheirUnsavedChanges)
{
    const ObjectIDList ids = savedItems(3);
    runTask([&](ManagedObjectContext *task) {
        // Deleted and saved through a task's own context, so the background context below meets an
        // id whose row is already gone.
        task->deleteObject(task->existingObject(ids[1]));
        task->save();
    });
    ManagedObjectContext *background = store().backgroundContext();
    background->performAndWait([&] {
        auto *changed = background->existingObject<PasteItem>(ids[0]);
        changed->setText(QStringLiteral("unsaved"));
        // Asked in reverse with the deleted id in the middle: ids 2, 1, 0 give items 2 and 0, so a
        // result in row order or with a gap would fail.
        const QList<ManagedObject *> found = background->existingObjects({ids[2], ids[1], ids[0]});
        ASSERT_EQ(found.size(), 2) << "the deleted item is left out";
        EXPECT_EQ(found[0]->objectID(), ids[2]);
        EXPECT_EQ(found[0]->value(QStringLiteral("text")), QStringLiteral("item 2"));
        // Compares pointers: the context must hand back the very object it already holds, not a
        // second one for the same row.
        EXPECT_EQ(found[1], changed);
        EXPECT_EQ(found[1]->value(QStringLiteral("text")), QStringLiteral("unsaved"));
        background->rollback();
    });
}

TEST_F(ManyObjects, ExistingObjectsAnswersEveryIdEvenWhenTheContextTrimsWhileReading)
{
    // More than the context keeps loaded: it turns the first read back into faults before the last are read.
    const ObjectIDList ids = savedItems(4500);
    ManagedObjectContext *background = store().backgroundContext();
    background->performAndWait([&] {
        const QList<ManagedObject *> found = background->existingObjects(ids);
        ASSERT_EQ(found.size(), ids.size());
        // The first and last items are the telling ones: item 0 was read earliest, so its text may
        // have to be loaded again here.
        EXPECT_EQ(found.first()->value(QStringLiteral("text")), QStringLiteral("item 0"));
        EXPECT_EQ(found.last()->value(QStringLiteral("text")), QStringLiteral("item 4499"));
    });
}

TEST_F(ManyObjects, RelatedObjectIDsFollowKeysOnEitherSideAndUnsavedChanges)
{
    auto *list = new PasteList(viewContext());
    PasteItem *inList = makeItem(viewContext(), QStringLiteral("in list"), at(1));
    inList->setList(list);
    auto *data = new PasteItemData(viewContext());
    inList->setItemData(data);
    PasteItem *alone = makeItem(viewContext(), QStringLiteral("alone"), at(2));
    auto *orphan = new PasteItemData(viewContext());
    viewContext()->save();

    // Saved relations: the key in the item's row (list, itemData) and in the partner's row (pasteItem).
    EXPECT_EQ(viewContext()->relatedObjectIDs({inList, alone}, QStringLiteral("list")),
              (QHash<ObjectID, ObjectID>{{inList->objectID(), list->objectID()}}));
    // An item without a partner has no entry at all, rather than an entry with an empty id:
    // "alone" is missing from the answer.
    EXPECT_EQ(viewContext()->relatedObjectIDs({inList, alone}, QStringLiteral("itemData")),
              (QHash<ObjectID, ObjectID>{{inList->objectID(), data->objectID()}}));
    EXPECT_EQ(viewContext()->relatedObjectIDs({data, orphan}, QStringLiteral("pasteItem")),
              (QHash<ObjectID, ObjectID>{{data->objectID(), inList->objectID()}}));

    // Unsaved: the orphan's item is set from this context only.
    alone->setItemData(orphan);
    // The answer joins both sources: the saved pair from the store and the orphan's new partner,
    // which no row names yet.
    EXPECT_EQ(
        viewContext()->relatedObjectIDs({data, orphan}, QStringLiteral("pasteItem")),
        (QHash<ObjectID, ObjectID>{{data->objectID(), inList->objectID()}, {orphan->objectID(), alone->objectID()}}));
    viewContext()->rollback();

    // The answer holds one id per object, which a to-many relationship cannot fit.
    EXPECT_THROW(viewContext()->relatedObjectIDs({list}, QStringLiteral("items")), StoreError) << "a to-many key";
    EXPECT_THROW(viewContext()->relatedObjectIDs({inList, data}, QStringLiteral("list")), StoreError)
        << "objects of two entities";
}

TEST_F(ManyObjects, StoredValuesAreTheStoresAndLeaveOutWhatItDoesNotHold)
{
    const ObjectIDList ids = savedItems(2);
    PasteItem *unsaved = makeItem(viewContext(), QStringLiteral("never saved"), at(9));
    auto *first = viewContext()->existingObject<PasteItem>(ids[0]);
    first->setText(QStringLiteral("changed here"));

    ObjectIDList asked = ids;
    asked.append(unsaved->objectID());
    // Three ids are asked and two answered: the unsaved item has an id but no row, and the first
    // item's text is still the saved "item 0".
    const QHash<ObjectID, QVariant> stored = viewContext()->storedValues(asked, QStringLiteral("text"));
    EXPECT_EQ(stored,
              (QHash<ObjectID, QVariant>{{ids[0], QStringLiteral("item 0")}, {ids[1], QStringLiteral("item 1")}}));
    // savedItems dates item i with at(i), so the second id gives at(1).
    EXPECT_EQ(viewContext()->storedValues(ids, QStringLiteral("timestamp")).value(ids[1]).toDateTime(), at(1));
    EXPECT_THROW(viewContext()->storedValues(ids, QStringLiteral("noSuchAttribute")), StoreError);
    viewContext()->rollback();
}

} // namespace
