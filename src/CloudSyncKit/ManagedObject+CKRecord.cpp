/*
 * Turns stored objects into cloud records and applies fetched records back to objects. Outgoing,
 * getOrMakeRecord rebuilds a record from the system fields kept in the object or makes a new one,
 * and fill writes attributes and references into it; prefetchRelations can run first to spare
 * lookups per object. Incoming, update copies a record's fields into an object and solveRelations
 * turns its references into local objects. Both directions walk the same syncable keys, so a
 * missing field reads as a cleared value. Asset files that fill writes are counted in one
 * mutex-guarded table: retain them before sending, release them after.
 */
#include "CloudSyncKit/ManagedObject+CKRecord.h"

#include "CloudSyncKit/CKError+Rules.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <mutex>

namespace {

// Local sync bookkeeping. Leaving these out of syncableAttributes keeps them out of records, and
// also keeps update from clearing them because a fetched record has no such fields.
const QStringList systemAttributes = {QStringLiteral("synced"), QStringLiteral("recordID"),
                                      QStringLiteral("recordData")};

QStringList notSyncableKeys(const ManagedObject &object)
{
    // A cross-cast: the concrete class may inherit ContainNotSyncable beside ManagedObject, so the
    // lookup depends on the object's runtime class, not on its entity. Other objects exclude
    // nothing.
    if (const auto *keys = dynamic_cast<const ContainNotSyncable *>(&object))
        return keys->notSyncableKeys();
    return {};
}

QString newRecordName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The files the mapping wrote, with the number of queued operations that send them.
struct TemporaryAssets
{
    // Guards holders; writeAssetFile, retainTemporaryAssetFiles and releaseTemporaryAssetFiles
    // take it before they touch the table.
    std::mutex mutex;
    QHash<QString, int> holders;
};

TemporaryAssets &temporaryAssets()
{
    static TemporaryAssets assets;
    return assets;
}

// Writes the bytes to a new file of the private temporary folder; empty when that cannot be done.
QString writeAssetFile(const QByteArray &bytes)
{
    const QString folder = Platform::privateTemporaryDirectory();
    if (folder.isEmpty())
        return {};
    QFile file(QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    // A new name nobody reads before the record is sent: no rename and no flush to disk are needed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size()) {
        file.remove();
        return {};
    }
    file.close();
    std::lock_guard lock(temporaryAssets().mutex);
    // The file starts with no holder. It has to be in the table before its path is handed out,
    // because retain and release skip paths they do not find there.
    temporaryAssets().holders.insert(file.fileName(), 0);
    return file.fileName();
}

QList<QString> assetPaths(const CKRecord &record)
{
    QList<QString> paths;
    for (const auto &[key, value] : record.fields()) {
        if (const auto *asset = std::get_if<CKAsset>(&value))
            paths.append(asset->fileURL);
    }
    return paths;
}

// The value as the field kind its attribute type calls for. The three integer widths share one
// 64-bit field kind, so a stored width never shows in the record. No answer means that fill leaves
// the field untouched.
std::optional<CKRecordValue> recordValue(const AttributeDescription &attribute, const QVariant &value)
{
    switch (attribute.type) {
    case AttributeDescription::Integer16:
    case AttributeDescription::Integer32:
    case AttributeDescription::Integer64:
        return CKRecordValue(qint64(value.toLongLong()));
    case AttributeDescription::Double:
        return CKRecordValue(value.toDouble());
    case AttributeDescription::Boolean:
        return CKRecordValue(value.toBool());
    case AttributeDescription::String:
        return CKRecordValue(value.toString());
    case AttributeDescription::Date:
        // A value that does not convert to a valid date gives no field rather than an invalid one.
        return value.toDateTime().isValid() ? std::optional<CKRecordValue>(value.toDateTime()) : std::nullopt;
    case AttributeDescription::Binary:
        return CKRecordValue(value.toByteArray());
    }
    return std::nullopt;
}

// The value of a plain field for an attribute; none for assets, references and lists, which are no attribute value.
std::optional<QVariant> attributeValue(const CKRecordValue &value)
{
    // The visitor must return one type for every alternative, hence the spelled-out return type.
    // The branches are chosen at compile time by the exact type held, so a bool stays a bool and
    // does not become an integer.
    return std::visit(
        [](const auto &v) -> std::optional<QVariant> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, qint64>)
                return QVariant(qlonglong(v));
            else if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, double> || std::is_same_v<T, bool> ||
                               std::is_same_v<T, QDateTime> || std::is_same_v<T, QByteArray>)
                return QVariant(v);
            else
                return std::nullopt;
        },
        value);
}

