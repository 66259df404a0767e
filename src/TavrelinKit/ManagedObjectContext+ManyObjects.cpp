/*
 * Answers questions about many objects with statements over slices of row ids instead of one per
 * object: which ids exist, whom a to-one relationship names, and what the store holds for an
 * attribute. Related ids come from the objects' own slots when the key is stored there, from the
 * objects one by one when unsaved changes matter, and otherwise from the partners' table.
 * storedValues looks at the store alone and does not see unsaved changes. Each call works on a
 * single entity, taken from its first item.
 */
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/ManagedObjectContextPrivate.h"
#include "TavrelinKit/StoreError.h"
#include "TavrelinKit/StoreSchema.h"

#include <QSet>

namespace {

// The list must not be empty, since first() needs an item. The returned reference does not depend
// on the list, as the objects only point at their entity.
const EntityDescription &entityOf(const QList<ManagedObject *> &objects)
{
    const EntityDescription &entity = objects.first()->entity();
    for (const ManagedObject *object : objects) {
        if (object->entity().index != entity.index)
            throw StoreError(StoreError::InvalidRequest, QStringLiteral("The objects are of more than one entity"));
    }
    return entity;
}
} // namespace

// The result follows the order of the ids, leaves out those not found and repeats an object whose
// id is given twice. The ids must share the first one's entity, because only their row ids go into
// the statement.
QList<ManagedObject *> ManagedObjectContext::existingObjects(const ObjectIDList &ids)
{
    QList<ManagedObject *> found;
    if (ids.isEmpty())
        return found;
    const EntityDescription *entity = ids.first().entity();
    if (!entity)
        return found;
    // What is loaded here or what the statements find exists, whether or not the context turns it into a fault
    // again meanwhile to stay within its limit of loaded objects.
    QSet<qint64> read;
    read.reserve(ids.size());
    QList<qint64> unread;
    for (const ObjectID &id : ids) {
        const ManagedObject *object = d->registered(id);
        // A registered fault does not prove that its row still exists, so it is looked up like an
        // unknown id. Testing m_fault directly keeps the check itself from loading it.
        if (object && !object->m_fault)
            read.insert(id.rowID());
        else
            unread.append(id.rowID());
    }
    const EntityTable &table = EntityTable::of(*entity);
    // The three arguments are replaced in one pass, so the "%1" given as the last one survives in
    // the text as the place for a slice's ids.
    forEachRowIDSlice(
        d->connection(),
        QStringLiteral("SELECT %1 FROM %2 WHERE id IN (%3)")
            .arg(table.selectColumns, EntityTable::quoted(table.table), QStringLiteral("%1")),
        unread, [&](const StoreStatement &row) { read.insert(d->materialize(*entity, row)->objectID().rowID()); });
    found.reserve(ids.size());
    for (const ObjectID &id : ids) {
        // Looked up again because materialize may have registered objects since the first pass. An
        // object deleted here but not saved still has its row, so isDeleted() has to exclude it.
        ManagedObject *object = d->registered(id);
        if (object && !object->isDeleted() && read.contains(id.rowID()))
            found.append(object);
    }
    return found;
}

