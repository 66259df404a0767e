// An ordered list of the ids of objects of one entity, held as their row ids alone: four bytes an id while every
// row id fits in 32 bits, eight once one does not. A whole result of a million items costs 4 MB instead of 16, and
// copies share the ids until one of them changes, as QList's do.
#pragma once

#include "TavrelinKit/ObjectID.h"

#include <QList>
#include <QMetaType>
#include <cstddef>
#include <initializer_list>
#include <iterator>

class ObjectIDList
{
public:
    // Gives the ids by value: the list holds no ObjectID to refer to.
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ObjectID;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = ObjectID;

        const_iterator() = default;
        const_iterator(const ObjectIDList *list, qsizetype index) : m_list(list), m_index(index) {}

        ObjectID operator*() const { return m_list->at(m_index); }
        ObjectID operator[](qsizetype offset) const { return m_list->at(m_index + offset); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        const_iterator &operator--()
        {
            --m_index;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator before = *this;
            --m_index;
            return before;
        }
        const_iterator &operator+=(qsizetype offset)
        {
            m_index += offset;
            return *this;
        }
        const_iterator &operator-=(qsizetype offset)
        {
            m_index -= offset;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, qsizetype offset) { return it += offset; }
        friend const_iterator operator+(qsizetype offset, const_iterator it) { return it += offset; }
        friend const_iterator operator-(const_iterator it, qsizetype offset) { return it -= offset; }
        friend qsizetype operator-(const const_iterator &a, const const_iterator &b) { return a.m_index - b.m_index; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a.m_index <=> b.m_index; }

    private:
        const ObjectIDList *m_list = nullptr;
        qsizetype m_index = 0;
    };
    using iterator = const_iterator;
    using value_type = ObjectID;
    using size_type = qsizetype;

    ObjectIDList() = default;
    // Ids of one entity, all of them null or of that entity.
    ObjectIDList(const QList<ObjectID> &ids);
    ObjectIDList(std::initializer_list<ObjectID> ids);
    // An empty list of the entity's ids.
    explicit ObjectIDList(const EntityDescription &entity);

    // The entity's index in ManagedObjectModel::shared(); -1 while the list has never held an id.
    int entityIndex() const { return m_entity; }
    qsizetype size() const { return m_wide.isEmpty() ? m_narrow.size() : m_wide.size(); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    // Whether the ids are held in eight bytes each (a row id beyond 32 bits was added).
    bool isWide() const { return !m_wide.isEmpty(); }

    qint64 rowIDAt(qsizetype index) const { return m_wide.isEmpty() ? qint64(m_narrow.at(index)) : m_wide.at(index); }
    ObjectID at(qsizetype index) const { return idFor(rowIDAt(index)); }
    ObjectID operator[](qsizetype index) const { return at(index); }
    // A null id outside the list.
    ObjectID value(qsizetype index) const { return index >= 0 && index < size() ? at(index) : ObjectID(); }
    ObjectID first() const { return at(0); }
    ObjectID last() const { return at(size() - 1); }

    // -1 when the id is not in the list from `from` on.
    qsizetype indexOf(const ObjectID &id, qsizetype from = 0) const;
    bool contains(const ObjectID &id) const { return indexOf(id) >= 0; }
    ObjectIDList mid(qsizetype position, qsizetype length = -1) const;
    QList<ObjectID> toList() const;

    void reserve(qsizetype count);
    // Frees the room reserved beyond the ids held.
    void squeeze();
    // A null id is held as row 0 and given back null.
    void append(const ObjectID &id);
    // A row of the list's entity, which it must have (made with one, or holding an id).
    void appendRowID(qint64 rowID);
    // Keeps the first `count` ids; never grows.
    void truncate(qsizetype count);
    void remove(qsizetype position, qsizetype count = 1);
    void clear();

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Equal lists hold the same ids in the same order, however they hold them.
    friend bool operator==(const ObjectIDList &a, const ObjectIDList &b);

private:
    ObjectID idFor(qint64 rowID) const { return rowID > 0 ? ObjectID(m_entity, rowID) : ObjectID(); }
    void widen();

    int m_entity = -1;
    // Exactly one of them holds the ids: m_wide once any row id is beyond 32 bits, else m_narrow.
    QList<quint32> m_narrow;
    QList<qint64> m_wide;
};

Q_DECLARE_METATYPE(ObjectIDList)
