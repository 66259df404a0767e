// The ids of the objects that one or more saves inserted, updated and deleted.
#pragma once

#include "TavrelinKit/ObjectID.h"

#include <QMetaType>
#include <QSet>

struct ChangeSet
{
    QSet<ObjectID> inserted;
    QSet<ObjectID> updated;
    QSet<ObjectID> deleted;
    // Set when the changes could not be told apart (the history they came from was deleted): every object
    // may have changed.
    bool invalidatesAllObjects = false;

    bool isEmpty() const
    {
        return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty() && !invalidatesAllObjects;
    }
    bool touchesEntity(int entityIndex) const;
    // Folds a later change set into this one: an object inserted and then deleted is only deleted, an object
    // inserted and then updated stays inserted.
    void unite(const ChangeSet &later);
};

Q_DECLARE_METATYPE(ChangeSet)
