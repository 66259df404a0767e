/*
 * Reads chosen attributes, or the first bytes of a binary value, without building objects when the
 * store alone can answer. fetchProperties takes text starts from the separate prefix table where
 * they are kept there, and runs one statement over the columns it collected. When only prefixes
 * are wanted, reader threads may run ahead of that statement and are joined before the call ends.
 * Both methods turn to the context's objects when unsaved changes could make the store's answer
 * stale: fetchProperties for the whole entity, binaryValuePrefix for the one object.
 */
#include "StoreReadAhead.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/ManagedObjectContextPrivate.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/PredicateCompiler.h"
#include "TavrelinKit/StoreConnection.h"
#include "TavrelinKit/StoreSchema.h"
#include "TavrelinKit/StoredBytes.h"

#include <QScopeGuard>
#include <sqlite3.h>

namespace {

// From this many items on, the prefix table is read ahead by several readers while it is walked: a table grown
// one capture at a time has its pages spread over the file.
constexpr qint64 readAheadItems = 50000;

// An empty vector means no reading ahead, and the caller needs no special case for it.
std::vector<std::thread> startReadingPrefixes(StoreConnection &connection)
{
    StoreStatement range = connection.prepare(StoreSchema::textPrefixItemRange());
    // The span of ids is measured, not the number of rows, so gaps count too: 1 to 50001 starts
    // the readers, 1 to 50000 does not. A null low end means there is no range to read.
    if (!range.next() || range.isNull(0) || range.int64(1) - range.int64(0) < readAheadItems)
        return {};
    const qint64 low = range.int64(0);
    const qint64 high = range.int64(1);
    // Both ends are copied out before the reset, since a column cannot be read after it.
    range.reset();
    return StoreReadAhead::start(connection, StoreSchema::textPrefixSlice(), low, high, StoreReadAhead::FromLowEnd);
}

// The first `length` code points, as the store's substr() counts them.
QString prefixOf(const QString &text, int length)
{
    // Counts UTF-16 units while the loop counts code points. For a letter, a surrogate pair and a
    // letter with length 2, it goes to 1 and then 3, so the pair is not split. A surrogate without
    // its partner counts as one point.
    qsizetype units = 0;
    for (int points = 0; units < text.size() && points < length; ++points)
        units +=
            text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate() ? 2 : 1;
    return text.left(units);
}

} // namespace

QList<FetchedProperties> ManagedObjectContext::fetchProperties(const FetchRequest &request,
                                                               const QList<PropertyToFetch> &properties)
{
    const EntityDescription *entity = ManagedObjectModel::shared().entity(request.entityName());
    if (!entity)
        throw StoreError(StoreError::InvalidRequest,
                         QStringLiteral("The model has no entity named %1").arg(request.entityName()));
    const EntityTable &table = EntityTable::of(*entity);
    const QString tableName = EntityTable::quoted(table.table);
    // The id is always column 0, so property i is read from column 1 + i. Columns are qualified by
    // table because the prefix join can bring in a second one.
    QStringList columns{tableName + QStringLiteral(".id")};
    QList<int> attributes;
    bool readsPrefixes = false;
    // Stays true when no properties are asked for, which is why it is tested together with
    // readsPrefixes below.
    bool readsOnlyPrefixes = true;
    for (const PropertyToFetch &property : properties) {
        const int index = entity->attributeIndex(property.attribute);
        if (index < 0 || table.slotColumns.value(index, -1) < 0)
            throw StoreError(StoreError::InvalidRequest,
                             QStringLiteral("%1 has no attribute %2").arg(entity->name, property.attribute));
        attributes.append(index);
        // The starts of texts and their lengths are kept apart from the large values that would have to be read
        // through to reach them in the item's row.
        const QString kept = StoreSchema::textPrefixExpression(*entity, property.attribute, property.prefixLength);
        // An empty expression means this start is not kept apart, so the value's own column is
        // used, cut by substr() if a prefix is wanted.
        if (!kept.isEmpty()) {
            readsPrefixes = true;
            columns.append(kept);
            continue;
        }
        readsOnlyPrefixes = false;
        const QString column = tableName + u'.' + EntityTable::quoted(table.columns.at(table.slotColumns.at(index)));
        columns.append(property.prefixLength > 0
                           ? QStringLiteral("substr(%1, 1, %2)").arg(column).arg(property.prefixLength)
                           : column);
    }

    QList<FetchedProperties> result;
    if (d->hasPendingChanges(entity->index)) {
        // The context's own changes decide which objects match and what they hold.
        const QList<ManagedObject *> objects = fetch(request);
        result.reserve(objects.size());
        for (const ManagedObject *object : objects) {
            FetchedProperties row{object->objectID(), {}};
            for (const PropertyToFetch &property : properties) {
                // No SQL runs on this path, so the cut that substr() would make is done by
                // prefixOf. A missing value stays invalid instead of becoming an empty text.
                const QVariant value = object->value(property.attribute);
                row.values.append(property.prefixLength > 0 && value.isValid()
                                      ? QVariant(prefixOf(value.toString(), property.prefixLength))
                                      : value);
            }
            result.append(std::move(row));
        }
        return result;
    }

    const CompiledPredicate where = PredicateCompiler::whereClause(*entity, request.predicate());
    // Negative numbers are taken as 0, which stands for no limit and no offset.
    const int limit = std::max(0, request.fetchLimit());
    const int offset = std::max(0, request.fetchOffset());
    QString sql;
    if (readsOnlyPrefixes && readsPrefixes && request.sortDescriptors().isEmpty() && limit == 0 && offset == 0) {
        // In no particular order, the prefixes are read in their table's own order once the matching ids are known.
        columns.first() = StoreSchema::textPrefixItemColumn();
        sql = QStringLiteral("SELECT %1 FROM %2")
                  .arg(columns.join(QStringLiteral(", ")),
                       StoreSchema::textPrefixesOf(
                           QStringLiteral("SELECT id FROM %1 WHERE %2").arg(tableName, where.sql)));
    } else {
        sql = QStringLiteral("SELECT %1 FROM %2 %3 WHERE %4 %5")
                  .arg(columns.join(QStringLiteral(", ")), tableName,
                       readsPrefixes ? StoreSchema::textPrefixJoin() : QString(), where.sql,
                       PredicateCompiler::orderClause(*entity, request.sortDescriptors()));
        // SQLite accepts OFFSET only after a LIMIT, and a negative LIMIT means none: offset 20
        // without a limit gives "LIMIT -1 OFFSET 20".
        if (limit > 0 || offset > 0)
            sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(limit > 0 ? limit : -1).arg(offset);
    }
    std::vector<std::thread> readers;
    if (readsOnlyPrefixes && readsPrefixes)
        readers = startReadingPrefixes(d->connection());
    // Destroying a thread that is still joinable ends the program, so the join must also happen
    // when preparing or stepping the statement throws. Declared after the vector, the guard runs
    // before the threads are destroyed.
    const auto joined = qScopeGuard([&] {
        for (std::thread &reader : readers)
            reader.join();
    });
    StoreStatement statement = d->connection().prepare(sql);
    statement.bindAll(where.bindings);
    while (statement.next()) {
        FetchedProperties row{ObjectID(*entity, statement.int64(0)), {}};
        row.values.reserve(attributes.size());
        for (int i = 0; i < attributes.size(); ++i)
            row.values.append(
                StoreSchema::fromStorage(entity->attributes.at(attributes.at(i)), statement.value(1 + i)));
        result.append(std::move(row));
    }
    return result;
}

