/*
 * Answers questions about an entity by walking its attribute and relationship lists in order.
 * Lookups by name go through the index functions and return pointers into those lists, so the
 * pointers hold only while the description lives and its lists stay unchanged. Relationships store
 * their destination and inverse as names, which are resolved through the shared model at each
 * call.
 */
#include "TavrelinKit/EntityDescription.h"

#include "TavrelinKit/ManagedObjectModel.h"

#include <QByteArray>
#include <QDateTime>

QMetaType AttributeDescription::valueType() const
{
    switch (type) {
    case Integer16:
    case Integer32:
        // Both widths share int, so the type returned does not tell a 16-bit attribute from a
        // 32-bit one.
        return QMetaType::fromType<int>();
    case Integer64:
        return QMetaType::fromType<qlonglong>();
    case Double:
        return QMetaType::fromType<double>();
    case Boolean:
        return QMetaType::fromType<bool>();
    case String:
        return QMetaType::fromType<QString>();
    case Date:
        return QMetaType::fromType<QDateTime>();
    case Binary:
        return QMetaType::fromType<QByteArray>();
    }
    // Reached only by a value outside the enumeration; the invalid type marks it as unknown.
    return QMetaType();
}

const EntityDescription *RelationshipDescription::destinationEntity() const
{
    return ManagedObjectModel::shared().entity(destinationEntityName);
}

const RelationshipDescription *RelationshipDescription::inverseRelationship() const
{
    const EntityDescription *destination = destinationEntity();
    // Null either when the model gives no destination or when the destination has no relationship
    // of that name.
    return destination ? destination->relationship(inverseName) : nullptr;
}

const AttributeDescription *EntityDescription::attribute(const QString &name) const
{
    const int index = attributeIndex(name);
    return index < 0 ? nullptr : &attributes.at(index);
}

const RelationshipDescription *EntityDescription::relationship(const QString &name) const
{
    const int index = relationshipIndex(name);
    return index < 0 ? nullptr : &relationships.at(index);
}

int EntityDescription::attributeIndex(const QString &name) const
{
    // Names are compared exactly, case included, and the first match wins; -1 means none.
    for (int i = 0; i < attributes.size(); ++i) {
        if (attributes.at(i).name == name)
            return i;
    }
    return -1;
}

int EntityDescription::relationshipIndex(const QString &name) const
{
    for (int i = 0; i < relationships.size(); ++i) {
        if (relationships.at(i).name == name)
            return i;
    }
    return -1;
}

QStringList EntityDescription::attributeNames() const
{
    QStringList names;
    for (const AttributeDescription &attribute : attributes)
        names.append(attribute.name);
    return names;
}

QStringList EntityDescription::relationshipNames() const
{
    QStringList names;
    for (const RelationshipDescription &relationship : relationships)
        names.append(relationship.name);
    return names;
}

QList<const RelationshipDescription *> EntityDescription::toOneRelationships() const
{
    QList<const RelationshipDescription *> result;
    for (const RelationshipDescription &relationship : relationships) {
        // The loop variable is a reference, so the address taken is that of the list's element and
        // outlives the loop.
        if (!relationship.isToMany)
            result.append(&relationship);
    }
    return result;
}
