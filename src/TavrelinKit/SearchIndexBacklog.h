// The full-text indexes' backlog: the rows whose texts a save left for the indexes to take in or let go of later,
// so that a save of many items does not wait for them. Internal to TavrelinKit.
#pragma once

#include <QString>
#include <QStringList>

class StoreConnection;

namespace SearchIndexBacklog {
// The table, one row an item: `removal` 1 holds the folded texts of a deleted item that the indexes still hold,
// 0 marks an item whose texts the indexes do not hold yet. Searches read the indexes with it (see
// PredicateCompiler), so they answer as if the indexes were up to date.
constexpr const char *table = "PasteItemSearchBacklog";

// The table and the triggers that keep it and the indexes in step with the items.
QStringList schemaStatements();

// Applies the oldest rows of the backlog to both indexes in one write transaction, until about `budgetMs` of work
// is done; returns how many rows it applied (0 when the backlog is empty). Throws StoreError.
int applySome(StoreConnection &connection, int budgetMs);
} // namespace SearchIndexBacklog
