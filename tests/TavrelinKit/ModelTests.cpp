// The model's reflection, the entity classes' values and helpers, and the delete rules between them.
#include "TavrelinKit/Application.h"
#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PasteStats.h"
#include "TavrelinKit/RtfReader.h"
#include "support/FakeClock.h"
#include "support/StoreFixture.h"

#include <QTimeZone>

namespace {
// Checks the model's description of the entities against fixed tables first, then runs the entity
// classes against a real store through StoreFixture. The store tests do their work in runTask
// blocks that are handed a ManagedObjectContext: objects are made and changed there, saved, and
// often looked up again in a later block. ObjectIDs captured by reference carry the identity from
// one block to the next, while object pointers stay inside the block that obtained them. Where a
// test loops over a table, SCOPED_TRACE names the case, so a failure deep in the loop can still be
// placed.
struct AttributeCase
{
    const char *entity;
    const char *attribute;
    AttributeDescription::Type type;
    bool optional;
    bool external;
};

// One key of PasteItem and the value to store under it. An invalid QVariant stands for a missing
// value, which is different from an empty string or an empty byte array.
struct ValueCase
{
    const char *key;
    QVariant value;
};
} // namespace

TEST(ManagedObjectModel, DescribesAttributesWithTheirTypesOptionalityAndExternalStorage)
{
    // Required and optional attributes are mixed, and the external flag is true just for binary
    // ones. The three integer widths each have a row, so a model that widened a 16-bit attribute
    // would fail on PasteList.listType.
    const AttributeCase cases[] = {
        {"PasteItem", "timestamp", AttributeDescription::Date, false, false},
        {"PasteItem", "text", AttributeDescription::String, true, false},
        {"PasteItem", "colorHex", AttributeDescription::Integer32, false, false},
        {"PasteItem", "copyCount", AttributeDescription::Integer64, false, false},
        {"PasteItem", "thumbnailImage", AttributeDescription::Binary, true, true},
        {"PasteItem", "removedFromAll", AttributeDescription::Boolean, false, false},
        {"PasteList", "listType", AttributeDescription::Integer16, false, false},
        {"PasteItemData", "pasteboardData", AttributeDescription::Binary, true, true},
        {"Application", "icon", AttributeDescription::Binary, true, true},
        {"PasteStats", "firstLaunchDate", AttributeDescription::Date, true, false},
        {"ExcludeRule", "updateDate", AttributeDescription::Date, true, false},
    };
    for (const AttributeCase &c : cases) {
        SCOPED_TRACE(std::string(c.entity) + "." + c.attribute);
        const EntityDescription *entity = ManagedObjectModel::shared().entity(QString::fromLatin1(c.entity));
        // The ASSERTs end the test at an unknown name, because the lines below dereference the
        // pointer.
        ASSERT_NE(entity, nullptr);
        const AttributeDescription *attribute = entity->attribute(QString::fromLatin1(c.attribute));
        ASSERT_NE(attribute, nullptr);
        EXPECT_EQ(attribute->type, c.type);
        EXPECT_EQ(attribute->isOptional, c.optional);
        EXPECT_EQ(attribute->allowsExternalBinaryDataStorage, c.external);
    }
    // The names come from the model itself, so an entity that becomes synced is checked here
    // without a change to the test. It has to bring the four attributes below with it.
    for (const QString &name : ManagedObjectModel::shared().syncedEntityNames()) {
        const EntityDescription *entity = ManagedObjectModel::shared().entity(name);
        for (const char *key : {"synced", "recordID", "recordData", "updateDate"})
            EXPECT_NE(entity->attribute(QString::fromLatin1(key)), nullptr) << name.toStdString() << "." << key;
    }
    // The folded search copies are the store's own, not attributes that sync would upload.
    EXPECT_EQ(ManagedObjectModel::shared().entity(QStringLiteral("PasteItem"))->attribute(QStringLiteral("textFolded")),
              nullptr);
}

