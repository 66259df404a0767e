// The permanent identity of one stored object: its entity and its row in the entity's table. Objects have
// it from insertion on; it is hashable, ordered, and travels in QVariant and queued signal arguments.
#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <compare>

class EntityDescription;

class ObjectID
{
public:
    ObjectID() = default;
    ObjectID(const EntityDescription &entity, qint64 rowID);

    bool isNull() const { return m_entity < 0 || m_rowID <= 0; }
    // The entity's index in ManagedObjectModel::shared(); -1 when null.
    int entityIndex() const { return m_entity; }
    const EntityDescription *entity() const;
    QString entityName() const;
    qint64 rowID() const { return m_rowID; }

    // "tavrelin://<Entity>/<row>"; fromURIRepresentation gives a null id for anything else.
    QUrl uriRepresentation() const;
    static ObjectID fromURIRepresentation(const QUrl &uri);
    QString toString() const;

    friend bool operator==(const ObjectID &, const ObjectID &) = default;
    friend auto operator<=>(const ObjectID &, const ObjectID &) = default;

private:
    friend class ObjectIDList;
    ObjectID(int entityIndex, qint64 rowID) : m_entity(entityIndex), m_rowID(rowID) {}

    int m_entity = -1;
    qint64 m_rowID = 0;
};

inline size_t qHash(const ObjectID &id, size_t seed = 0)
{
    return qHashMulti(seed, id.entityIndex(), id.rowID());
}

Q_DECLARE_METATYPE(ObjectID)
