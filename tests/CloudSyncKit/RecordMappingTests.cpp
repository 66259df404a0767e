// The record mapping over a real store: which attributes and relations become fields, how bytes travel, how a
// record keeps its name, how fetched records are applied and their references solved, literal lookups by name, and
// the stored change tokens.
#include "CloudSyncKit/ManagedObject+CKRecord.h"
#include "CloudSyncKit/UserDefaults+ChangeToken.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "support/StoreFixture.h"

#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The zone shared by the records of this file. References are checked against it too, since a
// target is expected in the same zone as the record that names it.
const CKRecordZoneID zone{QStringLiteral("Tavrelin"), CKCurrentUserDefaultName};

// Lists the files in the private temporary directory. Others may already be there, so a test
// compares the count before and after its action.
QStringList temporaryFiles()
{
    return QDir(Platform::privateTemporaryDirectory()).entryList(QDir::Files);
}

class RecordMapping : public StoreFixture
{
protected:
    PasteItem *item(const QString &text = QStringLiteral("text")) { return makeItem(viewContext(), text, at(1)); }
};

TEST_F(RecordMapping, ANeverSyncedObjectGetsANameOnceAndItsRebuiltRecordKeepsNameZoneAndCurrentValues)
{
    PasteItem *object = item();
    // An object that was never synced has no stored system fields, so there is nothing to rebuild
    // a record from.
    EXPECT_FALSE(getRecord(*object, true));

    const CKRecord made = getOrMakeRecord(*object, zone, true);
    // The generated name has to be an upper-case UUID in the 8-4-4-4-12 grouping; lower-case
    // digits would fail the match.
    static const QRegularExpression upperUuid(QStringLiteral("^[0-9A-F]{8}-([0-9A-F]{4}-){3}[0-9A-F]{12}$"));
    EXPECT_TRUE(upperUuid.match(made.recordID().recordName).hasMatch()) << made.recordID().recordName.toStdString();
    EXPECT_EQ(made.recordID().zoneID, zone);
    EXPECT_EQ(made.recordType(), QStringLiteral("PasteItem"));
    // Making the record writes its name and system fields back to the object. The next call relies
    // on them to produce the same identity and not a second record.
    EXPECT_EQ(object->recordID(), made.recordID().recordName);
    EXPECT_FALSE(object->recordData().isEmpty());

    object->setText(QStringLiteral("changed since"));
    // The stored system fields supply only the identity. The text was changed after they were
    // stored, so finding the new text shows that values are read from the object again.
    const std::optional<CKRecord> rebuilt = getRecord(*object, true);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->recordID(), made.recordID());
    EXPECT_EQ(rebuilt->objectForKey(QStringLiteral("text")), CKRecordValue(QStringLiteral("changed since")));
}

TEST_F(RecordMapping, SyncStateNeverTravelsAndAnAttributeWithoutValueRemovesItsField)
{
    PasteItem *object = item();
    // The last argument decides whether relations are written; false limits the record to
    // attributes.
    CKRecord record = makeRecord(*object, zone, false);
    for (const char *key : {"synced", "recordID", "recordData"})
        EXPECT_FALSE(record.objectForKey(QString::fromLatin1(key))) << key;
    EXPECT_EQ(record.objectForKey(QStringLiteral("updateDate")), CKRecordValue(object->updateDate()));
    // The expected number is spelled as qint64 because the field value is a variant: the type it
    // holds has to match as well as the number.
    EXPECT_EQ(record.objectForKey(QStringLiteral("copyCount")), CKRecordValue(qint64(1)));

    // The object has no title, but the record already carries one. Filling must remove the field,
    // otherwise the old title would be sent along with the new values.
    record.setObject(QStringLiteral("title"), QStringLiteral("stale"));
    fill(*object, record, false);
    EXPECT_FALSE(record.objectForKey(QStringLiteral("title")));
}