// The related entity must declare recordID. fill checks that itself on the unprefetched path, and
// prefetchRelations has checked it for the relationships it holds.
QString referencedName(const ManagedObject &related)
{
    return related.value(QStringLiteral("recordID")).toString();
}

} // namespace

const Logger &defaultSyncLog()
{
    static const Logger log(QStringLiteral("default"));
    return log;
}

// The pointers refer into the entity's own description, so they are valid only as long as that
// description is.
QHash<QString, const AttributeDescription *> syncableAttributes(const ManagedObject &object)
{
    const QStringList excluded = notSyncableKeys(object);
    QHash<QString, const AttributeDescription *> attributes;
    for (const AttributeDescription &attribute : object.entity().attributes) {
        if (!systemAttributes.contains(attribute.name) && !excluded.contains(attribute.name))
            attributes.insert(attribute.name, &attribute);
    }
    return attributes;
}

// To-many relationships are left out: a link is carried by the record on its to-one side.
QHash<QString, const RelationshipDescription *> syncableToOneRelationships(const ManagedObject &object)
{
    const QStringList excluded = notSyncableKeys(object);
    QHash<QString, const RelationshipDescription *> relationships;
    for (const RelationshipDescription &relationship : object.entity().relationships) {
        if (!relationship.isToMany && !excluded.contains(relationship.name))
            relationships.insert(relationship.name, &relationship);
    }
    return relationships;
}

PrefetchedRelations prefetchRelations(ManagedObjectContext &context, const QList<ManagedObject *> &objects)
{
    PrefetchedRelations prefetched;
    if (objects.isEmpty())
        return prefetched;
    const QString recordIDKey = QStringLiteral("recordID");
    // The first object decides which relationships are read for the whole list, including its
    // class's not-syncable keys, which is why the objects must share an entity.
    for (const RelationshipDescription *relationship : syncableToOneRelationships(*objects.first())) {
        const EntityDescription *destination = relationship->destinationEntity();
        // Unsaved changes of the related objects here would not be in the store: those are read one by one.
        if (!destination || !destination->attribute(recordIDKey) || context.hasChanges(destination->name))
            continue;
        const QHash<ObjectID, ObjectID> relatedIDs = context.relatedObjectIDs(objects, relationship->name);
        ObjectIDList ids(*destination);
        QSet<ObjectID> seen;
        for (const ObjectID &id : relatedIDs) {
            if (!seen.contains(id)) {
                seen.insert(id);
                ids.append(id);
            }
        }
        const QHash<ObjectID, QVariant> names = context.storedValues(ids, recordIDKey);
        ObjectIDList unnamed(*destination);
        // The entry is created even when no object relates to anything. fill takes a present
        // relationship with a missing object id as "relates to nothing", and an absent
        // relationship as "not prefetched, read it from the object".
        QHash<ObjectID, PrefetchedRelation> &relation = prefetched[relationship->name];
        relation.reserve(relatedIDs.size());
        for (auto it = relatedIDs.cbegin(); it != relatedIDs.cend(); ++it) {
            const QString name = names.value(*it).toString();
            // seen held each related id once; removing an id here makes it count as unnamed once.
            // If A and B both relate to an unnamed X, the first pass removes X and appends it, the
            // second finds it gone, and both still get an entry with an empty name.
            if (name.isEmpty() && seen.remove(*it))
                unnamed.append(*it);
            relation.insert(it.key(), {*it, name});
        }
        // They are given their names as the records are written.
        context.existingObjects(unnamed);
    }
    return prefetched;
}

