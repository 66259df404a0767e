/*
 * Keeps row ids in one of two arrays and moves them from the narrow to the wide one when a row id
 * first exceeds 32 bits. An empty m_wide is the sign that the narrow form is in use, so each
 * operation tests it before choosing an array. Emptying a wide list therefore returns it to the
 * narrow form.
 */
#include "TavrelinKit/ObjectIDList.h"

#include "TavrelinKit/EntityDescription.h"

#include <algorithm>
#include <limits>

namespace {
constexpr qint64 largestNarrow = std::numeric_limits<quint32>::max();
} // namespace

ObjectIDList::ObjectIDList(const EntityDescription &entity) : m_entity(entity.index) {}

ObjectIDList::ObjectIDList(const QList<ObjectID> &ids)
{
    reserve(ids.size());
    for (const ObjectID &id : ids)
        append(id);
}

ObjectIDList::ObjectIDList(std::initializer_list<ObjectID> ids)
{
    reserve(qsizetype(ids.size()));
    for (const ObjectID &id : ids)
        append(id);
}

qsizetype ObjectIDList::indexOf(const ObjectID &id, qsizetype from) const
{
    // A negative start means the beginning here, whereas QList would count it from the end.
    from = std::max<qsizetype>(from, 0);
    if (from >= size())
        return -1;
    // Every id held is of the list's entity or null (row 0).
    qint64 row = 0;
    if (!id.isNull()) {
        if (id.entityIndex() != m_entity)
            return -1;
        row = id.rowID();
    } else if (id.entityIndex() >= 0 || id.rowID() != 0) {
        // A null id other than ObjectID() is not one a list gives back.
        return -1;
    }
    if (!m_wide.isEmpty())
        return m_wide.indexOf(row, from);
    // Without this test the cast would wrap: row 4294967297 would become 1 and match row 1.
    if (row > largestNarrow)
        return -1;
    return m_narrow.indexOf(quint32(row), from);
}

ObjectIDList ObjectIDList::mid(qsizetype position, qsizetype length) const
{
    // A part of a wide list stays wide even if its own ids would all fit in 32 bits.
    ObjectIDList part;
    part.m_entity = m_entity;
    if (m_wide.isEmpty())
        part.m_narrow = m_narrow.mid(position, length);
    else
        part.m_wide = m_wide.mid(position, length);
    return part;
}

QList<ObjectID> ObjectIDList::toList() const
{
    QList<ObjectID> ids;
    ids.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        ids.append(at(i));
    return ids;
}

void ObjectIDList::reserve(qsizetype count)
{
    if (m_wide.isEmpty())
        m_narrow.reserve(count);
    else
        m_wide.reserve(count);
}

void ObjectIDList::squeeze()
{
    m_narrow.squeeze();
    m_wide.squeeze();
}

void ObjectIDList::append(const ObjectID &id)
{
    if (id.isNull()) {
        if (m_wide.isEmpty())
            m_narrow.append(0);
        else
            m_wide.append(0);
        return;
    }
    // The first id that is not null settles the entity; nulls before it leave it at -1.
    if (m_entity < 0)
        m_entity = id.entityIndex();
    Q_ASSERT_X(id.entityIndex() == m_entity, "ObjectIDList::append", "ids of another entity");
    appendRowID(id.rowID());
}

void ObjectIDList::appendRowID(qint64 rowID)
{
    Q_ASSERT(m_entity >= 0);
    // A negative row is held as 0 and so comes back as a null id.
    if (rowID < 0)
        rowID = 0;
    if (m_wide.isEmpty() && rowID <= largestNarrow) {
        m_narrow.append(quint32(rowID));
        return;
    }
    if (m_wide.isEmpty())
        widen();
    m_wide.append(rowID);
}

// Must be followed at once by an append to m_wide: if the list was empty, m_wide is still empty
// afterwards and the list would still count as narrow.
void ObjectIDList::widen()
{
    // The room reserved for narrow ids is kept for the wide ones, plus the one about to come.
    QList<qint64> wide;
    wide.reserve(std::max(m_narrow.capacity(), m_narrow.size() + 1));
    for (quint32 row : std::as_const(m_narrow))
        wide.append(qint64(row));
    m_narrow = {};
    m_wide = std::move(wide);
}

void ObjectIDList::truncate(qsizetype count)
{
    // A negative count passes this test and is raised to 0 below, which empties the list.
    if (count >= size())
        return;
    if (m_wide.isEmpty())
        m_narrow.resize(std::max<qsizetype>(count, 0));
    else
        m_wide.resize(std::max<qsizetype>(count, 0));
}

void ObjectIDList::remove(qsizetype position, qsizetype count)
{
    if (m_wide.isEmpty())
        m_narrow.remove(position, count);
    else
        m_wide.remove(position, count);
}

// The entity is kept, so row ids can be appended again straight away, but only ids of that same
// entity fit.
void ObjectIDList::clear()
{
    m_narrow.clear();
    m_wide.clear();
}

bool operator==(const ObjectIDList &a, const ObjectIDList &b)
{
    if (a.size() != b.size())
        return false;
    if (a.isEmpty())
        return true;
    if (a.m_entity != b.m_entity)
        return false;
    if (a.m_wide.isEmpty() && b.m_wide.isEmpty())
        return a.m_narrow == b.m_narrow;
    if (!a.m_wide.isEmpty() && !b.m_wide.isEmpty())
        return a.m_wide == b.m_wide;
    // One list is wide and the other narrow, which can happen with equal ids: a list that held 5
    // and 4294967296 and lost the second stays wide, yet equals a narrow list holding just 5.
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.rowIDAt(i) != b.rowIDAt(i))
            return false;
    }
    return true;
}
