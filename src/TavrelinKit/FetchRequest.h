// What to fetch: an entity, a predicate, an order, and an optional limit and offset.
#pragma once

#include "TavrelinKit/Predicate.h"

#include <QList>
#include <QString>

struct SortDescriptor
{
    QString key;
    bool ascending = true;
};

class FetchRequest
{
public:
    explicit FetchRequest(const QString &entityName = QString());

    QString entityName() const { return m_entityName; }

    Predicate predicate() const { return m_predicate; }
    void setPredicate(const Predicate &predicate) { m_predicate = predicate; }

    // Objects that compare equal by every descriptor come in the order of their ids, in the direction of
    // the last descriptor.
    QList<SortDescriptor> sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const QList<SortDescriptor> &descriptors) { m_sortDescriptors = descriptors; }

    // 0 means no limit.
    int fetchLimit() const { return m_fetchLimit; }
    void setFetchLimit(int limit) { m_fetchLimit = limit; }
    int fetchOffset() const { return m_fetchOffset; }
    void setFetchOffset(int offset) { m_fetchOffset = offset; }

private:
    QString m_entityName;
    Predicate m_predicate;
    QList<SortDescriptor> m_sortDescriptors;
    int m_fetchLimit = 0;
    int m_fetchOffset = 0;
};
