// Reads the row ids that a few statements select, a slice of the id range at a time, on the caller's connection
// and on connections of its own at once, so that a search confirming many rows by their text takes a share of the
// time. Internal to TavrelinKit.
#pragma once

#include <QString>
#include <QVariantList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EntityDescription;
class StoreConnection;
struct CompiledPredicate;

class StoreSlicedRead
{
public:
    // A statement of row ids for one slice: it names the slice's bounds (?1, ?2] before any other parameter, and
    // its own values are bound from 3 on.
    struct Statement
    {
        QString sql;
        QVariantList bindings;
    };

    // Where the readers' connections come from and go back to.
    struct Connections
    {
        std::function<std::unique_ptr<StoreConnection>()> acquire;
        std::function<void(std::unique_ptr<StoreConnection>)> release;
    };

    // What a slice reads: the ids its statements select, less those `excluded` selects in the same slice.
    struct Plan
    {
        std::vector<Statement> statements;
        std::optional<Statement> excluded;
    };
    // The plan for a condition compiled sliced by id: its id sources less the deleted items their indexes still
    // hold, or else the rows of the entity it selects (its search's index picking them, the slice's bounds only
    // filtering).
    static Plan planFor(const EntityDescription &entity, const CompiledPredicate &sliced);

    // What the plan reads for the ids in [low, high], in no particular order (an id two statements select comes
    // twice). `connection` must be in a read transaction; a reader reads only when the store it sees is that one
    // (same saves, same changes behind the store's back), and nothing is answered when one does not, so the caller
    // reads on its own. The connection's interrupt check stops every reader, and a StoreError of any of them is
    // thrown here.
    static std::optional<std::vector<qint64>> read(StoreConnection &connection, const Connections &connections,
                                                   const Plan &plan, qint64 low, qint64 high,
                                                   const std::function<bool()> &interrupted);

    // The same read on `connection` alone, for one slice (low, high], appended to `into`.
    static void readSlice(StoreConnection &connection, const Plan &plan, qint64 low, qint64 high,
                          std::vector<qint64> &into);

    // From this span of row ids on, a read in slices is worth its readers (tests make it small).
    static qint64 smallestSpan();
    static void setSmallestSpan(qint64 span);

    // What tells one state of the store from another for the readers: the last saved transaction and the count
    // of changes made behind the store's back.
    static std::pair<qint64, qint64> storeState(StoreConnection &connection);
};