// An item whose class keeps its title and its list to itself.
class QuietItem : public PasteItem, public ContainNotSyncable
{
public:
    using PasteItem::PasteItem;
    // One attribute and one relation are named, so the test covers both ways a key can reach a
    // record.
    QStringList notSyncableKeys() const override { return {QStringLiteral("title"), QStringLiteral("list")}; }
};

TEST_F(RecordMapping, KeysAClassKeepsToItselfStayOutOfItsRecordAndAreNotCleared)
{
    auto *object = new QuietItem(viewContext());
    object->setTimestamp(at(1));
    object->setTitle(QStringLiteral("private title"));
    auto *list = new PasteList(viewContext());
    object->setList(list);
    // Relations are requested here, so the list is missing from the record because of the class's
    // own key list and not because relations were left out.
    const CKRecord record = makeRecord(*object, zone, true);
    EXPECT_FALSE(record.objectForKey(QStringLiteral("title")));
    EXPECT_FALSE(record.objectForKey(QStringLiteral("list")));

    // The incoming record has no fields. For ordinary keys that means no value, but the two
    // excluded keys have to keep their local values, or every fetch would wipe data that was never
    // sent.
    update(*object, CKRecord(QStringLiteral("PasteItem"), CKRecordID{QStringLiteral("Q"), zone}));
    EXPECT_EQ(object->title(), QStringLiteral("private title"));
    EXPECT_EQ(object->list(), list);
}

TEST_F(RecordMapping, ExternallyStoredBytesTravelAsAFileAndOthersInline)
{
    PasteItem *object = item();
    object->setThumbnailImage(QByteArray(3000, 't')); // allows external storage
    object->setUrlData(QByteArrayLiteral("inline"));  // does not
    const QStringList before = temporaryFiles();
    CKRecord record = makeRecord(*object, zone, false);

    EXPECT_EQ(record.objectForKey(QStringLiteral("urlData")), CKRecordValue(QByteArrayLiteral("inline")));
    const std::optional<CKRecordValue> thumbnail = record.objectForKey(QStringLiteral("thumbnailImage"));
    // The type is checked before std::get, which would throw on any other alternative and end the
    // test without a useful message.
    ASSERT_TRUE(thumbnail && std::holds_alternative<CKAsset>(*thumbnail));
    QFile file(std::get<CKAsset>(*thumbnail).fileURL);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(3000, 't'));
    EXPECT_EQ(temporaryFiles().size(), before.size() + 1) << "only the asset gets a file";

    // Two operations hold the same record's file. The count goes 2, 1, 0, and the file may
    // disappear only at the last release; deleting it at the first would take it away from the
    // operation still uploading.
    retainTemporaryAssetFiles({record});
    retainTemporaryAssetFiles({record});
    releaseTemporaryAssetFiles({record});
    EXPECT_TRUE(file.exists()) << "a second operation still sends it";
    releaseTemporaryAssetFiles({record});
    EXPECT_FALSE(file.exists());
}

