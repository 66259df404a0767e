/*
 * Reads an object's row afresh from the store and returns its values by name, leaving the values
 * and unsaved changes that the object itself holds untouched, so the two can be compared; it also
 * keeps the check that a save calls once its write transaction is open.
 */
#include "TavrelinKit/ManagedObjectContext.h"

#include "TavrelinKit/ManagedObjectContextPrivate.h"
#include "TavrelinKit/StoreSchema.h"

void ManagedObjectContext::setWillWriteCheck(std::function<void()> check)
{
    d->willWriteCheck = std::move(check);
}

QVariantHash ManagedObjectContext::storedValues(const ManagedObject *object)
{
    QVariantHash values;
    if (!object || object->managedObjectContext() != this || object->isInserted())
        return values;
    const EntityDescription &entity = object->entity();
    const EntityTable &table = EntityTable::of(entity);
    StoreStatement row = d->connection().prepare(
        QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(table.selectColumns, EntityTable::quoted(table.table)));
    row.bind(1, qlonglong(object->objectID().rowID()));
    if (!row.next())
        return values;
    const int attributes = int(entity.attributes.size());
    for (int slot = 0; slot < table.slotColumns.size(); ++slot) {
        // The select puts the row's id in column 0, so a slot kept in column 2 is read from result
        // column 3; a slot without a column gets no entry at all.
        const int column = table.slotColumns.at(slot);
        if (column < 0)
            continue;
        if (slot < attributes) {
            const AttributeDescription &attribute = entity.attributes.at(slot);
            values.insert(attribute.name, StoreSchema::fromStorage(attribute, row.value(1 + column)));
            continue;
        }
        const RelationshipDescription &relationship = entity.relationships.at(slot - attributes);
        values.insert(relationship.name,
                      row.isNull(1 + column)
                          ? QVariant()
                          : QVariant::fromValue(ObjectID(*relationship.destinationEntity(), row.int64(1 + column))));
    }
    return values;
}
