/*
 * Ties an id to its entity's description through the shared model and converts it to and from a
 * URI. The id keeps just the entity's index and the row, so names are looked up on each call.
 */
#include "TavrelinKit/ObjectID.h"

#include "TavrelinKit/ManagedObjectModel.h"

ObjectID::ObjectID(const EntityDescription &entity, qint64 rowID) : m_entity(entity.index), m_rowID(rowID) {}

const EntityDescription *ObjectID::entity() const
{
    return ManagedObjectModel::shared().entity(m_entity);
}

QString ObjectID::entityName() const
{
    const EntityDescription *description = entity();
    return description ? description->name : QString();
}

QUrl ObjectID::uriRepresentation() const
{
    if (isNull())
        return QUrl();
    QUrl uri;
    uri.setScheme(QStringLiteral("tavrelin"));
    uri.setHost(entityName().toLower());
    uri.setPath(QLatin1Char('/') + entityName() + QLatin1Char('/') + QString::number(m_rowID));
    return uri;
}

ObjectID ObjectID::fromURIRepresentation(const QUrl &uri)
{
    if (uri.scheme() != QLatin1String("tavrelin"))
        return ObjectID();
    // The host is ignored. Skipping empty parts drops the one before the leading slash, leaving
    // the name and the row.
    const QStringList parts = uri.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return ObjectID();
    const EntityDescription *entity = ManagedObjectModel::shared().entity(parts.at(0));
    bool ok = false;
    const qint64 row = parts.at(1).toLongLong(&ok);
    // A row number too large for 64 bits clears ok and so gives a null id too. Whether the row
    // exists is not checked.
    if (!entity || !ok || row <= 0)
        return ObjectID();
    return ObjectID(*entity, row);
}

QString ObjectID::toString() const
{
    return isNull() ? QStringLiteral("<null>") : entityName() + QLatin1Char('/') + QString::number(m_rowID);
}
