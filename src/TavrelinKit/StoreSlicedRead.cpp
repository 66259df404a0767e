#include "StoreSlicedRead.h"

#include "TavrelinKit/EntityDescription.h"
#include "TavrelinKit/PredicateCompiler.h"
#include "TavrelinKit/SearchIndexBacklog.h"
#include "TavrelinKit/StoreConnection.h"
#include "TavrelinKit/StoreSchema.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace {
// A search that confirms many rows spends about half its time copying their pages out of the kernel's page cache;
// more readers share that out, and each costs little memory beside its page cache.
constexpr int mostReaders = 12;
// More slices than readers, so that a reader whose slices hold more matches (or a long text) does not hold up
// the others.
constexpr int slicesPerReader = 4;
std::atomic<qint64> slicedSpan{50000};
// SQLite's default page cache of a connection, and the one a reader keeps while it reads slices. A slice walks its
// rows in id order and meets each table page once, so beyond the b-trees' upper pages a reader's cache serves
// nothing: a small one keeps the readers' memory to that of fewer readers with larger caches.
constexpr int defaultCacheKiB = 2000;
constexpr int readerCacheKiB = 128;

void run(StoreConnection &connection, const StoreSlicedRead::Statement &statement, qint64 low, qint64 high,
         std::vector<qint64> &into)
{
    StoreStatement rows = connection.prepare(statement.sql);
    rows.bind(1, qlonglong(low));
    rows.bind(2, qlonglong(high));
    rows.bindAll(statement.bindings, 3);
    while (rows.next())
        into.push_back(rows.int64(0));
}
} // namespace

qint64 StoreSlicedRead::smallestSpan()
{
    return slicedSpan;
}

void StoreSlicedRead::setSmallestSpan(qint64 span)
{
    slicedSpan = span;
}

StoreSlicedRead::Plan StoreSlicedRead::planFor(const EntityDescription &entity, const CompiledPredicate &sliced)
{
    Plan plan;
    if (!sliced.idSources.isEmpty()) {
        for (qsizetype i = 0; i < sliced.idSources.size(); ++i)
            plan.statements.push_back({sliced.idSources.at(i), sliced.idSourceBindings.at(i)});
        plan.excluded = Statement{QStringLiteral("SELECT id FROM %1 WHERE id > ?1 AND id <= ?2 AND removal")
                                      .arg(EntityTable::quoted(QString::fromLatin1(SearchIndexBacklog::table))),
                                  {}};
    } else {
        plan.statements.push_back({QStringLiteral("SELECT id FROM %1 WHERE +id > ?1 AND +id <= ?2 AND %2")
                                       .arg(EntityTable::quoted(entity.name), sliced.sql),
                                   sliced.bindings});
    }
    return plan;
}

std::pair<qint64, qint64> StoreSlicedRead::storeState(StoreConnection &connection)
{
    StoreStatement state = connection.prepare(
        QStringLiteral("SELECT (SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'HistoryTransaction'), "
                       "(SELECT outsideChanges FROM PasteItemOrderGuard)"));
    if (!state.next())
        return {0, 0};
    return {state.int64(0), state.isNull(1) ? 0 : state.int64(1)};
}

void StoreSlicedRead::readSlice(StoreConnection &connection, const Plan &plan, qint64 low, qint64 high,
                                std::vector<qint64> &into)
{
    const size_t first = into.size();
    for (const Statement &statement : plan.statements)
        run(connection, statement, low, high, into);
    if (!plan.excluded || into.size() == first)
        return;
    std::vector<qint64> dropped;
    run(connection, *plan.excluded, low, high, dropped);
    if (dropped.empty())
        return;
    std::sort(dropped.begin(), dropped.end());
    into.erase(std::remove_if(into.begin() + qsizetype(first), into.end(),
                              [&](qint64 id) { return std::binary_search(dropped.begin(), dropped.end(), id); }),
               into.end());
}

std::optional<std::vector<qint64>> StoreSlicedRead::read(StoreConnection &connection, const Connections &connections,
                                                         const Plan &plan, qint64 low, qint64 high,
                                                         const std::function<bool()> &interrupted)
{
    if (high < low)
        return std::vector<qint64>();
    const int readers = std::clamp(QThread::idealThreadCount(), 2, mostReaders);
    const qint64 slices = std::min<qint64>(readers * slicesPerReader, high - low + 1);
    const qint64 width = (high - low + 1 + slices - 1) / slices;
    const std::pair<qint64, qint64> state = storeState(connection);

    std::atomic<qint64> nextSlice{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> otherStore{false};
    std::atomic<bool> deferred{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    std::vector<std::vector<qint64>> found(static_cast<size_t>(readers));

    auto work = [&](StoreConnection &reader, std::vector<qint64> &into) {
        while (!stop) {
            const qint64 slice = nextSlice++;
            if (slice >= slices)
                return;
            const qint64 from = low - 1 + slice * width;
            readSlice(reader, plan, from, std::min(high, from + width), into);
        }
    };
    auto failed = [&] {
        std::lock_guard lock(errorMutex);
        if (!error)
            error = std::current_exception();
        stop = true;
    };

    std::vector<std::thread> threads;
    for (int i = 1; i < readers; ++i) {
        threads.emplace_back([&, i] {
            std::unique_ptr<StoreConnection> reader;
            try {
                reader = connections.acquire();
                // The pages a reader meets serve its slices once: a small cache keeps a search's memory small.
                reader->execute(QStringLiteral("PRAGMA cache_size = -%1").arg(readerCacheKiB));
                reader->setInterruptCheck(interrupted);
                reader->setDefersLongTextScans(connection.defersLongTextScans());
                reader->beginRead();
                if (storeState(*reader) != state) {
                    // A save came in between: this reader would answer for another store.
                    otherStore = true;
                    stop = true;
                } else {
                    work(*reader, found[size_t(i)]);
                }
                if (reader->takeDeferredLongTextScan())
                    deferred = true;
            } catch (...) {
                failed();
            }
            if (reader) {
                reader->rollback();
                try {
                    reader->execute(QStringLiteral("PRAGMA cache_size = -%1").arg(defaultCacheKiB));
                } catch (const StoreError &) {
                    // A connection keeping the small cache serves its next user only a little slower.
                }
                reader->setInterruptCheck({});
                reader->setDefersLongTextScans(false);
                // The pages read for the search are of no use to the next user of the connection.
                sqlite3_db_release_memory(reader->handle());
                connections.release(std::move(reader));
            }
        });
    }
    try {
        work(connection, found[0]);
    } catch (...) {
        failed();
    }
    for (std::thread &thread : threads)
        thread.join();
    if (error)
        std::rethrow_exception(error);
    if (deferred)
        connection.noteDeferredLongTextScan();
    if (otherStore)
        return std::nullopt;
    size_t total = 0;
    for (const std::vector<qint64> &part : found)
        total += part.size();
    std::vector<qint64> ids;
    ids.reserve(total);
    // Each part goes as soon as it is copied: the room reserved is touched only as it fills, so the ids are held
    // about once, not twice, while they are joined.
    for (std::vector<qint64> &part : found) {
        ids.insert(ids.end(), part.begin(), part.end());
        std::vector<qint64>().swap(part);
    }
    return ids;
}