// Gives at most `length` bytes, and an empty array when the id has no entity, the row is missing
// or there is no value. Damage and failed reads throw.
QByteArray ManagedObjectContext::binaryValuePrefix(const ObjectID &id, const QString &attribute, qsizetype length)
{
    const EntityDescription *entity = id.entity();
    if (!entity)
        return {};
    const int index = entity->attributeIndex(attribute);
    const EntityTable &table = EntityTable::of(*entity);
    if (index < 0 || entity->attributes.at(index).type != AttributeDescription::Binary ||
        table.slotColumns.value(index, -1) < 0)
        throw StoreError(StoreError::InvalidRequest,
                         QStringLiteral("%1 has no binary attribute %2").arg(entity->name, attribute));
    // An inserted or changed object holds what the store does not have yet. hasChanges() looks at
    // flags only, so an unchanged fault is not loaded and the store is read instead.
    if (const ManagedObject *object = d->registered(id); object && object->hasChanges())
        return object->value(attribute).toByteArray().left(length);

    sqlite3 *db = d->connection().handle();
    // The names go to sqlite3_blob_open unquoted because it takes plain names, not SQL. The 0
    // after the row id opens the value for reading only.
    sqlite3_blob *blob = nullptr;
    // Only the pages that hold the prefix are read. A missing row or a value that is not bytes (none) fails to
    // open, which is no value.
    if (sqlite3_blob_open(db, "main", table.table.toUtf8().constData(),
                          table.columns.at(table.slotColumns.at(index)).toUtf8().constData(), id.rowID(), 0,
                          &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        // The extended code separates a damaged store, which must not pass for a missing value,
        // from the ordinary failures that mean there is none.
        const int code = sqlite3_extended_errcode(db);
        if (StoreError::isDamage(code))
            throw d->connection().error(StoreError::FetchFailed, QStringLiteral("The store could not read a value"));
        return {};
    }
    const auto closed = qScopeGuard([blob] { sqlite3_blob_close(blob); });
    // The size as stored, which for a compressed value is the compressed size and not the length
    // of what it inflates to.
    const qint64 storedSize = sqlite3_blob_bytes(blob);
    const auto read = [blob](char *into, qint64 count, qint64 offset) {
        return sqlite3_blob_read(blob, into, int(count), int(offset)) == SQLITE_OK;
    };
    bool failed = false;
    QByteArray bytes;
    if (entity->attributes.at(index).storesCompressed) {
        // A compressed value is inflated only as far as the prefix reaches.
        bytes = StoredBytes::prefix(storedSize, length, read, &failed);
    } else {
        // SQLite refuses a read past the end of a blob, so the count is capped: asking for 100
        // bytes of a 40-byte value reads 40. An empty result skips the read and is no failure.
        bytes.resize(std::min<qsizetype>(length, storedSize));
        failed = !bytes.isEmpty() && !read(bytes.data(), bytes.size(), 0);
    }
    if (failed)
        throw d->connection().error(StoreError::FetchFailed, QStringLiteral("The store could not read a value"));
    return bytes;
}
