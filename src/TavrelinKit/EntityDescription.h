// Descriptions of the stored entities: their attributes and relationships. The schema is made from them,
// and reflection over stored objects (value for key, the record mapping of sync, the item inspector) reads
// them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class ManagedObject;
class ManagedObjectContext;
class ObjectID;

class AttributeDescription
{
public:
    enum Type
    {
        Integer16,
        Integer32,
        Integer64,
        Double,
        Boolean,
        String,
        Date,
        Binary,
    };

    QString name;
    Type type = String;
    bool isOptional = true;
    bool allowsExternalBinaryDataStorage = false;
    // Binary values the store keeps deflated where that makes them smaller (StoredBytes); readers see them as given.
    bool storesCompressed = false;
    // A text of lower-case hexadecimal digits (a checksum) that the store keeps as the bytes they spell, half the
    // size in the row and in its index; other texts are kept as they are (StoredBytes::digestToStorage).
    bool storesDigestAsBytes = false;
    // The value a new object starts with; invalid means none.
    QVariant defaultValue;

    // The QMetaType that value(key) returns for this attribute.
    QMetaType valueType() const;
};

class RelationshipDescription
{
public:
    enum DeleteRule
    {
        Nullify, // the related objects lose their reference to the deleted one
        Cascade, // the related objects are deleted with it
    };

    QString name;
    QString destinationEntityName;
    QString inverseName;
    bool isToMany = false;
    bool isOptional = true;
    DeleteRule deleteRule = Nullify;

    // True when this side holds the foreign-key column; false for to-many relationships and for the side
    // of a one-to-one pair whose key lives in the other table.
    bool isStored = false;

    const class EntityDescription *destinationEntity() const;
    const RelationshipDescription *inverseRelationship() const;
};

class EntityDescription
{
public:
    QString name;
    int index = -1;
    QList<AttributeDescription> attributes;
    QList<RelationshipDescription> relationships;
    // Attributes of which folded copies are kept for case- and diacritic-insensitive search.
    QStringList searchableAttributes;

    const AttributeDescription *attribute(const QString &name) const;
    const RelationshipDescription *relationship(const QString &name) const;
    int attributeIndex(const QString &name) const;
    int relationshipIndex(const QString &name) const;
    QStringList attributeNames() const;
    QStringList relationshipNames() const;
    QList<const RelationshipDescription *> toOneRelationships() const;

    // Makes the object of this entity's class for an id already in the store.
    std::function<ManagedObject *(ManagedObjectContext *, const ObjectID &)> makeObject;
    // Inserts a new object of this entity's class, as its constructor does.
    std::function<ManagedObject *(ManagedObjectContext *)> insertObject;
};
