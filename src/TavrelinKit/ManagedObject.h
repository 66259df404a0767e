// The base of every stored object: its entity, its permanent id and context, change tracking, and
// reflection by key (value / setValue). Objects belong to their context, which deletes them; use them only
// on that context's queue.
#pragma once

#include "TavrelinKit/EntityDescription.h"
#include "TavrelinKit/ObjectID.h"

#include <QList>
#include <QStringList>
#include <QVariant>
#include <vector>

class ManagedObjectContext;

class ManagedObject
{
public:
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject &) = delete;
    ManagedObject &operator=(const ManagedObject &) = delete;

    const EntityDescription &entity() const { return *m_entity; }
    ObjectID objectID() const { return m_id; }
    ManagedObjectContext *managedObjectContext() const { return m_context; }

    // Inserted into its context and not saved yet.
    bool isInserted() const { return m_inserted; }
    // Changed in its context and not saved yet (inserted objects are not "updated").
    bool isUpdated() const;
    // Deleted in its context and not saved yet, or known to be gone from the store.
    bool isDeleted() const { return m_deleted || m_goneFromStore; }
    bool hasChanges() const { return m_inserted || m_deleted || isUpdated(); }
    // Its values have not been read from the store yet; reading any of them does.
    bool isFault() const { return m_fault; }

    // Reflection over the model. Attributes give the value (an invalid QVariant when it has none); a to-one
    // relationship gives the related ManagedObject* (invalid when none); a to-many relationship gives a
    // QList<ManagedObject *>. An unknown key throws StoreError::InvalidRequest.
    QVariant value(const QString &key) const;
    // Attributes take a value convertible to their type, or an invalid QVariant for none; to-one
    // relationships take a ManagedObject*, an ObjectID or an invalid QVariant. Throws StoreError for an
    // unknown key, an unconvertible value or a to-many key.
    void setValue(const QString &key, const QVariant &value);

    // The keys whose values changed since the last save or fetch.
    QStringList changedKeys() const;
    // The object's description for diagnosis: its class, entity and id.
    QString description() const;

protected:
    // Inserts a new object of the entity into the context, which owns it from then on.
    ManagedObject(const EntityDescription &entity, ManagedObjectContext *context);
    // An object for a row already in the store; its values are read on first use.
    ManagedObject(const EntityDescription &entity, ManagedObjectContext *context, const ObjectID &id);

    QVariant primitiveValue(QStringView key) const;
    void setPrimitiveValue(QStringView key, const QVariant &value);
    ManagedObject *toOneObject(QStringView key) const;
    void setToOneObject(QStringView key, ManagedObject *object);
    QList<ManagedObject *> toManyObjects(QStringView key) const;

private:
    friend class ManagedObjectContext;
    friend class ManagedObjectContextPrivate;

    void willAccessValues() const;
    QVariant attributeValue(int index) const;
    void setAttributeValue(int index, const QVariant &value);
    ObjectID storedRelationshipID(int relationshipIndex) const;
    void setStoredRelationshipID(int relationshipIndex, const ObjectID &id);
    void setRelationship(const RelationshipDescription &relationship, ManagedObject *object);
    void markChanged(int slot);

    const EntityDescription *m_entity;
    ManagedObjectContext *m_context;
    ObjectID m_id;
    // Attribute values, then the ids of the stored to-one relationships, in model order.
    mutable std::vector<QVariant> m_values;
    std::vector<bool> m_changed;
    mutable bool m_fault = false;
    bool m_inserted = false;
    bool m_deleted = false;
    mutable bool m_goneFromStore = false;
    mutable quint64 m_lastAccess = 0;
};

Q_DECLARE_METATYPE(ManagedObject *)
