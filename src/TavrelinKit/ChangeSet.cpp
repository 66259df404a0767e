/*
 * Reduces the ids of successive saves to their net effect. Sets must be united in the order of the
 * saves, since a later insertion cancels an earlier deletion and the reverse.
 */
#include "TavrelinKit/ChangeSet.h"

bool ChangeSet::touchesEntity(int entityIndex) const
{
    // The id sets may be incomplete once this flag is set, so every entity counts as touched.
    if (invalidatesAllObjects)
        return true;
    for (const QSet<ObjectID> *ids : {&inserted, &updated, &deleted}) {
        for (const ObjectID &id : *ids) {
            if (id.entityIndex() == entityIndex)
                return true;
        }
    }
    return false;
}

void ChangeSet::unite(const ChangeSet &later)
{
    invalidatesAllObjects = invalidatesAllObjects || later.invalidatesAllObjects;
    for (const ObjectID &id : later.inserted) {
        deleted.remove(id);
        inserted.insert(id);
    }
    for (const ObjectID &id : later.updated) {
        if (!inserted.contains(id))
            updated.insert(id);
    }
    for (const ObjectID &id : later.deleted) {
        inserted.remove(id);
        updated.remove(id);
        deleted.insert(id);
    }
}