// Besides filling the record this can change other objects: a related object without a record name
// is given one here. A cleared value removes its field, which matters when the record passed in
// already has fields.
void fill(ManagedObject &object, CKRecord &record, bool withRelations, const PrefetchedRelations *prefetched)
{
    for (const AttributeDescription *attribute : syncableAttributes(object)) {
        const QVariant value = object.value(attribute->name);
        if (!value.isValid() || value.isNull()) {
            record.removeObject(attribute->name);
            continue;
        }
        std::optional<CKRecordValue> field = recordValue(*attribute, value);
        if (!field)
            continue;
        // The field already holds the raw bytes at this point. It is replaced by an asset only
        // when the file could be written; otherwise the bytes travel as a plain field.
        if (attribute->type == AttributeDescription::Binary && attribute->allowsExternalBinaryDataStorage) {
            const QString path = writeAssetFile(value.toByteArray());
            if (!path.isEmpty())
                field = CKAsset{path};
        }
        record.setObject(attribute->name, *field);
    }
    if (!withRelations)
        return;
    const Logger &log = cloudManagerLog();
    for (const RelationshipDescription *relationship : syncableToOneRelationships(object)) {
        QString name;
        ManagedObject *related = nullptr;
        // Without prefetched relations this iterator refers to nothing, so prefetched has to be
        // tested before it is compared or followed.
        const auto known =
            prefetched ? prefetched->constFind(relationship->name) : PrefetchedRelations::const_iterator();
        if (prefetched && known != prefetched->cend()) {
            const auto entry = known->constFind(object.objectID());
            if (entry == known->cend()) {
                record.removeObject(relationship->name);
                continue;
            }
            name = entry->recordName;
            // One without a name may have got one from an earlier record (objects share an application or list).
            if (name.isEmpty() && (related = object.managedObjectContext()->object(entry->relatedID))) {
                name = referencedName(*related);
                // Tested before the naming step below, so a related object that is being deleted
                // gets neither a reference nor a new record name.
                if (related->isDeleted()) {
                    record.removeObject(relationship->name);
                    continue;
                }
            }
        } else {
            related = object.value(relationship->name).value<ManagedObject *>();
            // An object whose entity has no recordID has no place to keep a record name, so no
            // reference to it can be made.
            if (!related || !related->entity().attribute(QStringLiteral("recordID"))) {
                record.removeObject(relationship->name);
                continue;
            }
            name = referencedName(*related);
        }
        // related is set only when the object itself was looked up. A prefetched entry whose
        // object could not be had stays unnamed and loses its field below.
        if (name.isEmpty() && related) {
            // The related object gets its record's name now, so both sides agree on it from here on.
            const CKRecord named(related->entity().name, CKRecordID{newRecordName(), record.recordID().zoneID});
            setSystemFields(*related, named);
            name = named.recordID().recordName;
        }
        if (name.isEmpty()) {
            record.removeObject(relationship->name);
            continue;
        }
        log.debug(u"Fetch relation object record: %1 with %2", relationship->name, name);
        const RelationshipDescription *inverse = relationship->inverseRelationship();
        // The delete rule is read from the inverse side. If deleting a parent cascades to its
        // children, the child's reference to the parent is deleteSelf, so the server deletes the
        // child's record along with the parent's.
        const auto action = inverse && inverse->deleteRule == RelationshipDescription::Cascade
                                ? CKReference::Action::deleteSelf
                                : CKReference::Action::none;
        record.setObject(relationship->name, CKReference{CKRecordID{name, record.recordID().zoneID}, action});
    }
}

// The object's own fields stay as they are, but with relations fill may still name related
// objects. The new name is not kept anywhere: for an object without a recordID, two calls give two
// different names.
CKRecord makeRecord(ManagedObject &object, const CKRecordZoneID &zoneID, bool withRelations,
                    const PrefetchedRelations *prefetched)
{
    QString name;
    if (object.entity().attribute(QStringLiteral("recordID")))
        name = object.value(QStringLiteral("recordID")).toString();
    CKRecord record(object.entity().name, CKRecordID{name.isEmpty() ? newRecordName() : name, zoneID});
    fill(object, record, withRelations, prefetched);
    return record;
}

// Only the system fields come from recordData; the attribute values are read afresh from the
// object. Unreadable data is logged and answered like absent data, so getOrMakeRecord then falls
// back to a new record.
std::optional<CKRecord> getRecord(ManagedObject &object, bool withRelations, const PrefetchedRelations *prefetched)
{
    if (!object.entity().attribute(QStringLiteral("recordData")))
        return std::nullopt;
    const QByteArray data = object.value(QStringLiteral("recordData")).toByteArray();
    if (data.isEmpty())
        return std::nullopt;
    std::optional<CKRecord> record = CKRecord::fromSystemFields(data);
    if (!record) {
        cloudManagerLog().error(u"getRecord error: %1", QStringLiteral("the stored system fields cannot be read"));
        return std::nullopt;
    }
    fill(object, *record, withRelations, prefetched);
    return record;
}

