/*
 * Keeps an object's values in one vector of slots, attributes first and stored to-one ids after
 * them, with a parallel vector of changed flags. The slot accessors first call willAccessValues,
 * which has the context fill a fault, and the setters end in markChanged, which reports the change
 * to the context unless the object is inserted or deleted. Calls by key resolve the name to an
 * index and then use those same accessors. A relationship whose key is not stored here is read
 * through the context and written through the partner's inverse.
 */
#include "TavrelinKit/ManagedObject.h"

#include "TavrelinKit/ManagedObjectContextPrivate.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/PersistenceControllerPrivate.h"
#include "TavrelinKit/StoreError.h"
#include "TavrelinKit/Utf8Text.h"

#include <QDateTime>

// The row id is taken here and not at save, so other objects can already refer to objectID() while
// this one is unsaved.
ManagedObject::ManagedObject(const EntityDescription &entity, ManagedObjectContext *context)
    : m_entity(&entity), m_context(context)
{
    ManagedObjectContextPrivate *d = ManagedObjectContextPrivate::of(context);
    d->controller->d->requireLoaded();
    m_id = ObjectID(entity, d->controller->d->allocateRowID(entity));
    const size_t slots = size_t(entity.attributes.size() + entity.relationships.size());
    m_values.resize(slots);
    // With 3 attributes and 2 relationships there are 5 slots: 0 to 2 get the defaults, 3 and 4
    // stay invalid. Defaults do not count as changes, so changedKeys() starts empty.
    m_changed.assign(slots, false);
    for (int i = 0; i < entity.attributes.size(); ++i)
        m_values[size_t(i)] = entity.attributes.at(i).defaultValue;
    // Set before registration, so the context is handed an object that already has its id,
    // defaults and state. The derived part is not constructed yet, so nothing done there may
    // depend on it.
    m_inserted = true;
    d->registerInserted(this);
}

ManagedObject::ManagedObject(const EntityDescription &entity, ManagedObjectContext *context, const ObjectID &id)
    : m_entity(&entity), m_context(context), m_id(id)
{
    // The values stay empty until the first access, but the flags need their full size now:
    // isUpdated() and changedKeys() walk them without loading the object.
    const size_t slots = size_t(entity.attributes.size() + entity.relationships.size());
    m_changed.assign(slots, false);
    m_fault = true;
}

ManagedObject::~ManagedObject() = default;

bool ManagedObject::isUpdated() const
{
    // Inserted objects collect changed flags too, so these states must be ruled out before the
    // flags mean "updated".
    if (m_inserted || m_deleted)
        return false;
    for (bool changed : m_changed) {
        if (changed)
            return true;
    }
    return false;
}

// Const because plain reads must be able to fill a fault. Callers still test m_values for being
// empty afterwards, as indexing an empty vector is undefined.
void ManagedObject::willAccessValues() const
{
    if (m_fault)
        ManagedObjectContextPrivate::of(m_context)->fulfill(const_cast<ManagedObject *>(this));
    // Stamped on writes as well as reads, and also when the values were already loaded.
    m_lastAccess = ManagedObjectContextPrivate::of(m_context)->nextAccess();
}

QVariant ManagedObject::attributeValue(int index) const
{
    willAccessValues();
    if (m_values.empty())
        return QVariant();
    return m_values[size_t(index)];
}

void ManagedObject::setAttributeValue(int index, const QVariant &value)
{
    willAccessValues();
    if (m_values.empty())
        return;
    QVariant &current = m_values[size_t(index)];
    // Two invalid values are the same, and an invalid one differs from any valid one. The
    // comparison is with the current value, not the saved one, so going from A to B and back to A
    // leaves the slot marked.
    const bool same = current.isValid() == value.isValid() && (!value.isValid() || current == value);
    // A new object marks the slot even for an equal value, so setting an attribute to its own
    // default makes its key appear in changedKeys().
    if (same && !m_inserted)
        return;
    current = value;
    markChanged(index);
}

