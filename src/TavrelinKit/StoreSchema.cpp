#include "TavrelinKit/StoreSchema.h"

#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/SearchIndexBacklog.h"
#include "TavrelinKit/SearchIndexMerger.h"
#include "TavrelinKit/ShortNeedleTokenizer.h"
#include "TavrelinKit/StoreConnection.h"
#include "TavrelinKit/StoredBytes.h"
#include "TavrelinKit/TextFolding.h"
#include "TavrelinKit/Utf8Text.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <limits>
#include <map>

namespace {
using Progress = StoreSchema::MigrationProgress;

// Rows of the index filled per statement while a migration rebuilds it, so progress can be told.
constexpr int rebuildBatch = 5000;

// The folded copies as the search indexes and searches read them: a copy the row leaves empty is the original in
// (ASCII) lower case, which is what SQLite's lower() makes.
QStringList searchContentStatements()
{
    return {QStringLiteral("CREATE VIEW %1 AS SELECT id, %2 AS textFolded, %3 AS titleFolded FROM \"PasteItem\"")
                .arg(QLatin1String(StoreSchema::searchContentView),
                     StoreSchema::foldedExpression(QStringLiteral("text")),
                     StoreSchema::foldedExpression(QStringLiteral("title")))};
}

// The trigram index over the folded copies (kept in step with the items through the search backlog), and the
// partial indexes of the texts longer than the folded copies.
QStringList searchStatements()
{
    QStringList statements;
    statements.append(QStringLiteral("CREATE VIRTUAL TABLE PasteItemSearch USING fts5(textFolded, titleFolded, "
                                     "content='%1', content_rowid='id', detail=none, columnsize=0, "
                                     "tokenize='trigram case_sensitive 1')")
                          .arg(QLatin1String(StoreSchema::searchContentView)));
    for (const QString &attribute : {QStringLiteral("text"), QStringLiteral("title")})
        statements.append(
            QStringLiteral("CREATE INDEX %1 ON PasteItem (id) WHERE %2")
                .arg(StoreSchema::longTextIndexName(attribute), StoreSchema::longTextCondition(attribute)));
    return statements;
}

// The index of every one- and two-character sequence of the folded copies, which answers the searches too short
// for the trigram index exactly.
QStringList shortSearchStatements()
{
    return {QStringLiteral("CREATE VIRTUAL TABLE PasteItemShortSearch USING fts5(textFolded, titleFolded, "
                           "content='%1', content_rowid='id', detail=none, columnsize=0, tokenize='%2')")
                .arg(QLatin1String(StoreSchema::searchContentView), QLatin1String(ShortNeedleTokenizer::name))};
}

// The start of each item's text and its length in a table of their own, kept in step by triggers. The item's own
// row holds them behind its large values, so reading them there walks the overflow pages of every row.
QStringList textPrefixStatements()
{
    const QString copy = QStringLiteral("INSERT INTO PasteItemTextPrefix (item, prefix, length) "
                                        "VALUES (new.id, substr(new.\"text\", 1, %1), new.\"textLength\"); ")
                             .arg(StoreSchema::textPrefixLength);
    return {
        QStringLiteral("CREATE TABLE PasteItemTextPrefix (item INTEGER PRIMARY KEY, prefix TEXT, length INTEGER)"),
        QStringLiteral("CREATE TRIGGER PasteItemTextPrefix_insert AFTER INSERT ON PasteItem BEGIN %1END").arg(copy),
        QStringLiteral("CREATE TRIGGER PasteItemTextPrefix_update AFTER UPDATE OF id, \"text\", \"textLength\" ON "
                       "PasteItem BEGIN DELETE FROM PasteItemTextPrefix WHERE item = old.id; %1END")
            .arg(copy),
        QStringLiteral("CREATE TRIGGER PasteItemTextPrefix_delete AFTER DELETE ON PasteItem BEGIN "
                       "DELETE FROM PasteItemTextPrefix WHERE item = old.id; END"),
    };
}

// A count of the changes to the items' order (an item inserted or deleted, or its time, list or removedFromAll
// changed) that another connection made without the store's save, which records the changes it makes in the
// history. A save sets `saving` inside its own write transaction, so no other writer can see it set.
QStringList orderGuardStatements()
{
    const QString bump =
        QStringLiteral("UPDATE PasteItemOrderGuard SET outsideChanges = outsideChanges + 1 WHERE saving = 0; ");
    return {
        QStringLiteral("CREATE TABLE PasteItemOrderGuard (id INTEGER PRIMARY KEY CHECK (id = 1), "
                       "saving INTEGER NOT NULL DEFAULT 0, outsideChanges INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("INSERT INTO PasteItemOrderGuard (id) VALUES (1)"),
        QStringLiteral("CREATE TRIGGER PasteItemOrderGuard_insert AFTER INSERT ON PasteItem BEGIN %1END").arg(bump),
        QStringLiteral("CREATE TRIGGER PasteItemOrderGuard_delete AFTER DELETE ON PasteItem BEGIN %1END").arg(bump),
        QStringLiteral("CREATE TRIGGER PasteItemOrderGuard_update AFTER UPDATE OF id, \"timestamp\", "
                       "\"removedFromAll\", \"list\" ON PasteItem WHEN old.id IS NOT new.id OR "
                       "old.\"timestamp\" IS NOT new.\"timestamp\" OR old.\"removedFromAll\" IS NOT "
                       "new.\"removedFromAll\" OR old.\"list\" IS NOT new.\"list\" BEGIN %1END")
            .arg(bump),
    };
}

// The changes of each history transaction in the order the save recorded them, keyed by the transaction and that
// position (the key orders them; no index beside), the entity named by a number HistoryEntity gives its name.
QStringList historyChangeStatements()
{
    return {
        QStringLiteral("CREATE TABLE HistoryEntity (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)"),
        QStringLiteral("CREATE TABLE HistoryChange (transactionID INTEGER NOT NULL, position INTEGER NOT NULL, "
                       "entity INTEGER NOT NULL, objectID INTEGER NOT NULL, changeType INTEGER NOT NULL, "
                       "updatedProperties TEXT, tombstoneRecordID TEXT, tombstoneRecordData BLOB, "
                       "PRIMARY KEY (transactionID, position)) WITHOUT ROWID"),
    };
}

// Walks a table's rows in slices of rebuildBatch rows (not ids, whatever gaps the ids leave), in id order: each
// slice is the ids in (from, to], of `rows` rows.
void forEachRowSlice(StoreConnection &connection, const QString &quotedTable,
                     const std::function<void(qint64 from, qint64 to, qint64 rows)> &slice)
{
    StoreStatement next = connection.prepare(
        QStringLiteral("SELECT max(id), count(*) FROM (SELECT id FROM %1 WHERE id > ? ORDER BY id LIMIT %2)")
            .arg(quotedTable)
            .arg(rebuildBatch));
    qint64 from = std::numeric_limits<qint64>::min();
    for (;;) {
        next.bind(1, qlonglong(from));
        const bool more = next.next() && !next.isNull(0);
        const qint64 to = more ? next.int64(0) : 0;
        const qint64 rows = more ? next.int64(1) : 0;
        next.reset();
        if (!more)
            return;
        slice(from, to, rows);
        from = to;
    }
}

// Fills a full-text index over the folded copies of every item in batches, telling the share done.
void fillSearchIndex(StoreConnection &connection, const QString &index, const Progress &progress)
{
    const qint64 total = connection.queryInt(QStringLiteral("SELECT count(*) FROM PasteItem"));
    qint64 done = 0;
    StoreStatement fill =
        connection.prepare(QStringLiteral("INSERT INTO %1(rowid, textFolded, titleFolded) SELECT id, textFolded, "
                                          "titleFolded FROM %2 WHERE id > ? AND id <= ? ORDER BY id")
                               .arg(index, QLatin1String(StoreSchema::searchContentView)));
    forEachRowSlice(connection, QStringLiteral("PasteItem"), [&](qint64 from, qint64 to, qint64 rows) {
        fill.bind(1, qlonglong(from));
        fill.bind(2, qlonglong(to));
        fill.run();
        fill.reset();
        done += rows;
        if (progress)
            progress(double(done) / double(total));
    });
}

// Version 2: the folded copies cover the first TextFolding::indexedLength code points of a text, and the
// trigram index keeps no positions (a search checks its candidates against the folded text).
void shrinkSearchIndex(StoreConnection &connection, const Progress &progress)
{
    connection.execute(QStringLiteral("DROP TRIGGER IF EXISTS PasteItemSearch_insert"));
    connection.execute(QStringLiteral("DROP TRIGGER IF EXISTS PasteItemSearch_delete"));
    connection.execute(QStringLiteral("DROP TRIGGER IF EXISTS PasteItemSearch_update"));
    connection.execute(QStringLiteral("DROP TABLE IF EXISTS PasteItemSearch"));
    for (const QString &attribute : {QStringLiteral("text"), QStringLiteral("title")})
        connection.execute(QStringLiteral("UPDATE PasteItem SET %1 = tavrelin_search_form(%2) WHERE %3")
                               .arg(EntityTable::quoted(EntityTable::foldedColumnName(attribute)),
                                    EntityTable::quoted(attribute), StoreSchema::longTextCondition(attribute)));
    for (const QString &statement : searchStatements())
        connection.execute(statement);
    // Filled when the rows are rebuilt (version 6).
    if (progress)
        progress(1);
}

// Version 3: the index of one- and two-character sequences.
void addShortSearchIndex(StoreConnection &connection, const Progress &progress)
{
    for (const QString &statement : shortSearchStatements())
        connection.execute(statement);
    if (progress)
        progress(1);
}

// Version 4: the items' text prefixes in a table of their own (filled when the rows are rebuilt), and the guard of
// the order.
void addTextPrefixAndOrderGuard(StoreConnection &connection, const Progress &progress)
{
    for (const QString &statement : textPrefixStatements() + orderGuardStatements())
        connection.execute(statement);
    if (progress)
        progress(1);
}

// Version 5: the indexes take in and let go of items through the search backlog rather than inside the save.
// Both are up to date here, so the backlog starts empty.
void deferSearchIndexWrites(StoreConnection &connection, const Progress &progress)
{
    for (const QString &index : {QStringLiteral("PasteItemSearch"), QStringLiteral("PasteItemShortSearch")}) {
        for (const QString &event : {QStringLiteral("insert"), QStringLiteral("delete"), QStringLiteral("update")})
            connection.execute(QStringLiteral("DROP TRIGGER IF EXISTS %1_%2").arg(index, event));
    }
    for (const QString &statement : SearchIndexBacklog::schemaStatements())
        connection.execute(statement);
    if (progress)
        progress(1);
}

QString columnType(AttributeDescription::Type type)
{
    switch (type) {
    case AttributeDescription::Double:
        return QStringLiteral("REAL");
    case AttributeDescription::String:
        return QStringLiteral("TEXT");
    case AttributeDescription::Binary:
        return QStringLiteral("BLOB");
    default:
        return QStringLiteral("INTEGER");
    }
}

QString sqlLiteral(const AttributeDescription &attribute)
{
    const QVariant stored = StoreSchema::toStorage(attribute, attribute.defaultValue);
    if (!stored.isValid())
        return QString();
    if (stored.typeId() == QMetaType::QString)
        return QLatin1Char('\'') + stored.toString().replace(QLatin1Char('\''), QStringLiteral("''")) +
               QLatin1Char('\'');
    return stored.toString();
}

EntityTable makeTable(const EntityDescription &entity)
{
    EntityTable table;
    table.entity = &entity;
    table.table = entity.name;
    QStringList select{QStringLiteral("id")};
    for (const AttributeDescription &attribute : entity.attributes) {
        table.slotColumns.append(int(table.columns.size()));
        table.columns.append(attribute.name);
    }
    for (const RelationshipDescription &relationship : entity.relationships) {
        if (relationship.isStored) {
            table.slotColumns.append(int(table.columns.size()));
            table.columns.append(relationship.name);
        } else {
            table.slotColumns.append(-1);
        }
    }
    for (const QString &column : std::as_const(table.columns))
        select.append(EntityTable::quoted(column));
    for (const QString &attribute : entity.searchableAttributes)
        table.foldedColumns.append(EntityTable::foldedColumnName(attribute));
    table.selectColumns = select.join(QStringLiteral(", "));
    if (entity.name == QLatin1String("PasteItem"))
        table.orderedKeys = {QStringLiteral("timestamp")};
    return table;
}

QString indexStatement(const QString &name, const QString &table, const QString &columns)
{
    return QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(name, EntityTable::quoted(table), columns);
}

// An index of a column most rows leave empty (sync's record names before the first upload, relationships): it
// holds the rows that have a value, which every lookup by a value can use.
QString sparseIndexStatement(const QString &name, const QString &table, const QString &column)
{
    return QStringLiteral("CREATE INDEX %1 ON %2 (%3) WHERE %3 IS NOT NULL")
        .arg(name, EntityTable::quoted(table), EntityTable::quoted(column));
}

// The values that can be large, in the order they close a row. A row's small values come first: SQLite reads a
// column by walking the row's payload up to it, through the overflow pages of every large value before it. The
// folded copies (at most TextFolding::indexedLength code points) and the title, which searches read, go before the
// values of unbounded size; the text, the largest of a plain copy, closes the row.
const QStringList &trailingColumns()
{
    static const QStringList columns{
        QStringLiteral("titleFolded"),    QStringLiteral("textFolded"),     QStringLiteral("title"),
        QStringLiteral("filterRuleData"), QStringLiteral("urlData"),        QStringLiteral("fileUrlData"),
        QStringLiteral("recordData"),     QStringLiteral("icon"),           QStringLiteral("thumbnailImage"),
        QStringLiteral("rtfData"),        QStringLiteral("pasteboardData"), QStringLiteral("text"),
    };
    return columns;
}

// An entity's columns as its table declares them (id first), small values in model order, then the large ones.
QList<QPair<QString, QString>> rowColumns(const EntityDescription &entity)
{
    QList<QPair<QString, QString>> columns;
    for (const AttributeDescription &attribute : entity.attributes) {
        QString column = EntityTable::quoted(attribute.name) + QLatin1Char(' ') + columnType(attribute.type);
        if (!attribute.isOptional) {
            column += QStringLiteral(" NOT NULL");
            const QString literal = sqlLiteral(attribute);
            if (!literal.isEmpty())
                column += QStringLiteral(" DEFAULT ") + literal;
        }
        columns.append({attribute.name, column});
    }
    for (const RelationshipDescription &relationship : entity.relationships) {
        if (!relationship.isStored)
            continue;
        columns.append({relationship.name,
                        QStringLiteral("%1 INTEGER REFERENCES %2(id) ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED")
                            .arg(EntityTable::quoted(relationship.name),
                                 EntityTable::quoted(relationship.destinationEntityName))});
    }
    for (const QString &attribute : entity.searchableAttributes) {
        const QString folded = EntityTable::foldedColumnName(attribute);
        columns.append({folded, EntityTable::quoted(folded) + QStringLiteral(" TEXT")});
    }
    const QStringList &trailing = trailingColumns();
    std::stable_sort(columns.begin(), columns.end(), [&trailing](const auto &a, const auto &b) {
        const qsizetype left = trailing.indexOf(a.first);
        const qsizetype right = trailing.indexOf(b.first);
        return (left < 0 ? -1 : left) < (right < 0 ? -1 : right);
    });
    columns.prepend({QStringLiteral("id"), QStringLiteral("id INTEGER PRIMARY KEY")});
    return columns;
}

QString entityTableStatement(const EntityDescription &entity, const QString &table)
{
    QStringList definitions;
    for (const auto &column : rowColumns(entity))
        definitions.append(column.second);
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(EntityTable::quoted(table), definitions.join(u", "));
}

// The item list's indexes: the All list and every item in time order, walked from their newest ends. Oldest first,
// so a new item joins at the right edge, where a page that fills is left full; at the left edge each split would
// leave two half-empty pages.
QStringList orderIndexStatements()
{
    return {indexStatement(QStringLiteral("PasteItem_allList"), QStringLiteral("PasteItem"),
                           QStringLiteral("\"removedFromAll\" DESC, \"timestamp\", id")),
            indexStatement(QStringLiteral("PasteItem_timestamp"), QStringLiteral("PasteItem"),
                           QStringLiteral("\"timestamp\", id"))};
}

// The indexes of the entities' tables.
QStringList entityIndexStatements()
{
    QStringList statements;
    for (const EntityDescription &entity : ManagedObjectModel::shared().entities()) {
        statements.append(
            sparseIndexStatement(entity.name + QStringLiteral("_recordID"), entity.name, QStringLiteral("recordID")));
        for (const RelationshipDescription &relationship : entity.relationships) {
            if (relationship.isStored && relationship.name != QLatin1String("list"))
                statements.append(sparseIndexStatement(entity.name + QLatin1Char('_') + relationship.name, entity.name,
                                                       relationship.name));
        }
    }
    statements.append(orderIndexStatements());
    // Most items are in no normal list.
    statements.append(QStringLiteral("CREATE INDEX PasteItem_list ON \"PasteItem\" (\"list\", \"timestamp\" DESC, "
                                     "id DESC) WHERE \"list\" IS NOT NULL"));
    statements.append(indexStatement(QStringLiteral("PasteItem_checksum"), QStringLiteral("PasteItem"),
                                     QStringLiteral("\"checksum\"")));
    statements.append(indexStatement(QStringLiteral("Application_bundleID"), QStringLiteral("Application"),
                                     QStringLiteral("\"bundleID\"")));
    return statements;
}

// What is kept beside the items and made from them: the search indexes and what they read, the text prefixes,
// the guard of the order and the search backlog.
QStringList derivedStatements()
{
    QStringList statements;
    statements.append(searchContentStatements());
    statements.append(searchStatements());
    statements.append(shortSearchStatements());
    statements.append(textPrefixStatements());
    statements.append(orderGuardStatements());
    statements.append(SearchIndexBacklog::schemaStatements());
    return statements;
}

// Fills the text-prefix table from the items in batches, telling the share done.
void fillTextPrefixes(StoreConnection &connection, const Progress &progress)
{
    const qint64 total = connection.queryInt(QStringLiteral("SELECT count(*) FROM PasteItem"));
    qint64 done = 0;
    qint64 last = connection.queryInt(QStringLiteral("SELECT coalesce(min(id), 1) - 1 FROM PasteItem"));
    StoreStatement fill = connection.prepare(
        QStringLiteral("INSERT INTO PasteItemTextPrefix (item, prefix, length) SELECT id, substr(\"text\", 1, %1), "
                       "\"textLength\" FROM PasteItem WHERE id > ? ORDER BY id LIMIT %2 RETURNING item")
            .arg(StoreSchema::textPrefixLength)
            .arg(rebuildBatch));
    while (done < total) {
        fill.bind(1, qlonglong(last));
        qint64 filled = 0;
        while (fill.next()) {
            last = std::max(last, fill.int64(0));
            ++filled;
        }
        fill.reset();
        if (filled == 0)
            break;
        done += filled;
        if (progress)
            progress(double(done) / double(total));
    }
}

// Moves an entity's rows into a table of the current layout in batches of ascending ids, each batch deleted from
// the old table as it goes, so the pages it frees take the next batches and the file does not grow by a copy.
void moveRows(StoreConnection &connection, const EntityDescription &entity, const Progress &progress)
{
    const QString table = EntityTable::quoted(entity.name);
    const QString rebuilt = EntityTable::quoted(entity.name + QStringLiteral("_rebuilt"));
    connection.execute(entityTableStatement(entity, entity.name + QStringLiteral("_rebuilt")));
    QStringList columns;
    QStringList values;
    for (const auto &column : rowColumns(entity)) {
        const QString name = EntityTable::quoted(column.first);
        columns.append(name);
        // A folded copy equal to the lower case of its original is left out (see searchContentStatements()).
        const qsizetype folded = column.first.endsWith(QLatin1String("Folded"))
                                     ? entity.searchableAttributes.indexOf(column.first.chopped(6))
                                     : -1;
        if (folded >= 0) {
            const QString original = EntityTable::quoted(entity.searchableAttributes.at(folded));
            values.append(QStringLiteral("CASE WHEN coalesce(%1, '') = coalesce(lower(%2), '') THEN NULL ELSE %1 END")
                              .arg(name, original));
        } else {
            values.append(name);
        }
    }
    const qint64 total = connection.queryInt(QStringLiteral("SELECT count(*) FROM %1").arg(table));
    StoreStatement move = connection.prepare(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 ORDER BY id "
                                                            "LIMIT %5 RETURNING id")
                                                 .arg(rebuilt, columns.join(u", "), values.join(u", "), table)
                                                 .arg(rebuildBatch));
    StoreStatement remove = connection.prepare(QStringLiteral("DELETE FROM %1 WHERE id <= ?").arg(table));
    qint64 done = 0;
    for (;;) {
        qint64 moved = 0;
        qint64 last = 0;
        while (move.next()) {
            last = std::max(last, move.int64(0));
            ++moved;
        }
        move.reset();
        if (moved == 0)
            break;
        remove.bind(1, qlonglong(last));
        remove.run();
        remove.reset();
        done += moved;
        if (progress && total > 0)
            progress(double(done) / double(total));
    }
    connection.execute(QStringLiteral("DROP TABLE %1").arg(table));
    connection.execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(rebuilt, table));
}