CKRecord getOrMakeRecord(ManagedObject &object, const CKRecordZoneID &zoneID, bool withRelations,
                         const PrefetchedRelations *prefetched)
{
    if (std::optional<CKRecord> record = getRecord(object, withRelations, prefetched))
        return *record;
    CKRecord record = makeRecord(object, zoneID, withRelations, prefetched);
    // Kept at once so that the next call finds recordData and rebuilds a record of the same name,
    // instead of making a second record for the same object.
    setSystemFields(object, record);
    return record;
}

void setSystemFields(ManagedObject &object, const CKRecord &record)
{
    object.setValue(QStringLiteral("recordID"), record.recordID().recordName);
    object.setValue(QStringLiteral("recordData"), record.encodeSystemFields());
}

RecordUpdate update(ManagedObject &object, const CKRecord &record)
{
    RecordUpdate result;
    // Set here too because setSystemFields at the end runs only for entities that declare
    // recordData.
    object.setValue(QStringLiteral("recordID"), record.recordID().recordName);
    for (const AttributeDescription *attribute : syncableAttributes(object)) {
        const std::optional<CKRecordValue> field = record.objectForKey(attribute->name);
        if (!field) {
            // The counterpart of fill, which removes the field of an attribute without a value.
            object.setValue(attribute->name, QVariant());
            continue;
        }
        QVariant value;
        if (const auto *asset = std::get_if<CKAsset>(&*field)) {
            QFile file(asset->fileURL);
            if (asset->fileURL.isEmpty() || !file.open(QIODevice::ReadOnly)) {
                // The attribute is skipped, not cleared, so an unreadable file does not wipe bytes
                // held locally; the flag tells the caller that the object is incomplete.
                result.assetsRead = false;
                continue;
            }
            value = file.readAll();
        } else if (std::optional<QVariant> plain = attributeValue(*field)) {
            value = *plain;
        } else {
            // A reference or a list in an attribute's field is passed over, and the result does
            // not report it.
            continue;
        }
        try {
            object.setValue(attribute->name, value);
        } catch (const StoreError &) {
            // A field of a kind the attribute cannot hold (a record of another version) leaves it as it is.
            cloudManagerLog().debug(u"Field %1 of a %2 record does not fit its attribute", attribute->name,
                                    record.recordType());
        }
    }
    result.relationsSolved = solveRelations(object, record);
    if (object.entity().attribute(QStringLiteral("recordData")))
        setSystemFields(object, record);
    return result;
}

bool solveRelations(ManagedObject &object, const CKRecord &record)
{
    const Logger &log = defaultSyncLog();
    bool solved = true;
    for (const RelationshipDescription *relationship : syncableToOneRelationships(object)) {
        const std::optional<CKRecordValue> field = record.objectForKey(relationship->name);
        if (relationship->destinationEntityName.isEmpty() || !relationship->destinationEntity()) {
            log.debug(u"No relation in managed object found");
            continue;
        }
        if (!field) {
            // Records are written with their relations, so a missing field means the relationship was cleared.
            log.debug(u"No relation in managed object found");
            object.setValue(relationship->name, QVariant());
            continue;
        }
        const auto *reference = std::get_if<CKReference>(&*field);
        if (!reference) {
            log.debug(u"No relation in managed object found");
            // A field of another kind leaves the relationship as it is and does not count as
            // unsolved.
            continue;
        }
        const QString &name = reference->recordID.recordName;
        log.debug(u"Update from record, solving relation key: %1 with value: %2", relationship->name, name);
        ManagedObject *target = nullptr;
        // Without a context there is nothing to search, so the reference counts as unsolved. So
        // does a store that cannot be read, since fetchObject answers null for that as well.
        if (ManagedObjectContext *context = object.managedObjectContext())
            target = fetchObject(*context, relationship->destinationEntityName, name);
        if (!target) {
            log.error(u"No relation object found");
            // The loop goes on, so one missing target does not keep the other relationships from
            // being set.
            solved = false;
            continue;
        }
        object.setValue(relationship->name, QVariant::fromValue(target));
    }
    return solved;
}

