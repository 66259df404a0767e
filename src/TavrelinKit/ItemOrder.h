// The order of the stored items newest first (timestamp, then row id, both descending) with the two columns a
// list's predicate tests, in four bytes an item that the store's contexts share. It is brought up to date from
// the persistent history of each save (and read anew after a change made behind the store's back), so a whole
// ordered fetch sorts nothing and a list without a search runs no query at all. Internal to TavrelinKit.
#pragma once

#include "TavrelinKit/ObjectIDList.h"

#include <QList>
#include <mutex>
#include <optional>
#include <vector>

class EntityDescription;
class StoreConnection;

class ItemOrder
{
public:
    // A comparison of one of the columns the order keeps with a value (none for NULL), with SQL's meaning:
    // `equal` is "=" (never true for NULL), otherwise "IS NOT".
    struct Condition
    {
        enum Column
        {
            RemovedFromAll,
            List,
        };
        Column column = RemovedFromAll;
        bool equal = true;
        std::optional<qint64> value;
    };

    // The items meeting every condition and, when `matching` is given, among those row ids, newest first (or
    // oldest first). `connection` must be inside a read transaction: the order answers for the store as that
    // transaction sees it, and gives nothing when it cannot (a snapshot older than the order's, or row ids it
    // cannot hold), so the caller asks the store instead.
    std::optional<ObjectIDList> select(StoreConnection &connection, const EntityDescription &entity,
                                       const std::vector<Condition> &conditions, const std::vector<qint64> *matching,
                                       bool ascending);
    std::optional<qint64> count(StoreConnection &connection, const std::vector<Condition> &conditions);
    // The row ids of at most `count` items meeting every condition, newest first (or oldest first), going on from
    // `position` (0 for the head, then as the last call left it): the head of an ordered fetch a piece at a time.
    // Empty past the end; nothing when the order cannot answer (as for select()). Without `waits`, nothing either
    // when the order is not read yet or another thread is using it, so the caller never waits for the whole order.
    std::optional<std::vector<qint64>> ids(StoreConnection &connection, const std::vector<Condition> &conditions,
                                           bool ascending, size_t &position, size_t count, bool waits = true);

    // Forgets the order (another store file was loaded); the next use reads it again.
    void reset();

private:
    // Brings the entries to the snapshot the connection reads; false when they cannot stand for it.
    bool synchronize(StoreConnection &connection);
    void rebuild(StoreConnection &connection);
    // Applies the saves after the entries' transaction up to `transaction`; false when the history no longer
    // holds them all.
    bool catchUp(StoreConnection &connection, qint64 transaction);
    // Conditions made ready for testing many entries: those on the flag as they are, those on the list as the
    // verdict for an item in no list and the items whose list gives the other verdict (a bitmap of them too, for a
    // walk through the whole order).
    struct Test
    {
        std::vector<Condition> onFlag;
        bool testsList = false;
        bool unlistedPasses = true;
        std::vector<quint32> exceptions;
        std::vector<quint64> exceptionBits;
    };
    Test prepare(const std::vector<Condition> &conditions, bool wholeOrder) const;
    bool meets(quint32 entry, const Test &test) const;

    std::mutex m_mutex;
    // Each item's row id with removedFromAll in the top bit, newest first. The times that order them stay in
    // the store, which is asked for those a change needs to find its place.
    std::vector<quint32> m_entries;
    // The items that are in a list, by row id: (item, list).
    std::vector<std::pair<quint32, quint32>> m_lists;
    // The last history transaction the entries reflect; -1 before they are read.
    qint64 m_transaction = -1;
    // The store's count of changes made behind its back that the entries reflect.
    qint64 m_outsideChanges = 0;
    // Row ids beyond what an entry holds were met: the store answers every fetch.
    bool m_unusable = false;
};