TEST_F(RecordMapping, ReferencesNameTheirTargetsAndDeleteWithThemOnlyWhenTheInverseCascades)
{
    // None of these objects gets a record name here, so each target has to be named while a record
    // that refers to it is being made.
    auto *app = new Application(viewContext());
    app->setBundleID(QStringLiteral("org.example.app"));
    auto *rule = new ExcludeRule(viewContext());
    rule->setApp(app);
    auto *list = new PasteList(viewContext());
    auto *data = new PasteItemData(viewContext());
    PasteItem *object = item();
    object->setApp(app);
    object->setList(list);
    object->setItemData(data);

    struct Case
    {
        ManagedObject *from;
        const char *relationship;
        ManagedObject *to;
        CKReference::Action action;
    };
    // The action depends on the direction. The data's reference to its item deletes with it, while
    // the item's reference to the data does not; likewise, a rule goes with its application but
    // not the other way round.
    const Case cases[] = {
        {object, "app", app, CKReference::Action::none},
        {object, "list", list, CKReference::Action::none},
        {object, "itemData", data, CKReference::Action::none},
        {data, "pasteItem", object, CKReference::Action::deleteSelf},
        {rule, "app", app, CKReference::Action::deleteSelf},
        {app, "excludeRule", rule, CKReference::Action::none},
    };
    for (const Case &c : cases) {
        const CKRecord record = makeRecord(*c.from, zone, true);
        const std::optional<CKRecordValue> field = record.objectForKey(QString::fromLatin1(c.relationship));
        ASSERT_TRUE(field && std::holds_alternative<CKReference>(*field)) << c.relationship;
        const CKReference &reference = std::get<CKReference>(*field);
        // Checked separately, because the comparison below would also pass if the reference and
        // the target both had an empty name.
        EXPECT_FALSE(c.to->value(QStringLiteral("recordID")).toString().isEmpty())
            << c.relationship << ": the target keeps the name it was given";
        EXPECT_EQ(reference.recordID.recordName, c.to->value(QStringLiteral("recordID")).toString()) << c.relationship;
        EXPECT_EQ(reference.recordID.zoneID, zone) << c.relationship;
        EXPECT_EQ(reference.action, c.action) << c.relationship;
    }

    CKRecord withoutRelations(QStringLiteral("PasteItem"), CKRecordID{QStringLiteral("X"), zone});
    // A plain string stands where a reference would be, so any write to the field would show. With
    // relations off, filling neither removes it although the object's list is now null, nor adds a
    // field for the application that is still set.
    withoutRelations.setObject(QStringLiteral("list"), QStringLiteral("untouched"));
    object->setList(nullptr);
    fill(*object, withoutRelations, false);
    EXPECT_EQ(withoutRelations.objectForKey(QStringLiteral("list")), CKRecordValue(QStringLiteral("untouched")));
    EXPECT_FALSE(withoutRelations.objectForKey(QStringLiteral("app")));
}

// The references of a record as relationship -> target name and action.
QMap<QString, QPair<QString, CKReference::Action>> referencesOf(const CKRecord &record)
{
    // A map sorted by key makes two records comparable regardless of the order of their fields.
    // Fields that are not references are skipped.
    QMap<QString, QPair<QString, CKReference::Action>> references;
    for (const auto &[key, value] : record.fields()) {
        if (const auto *reference = std::get_if<CKReference>(&value))
            references.insert(key, {reference->recordID.recordName, reference->action});
    }
    return references;
}

TEST_F(RecordMapping, RelationsReadAheadForManyObjectsGiveTheRecordsEachObjectGivesByItself)
{
    auto *app = new Application(viewContext());
    app->setBundleID(QStringLiteral("org.example.app"));
    auto *rule = new ExcludeRule(viewContext());
    rule->setApp(app);
    auto *list = new PasteList(viewContext());
    // The list gets its name before the save, so the test covers a target whose name the store
    // already holds as well as targets that are still unnamed.
    list->setRecordID(QStringLiteral("LIST"));
    auto *data = new PasteItemData(viewContext());
    PasteItem *full = item(QStringLiteral("full"));
    full->setApp(app);
    full->setList(list);
    full->setItemData(data);
    PasteItem *sameApp = item(QStringLiteral("same app"));
    sameApp->setApp(app);
    PasteItem *bare = item(QStringLiteral("bare"));
    // Saved first so that the read-ahead finds the objects and their relations in the store.
    viewContext()->save();

    // The application and the data have no record name yet: the first record that refers to them gives them one,
    // and a second refers to the same.
    const QList<QList<ManagedObject *>> groups = {{full, sameApp, bare}, {data}, {rule}, {app}};
    QList<CKRecord> ahead;
    for (const QList<ManagedObject *> &objects : groups) {
        // The relations are read once per group, before any of its records is made. The
        // application has no name at that moment: the record for the first item assigns one, and
        // the record for the second must use that name instead of the older state or a fresh name.
        const PrefetchedRelations prefetched = prefetchRelations(*viewContext(), objects);
        for (ManagedObject *object : objects)
            ahead.append(makeRecord(*object, zone, true, &prefetched));
    }
    ASSERT_FALSE(app->recordID().isEmpty());
    EXPECT_EQ(referencesOf(ahead[0]).value(QStringLiteral("app")).first, app->recordID());
    EXPECT_EQ(referencesOf(ahead[1]).value(QStringLiteral("app")).first, app->recordID());
    EXPECT_TRUE(referencesOf(ahead[2]).isEmpty());

    // The records were appended in the same nested order, so a running index pairs them up: 0 to 2
    // are the items, 3 the data, 4 the rule and 5 the application.
    qsizetype index = 0;
    for (const QList<ManagedObject *> &objects : groups) {
        for (ManagedObject *object : objects) {
            // Made without the read-ahead, this record is the reference result. By now all targets
            // have names, so both ways must give the same names, actions and field keys.
            const CKRecord alone = makeRecord(*object, zone, true);
            EXPECT_EQ(referencesOf(ahead[index]), referencesOf(alone)) << object->entity().name.toStdString();
            EXPECT_EQ(ahead[index].allKeys(), alone.allKeys()) << object->entity().name.toStdString();
            ++index;
        }
    }

    // An unsaved change here wins over what the store holds.
    list->setRecordID(QStringLiteral("RENAMED"));
    // The new name has not been saved. A read-ahead that trusted the store alone would still give
    // "LIST".
    const PrefetchedRelations prefetched = prefetchRelations(*viewContext(), {full});
    EXPECT_EQ(referencesOf(makeRecord(*full, zone, true, &prefetched)).value(QStringLiteral("list")).first,
              QStringLiteral("RENAMED"));
}

