#include "TavrelinKit/ItemOrder.h"

#include "Platform/FreedMemory.h"
#include "StoreReadAhead.h"
#include "TavrelinKit/StoreConnection.h"

#include <QScopeGuard>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <thread>

namespace {
constexpr quint32 removedFlag = 0x80000000u;
constexpr qint64 largestList = std::numeric_limits<quint32>::max();
// The top bit of an entry is the flag.
constexpr qint64 largestID = 0x7fffffff;
// A save that changed more than this share of the items is read as a whole new order, and so is one that left more
// than this many changed items in the store.
constexpr int rebuildShare = 8;
constexpr size_t largestCatchUp = 1000;
// The bitmap of matching ids is used while it is no larger than this many bits per entry; beyond (ids spread
// very far) the matches are looked up by binary search.
constexpr qint64 bitsPerEntry = 64;

// From this many items on, the order's index is read into memory by several readers at once before it is walked.
constexpr qint64 parallelReadItems = 50000;

// Has the pages of the All list's index read by several readers at once, each a slice of the times, while the
// caller walks it from the newest end.
std::vector<std::thread> startReadingOrderIndex(StoreConnection &connection)
{
    // Each of these is one look into an index.
    StoreStatement range = connection.prepare(
        QStringLiteral("SELECT (SELECT max(id) FROM PasteItem), (SELECT min(\"timestamp\") FROM PasteItem), "
                       "(SELECT max(\"timestamp\") FROM PasteItem)"));
    if (!range.next() || range.isNull(0) || range.int64(0) < parallelReadItems || range.isNull(1))
        return {};
    const qint64 oldest = range.int64(1);
    const qint64 newest = range.int64(2);
    range.reset();
    return StoreReadAhead::start(connection,
                                 QStringLiteral("SELECT count(*) FROM PasteItem INDEXED BY PasteItem_allList WHERE "
                                                "\"removedFromAll\" IN (0, 1) AND \"timestamp\" > ? AND "
                                                "\"timestamp\" <= ?"),
                                 oldest, newest, StoreReadAhead::FromHighEnd);
}

qint64 lastTransaction(StoreConnection &connection)
{
    return connection.queryInt(
        QStringLiteral("SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'HistoryTransaction'"));
}

// Changes to the order that writers other than the store's save made; they are in no history.
qint64 outsideChanges(StoreConnection &connection)
{
    return connection.queryInt(QStringLiteral("SELECT outsideChanges FROM PasteItemOrderGuard"));
}

// An item as the store's order index gives it; only rebuilding and catching up hold these.
struct TimedEntry
{
    qint64 timestamp;
    quint32 entry;
};

bool newerFirst(const TimedEntry &a, const TimedEntry &b)
{
    const quint32 idA = a.entry & ~removedFlag;
    const quint32 idB = b.entry & ~removedFlag;
    return a.timestamp != b.timestamp ? a.timestamp > b.timestamp : idA > idB;
}
} // namespace

void ItemOrder::reset()
{
    std::lock_guard lock(m_mutex);
    m_entries = {};
    m_lists = {};
    m_transaction = -1;
    m_outsideChanges = 0;
    m_unusable = false;
}

namespace {
// A comparison as SQL makes it of removedFromAll (never NULL) or list (NULL held as 0).
bool holds(const ItemOrder::Condition &condition, qint64 stored, bool isNull)
{
    const bool same = condition.value ? !isNull && stored == *condition.value : isNull;
    return same == condition.equal;
}
} // namespace

ItemOrder::Test ItemOrder::prepare(const std::vector<Condition> &conditions, bool wholeOrder) const
{
    Test test;
    std::vector<Condition> onList;
    for (const Condition &condition : conditions)
        (condition.column == Condition::List ? onList : test.onFlag).push_back(condition);
    if (onList.empty())
        return test;
    test.testsList = true;
    auto allHold = [&](quint32 list) {
        return std::all_of(onList.begin(), onList.end(),
                           [&](const Condition &condition) { return holds(condition, list, list == 0); });
    };
    test.unlistedPasses = allHold(0);
    // The lists are kept by item id, so the exceptions come sorted.
    for (const auto &[id, list] : m_lists) {
        if (allHold(list) != test.unlistedPasses)
            test.exceptions.push_back(id);
    }
    // A walk through the whole order tests every entry: a bitmap answers at once where it stays small.
    if (wholeOrder && !test.exceptions.empty() &&
        qint64(test.exceptions.back()) <= bitsPerEntry * qint64(m_entries.size() + 1024)) {
        test.exceptionBits.assign(size_t(test.exceptions.back() / 64 + 1), 0);
        for (quint32 id : test.exceptions)
            test.exceptionBits[id / 64] |= quint64(1) << (id % 64);
    }
    return test;
}

