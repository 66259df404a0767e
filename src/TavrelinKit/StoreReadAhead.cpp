#include "StoreReadAhead.h"

#include "TavrelinKit/StoreConnection.h"

#include <QThread>
#include <QVariant>
#include <algorithm>
#include <limits>

namespace {
constexpr int mostReaders = 8;
// Enough for the path from an index's root to the leaf being read.
constexpr int readAheadCacheKiB = 64;
} // namespace

std::vector<std::thread> StoreReadAhead::start(StoreConnection &connection, const QString &sliceQuery, qint64 low,
                                               qint64 high, Direction direction)
{
    std::vector<std::thread> readers;
    if (high < low)
        return readers;
    const int count = std::clamp(QThread::idealThreadCount(), 2, mostReaders);
    const qint64 width = (high - low) / count;
    const QString path = connection.path();
    const std::shared_ptr<StoreFileState> state = connection.fileState();
    for (int i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        qint64 from, to;
        if (direction == FromHighEnd) {
            to = i == 0 ? std::numeric_limits<qint64>::max() : high - width * i;
            from = last ? std::numeric_limits<qint64>::min() : high - width * (i + 1);
        } else {
            from = i == 0 ? std::numeric_limits<qint64>::min() : low - 1 + width * i;
            to = last ? std::numeric_limits<qint64>::max() : low - 1 + width * (i + 1);
        }
        readers.emplace_back([path, state, sliceQuery, from, to] {
            try {
                StoreConnection reader(path, StoreConnection::ReadOnly, state);
                // The pages are read for the system's file cache, where the walk finds them; SQLite's own cache
                // of 2,000 KiB a reader would hold them a second time, for nobody.
                reader.execute(QStringLiteral("PRAGMA cache_size = -%1").arg(readAheadCacheKiB));
                reader.queryInt(sliceQuery, {qlonglong(from), qlonglong(to)});
            } catch (...) {
            }
        });
    }
    return readers;
}