TEST_F(RecordMapping, AFetchedRecordSetsEveryAttributeAndItsRelationsAsFarAsTheirTargetsExist)
{
    auto *list = new PasteList(viewContext());
    list->setRecordID(QStringLiteral("LIST"));
    PasteItem *object = item(QStringLiteral("local"));
    object->setTitle(QStringLiteral("local title"));
    object->setList(list);
    auto *app = new Application(viewContext());
    app->setBundleID(QStringLiteral("org.example.app"));
    object->setApp(app);

    // The record has no title and no application, although the local object has both, and it names
    // one target that exists and one that does not.
    CKRecord record(QStringLiteral("PasteItem"), CKRecordID{QStringLiteral("ITEM"), zone});
    record.setObject(QStringLiteral("text"), QStringLiteral("remote"));
    record.setObject(QStringLiteral("timestamp"), at(5));
    record.setObject(QStringLiteral("list"), CKReference{CKRecordID{QStringLiteral("LIST"), zone}});
    record.setObject(QStringLiteral("itemData"), CKReference{CKRecordID{QStringLiteral("DATA"), zone}});
    RecordUpdate result = update(*object, record);
    // One missing target makes the whole result unsolved, yet the list is still set below:
    // relations that can be solved are not held back by those that cannot.
    EXPECT_FALSE(result.relationsSolved) << "the data has no local object yet";
    EXPECT_TRUE(result.assetsRead);
    EXPECT_EQ(object->text(), QStringLiteral("remote"));
    EXPECT_TRUE(object->title().isNull()) << "a field the record lacks is no value";
    EXPECT_EQ(object->recordID(), QStringLiteral("ITEM"));
    EXPECT_EQ(CKRecord::fromSystemFields(object->recordData())->recordID(), record.recordID());
    EXPECT_EQ(object->list(), list);
    EXPECT_EQ(object->app(), nullptr) << "records carry their relations: no field means none";
    EXPECT_EQ(object->itemData(), nullptr);

    auto *data = new PasteItemData(viewContext());
    data->setRecordID(QStringLiteral("DATA"));
    // Once the target exists, the same record can be used again to fill in only its relations. A
    // caller therefore has to keep records reported as unsolved until their targets have been
    // applied.
    EXPECT_TRUE(solveRelations(*object, record));
    EXPECT_EQ(object->itemData(), data);
}