ObjectID ManagedObject::storedRelationshipID(int relationshipIndex) const
{
    willAccessValues();
    if (m_values.empty())
        return ObjectID();
    // Relationship 1 of an entity with 3 attributes is in slot 4. An invalid slot converts to a
    // default ObjectID, which reads as no partner.
    return m_values[size_t(m_entity->attributes.size() + relationshipIndex)].value<ObjectID>();
}

void ManagedObject::setStoredRelationshipID(int relationshipIndex, const ObjectID &id)
{
    willAccessValues();
    if (m_values.empty())
        return;
    const int slot = int(m_entity->attributes.size()) + relationshipIndex;
    QVariant &current = m_values[size_t(slot)];
    if (current.value<ObjectID>() == id)
        return;
    // No partner is kept as an invalid variant, the same as a slot that was never set, so there is
    // one form of "none".
    current = id.isNull() ? QVariant() : QVariant::fromValue(id);
    markChanged(slot);
}

void ManagedObject::markChanged(int slot)
{
    m_changed[size_t(slot)] = true;
    if (!m_inserted && !m_deleted)
        ManagedObjectContextPrivate::of(m_context)->objectChanged(this);
}

void ManagedObject::setRelationship(const RelationshipDescription &relationship, ManagedObject *object)
{
    ManagedObjectContextPrivate *d = ManagedObjectContextPrivate::of(m_context);
    // This check and the next come before any write, so a refused call leaves both objects as they
    // were.
    if (object && object->entity().name != relationship.destinationEntityName)
        throw StoreError(
            StoreError::InvalidRequest,
            QStringLiteral("%1.%2 takes a %3, not a %4")
                .arg(m_entity->name, relationship.name, relationship.destinationEntityName, object->entity().name));
    if (object && object->managedObjectContext() != m_context)
        throw StoreError(StoreError::InvalidRequest, QStringLiteral("Objects of different contexts cannot be related"));
    const RelationshipDescription *inverse = relationship.inverseRelationship();
    const int index = m_entity->relationshipIndex(relationship.name);
    if (relationship.isStored) {
        const ObjectID id = object ? object->objectID() : ObjectID();
        // An unchanged partner ends the call here, before anything is marked or other objects are
        // touched.
        if (storedRelationshipID(index) == id)
            return;
        setStoredRelationshipID(index, id);
        // One-to-one: the new partner drops whoever pointed at it before.
        if (object && inverse && !inverse->isToMany)
            d->clearOtherReferences(relationship, object, this);
        return;
    }
    // The key lives in the partner's table: the partner points here, and whoever pointed here before
    // lets go.
    if (!inverse)
        return;
    // With a null object this call is the whole change: the partner's table holds the key, so
    // clearing whoever points here is what sets the relationship to none.
    d->clearOtherReferences(*inverse, this, object);
    // When the inverse is stored, this goes one level deep: the partner takes the stored branch
    // and returns. The change is then marked on the partner, not on this object.
    if (object)
        object->setRelationship(*inverse, this);
}

QVariant ManagedObject::value(const QString &key) const
{
    // Attributes are looked up first, so an attribute would win over a relationship of the same
    // name.
    const int attribute = m_entity->attributeIndex(key);
    if (attribute >= 0) {
        // A text kept as its bytes is a string to everyone who reads it by key.
        QVariant value = attributeValue(attribute);
        if (value.metaType() == QMetaType::fromType<Utf8Text>())
            return QVariant(value.value<Utf8Text>().toString());
        return value;
    }
    const int index = m_entity->relationshipIndex(key);
    if (index < 0)
        throw StoreError(StoreError::InvalidRequest, QStringLiteral("%1 has no key %2").arg(m_entity->name, key));
    const RelationshipDescription &relationship = m_entity->relationships.at(index);
    ManagedObjectContextPrivate *d = ManagedObjectContextPrivate::of(m_context);
    if (relationship.isToMany)
        return QVariant::fromValue(d->toMany(this, relationship));
    ManagedObject *related = nullptr;
    if (relationship.isStored) {
        const ObjectID id = storedRelationshipID(index);
        related = id.isNull() ? nullptr : m_context->object(id);
    } else {
        related = d->derivedToOne(this, relationship);
    }
    // A null pointer is turned into an invalid variant, so callers can test isValid() instead of
    // unpacking a pointer.
    return related ? QVariant::fromValue(related) : QVariant();
}