TEST(ManagedObjectModel, RelationshipsKnowTheirInverseAndDeleteRule)
{
    const EntityDescription *item = ManagedObjectModel::shared().entity(QStringLiteral("PasteItem"));
    // The names are collected into a list, not a set, so the order in which the model reports the
    // to-one relationships is part of what is checked.
    QStringList toOne;
    for (const RelationshipDescription *relationship : item->toOneRelationships())
        toOne.append(relationship->name);
    EXPECT_EQ(toOne, (QStringList{"app", "list", "itemData"}));
    const RelationshipDescription *itemData = item->relationship(QStringLiteral("itemData"));
    // The two ends have different rules: deleting an item takes its data along, while deleting the
    // data just clears the item's reference to it.
    EXPECT_EQ(itemData->deleteRule, RelationshipDescription::Cascade);
    ASSERT_NE(itemData->inverseRelationship(), nullptr);
    EXPECT_EQ(itemData->inverseRelationship()->name, QStringLiteral("pasteItem"));
    EXPECT_EQ(itemData->inverseRelationship()->deleteRule, RelationshipDescription::Nullify);
    const RelationshipDescription *items =
        ManagedObjectModel::shared().entity(QStringLiteral("PasteList"))->relationship(QStringLiteral("items"));
    EXPECT_TRUE(items->isToMany);
    // Pointers are compared here, so the inverse has to be the very description that a lookup by
    // name on the other entity returns, not an equal copy.
    EXPECT_EQ(items->inverseRelationship(), item->relationship(QStringLiteral("list")));
}

TEST_F(StoreFixture, ValuesSetByKeyAreStoredAndReadBackByKey)
{
    // The values sit at edges where a conversion could lose something: 1 << 40 does not fit in 32
    // bits, the time carries 123 milliseconds, the text has characters outside ASCII, and the
    // empty title and urlData must not turn into missing values. The last case is a missing value
    // itself.
    const ValueCase cases[] = {
        {"text", QStringLiteral("naïve ✓")},
        {"title", QStringLiteral("")},
        {"colorHex", 0xff8800},
        {"copyCount", qlonglong(1) << 40},
        {"removedFromAll", true},
        {"timestamp", QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9, 123), QTimeZone::utc())},
        {"rtfData", QByteArray("{\\rtf1 x}")},
        {"urlData", QByteArray("")},
        {"thumbnailImage", QVariant()},
    };
    ObjectID id;
    runTask([&](ManagedObjectContext *context) {
        PasteItem *item = makeItem(context, QStringLiteral("x"), at(1));
        // The keys overwrite what makeItem set, so "x" and at(1) must not come back for text and
        // timestamp.
        for (const ValueCase &c : cases)
            item->setValue(QString::fromLatin1(c.key), c.value);
        // The id is taken before the save and used after it, so saving must leave it able to find
        // the object.
        id = item->objectID();
        context->save();
    });
    runTask([&](ManagedObjectContext *context) {
        ManagedObject *item = context->existingObject(id);
        ASSERT_NE(item, nullptr);
        for (const ValueCase &c : cases) {
            SCOPED_TRACE(c.key);
            const QVariant value = item->value(QString::fromLatin1(c.key));
            // Presence is compared before content, so the missing thumbnail needs no expected type
            // and skips the comparisons below.
            EXPECT_EQ(value.isValid(), c.value.isValid());
            if (c.value.isValid()) {
                // The type needs its own check because QVariant compares numbers across types: a
                // copyCount that came back as another numeric type could still equal the expected
                // value.
                EXPECT_EQ(value.metaType(), item->entity().attribute(QString::fromLatin1(c.key))->valueType());
                EXPECT_EQ(value, c.value);
            }
        }
        // Present but empty values stay present.
        EXPECT_FALSE(static_cast<PasteItem *>(item)->title().isNull());
        EXPECT_FALSE(static_cast<PasteItem *>(item)->urlData().isNull());
        // No case sets textLength, so it has to follow the text that was set by key.
        EXPECT_EQ(static_cast<PasteItem *>(item)->textLength(), 7); // "naïve ✓" in characters
        // An unknown key throws when read, and so does a value of the wrong kind when set, here an
        // object id for a date. A missing value is no way round the check on the key either:
        // `items` is a relationship of PasteList, and this object is a PasteItem.
        EXPECT_THROW(item->value(QStringLiteral("nothing")), StoreError);
        EXPECT_THROW(item->setValue(QStringLiteral("timestamp"), QVariant::fromValue(ObjectID())), StoreError);
        EXPECT_THROW(item->setValue(QStringLiteral("items"), QVariant()), StoreError);
    });
}