// Version 6: every table's large values close its rows, a folded copy equal to its original's lower case is left
// out, the sparse columns' indexes hold only the rows with a value, and the search indexes are made anew from the
// rows in one pass and their segments merged. Everything made from the items is dropped first and made again at the
// end; the rows keep their ids. The caller runs this with foreign keys off: moving a row out of a table would otherwise
// act on the rows that refer to it.
void rebuildRows(StoreConnection &connection, const Progress &progress)
{
    QStringList entityTables;
    for (const EntityDescription &entity : ManagedObjectModel::shared().entities())
        entityTables.append(QLatin1Char('\'') + entity.name + QLatin1Char('\''));
    QStringList drops;
    StoreStatement derived = connection.prepare(
        QStringLiteral("SELECT type, name FROM sqlite_master WHERE (type IN ('index', 'trigger') AND tbl_name IN "
                       "(%1) AND name NOT LIKE 'sqlite_autoindex_%') OR (type = 'view' AND name = '%2')")
            .arg(entityTables.join(u", "), QLatin1String(StoreSchema::searchContentView)));
    while (derived.next())
        drops.append(QStringLiteral("DROP %1 IF EXISTS %2")
                         .arg(derived.text(0).toUpper(), EntityTable::quoted(derived.text(1))));
    derived.reset();
    for (const QString &drop : std::as_const(drops))
        connection.execute(drop);
    for (const char *table : {"PasteItemSearch", "PasteItemShortSearch", "PasteItemTextPrefix", "PasteItemOrderGuard",
                              SearchIndexBacklog::table})
        connection.execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(table)));

    // Shares of the work: the rows of the items and their data, then the prefixes and the two search indexes.
    const auto &entities = ManagedObjectModel::shared().entities();
    const double rowShare = 0.5;
    const double indexShare = (1 - rowShare) / 4;
    const qint64 rows = [&] {
        qint64 count = 0;
        for (const EntityDescription &entity : entities)
            count +=
                connection.queryInt(QStringLiteral("SELECT count(*) FROM %1").arg(EntityTable::quoted(entity.name)));
        return std::max<qint64>(count, 1);
    }();
    qint64 movedRows = 0;
    for (const EntityDescription &entity : entities) {
        const qint64 count =
            connection.queryInt(QStringLiteral("SELECT count(*) FROM %1").arg(EntityTable::quoted(entity.name)));
        moveRows(connection, entity, [&](double done) {
            if (progress)
                progress(rowShare * (double(movedRows) + done * double(count)) / double(rows));
        });
        movedRows += count;
    }
    for (const QString &statement : entityIndexStatements() + derivedStatements())
        connection.execute(statement);
    auto share = [&progress, rowShare, indexShare](int part) {
        return [&progress, rowShare, indexShare, part](double done) {
            if (progress)
                progress(rowShare + indexShare * (double(part) + done));
        };
    };
    fillTextPrefixes(connection, share(0));
    fillSearchIndex(connection, QStringLiteral("PasteItemSearch"), share(1));
    fillSearchIndex(connection, QStringLiteral("PasteItemShortSearch"), share(2));
    // Filled in one pass, each index is left in many segments; merged now, the store is searched at full speed as
    // soon as it opens instead of after many idle steps.
    SearchIndexMerger(connection).mergeAllInTransaction(share(3));
}