bool ItemOrder::meets(quint32 entry, const Test &test) const
{
    for (const Condition &condition : test.onFlag) {
        if (!holds(condition, (entry & removedFlag) ? 1 : 0, false))
            return false;
    }
    if (!test.testsList || test.exceptions.empty())
        return test.unlistedPasses;
    const quint32 id = entry & ~removedFlag;
    const bool exception =
        test.exceptionBits.empty()
            ? std::binary_search(test.exceptions.begin(), test.exceptions.end(), id)
            : size_t(id / 64) < test.exceptionBits.size() && (test.exceptionBits[id / 64] >> (id % 64) & 1) != 0;
    return exception != test.unlistedPasses;
}

bool ItemOrder::synchronize(StoreConnection &connection)
{
    if (m_unusable)
        return false;
    const qint64 transaction = lastTransaction(connection);
    const qint64 outside = outsideChanges(connection);
    // A snapshot older than the entries cannot be answered from them.
    if (m_transaction >= 0 && (transaction < m_transaction || outside < m_outsideChanges))
        return false;
    try {
        if (m_transaction < 0 || outside != m_outsideChanges ||
            (transaction > m_transaction && !catchUp(connection, transaction))) {
            rebuild(connection);
            // The read of the index on several threads and its timed entries freed far more than the order keeps.
            FreedMemory::release();
        }
    } catch (...) {
        // An interrupted or failed read leaves the entries half done: they are read anew next time.
        m_entries = {};
        m_lists = {};
        m_transaction = -1;
        throw;
    }
    m_transaction = transaction;
    m_outsideChanges = outside;
    return !m_unusable;
}

void ItemOrder::rebuild(StoreConnection &connection)
{
    m_entries = {};
    m_lists = {};
    m_transaction = -1;
    // The All list's index holds each item's flag, time and id: one run per flag value, each in order. The times
    // are needed only to merge the runs.
    const qint64 highestID = connection.queryInt(QStringLiteral("SELECT coalesce(max(id), 0) FROM PasteItem"));
    if (highestID > largestID) {
        m_unusable = true;
        return;
    }
    // There are at most as many items as the highest row id; the room reserved beyond them is never touched, so it
    // takes no memory, and growing the array instead would hold it twice for a while.
    std::vector<TimedEntry> timed;
    timed.reserve(size_t(std::min<qint64>(highestID, qint64(1) << 24)));
    std::vector<size_t> runs{0};
    std::vector<std::thread> readers = startReadingOrderIndex(connection);
    const auto joined = qScopeGuard([&] {
        for (std::thread &reader : readers)
            reader.join();
    });
    StoreStatement rows = connection.prepare(
        QStringLiteral("SELECT id, \"removedFromAll\", \"timestamp\" FROM PasteItem INDEXED BY PasteItem_allList "
                       "ORDER BY \"removedFromAll\", \"timestamp\" DESC, id DESC"));
    qint64 previousFlag = -1;
    while (rows.next()) {
        const qint64 id = rows.int64(0);
        const qint64 flag = rows.int64(1);
        if (id <= 0 || id > largestID) {
            m_unusable = true;
            return;
        }
        if (flag != previousFlag && !timed.empty())
            runs.push_back(timed.size());
        previousFlag = flag;
        timed.push_back({rows.int64(2), quint32(id) | (flag != 0 ? removedFlag : 0u)});
    }
    rows.reset();
    runs.push_back(timed.size());
    for (size_t run = 2; run < runs.size(); ++run)
        std::inplace_merge(timed.begin(), timed.begin() + qsizetype(runs[run - 1]),
                           timed.begin() + qsizetype(runs[run]), newerFirst);

    // The list index holds the items that are in a list.
    std::vector<std::pair<quint32, quint32>> lists;
    StoreStatement listed = connection.prepare(
        QStringLiteral("SELECT id, \"list\" FROM PasteItem INDEXED BY PasteItem_list WHERE \"list\" IS NOT NULL"));
    while (listed.next()) {
        const qint64 id = listed.int64(0);
        const qint64 list = listed.int64(1);
        if (id <= 0 || id > largestID || list <= 0 || list > largestList) {
            m_unusable = true;
            return;
        }
        lists.emplace_back(quint32(id), quint32(list));
    }
    listed.reset();
    std::sort(lists.begin(), lists.end());

    std::vector<quint32> entries;
    entries.reserve(timed.size());
    for (const TimedEntry &item : timed)
        entries.push_back(item.entry);
    m_entries = std::move(entries);
    m_lists = std::move(lists);
}