// A property fetch gives the same rows and values whether the store answers or the context's unsaved changes
// decide; a prefix counts characters, so one outside the basic plane is never cut in half.
TEST_F(StoreFixture, APropertyFetchReadsIdsValuesAndTextPrefixesInTheResultOrder)
{
    // Five code points but six UTF-16 units. A prefix of 3 must therefore be "ab" and the whole
    // emoji, four units long; cutting after three units would leave half a surrogate pair.
    const QString emojiAtTheCut = QStringLiteral("ab\U0001F600cd");
    // Unsaved first: its rollback leaves the store empty for the saved round.
    for (const bool unsaved : {true, false}) {
        SCOPED_TRACE(unsaved ? "unsaved changes" : "saved");
        runTask([&](ManagedObjectContext *context) {
            // Prepending while the times rise gives the order that the descending sort on
            // timestamp should return.
            QList<ObjectID> newestFirst;
            newestFirst.prepend(makeItem(context, QStringLiteral("older"), at(1))->objectID());
            newestFirst.prepend(makeItem(context, emojiAtTheCut, at(2))->objectID());
            // The newest item of the three, so it would come first in the result if the predicate
            // were not applied.
            PasteItem *hidden = makeItem(context, QStringLiteral("hidden"), at(3));
            hidden->setRemovedFromAll(true);
            if (!unsaved)
                context->save();

            FetchRequest request = PasteItem::createAllItemsFetchRequest();
            request.setPredicate(Predicate::compare(u"removedFromAll"_qs, Predicate::Equal, false));
            request.setSortDescriptors({SortDescriptor{u"timestamp"_qs, false}});
            // The values of a row stand in the order of the properties asked for: the text prefix
            // at 0, the length at 1 and the timestamp at 2. A property without a length is read
            // whole.
            const QList<FetchedProperties> rows =
                context->fetchProperties(request, {PropertyToFetch{u"text"_qs, 3}, PropertyToFetch{u"textLength"_qs},
                                                   PropertyToFetch{u"timestamp"_qs}});
            // Stops here on a wrong count, since the rows are indexed below.
            ASSERT_EQ(rows.size(), 2);
            EXPECT_EQ(rows[0].objectID, newestFirst[0]);
            EXPECT_EQ(rows[1].objectID, newestFirst[1]);
            EXPECT_EQ(rows[0].values.at(0).toString(), QStringLiteral("ab\U0001F600"));
            EXPECT_EQ(rows[1].values.at(0).toString(), QStringLiteral("old"));
            if (!unsaved) { // the length is kept by the save
                // The emoji counts once, which gives 5 where QString::size() would give 6.
                EXPECT_EQ(rows[0].values.at(1).toLongLong(), 5);
            }
            EXPECT_EQ(rows[1].values.at(2).toDateTime(), at(1));
            EXPECT_THROW(context->fetchProperties(request, {PropertyToFetch{u"nothing"_qs}}), StoreError);
            // Drops the three items of the unsaved round; otherwise the saved round would find
            // four visible rows instead of two. In the saved round the items are already stored
            // and stay.
            context->rollback();
        });
    }
}