void ManagedObject::setValue(const QString &key, const QVariant &value)
{
    const int attribute = m_entity->attributeIndex(key);
    if (attribute >= 0) {
        const AttributeDescription &description = m_entity->attributes.at(attribute);
        if (!value.isValid() || value.isNull()) {
            setAttributeValue(attribute, QVariant());
            return;
        }
        // convert() works in place, hence the copy. The slot then holds the model's type whatever
        // was passed: the text "42" for an integer attribute is kept as a number.
        QVariant converted = value;
        if (!converted.convert(description.valueType()))
            throw StoreError(StoreError::InvalidRequest,
                             QStringLiteral("A value for %1.%2 has the wrong kind").arg(m_entity->name, key));
        setAttributeValue(attribute, converted);
        return;
    }
    const int index = m_entity->relationshipIndex(key);
    if (index < 0)
        throw StoreError(StoreError::InvalidRequest, QStringLiteral("%1 has no key %2").arg(m_entity->name, key));
    const RelationshipDescription &relationship = m_entity->relationships.at(index);
    if (relationship.isToMany)
        throw StoreError(StoreError::InvalidRequest,
                         QStringLiteral("%1.%2 is set from the other side").arg(m_entity->name, key));
    // Stays null for an invalid or null variant, which clears the relationship.
    ManagedObject *object = nullptr;
    if (value.metaType() == QMetaType::fromType<ManagedObject *>()) {
        object = value.value<ManagedObject *>();
    } else if (value.metaType() == QMetaType::fromType<ObjectID>()) {
        object = m_context->object(value.value<ObjectID>());
    } else if (value.isValid() && !value.isNull()) {
        throw StoreError(StoreError::InvalidRequest,
                         QStringLiteral("%1.%2 takes an object or an object id").arg(m_entity->name, key));
    }
    setRelationship(relationship, object);
}

// Keys come in model order, not in the order they were set. With 3 attributes, slot 4 gives the
// name of relationship 1.
QStringList ManagedObject::changedKeys() const
{
    QStringList keys;
    const int attributes = int(m_entity->attributes.size());
    for (size_t slot = 0; slot < m_changed.size(); ++slot) {
        if (!m_changed[slot])
            continue;
        const int index = int(slot);
        keys.append(index < attributes ? m_entity->attributes.at(index).name
                                       : m_entity->relationships.at(index - attributes).name);
    }
    return keys;
}

// Reads the fault flag directly and touches no values, so describing an object does not load it.
QString ManagedObject::description() const
{
    return QStringLiteral("<%1: 0x%2> (entity: %1; id: %3%4)")
        .arg(m_entity->name, QString::number(quintptr(this), 16), m_id.uriRepresentation().toString(),
             m_fault ? QStringLiteral("; data: <fault>") : QString());
}

// Unlike value(), this hands back the slot as it is, so a text kept as Utf8Text is not turned into
// a string. The key must name an attribute; the assertion is gone in builds without assertions.
QVariant ManagedObject::primitiveValue(QStringView key) const
{
    const int index = m_entity->attributeIndex(key.toString());
    Q_ASSERT(index >= 0);
    return attributeValue(index);
}

void ManagedObject::setPrimitiveValue(QStringView key, const QVariant &value)
{
    const int index = m_entity->attributeIndex(key.toString());
    Q_ASSERT(index >= 0);
    setAttributeValue(index, value);
}

ManagedObject *ManagedObject::toOneObject(QStringView key) const
{
    // The invalid variant that value() gives for no partner converts to a null pointer.
    return value(key.toString()).value<ManagedObject *>();
}

void ManagedObject::setToOneObject(QStringView key, ManagedObject *object)
{
    const int index = m_entity->relationshipIndex(key.toString());
    Q_ASSERT(index >= 0);
    setRelationship(m_entity->relationships.at(index), object);
}

QList<ManagedObject *> ManagedObject::toManyObjects(QStringView key) const
{
    return value(key.toString()).value<QList<ManagedObject *>>();
}
