// The model of the store: the six entities PasteItem, PasteList, PasteItemData, PasteStats, Application
// and ExcludeRule, each synced (it carries synced, recordID, recordData and updateDate).
#pragma once

#include "TavrelinKit/EntityDescription.h"

#include <QList>

class ManagedObjectModel
{
public:
    static const ManagedObjectModel &shared();

    const QList<EntityDescription> &entities() const { return m_entities; }
    const EntityDescription *entity(const QString &name) const;
    const EntityDescription *entity(int index) const;
    // The entities that sync keeps in step, in the order sync walks them.
    QStringList syncedEntityNames() const;

private:
    ManagedObjectModel();
    QList<EntityDescription> m_entities;
};