// The starts of the texts and their lengths that a property fetch reads are kept apart from the items' rows;
// whoever writes an item, they give exactly what reading the item's own row gives.
TEST_F(StoreFixture, TextPrefixesReadAsTheItemsOwnTextsAfterEveryKindOfWrite)
{
    // The 256th code point lies outside the basic plane; combining marks count as code points of their own.
    const QString emojiAtTheEnd = QString(255, u'x') + QStringLiteral("\U0001F600") + QString(300, u'y');
    // 400 code points in pairs of a letter and its mark. A prefix of 3 ends between a letter and
    // its mark, while 256 and 300 end after whole pairs.
    const QString marks = QStringLiteral("e\u0301").repeated(200);
    // Later steps address the items by position: 0 is "short", 1 the empty text, 2 the emoji text,
    // 3 the marks, 4 "naïve ✓" and 5 the item without text.
    QList<ObjectID> ids;
    // The steps build on one another: each one changes the rows that the steps before it left, so
    // their order in the table matters.
    struct Step
    {
        const char *name;
        std::function<void()> apply;
    };
    const Step steps[] = {
        {"saved by the store",
         [&] {
             runTask([&](ManagedObjectContext *context) {
                 for (const QString &text :
                      {QStringLiteral("short"), QString(u""_qs), emojiAtTheEnd, marks, QStringLiteral("naïve ✓")})
                     ids.append(makeItem(context, text, at(int(ids.size())))->objectID());
                 // This item has no text and is out of the full list, so the fetch with a
                 // predicate must leave it out, also after a later step gives it a text.
                 PasteItem *image = makeItem(context, QString(), at(10));
                 image->setRemovedFromAll(true);
                 ids.append(image->objectID());
                 context->save();
             });
         }},
        {"texts changed by the store",
         [&] {
             runTask([&](ManagedObjectContext *context) {
                 // Grows the text from 5 characters past the longest prefix read below.
                 context->existingObject<PasteItem>(ids.at(0))->setText(QString(600, u'z'));
                 // The eight characters put in front move the emoji from place 256 to 264. The 256
                 // prefix now ends among the x's, and only the 300 prefix still reaches the emoji.
                 context->existingObject<PasteItem>(ids.at(2))->setText(u"changed "_qs + emojiAtTheEnd);
                 // Goes from no text to some text, so a prefix has to appear where there was none.
                 context->existingObject<PasteItem>(ids.at(5))->setText(u"now text"_qs);
                 context->save();
             });
         }},
        {"written by a plain connection",
         [&] {
             // Writes rows without the entity classes, so whatever keeps the prefixes in step must
             // work for such writes too. 'plain ' has six characters, hence the + 6, and 'inserted
             // plainly' has 16. The length 99 does not match its seven-character text on purpose:
             // a fetch has to return the stored length, not count again. Adding 1000 to the last
             // row id keeps the inserted row clear of the existing ones.
             onPlainConnection(
                 QStringLiteral(
                     "UPDATE PasteItem SET text = 'plain ' || text, textLength = textLength + 6 WHERE id = %1; "
                     "UPDATE PasteItem SET textLength = 99 WHERE id = %2; "
                     "INSERT INTO PasteItem (id, timestamp, text, textLength) VALUES (%3, 0, 'inserted plainly', 16); "
                     "DELETE FROM PasteItem WHERE id = %4")
                     .arg(ids.at(3).rowID())
                     .arg(ids.at(4).rowID())
                     .arg(ids.last().rowID() + 1000)
                     .arg(ids.at(1).rowID()));
         }},
        {"deleted by the store",
         [&] {
             runTask([&](ManagedObjectContext *context) {
                 // Removes the emoji item through a context, while the step before deleted the
                 // empty one with SQL. Either way the prefix row has to go too.
                 context->deleteObject(context->existingObject(ids.at(2)));
                 context->save();
             });
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.apply();
        // The expected rows are cut from the items' own texts with SQL after each step, so they
        // include what the step changed. The sixth column, removedFromAll, serves just to filter
        // them below.
        const QList<QVariantList> expected = onPlainConnection(QStringLiteral(
            "SELECT id, substr(text, 1, 3), substr(text, 1, 256), substr(text, 1, 300), textLength, removedFromAll "
            "FROM PasteItem ORDER BY id"));
        // There is one prefix row for each item, also for one without text. The count is 6 after
        // the first three steps, since the plain connection inserts one item and deletes one, and
        // 5 after the last.
        EXPECT_EQ(onPlainConnection(u"SELECT count(*) FROM PasteItemTextPrefix"_qs).value(0).value(0),
                  qlonglong(expected.size()));
        // Runs the same fetch without a predicate and with the one for the full list, as both must
        // give the same prefixes.
        for (const bool allList : {false, true}) {
            FetchRequest request = PasteItem::fetchRequest();
            if (allList)
                request.setPredicate(Predicate::compare(u"removedFromAll"_qs, Predicate::Equal, false));
            runTask([&](ManagedObjectContext *context) {
                QList<FetchedProperties> rows = context->fetchProperties(
                    request, {PropertyToFetch{u"text"_qs, 3}, PropertyToFetch{u"text"_qs, 256},
                              PropertyToFetch{u"text"_qs, 300}, PropertyToFetch{u"textLength"_qs}});
                // The request has no sort descriptors, so its order is not fixed; sorting by row
                // id lines the rows up with the ORDER BY id above.
                std::sort(rows.begin(), rows.end(),
                          [](const auto &a, const auto &b) { return a.objectID.rowID() < b.objectID.rowID(); });
                QList<QVariantList> fetched;
                for (const FetchedProperties &row : std::as_const(rows))
                    fetched.append(QVariantList{qlonglong(row.objectID.rowID())} + row.values);
                QList<QVariantList> wanted;
                for (const QVariantList &row : expected) {
                    // The filter repeats the predicate on the expected rows, and mid(0, 5) drops
                    // the removedFromAll column, leaving the id and the four fetched values.
                    if (!allList || row.at(5).toLongLong() == 0)
                        wanted.append(row.mid(0, 5));
                }
                EXPECT_EQ(fetched, wanted);
            });
        }
    }
}

TEST_F(StoreFixture, MarkModifiedStampsNowAndClearsSyncedWithoutSaving)
{
    // Has to be in place before markModified reads the time, and gives the exact instant to
    // compare with.
    FakeClock clock(QDateTime(QDate(2025, 2, 3), QTime(4, 5, 6), QTimeZone::utc()));
    runTask([&](ManagedObjectContext *context) {
        PasteItem *item = makeItem(context, QStringLiteral("x"), at(1));
        // Saved as true first, so that a false afterwards can only come from markModified.
        item->setSynced(true);
        context->save();
        // The token stands for the last saved change. Finding the same one after markModified
        // shows that it left the saving to the caller.
        const std::optional<HistoryToken> saved = context->currentHistoryToken();
        item->markModified();
        EXPECT_EQ(item->updateDate(), clock.now());
        EXPECT_FALSE(item->synced());
        EXPECT_TRUE(context->hasChanges());
        EXPECT_EQ(context->currentHistoryToken(), saved);
    });
}

TEST_F(StoreFixture, AMissingRequiredValueFailsTheSaveAndWritesNothing)
{
    runTask([&](ManagedObjectContext *context) {
        // A valid item in the same context as the invalid one: the failed save must keep it out of
        // the store too, not just the object at fault.
        makeItem(context, QStringLiteral("fine"), at(1));
        // The application gets no bundleID, which the model requires. The pointer can be dropped
        // because the context knows the object from its constructor on, and the save validates it.
        new Application(context);
        try {
            context->save();
            // A save that returns normally has to be reported here, as the catch block below would
            // simply not run.
            ADD_FAILURE() << "the save succeeded";
        } catch (const StoreError &error) {
            EXPECT_EQ(error.code(), StoreError::ValidationFailed);
            EXPECT_TRUE(error.message().contains(QLatin1String("Application.bundleID")));
        }
        // The failure does not discard the changes, so a caller can supply the value and save
        // again or roll back.
        EXPECT_TRUE(context->hasChanges());
    });
    // Counts through another context, which shows what reached the store and not what is still
    // pending.
    EXPECT_EQ(viewContext()->count(PasteItem::fetchRequest()), 0);
}

TEST_F(StoreFixture, DeleteRulesCascadeToItemDataAndRulesAndNullifyListsAndApplications)
{
    // Taken as ids because the later blocks look the objects up again, including those that must
    // be gone by then.
    ObjectID item, data, list, app, rule;
    runTask([&](ManagedObjectContext *context) {
        auto *l = new PasteList(context);
        l->setName(QStringLiteral("Work"));
        auto *a = new Application(context);
        a->setBundleID(QStringLiteral("org.example.editor"));
        auto *r = new ExcludeRule(context);
        r->setApp(a);
        PasteItem *i = makeItem(context, QStringLiteral("x"), at(1));
        auto *d = new PasteItemData(context);
        i->setItemData(d);
        i->setList(l);
        i->setApp(a);
        // One side of each relationship was set above; the other side must follow at once, before
        // a save.
        EXPECT_EQ(a->excludeRule(), r);
        EXPECT_EQ(d->pasteItem(), i);
        EXPECT_EQ(l->items(), QList<PasteItem *>{i});
        item = i->objectID(), data = d->objectID(), list = l->objectID(), app = a->objectID(), rule = r->objectID();
        context->save();
    });
    runTask([&](ManagedObjectContext *context) {
        // The list and the application go in one save. The rule is not deleted by name, so its
        // absence below comes from the application's cascade, while the item must survive with
        // both references cleared.
        context->deleteObject(context->object(list));
        context->deleteObject(context->object(app));
        context->save();
    });
    runTask([&](ManagedObjectContext *context) {
        auto *kept = context->existingObject<PasteItem>(item);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->list(), nullptr);
        EXPECT_EQ(kept->app(), nullptr);
        EXPECT_EQ(context->existingObject(rule), nullptr);
        // The second stage starts from the surviving item: deleting it must take its data along,
        // though the data is not mentioned.
        context->deleteObject(kept);
        context->save();
        EXPECT_EQ(context->existingObject(data), nullptr);
    });
}

TEST_F(StoreFixture, OneToOnePartnersAreExclusive)
{
    runTask([&](ManagedObjectContext *context) {
        PasteItem *first = makeItem(context, QStringLiteral("first"), at(1));
        PasteItem *second = makeItem(context, QStringLiteral("second"), at(2));
        auto *data = new PasteItemData(context);
        first->setItemData(data);
        // Saving first makes the pair a stored one, so the move below changes an existing link and
        // not just a pending one.
        context->save();
        // Giving the data to a second item takes it from the first without an explicit clear.
        second->setItemData(data);
        EXPECT_EQ(first->itemData(), nullptr);
        EXPECT_EQ(data->pasteItem(), second);
        // Moves it back from the other end of the relationship, which has to release the previous
        // partner in the same way.
        data->setPasteItem(first);
        EXPECT_EQ(second->itemData(), nullptr);
        EXPECT_EQ(first->itemData(), data);
        context->save();
    });
}

TEST_F(StoreFixture, EntityHelpersFindOrCreateOnceEvenBeforeASave)
{
    runTask([&](ManagedObjectContext *context) {
        PasteList *all = PasteList::getOrCreateDefaultAllList(context);
        // Pointers are compared, so the second call must find the unsaved list of the first
        // instead of making another. The same holds for the application and the statistics below.
        EXPECT_EQ(PasteList::getOrCreateDefaultAllList(context), all);
        Application *remote = Application::getOrCreateRemoteDeviceApp(context);
        EXPECT_EQ(remote->bundleID(), Application::RemoteClipboardType);
        EXPECT_EQ(Application::getOrCreateRemoteDeviceApp(context), remote);
        EXPECT_EQ(Application::findApplication(Application::RemoteClipboardType, context), remote);
        // The find function returns null for an unknown id and does not create anything.
        EXPECT_EQ(Application::findApplication(QStringLiteral("org.example.none"), context), nullptr);
        PasteStats *stats = PasteStats::getOrCreatePasteStats(context);
        EXPECT_EQ(PasteStats::findPasteStats(context), stats);
        EXPECT_TRUE(stats->firstLaunchDate().isValid());
        PasteItem *item = makeItem(context, QStringLiteral("x"), at(1));
        item->setChecksum(QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
        EXPECT_EQ(PasteItem::fetchPasteItem(QStringLiteral("0123456789abcdef0123456789abcdef01234567"), context), item);
        auto *work = new PasteList(context);
        // The quotes in the name check that it is matched as a value and cannot break the query.
        // The lookup with a small "w" finds nothing, so names are compared with regard to case.
        work->setName(QStringLiteral("Work \"1\""));
        EXPECT_EQ(PasteList::fetchList(QStringLiteral("Work \"1\""), context), work);
        EXPECT_EQ(PasteList::fetchList(QStringLiteral("work \"1\""), context), nullptr);
        context->save();
        // The helper must still return the same object once the list is stored.
        EXPECT_EQ(PasteList::getOrCreateDefaultAllList(context), all);
        // Compared as a list, so the default list has to come before the named one.
        EXPECT_EQ(context->fetch<PasteList>(PasteList::listFetchRequest()), (QList<PasteList *>{all, work}));
        EXPECT_EQ(context->fetch<PasteList>(PasteList::listFetchRequestWithoutAll()), QList<PasteList *>{work});
    });
}

TEST_F(StoreFixture, ListKindsReadFromTheStoredType)
{
    // -1 is the full list and 0 a normal one. The case 7 shows that a stored number without a kind
    // of its own still reads as smart.
    const std::pair<qint16, PasteListType> cases[] = {
        {-1, PasteListType::all}, {0, PasteListType::normal}, {1, PasteListType::smart}, {7, PasteListType::smart}};
    runTask([&](ManagedObjectContext *context) {
        for (const auto &[stored, kind] : cases) {
            auto *list = new PasteList(context);
            list->setListType(stored);
            EXPECT_EQ(list->getPasteListType(), kind) << stored;
        }
    });
}

// Rich text replaces the RTF entry in its place and keeps the plain text in step; the HTML of the old text goes.
// Saving plain text afterwards drops the RTF again.
TEST_F(StoreFixture, RichTextContentKeepsPlainTextAndRtfInStep)
{
    runTask([&](ManagedObjectContext *context) {
        PasteItem *item = makeItem(context, QStringLiteral("old"), at(1));
        auto *data = new PasteItemData(context);
        // The order matters: the RTF comes first, so its replacement must be found at index 0
        // below, with the plain text moving up to 1 once the HTML is gone.
        data->savePasteboardData({{QStringLiteral("public.rtf"), QByteArray("{\\rtf1 old}")},
                                  {QStringLiteral("public.html"), QByteArray("<b>old</b>")},
                                  {QStringLiteral("public.utf8-plain-text"), QByteArray("old")}});
        item->setItemData(data);

        // "new " takes places 0 to 3 and the italic "words" starts at 4, so place 5 must read back
        // italic and place 0 must not.
        AttributedString rich(QStringLiteral("new "));
        TextAttributes italic;
        italic.italic = true;
        rich.append(QStringLiteral("words"), italic);
        item->saveTextContent(TextContent::richText(rich));
        EXPECT_EQ(item->getPlainText(), QStringLiteral("new words"));
        const QList<PasteItemDataStruct> entries = data->getPasteItemDataArray();
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[0].type, QStringLiteral("public.rtf"));
        // The item and its pasteboard data hold the same RTF, so the two cannot show different
        // texts.
        EXPECT_EQ(entries[0].data, item->rtfData());
        EXPECT_EQ(entries[1], (PasteItemDataStruct{QStringLiteral("public.utf8-plain-text"), QByteArray("new words")}));
        const std::optional<AttributedString> readBack = RtfReader::read(item->rtfData());
        ASSERT_TRUE(readBack);
        EXPECT_EQ(readBack->text(), rich.text());
        EXPECT_TRUE(readBack->attributesAt(5).italic);
        EXPECT_FALSE(readBack->attributesAt(0).italic);

        item->saveTextContent(TextContent::plainText(QStringLiteral("plain")));
        // Null and not merely empty: the item has no RTF any more, and its entry is gone from the
        // data as well.
        EXPECT_TRUE(item->rtfData().isNull());
        EXPECT_EQ(data->getPasteItemDataArray(),
                  (QList<PasteItemDataStruct>{{QStringLiteral("public.utf8-plain-text"), QByteArray("plain")}}));
    });
}

TEST_F(StoreFixture, ItemContentReadersAndWriters)
{
    runTask([&](ManagedObjectContext *context) {
        PasteItem *item = makeItem(context, QStringLiteral("old"), at(1));
        auto *data = new PasteItemData(context);
        // The order of the entries is part of the stored value. The private bytes contain a zero,
        // so their length is given explicitly; without it the array would end before that byte.
        const QList<PasteItemDataStruct> entries = {{QStringLiteral("public.html"), QByteArray("<b>old</b>")},
                                                    {QStringLiteral("public.utf8-plain-text"), QByteArray("old")},
                                                    {QStringLiteral("public.png"), QByteArray("png")},
                                                    {QStringLiteral("public.tiff"), QByteArray("tiff")},
                                                    {QStringLiteral("org.example.private"), QByteArray("\0\1", 2)}};
        data->savePasteboardData(entries);
        item->setItemData(data);
        item->setRtfData(QByteArray("{\\rtf1 old}"));
        context->save();
        // The objects are refreshed after the save, and the same pointers stay in use for the rest
        // of the test.
        context->refreshAllObjects();
        EXPECT_EQ(data->getPasteItemDataArray(), entries);

        item->saveTextContent(TextContent::plainText(QStringLiteral("new text")));
        EXPECT_EQ(item->getPlainText(), QStringLiteral("new text"));
        EXPECT_TRUE(item->rtfData().isNull());
        // The edited image takes the place of both image entries, so one JPEG stands where the PNG
        // was and the TIFF is gone. With the HTML dropped by the new text, five entries become
        // three, and the private one keeps its bytes.
        data->saveImageData(QByteArray("edited"), QStringLiteral("public.jpeg"));
        const QList<PasteItemDataStruct> expected = {{QStringLiteral("public.utf8-plain-text"), QByteArray("new text")},
                                                     {QStringLiteral("public.jpeg"), QByteArray("edited")},
                                                     {QStringLiteral("org.example.private"), QByteArray("\0\1", 2)}};
        EXPECT_EQ(data->getPasteItemDataArray(), expected);

        // The space and the é must survive being stored and parsed again.
        item->saveURL(QUrl(QStringLiteral("https://example.org/a b?q=é")));
        EXPECT_EQ(item->getURL(), QUrl(QStringLiteral("https://example.org/a b?q=é")));
        item->setTitle(QStringLiteral(""));
        // getTitle reports an empty title as none, unlike title(), which keeps the two apart.
        EXPECT_TRUE(item->getTitle().isNull());
        EXPECT_TRUE(item->getBaseUTType().isNull());
        item->setBaseUniformType(QStringLiteral("public.png"));
        EXPECT_TRUE(item->isBaseTypeConformToImage());
        EXPECT_FALSE(item->isBaseTypeConformToText());
        // A file URL counts as both a file URL and a URL, so code that tells them apart has to ask
        // for the file URL first.
        item->setBaseUniformType(QStringLiteral("public.file-url"));
        EXPECT_TRUE(item->isBaseTypeConformToFileURL());
        EXPECT_TRUE(item->isBaseTypeConformURL());
        item->setBaseUniformType(QStringLiteral("public.rtf"));
        EXPECT_TRUE(item->isBaseTypeConformToText());
        context->save();
    });
}

// The start of a stored value gives the entries it holds, the last one cut where the start ends; its whole value
// and the start read from the store agree with them.
TEST_F(StoreFixture, TheStartOfStoredPasteboardDataGivesItsEntriesCutWhereItEnds)
{
    const QList<PasteItemDataStruct> entries{{u"public.utf8-plain-text"_qs, QByteArray("hello")},
                                             {u"public.png"_qs, QByteArray(1000, 'p')}};
    ObjectID id;
    runTask([&](ManagedObjectContext *context) {
        auto *data = new PasteItemData(context);
        data->savePasteboardData(entries);
        id = data->objectID();
        context->save();
    });
    // The limit of 1 << 20 bytes is far more than the value holds, so this reads it whole.
    const QByteArray whole = PasteItemData::storedPrefix(viewContext(), id, 1 << 20);
    ASSERT_FALSE(whole.isEmpty());
    EXPECT_EQ(PasteItemData::storedPrefix(viewContext(), id, 20), whole.left(20));
    struct Case
    {
        const char *name;
        qsizetype length;
        // How many entries the start should give, counting one whose data is cut.
        int entries;
        // Has a meaning only when at least one entry is expected; the loop skips it otherwise.
        qsizetype lastDataSize;
    };
    const qsizetype header = 4 + 2 + 4;
    // The type name has 22 characters of two bytes each and the data 5 bytes; with the two
    // four-byte fields that makes 57, so the second entry starts at byte 67.
    const qsizetype first = 4 + 2 * 22 + 4 + 5;
    // Taking 400 bytes off the end leaves 600 of the 1000 bytes of the second entry, which still
    // counts. A cut ten bytes into the second entry falls within its type, so that entry is left
    // out and the complete first one is the last.
    const Case cases[] = {
        {"whole", whole.size(), 2, 1000},
        {"cutInTheSecondData", whole.size() - 400, 2, 600},
        {"cutInTheSecondType", header + first + 10, 1, 5},
        {"onlyTheHeader", header, 0, 0},
        {"cutInTheHeader", 3, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<PasteItemDataStruct> read = PasteItemData::entriesInPrefix(whole.left(c.length));
        ASSERT_EQ(read.size(), c.entries);
        for (int i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].type, entries[i].type);
            // A complete value also starts with itself, so one check covers both complete and cut
            // data; the exact length of the last one is checked below.
            EXPECT_TRUE(entries[i].data.startsWith(read[i].data));
        }
        if (!read.isEmpty()) {
            EXPECT_EQ(read.last().data.size(), c.lastDataSize);
        }
    }
    // Bytes in another format give no entries instead of an error, and so does the prefix of a row
    // that does not exist give an empty array.
    EXPECT_TRUE(PasteItemData::entriesInPrefix(QByteArray("not stored data")).isEmpty());
    EXPECT_TRUE(PasteItemData::storedPrefix(viewContext(), ObjectID(*id.entity(), id.rowID() + 1000), 10).isEmpty());
}