std::pair<ManagedObject *, RecordUpdate> insertObject(ManagedObjectContext &context, const CKRecord &record)
{
    // Checked before inserting, so a record of an unknown type leaves no object behind in the
    // context.
    if (!ManagedObjectModel::shared().entity(record.recordType()))
        return {nullptr, {}};
    ManagedObject *object = context.insertObject(record.recordType());
    const RecordUpdate result = update(*object, record);
    return {object, result};
}

ManagedObject *fetchObject(ManagedObjectContext &context, const QString &entityName, const QString &recordName,
                           const QList<SortDescriptor> &sortDescriptors)
{
    return fetchObject(context, entityName, QStringLiteral("recordID"), CKRecordValue(recordName), sortDescriptors);
}

ManagedObject *fetchObject(ManagedObjectContext &context, const QString &entityName, const QString &key,
                           const CKRecordValue &value, const QList<SortDescriptor> &sortDescriptors)
{
    if (!ManagedObjectModel::shared().entity(entityName))
        return nullptr;
    const std::optional<QVariant> compared = attributeValue(value);
    if (!compared)
        return nullptr;
    FetchRequest request(entityName);
    // The value is bound, never written into the condition's text: record names come from the server.
    request.setPredicate(Predicate::compare(key, Predicate::Equal, *compared));
    request.setSortDescriptors(sortDescriptors);
    // Where several objects match, the sort descriptors decide which one is returned.
    request.setFetchLimit(1);
    try {
        const QList<ManagedObject *> found = context.fetch(request);
        return found.isEmpty() ? nullptr : found.first();
    } catch (const StoreError &) {
        return nullptr;
    }
}

// Nothing is caught here, so a null answer means that no object matched or that the value is an
// asset, reference or list, which cannot be compared with an attribute.
ManagedObject *fetchObjectOrThrow(ManagedObjectContext &context, const QString &entityName, const QString &key,
                                  const CKRecordValue &value)
{
    const std::optional<QVariant> compared = attributeValue(value);
    if (!compared)
        return nullptr;
    FetchRequest request(entityName);
    request.setPredicate(Predicate::compare(key, Predicate::Equal, *compared));
    request.setFetchLimit(1);
    const QList<ManagedObject *> found = context.fetch(request);
    return found.isEmpty() ? nullptr : found.first();
}

// Call this once per operation, with a matching release. Paths the mapping did not write, such as
// those of fetched assets, are not in the table and are ignored.
void retainTemporaryAssetFiles(const QList<CKRecord> &records)
{
    TemporaryAssets &assets = temporaryAssets();
    std::lock_guard lock(assets.mutex);
    for (const CKRecord &record : records) {
        for (const QString &path : assetPaths(record)) {
            const auto found = assets.holders.find(path);
            if (found != assets.holders.end())
                ++found.value();
        }
    }
}

void releaseTemporaryAssetFiles(const QList<CKRecord> &records)
{
    TemporaryAssets &assets = temporaryAssets();
    std::lock_guard lock(assets.mutex);
    for (const CKRecord &record : records) {
        for (const QString &path : assetPaths(record)) {
            const auto found = assets.holders.find(path);
            // With two operations holding a file the count goes from 2 to 1 and the file stays;
            // the second release reaches 0 and deletes it. A file never retained goes from 0 to -1
            // and is deleted too, so a record that is never queued can be released directly.
            if (found == assets.holders.end() || --found.value() > 0)
                continue;
            assets.holders.erase(found);
            QFile::remove(path);
        }
    }
}

void removeFetchedAssetFiles(const QList<CKRecord> &records)
{
    const QString folder = Platform::privateTemporaryDirectory();
    if (folder.isEmpty())
        return;
    // The closing slash makes the match end at a folder boundary: with a folder /tmp/a, the file
    // /tmp/ab/x does not match.
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    for (const CKRecord &record : records) {
        for (const QString &path : assetPaths(record)) {
            const QFileInfo info(path);
            // Both paths are compared in canonical form, with links and ".." resolved, so a file
            // is judged by where it really lies and not by how its path is spelled.
            if (info.isFile() && info.canonicalFilePath().startsWith(prefix))
                QFile::remove(path);
        }
    }
}