// Whether a table of the store has a column of that name.
bool hasColumn(StoreConnection &connection, const QString &table, const QString &column)
{
    StoreStatement columns = connection.prepare(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"));
    columns.bind(1, table);
    columns.bind(2, column);
    const bool found = columns.next();
    columns.reset();
    return found;
}

// Version 7: the history keeps its changes keyed by their transaction and their position in it, the entity as a
// number, without an index of transactions beside. The rows move in batches in the order they were recorded, each
// taking as its position how far it is from its transaction's first row.
void compactHistory(StoreConnection &connection, const Progress &progress)
{
    if (!hasColumn(connection, QStringLiteral("HistoryChange"), QStringLiteral("position"))) {
        connection.execute(QStringLiteral("ALTER TABLE HistoryChange RENAME TO HistoryChange_former; CREATE INDEX "
                                          "IF NOT EXISTS HistoryChange_former_transaction ON HistoryChange_former "
                                          "(transactionID)"));
        for (const QString &statement : historyChangeStatements())
            connection.execute(statement);
        connection.execute(QStringLiteral(
            "INSERT INTO HistoryEntity (name) SELECT DISTINCT entity FROM HistoryChange_former ORDER BY entity"));
        const qint64 total = connection.queryInt(QStringLiteral("SELECT count(*) FROM HistoryChange_former"));
        StoreStatement move = connection.prepare(
            QStringLiteral("INSERT INTO HistoryChange (transactionID, position, entity, objectID, changeType, "
                           "updatedProperties, tombstoneRecordID, tombstoneRecordData) SELECT transactionID, c.rowid - "
                           "(SELECT min(rowid) FROM HistoryChange_former WHERE transactionID = c.transactionID), e.id, "
                           "objectID, changeType, updatedProperties, tombstoneRecordID, tombstoneRecordData FROM "
                           "HistoryChange_former AS c JOIN HistoryEntity AS e ON e.name = c.entity WHERE c.rowid > ? "
                           "ORDER BY c.rowid LIMIT %1 RETURNING 1")
                .arg(rebuildBatch));
        StoreStatement last =
            connection.prepare(QStringLiteral("SELECT max(rowid) FROM (SELECT rowid FROM HistoryChange_former WHERE "
                                              "rowid > ? ORDER BY rowid LIMIT %1)")
                                   .arg(rebuildBatch));
        qint64 from = 0;
        qint64 done = 0;
        for (;;) {
            last.bind(1, qlonglong(from));
            const bool more = last.next() && !last.isNull(0);
            const qint64 to = more ? last.int64(0) : 0;
            last.reset();
            if (!more)
                break;
            move.bind(1, qlonglong(from));
            while (move.next())
                ++done;
            move.reset();
            from = to;
            if (progress && total > 0)
                progress(0.9 * double(done) / double(total));
        }
        connection.execute(QStringLiteral("DROP TABLE HistoryChange_former"));
    }
    if (progress)
        progress(1);
}

// Version 8: the clipboard's bytes are kept deflated where that makes them smaller (StoredBytes). Each table with
// such values is rewritten in slices of its id range, the values only.
void packStoredValues(StoreConnection &connection, const Progress &progress)
{
    std::vector<std::pair<QString, QString>> columns;
    qint64 total = 0;
    for (const EntityDescription &entity : ManagedObjectModel::shared().entities()) {
        for (const AttributeDescription &attribute : entity.attributes) {
            if (!attribute.storesCompressed)
                continue;
            columns.emplace_back(EntityTable::quoted(entity.name), EntityTable::quoted(attribute.name));
            total += connection.queryInt(QStringLiteral("SELECT count(*) FROM %1").arg(columns.back().first));
        }
    }
    qint64 done = 0;
    for (const auto &[table, column] : columns) {
        StoreStatement pack = connection.prepare(
            QStringLiteral("UPDATE %1 SET %2 = tavrelin_pack(%2) WHERE id > ? AND id <= ? AND %2 IS NOT NULL")
                .arg(table, column));
        forEachRowSlice(connection, table, [&](qint64 from, qint64 to, qint64 rows) {
            pack.bind(1, qlonglong(from));
            pack.bind(2, qlonglong(to));
            pack.run();
            pack.reset();
            done += rows;
            if (progress && done < total)
                progress(double(done) / double(total));
        });
    }
    if (progress)
        progress(1);
}

// Version 9: the item list's indexes hold the items oldest first (see orderIndexStatements()).
void appendToOrderIndexes(StoreConnection &connection, const Progress &progress)
{
    const QStringList statements = orderIndexStatements();
    if (progress)
        progress(0);
    for (int i = 0; i < statements.size(); ++i) {
        connection.execute(
            QStringLiteral("DROP INDEX IF EXISTS %1")
                .arg(i == 0 ? QStringLiteral("PasteItem_allList") : QStringLiteral("PasteItem_timestamp")));
        connection.execute(statements.at(i));
        if (progress)
            progress(double(i + 1) / double(statements.size()));
    }
}

// Version 10: the checksums are kept as the bytes their digits spell (AttributeDescription::storesDigestAsBytes),
// converted in slices of rows with their index made anew after them.
void storeDigestsAsBytes(StoreConnection &connection, const Progress &progress)
{
    for (const EntityDescription &entity : ManagedObjectModel::shared().entities()) {
        for (const AttributeDescription &attribute : entity.attributes) {
            if (!attribute.storesDigestAsBytes)
                continue;
            const QString table = EntityTable::quoted(entity.name);
            const QString column = EntityTable::quoted(attribute.name);
            // Its index is made again at the end, rather than each entry moved.
            QStringList indexes;
            StoreStatement listed = connection.prepare(
                QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql "
                               "LIKE ?"));
            listed.bind(1, entity.name);
            listed.bind(2, QString(QStringLiteral("%(") + column + QStringLiteral(")%")));
            QStringList names;
            while (listed.next()) {
                names.append(listed.text(0));
                indexes.append(listed.text(1));
            }
            listed.reset();
            for (const QString &name : std::as_const(names))
                connection.execute(QStringLiteral("DROP INDEX %1").arg(EntityTable::quoted(name)));
            const qint64 total = connection.queryInt(QStringLiteral("SELECT count(*) FROM %1").arg(table));
            StoreStatement convert = connection.prepare(
                QStringLiteral("UPDATE %1 SET %2 = tavrelin_digest_bytes(%2) WHERE id > ? AND id <= ? AND typeof(%2) "
                               "= 'text'")
                    .arg(table, column));
            qint64 done = 0;
            forEachRowSlice(connection, table, [&](qint64 from, qint64 to, qint64 rows) {
                convert.bind(1, qlonglong(from));
                convert.bind(2, qlonglong(to));
                convert.run();
                convert.reset();
                done += rows;
                if (progress && total > 0)
                    progress(0.8 * double(done) / double(total));
            });
            for (const QString &index : std::as_const(indexes))
                connection.execute(index);
        }
    }
    if (progress)
        progress(1);
}