QHash<ObjectID, ObjectID> ManagedObjectContext::relatedObjectIDs(const QList<ManagedObject *> &objects,
                                                                 const QString &relationshipName)
{
    QHash<ObjectID, ObjectID> related;
    if (objects.isEmpty())
        return related;
    const EntityDescription &entity = entityOf(objects);
    const int index = entity.relationshipIndex(relationshipName);
    if (index < 0 || entity.relationships.at(index).isToMany)
        throw StoreError(StoreError::InvalidRequest,
                         QStringLiteral("%1 has no to-one relationship %2").arg(entity.name, relationshipName));
    const RelationshipDescription &relationship = entity.relationships.at(index);
    const EntityDescription *destination = relationship.destinationEntity();
    if (!destination)
        return related;
    related.reserve(objects.size());

    if (relationship.isStored) {
        for (const ManagedObject *object : objects) {
            // Reads the slot, so it fills a fault if need be and sees unsaved changes. Objects
            // without a partner get no entry.
            const ObjectID id = object->storedRelationshipID(index);
            if (!id.isNull())
                related.insert(object->objectID(), id);
        }
        return related;
    }

    const RelationshipDescription *inverse = relationship.inverseRelationship();
    if (!inverse || !inverse->isStored)
        return related;
    if (d->hasPendingChanges(destination->index) || d->hasPendingChanges(entity.index)) {
        // Unsaved changes here decide what relates to what; the store alone cannot say.
        for (const ManagedObject *object : objects) {
            if (const auto *target = object->value(relationshipName).value<ManagedObject *>())
                related.insert(object->objectID(), target->objectID());
        }
        return related;
    }
    // The key is in the related objects' rows: one look through them finds the partners of all the objects.
    const EntityTable &table = EntityTable::of(*destination);
    // With 4 attributes in the destination and the inverse as its relationship 1, the slot is 5;
    // slotColumns then gives that slot's column.
    const int inverseSlot = int(destination->attributes.size()) + destination->relationshipIndex(inverse->name);
    const QString key = EntityTable::quoted(table.columns.at(table.slotColumns.at(inverseSlot)));
    QList<qint64> rowIDs;
    rowIDs.reserve(objects.size());
    for (const ManagedObject *object : objects)
        rowIDs.append(object->objectID().rowID());
    // The roles are turned round here: the first column is the key, naming one of the given
    // objects, and the second is the id of the row that holds it, the partner.
    forEachRowIDSlice(d->connection(),
                      QStringLiteral("SELECT %1, id FROM %2 WHERE %1 IN (%3)")
                          .arg(key, EntityTable::quoted(table.table), QStringLiteral("%1")),
                      rowIDs, [&](const StoreStatement &row) {
                          // Should two rows name the same object, the first in id order, as a fetch of the relationship
                          // by itself answers.
                          const ObjectID object(entity, row.int64(0));
                          const ObjectID partner(*destination, row.int64(1));
                          // The statement has no order, so the lowest id is picked by hand: if
                          // rows 12 and 7 both name object 3, 12 is inserted first and 7 then
                          // replaces it.
                          const auto known = related.find(object);
                          if (known == related.end())
                              related.insert(object, partner);
                          else if (partner.rowID() < known->rowID())
                              *known = partner;
                      });
    return related;
}

QHash<ObjectID, QVariant> ManagedObjectContext::storedValues(const ObjectIDList &ids, const QString &attribute)
{
    QHash<ObjectID, QVariant> values;
    if (ids.isEmpty())
        return values;
    const EntityDescription *entity = ids.first().entity();
    if (!entity)
        return values;
    const int index = entity->attributeIndex(attribute);
    const EntityTable &table = EntityTable::of(*entity);
    // value() with -1 covers a slot beyond the list as well as one without a column. The index is
    // tested first, so a failed name lookup never reaches it.
    if (index < 0 || table.slotColumns.value(index, -1) < 0)
        throw StoreError(StoreError::InvalidRequest,
                         QStringLiteral("%1 has no attribute %2").arg(entity->name, attribute));
    QList<qint64> rowIDs;
    rowIDs.reserve(ids.size());
    for (const ObjectID &id : ids)
        rowIDs.append(id.rowID());
    values.reserve(rowIDs.size());
    const AttributeDescription &description = entity->attributes.at(index);
    forEachRowIDSlice(d->connection(),
                      QStringLiteral("SELECT id, %1 FROM %2 WHERE id IN (%3)")
                          .arg(EntityTable::quoted(table.columns.at(table.slotColumns.at(index))),
                               EntityTable::quoted(table.table), QStringLiteral("%1")),
                      rowIDs, [&](const StoreStatement &row) {
                          // A row that exists gets an entry even when its column is null, while a
                          // missing row gets none. Repeated ids do no harm, as the hash is keyed
                          // by id.
                          values.insert(ObjectID(*entity, row.int64(0)),
                                        StoreSchema::fromStorage(description, row.value(1)));
                      });
    return values;
}