bool ItemOrder::catchUp(StoreConnection &connection, qint64 transaction)
{
    // Every transaction in between must still be in the history (it may have been deleted up to some point).
    const qint64 held =
        connection.queryInt(QStringLiteral("SELECT count(*) FROM HistoryTransaction WHERE id > ? AND id <= ?"),
                            {qlonglong(m_transaction), qlonglong(transaction)});
    if (held != transaction - m_transaction)
        return false;
    std::vector<qint64> changed;
    StoreStatement changes = connection.prepare(
        QStringLiteral("SELECT objectID FROM HistoryChange WHERE transactionID > ? AND transactionID <= ? AND "
                       "entity = (SELECT id FROM HistoryEntity WHERE name = 'PasteItem')"));
    changes.bind(1, qlonglong(m_transaction));
    changes.bind(2, qlonglong(transaction));
    while (changes.next()) {
        changed.push_back(changes.int64(0));
        if (qsizetype(changed.size()) * rebuildShare > qsizetype(m_entries.size()) + 1000)
            return false;
    }
    changes.reset();
    if (changed.empty())
        return true;
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    auto isChanged = [&](quint32 id) { return std::binary_search(changed.begin(), changed.end(), qint64(id)); };

    std::vector<TimedEntry> fresh;
    std::vector<std::pair<quint32, quint32>> freshLists;
    for (size_t start = 0; start < changed.size(); start += size_t(rowIDsPerStatement)) {
        QVariantList values;
        for (size_t i = start; i < std::min(changed.size(), start + size_t(rowIDsPerStatement)); ++i)
            values.append(qlonglong(changed[i]));
        StoreStatement rows =
            connection.prepare(QStringLiteral("SELECT id, \"timestamp\", \"list\", \"removedFromAll\" FROM PasteItem "
                                              "WHERE id IN (%1)")
                                   .arg(sqlPlaceholders(values.size())));
        rows.bindAll(values);
        while (rows.next()) {
            const qint64 id = rows.int64(0);
            const qint64 list = rows.isNull(2) ? 0 : rows.int64(2);
            if (id <= 0 || id > largestID || list < 0 || list > largestList) {
                m_unusable = true;
                return true;
            }
            fresh.push_back({rows.int64(1), quint32(id) | (rows.int64(3) != 0 ? removedFlag : 0u)});
            if (list > 0)
                freshLists.emplace_back(quint32(id), quint32(list));
        }
    }
    // Each item still stored costs up to a few dozen reads of the store to find its place; for many of them,
    // reading the order afresh costs less.
    if (fresh.size() > largestCatchUp)
        return false;

    // The changed items leave the order and those still stored come back where they now belong.
    std::erase_if(m_entries, [&](quint32 entry) { return isChanged(entry & ~removedFlag); });
    std::erase_if(m_lists, [&](const std::pair<quint32, quint32> &item) { return isChanged(item.first); });
    if (!freshLists.empty()) {
        std::sort(freshLists.begin(), freshLists.end());
        const size_t keptLists = m_lists.size();
        m_lists.insert(m_lists.end(), freshLists.begin(), freshLists.end());
        std::inplace_merge(m_lists.begin(), m_lists.begin() + qsizetype(keptLists), m_lists.end());
    }
    if (fresh.empty())
        return true;
    std::sort(fresh.begin(), fresh.end(), newerFirst);

    // The order keeps no times: those of the entries a fresh item is compared with are read from the store, whose
    // rows of unchanged items hold the times they were ordered by. Fresh items are mostly new copies, the newest
    // of all, so each place is searched for from the last one found on, in growing steps.
    StoreStatement probe = connection.prepare(QStringLiteral("SELECT \"timestamp\" FROM PasteItem WHERE id = ?"));
    bool consistent = true;
    auto timeOf = [&](size_t index) -> qint64 {
        probe.bind(1, qlonglong(m_entries[index] & ~removedFlag));
        const bool found = probe.next();
        const qint64 time = found ? probe.int64(0) : 0;
        probe.reset();
        consistent = consistent && found;
        return time;
    };
    // Whether the kept entry at `index` comes before the fresh item.
    auto before = [&](size_t index, const TimedEntry &item) {
        return newerFirst({timeOf(index), m_entries[index]}, item);
    };
    std::vector<quint32> merged;
    merged.reserve(m_entries.size() + fresh.size());
    size_t from = 0;
    for (const TimedEntry &item : fresh) {
        // The first kept entry from `from` on that comes after the item.
        size_t low = from;
        size_t high = from;
        size_t step = 1;
        while (high < m_entries.size() && before(high, item)) {
            low = high + 1;
            high = std::min(m_entries.size(), high + step);
            step *= 2;
        }
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (before(middle, item))
                low = middle + 1;
            else
                high = middle;
        }
        if (!consistent)
            return false;
        merged.insert(merged.end(), m_entries.begin() + qsizetype(from), m_entries.begin() + qsizetype(low));
        merged.push_back(item.entry);
        from = low;
    }
    merged.insert(merged.end(), m_entries.begin() + qsizetype(from), m_entries.end());
    m_entries = std::move(merged);
    return true;
}