TEST_F(RecordMapping, AnAssetThatCannotBeReadLeavesItsAttributeAndIsReported)
{
    PasteItem *object = item();
    object->setThumbnailImage(QByteArrayLiteral("kept"));
    CKRecord record = makeRecord(*object, zone, false);
    // The path leads to no file. A missing field would clear the attribute, but an unreadable
    // asset says nothing about the value, so the local bytes stay and the flag tells the caller.
    record.setObject(QStringLiteral("thumbnailImage"), CKAsset{QStringLiteral("/nonexistent/asset")});
    EXPECT_FALSE(update(*object, record).assetsRead);
    EXPECT_EQ(object->thumbnailImage(), QByteArrayLiteral("kept"));
}

TEST_F(RecordMapping, RecordNamesAreLookedUpLiterally)
{
    // The names contain quotes, the SQL wildcards % and _, and a piece of query text. Each would
    // find the wrong object, or break the query, if it were pasted into a pattern or a statement.
    const QStringList names = {QStringLiteral("a\"b"), QStringLiteral("50%"), QStringLiteral("%"),
                               QStringLiteral("a_b"), QStringLiteral("a' OR '1'='1")};
    for (const QString &name : names) {
        PasteItem *object = item(name);
        // Name and text are equal, so the text of the object found shows which one the lookup
        // returned.
        object->setRecordID(name);
    }
    // If the underscore counted as a wildcard, "a_b" would match this name as well.
    item(QStringLiteral("decoy"))->setRecordID(QStringLiteral("aXb"));
    viewContext()->save();
    for (const QString &name : names) {
        ManagedObject *found = fetchObject(*viewContext(), QStringLiteral("PasteItem"), name);
        ASSERT_TRUE(found) << name.toStdString();
        EXPECT_EQ(found->value(QStringLiteral("text")).toString(), name);
    }
    // No object has exactly this name, but as a pattern it would match several that start with
    // "a". An unknown entity also gives null and not a failure.
    EXPECT_FALSE(fetchObject(*viewContext(), QStringLiteral("PasteItem"), QStringLiteral("a%")));
    EXPECT_FALSE(fetchObject(*viewContext(), QStringLiteral("NoSuchEntity"), QStringLiteral("a_b")));
    EXPECT_EQ(fetchObject<PasteItem>(*viewContext(), QStringLiteral("50%"))->text(), QStringLiteral("50%"));
}

TEST_F(RecordMapping, LostSystemFieldsGiveNoStoredRecordButTheNextRecordKeepsTheName)
{
    PasteItem *object = item();
    object->setRecordID(QStringLiteral("KEPT-NAME"));
    // These bytes cannot be decoded as system fields, while the name is kept in its own attribute
    // and survives.
    object->setRecordData(QByteArrayLiteral("not an archive"));
    EXPECT_FALSE(getRecord(*object, true));
    // The new record takes its name from that attribute. A newly generated name would create a
    // second record for the same object.
    const CKRecord record = getOrMakeRecord(*object, zone, true);
    EXPECT_EQ(record.recordID(), (CKRecordID{QStringLiteral("KEPT-NAME"), zone}));
}

TEST(ChangeTokens, AreStoredByKindAndNoTokenRemovesTheKey)
{
    UserDefaults defaults;
    const QString key = QStringLiteral("token");
    EXPECT_FALSE(changeToken(defaults, key));
    setChangeToken(defaults, CKServerChangeToken{QByteArrayLiteral("\x01\x02")}, key);
    EXPECT_EQ(changeToken(defaults, key), CKServerChangeToken{QByteArrayLiteral("\x01\x02")});
    // Storing no token removes the key altogether and leaves no empty value behind.
    setChangeToken(defaults, std::nullopt, key);
    EXPECT_FALSE(defaults.objectForKey(key).isValid());

    // A stored value of another kind is read as no token. Bare bytes are refused too, even though
    // a token wraps bytes, and reading does not delete or alter what it refuses.
    for (const QVariant &other : {QVariant(QByteArrayLiteral("raw bytes")), QVariant(QStringLiteral("text"))}) {
        defaults.setValue(key, other);
        EXPECT_FALSE(changeToken(defaults, key));
        EXPECT_EQ(defaults.objectForKey(key), other) << "the data stays";
    }
}

} // namespace
