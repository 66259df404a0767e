// Reads a range of a table or index into the page cache on several connections at once while the caller walks
// it. Internal to TavrelinKit.
#pragma once

#include <QString>
#include <thread>
#include <vector>

class StoreConnection;

// A store that is not in the page cache has the pages of a table grown over time spread over the whole file, and
// the disk answers many reads at a time far sooner than the same reads one after another. `sliceQuery` reads the
// rows with a key in (?1, ?2]; the range [low, high] is cut into one slice per reader, handed out from the end the
// caller walks from, the last slice open-ended. The readers are a hint: one that fails only leaves its pages to the
// walk. The caller joins the threads.
class StoreReadAhead
{
public:
    enum Direction
    {
        FromHighEnd,
        FromLowEnd
    };
    static std::vector<std::thread> start(StoreConnection &connection, const QString &sliceQuery, qint64 low,
                                          qint64 high, Direction direction);
};