std::optional<ObjectIDList> ItemOrder::select(StoreConnection &connection, const EntityDescription &entity,
                                              const std::vector<Condition> &conditions,
                                              const std::vector<qint64> *matching, bool ascending)
{
    std::lock_guard lock(m_mutex);
    if (!synchronize(connection))
        return std::nullopt;

    // The matching ids as a bitmap over the ids' range (or, when they spread too far, sorted), each of which
    // the order must hold: one it does not means the order and the store disagree, and the store answers.
    std::vector<quint64> bits;
    std::vector<qint64> sorted;
    if (matching) {
        const qint64 highest = matching->empty() ? 0 : *std::max_element(matching->begin(), matching->end());
        if (highest > largestID)
            return std::nullopt;
        if (highest <= bitsPerEntry * qint64(m_entries.size() + 1024)) {
            bits.assign(size_t(highest / 64 + 1), 0);
            for (qint64 id : *matching) {
                if (id > 0)
                    bits[size_t(id / 64)] |= quint64(1) << (id % 64);
            }
        } else {
            sorted = *matching;
            std::sort(sorted.begin(), sorted.end());
        }
    }
    auto matches = [&](quint32 id) {
        if (!matching)
            return true;
        if (!bits.empty())
            return size_t(id / 64) < bits.size() && (bits[id / 64] >> (id % 64) & 1) != 0;
        return std::binary_search(sorted.begin(), sorted.end(), qint64(id));
    };

    ObjectIDList ids(entity);
    ids.reserve(matching ? qsizetype(matching->size()) : qsizetype(m_entries.size()));
    qsizetype found = 0;
    const Test test = prepare(conditions, true);
    auto visit = [&](quint32 entry) {
        const quint32 id = entry & ~removedFlag;
        if (!matches(id))
            return;
        ++found;
        if (meets(entry, test))
            ids.appendRowID(id);
    };
    if (ascending)
        std::for_each(m_entries.rbegin(), m_entries.rend(), visit);
    else
        std::for_each(m_entries.begin(), m_entries.end(), visit);
    if (matching && found != qsizetype(matching->size()))
        return std::nullopt;
    // The room reserved for every entry is not kept for a result of a few (a list's items).
    const qsizetype reserved = matching ? qsizetype(matching->size()) : qsizetype(m_entries.size());
    if (reserved - ids.size() > std::max<qsizetype>(4096, reserved / 8))
        ids.squeeze();
    return ids;
}

std::optional<qint64> ItemOrder::count(StoreConnection &connection, const std::vector<Condition> &conditions)
{
    std::lock_guard lock(m_mutex);
    if (!synchronize(connection))
        return std::nullopt;
    const Test test = prepare(conditions, true);
    return std::count_if(m_entries.begin(), m_entries.end(), [&](quint32 entry) { return meets(entry, test); });
}

std::optional<std::vector<qint64>> ItemOrder::ids(StoreConnection &connection, const std::vector<Condition> &conditions,
                                                  bool ascending, size_t &position, size_t count, bool waits)
{
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (waits)
        lock.lock();
    else if (!lock.try_lock() || m_transaction < 0)
        return std::nullopt;
    if (!synchronize(connection))
        return std::nullopt;
    std::vector<qint64> ids;
    ids.reserve(count);
    const size_t size = m_entries.size();
    const Test test = prepare(conditions, false);
    for (; position < size && ids.size() < count; ++position) {
        const quint32 entry = m_entries[ascending ? size - 1 - position : position];
        if (meets(entry, test))
            ids.push_back(qint64(entry & ~removedFlag));
    }
    return ids;
}