// Each step brings a store from version (index + 1) to (index + 2). A change of the model raises
// currentVersion() and adds the step that turns the previous schema into the new one.
const std::vector<std::function<void(StoreConnection &, const Progress &)>> &migrations()
{
    static const std::vector<std::function<void(StoreConnection &, const Progress &)>> steps{
        shrinkSearchIndex, addShortSearchIndex, addTextPrefixAndOrderGuard, deferSearchIndexWrites, rebuildRows,
        compactHistory,    packStoredValues,    appendToOrderIndexes,       storeDigestsAsBytes};
    return steps;
}

// How long each step takes against the others, for the share of progress it tells: the rebuild of version 6
// rewrites every row and index, the steps before it change the schema and a few long rows.
const std::vector<double> &migrationWeights()
{
    static const std::vector<double> weights{1, 1, 1, 1, 36, 2, 6, 1, 2};
    return weights;
}

} // namespace

const EntityTable &EntityTable::of(const EntityDescription &entity)
{
    static const std::vector<EntityTable> tables = [] {
        std::vector<EntityTable> result;
        for (const EntityDescription &description : ManagedObjectModel::shared().entities())
            result.push_back(makeTable(description));
        return result;
    }();
    return tables.at(size_t(entity.index));
}

QString EntityTable::quoted(const QString &identifier)
{
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

int StoreSchema::currentVersion()
{
    return 10;
}

QString StoreSchema::foldedExpression(const QString &attribute, const QString &row)
{
    const QString prefix = row.isEmpty() ? QString() : row + QLatin1Char('.');
    return QStringLiteral("coalesce(%1%2, lower(%1%3))")
        .arg(prefix, EntityTable::quoted(EntityTable::foldedColumnName(attribute)), EntityTable::quoted(attribute));
}

QVariant StoreSchema::storedFoldedCopy(const QString &original, const QString &folded)
{
    if (folded.size() != original.size())
        return folded;
    const char16_t *from = reinterpret_cast<const char16_t *>(original.constData());
    const char16_t *to = reinterpret_cast<const char16_t *>(folded.constData());
    for (qsizetype i = 0; i < original.size(); ++i) {
        const char16_t lowered = from[i] >= u'A' && from[i] <= u'Z' ? char16_t(from[i] + 32) : from[i];
        if (lowered != to[i])
            return folded;
    }
    return QVariant();
}

QString StoreSchema::longTextCondition(const QString &attribute)
{
    // Bytes, not characters: a superset of the texts longer than their folded copy that SQLite tells without
    // decoding them.
    return QStringLiteral("length(CAST(%1 AS BLOB)) > %2")
        .arg(EntityTable::quoted(attribute))
        .arg(TextFolding::indexedLength);
}

QString StoreSchema::longTextIndexName(const QString &attribute)
{
    return QStringLiteral("PasteItem_%1Long").arg(attribute);
}

QString StoreSchema::textPrefixExpression(const EntityDescription &entity, const QString &attribute, int prefixLength)
{
    if (entity.name != QLatin1String("PasteItem"))
        return {};
    if (attribute == QLatin1String("textLength"))
        return QStringLiteral("textPrefix.length");
    if (attribute == QLatin1String("text") && prefixLength > 0 && prefixLength <= textPrefixLength)
        return QStringLiteral("substr(textPrefix.prefix, 1, %1)").arg(prefixLength);
    return {};
}

QString StoreSchema::textPrefixJoin()
{
    // The items' own table leads, so the predicate picks the rows (through an index where one covers it) and
    // each row's prefix is then looked up by id.
    return QStringLiteral("CROSS JOIN PasteItemTextPrefix AS textPrefix ON textPrefix.item = \"PasteItem\".id");
}

QString StoreSchema::textPrefixItemColumn()
{
    return QStringLiteral("textPrefix.item");
}

QString StoreSchema::textPrefixItemRange()
{
    // One aggregate per select: each is then a single look at an end of the table, not a scan.
    return QStringLiteral(
        "SELECT (SELECT min(item) FROM PasteItemTextPrefix), (SELECT max(item) FROM PasteItemTextPrefix)");
}

QString StoreSchema::textPrefixSlice()
{
    return QStringLiteral("SELECT count(length) FROM PasteItemTextPrefix WHERE item > ? AND item <= ?");
}

QString StoreSchema::textPrefixesOf(const QString &idQuery)
{
    // SQLite reads the ids into a sorted set first and looks the prefixes up in ascending order, a forward walk
    // of their table (the disk reads ahead) rather than one lookup per row in the items' index order.
    return QStringLiteral("PasteItemTextPrefix AS textPrefix WHERE textPrefix.item IN (%1)").arg(idQuery);
}

void StoreSchema::markSaving(StoreConnection &connection, bool saving)
{
    connection
        .prepare(saving ? QStringLiteral("UPDATE PasteItemOrderGuard SET saving = 1")
                        : QStringLiteral("UPDATE PasteItemOrderGuard SET saving = 0"))
        .run();
}

QStringList StoreSchema::creationStatements()
{
    QStringList statements;
    for (const EntityDescription &entity : ManagedObjectModel::shared().entities())
        statements.append(entityTableStatement(entity, entity.name));
    statements.append(entityIndexStatements());
    statements.append(derivedStatements());

    // The store's own bookkeeping: its identity, row-id reservations and the persistent history.
    statements.append(QStringLiteral("CREATE TABLE StoreMetadata (key TEXT PRIMARY KEY, value) WITHOUT ROWID"));
    statements.append(QStringLiteral("CREATE TABLE HistoryTransaction (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                     "timestamp INTEGER NOT NULL, author TEXT, contextName TEXT)"));
    statements.append(historyChangeStatements());
    return statements;
}

void StoreSchema::createOrMigrate(StoreConnection &connection, const MigrationProgress &progress)
{
    // Rows are moved between tables while migrating: foreign keys would act on the rows that refer to them. The
    // setting holds outside transactions only.
    const bool migrating = connection.queryInt(QStringLiteral("PRAGMA user_version")) != currentVersion();
    if (migrating)
        connection.execute(QStringLiteral("PRAGMA foreign_keys=OFF; PRAGMA cache_size=-65536"));
    const auto restored = qScopeGuard([&connection, migrating] {
        if (!migrating)
            return;
        // Also while a failure unwinds (an interrupted migration's connection is not used again).
        try {
            connection.execute(QStringLiteral("PRAGMA foreign_keys=ON; PRAGMA cache_size=-2000"));
        } catch (const StoreError &) {
        }
    });
    connection.beginWrite();
    try {
        const int version = int(connection.queryInt(QStringLiteral("PRAGMA user_version")));
        if (version > currentVersion())
            throw StoreError(StoreError::IncompatibleVersion,
                             QStringLiteral("The store was written by a newer version of Tavrelin (store version %1, "
                                            "this version reads up to %2); it was left unchanged.")
                                 .arg(version)
                                 .arg(currentVersion()));
        if (version == 0) {
            if (connection.queryInt(QStringLiteral("SELECT count(*) FROM sqlite_master")) > 0)
                throw StoreError(StoreError::NotADatabase,
                                 QStringLiteral("The file holds a database that is not a Tavrelin store."));
            for (const QString &statement : creationStatements())
                connection.execute(statement);
            StoreStatement insert = connection.prepare(
                QStringLiteral("INSERT INTO StoreMetadata (key, value) VALUES ('storeIdentifier', ?)"));
            insert.bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces));
            insert.run();
        } else {
            // Progress is told for the whole migration, each step a share of it by its weight.
            const std::vector<double> &weights = migrationWeights();
            double total = 0;
            for (int from = version; from < currentVersion(); ++from)
                total += weights.at(size_t(from - 1));
            double before = 0;
            for (int from = version; from < currentVersion(); ++from) {
                const double weight = weights.at(size_t(from - 1));
                const Progress stepProgress = [&progress, before, weight, total](double done) {
                    if (progress)
                        progress((before + weight * std::clamp(done, 0.0, 1.0)) / total);
                };
                before += weight;
                try {
                    migrations().at(size_t(from - 1))(connection, stepProgress);
                } catch (const StoreError &error) {
                    if (error.code() == StoreError::Interrupted)
                        throw;
                    throw StoreError(StoreError::MigrationFailed,
                                     QStringLiteral("The store could not be migrated from version %1: %2")
                                         .arg(from)
                                         .arg(error.message()),
                                     error.sqliteCode());
                }
            }
        }
        if (version != currentVersion())
            connection.execute(QStringLiteral("PRAGMA user_version = %1").arg(currentVersion()));
        connection.commit();
    } catch (...) {
        connection.rollback();
        throw;
    }
    // A migration rewrites most of the file through the journal, which is given back once it is copied.
    if (migrating)
        connection.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

QVariant StoreSchema::toStorage(const AttributeDescription &attribute, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (attribute.type) {
    case AttributeDescription::Integer16:
    case AttributeDescription::Integer32:
    case AttributeDescription::Integer64:
        return QVariant(qlonglong(value.toLongLong()));
    case AttributeDescription::Boolean:
        return QVariant(qlonglong(value.toBool() ? 1 : 0));
    case AttributeDescription::Double:
        return QVariant(value.toDouble());
    case AttributeDescription::String:
        // Text kept as UTF-8 is bound as those bytes.
        if (value.metaType() == QMetaType::fromType<Utf8Text>())
            return value;
        if (attribute.storesDigestAsBytes)
            return StoredBytes::digestToStorage(value.toString());
        return QVariant(value.toString());
    case AttributeDescription::Date: {
        const QDateTime date = value.toDateTime();
        return date.isValid() ? QVariant(qlonglong(date.toMSecsSinceEpoch())) : QVariant();
    }
    case AttributeDescription::Binary:
        return QVariant(attribute.storesCompressed ? StoredBytes::pack(value.toByteArray()) : value.toByteArray());
    }
    return QVariant();
}

QVariant StoreSchema::fromStorage(const AttributeDescription &attribute, const QVariant &stored)
{
    if (!stored.isValid() || stored.isNull())
        return QVariant();
    switch (attribute.type) {
    case AttributeDescription::Integer16:
    case AttributeDescription::Integer32:
        return QVariant(int(stored.toLongLong()));
    case AttributeDescription::Integer64:
        return QVariant(qlonglong(stored.toLongLong()));
    case AttributeDescription::Boolean:
        return QVariant(stored.toLongLong() != 0);
    case AttributeDescription::Double:
        return QVariant(stored.toDouble());
    case AttributeDescription::String:
        return QVariant(attribute.storesDigestAsBytes ? StoredBytes::digestFromStorage(stored) : stored.toString());
    case AttributeDescription::Date:
        return QVariant(QDateTime::fromMSecsSinceEpoch(stored.toLongLong()));
    case AttributeDescription::Binary:
        return QVariant(attribute.storesCompressed ? StoredBytes::unpack(stored.toByteArray()) : stored.toByteArray());
    }
    return QVariant();
}
