// The tables, indexes and triggers made from the model, the SQL that reads and writes an entity's rows, and
// the steps that bring an older store up to the current schema version. Internal to TavrelinKit.
#pragma once

#include "TavrelinKit/EntityDescription.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class StoreConnection;

// One entity's table: its columns in model order (attributes, then stored to-one relationships), then
// the folded copies of its searchable attributes.
struct EntityTable
{
    const EntityDescription *entity = nullptr;
    QString table;
    QStringList columns;
    QStringList foldedColumns;
    // For each value slot of an object (attributes, then relationships) the column, or -1 when the
    // relationship is not stored in this table.
    QList<int> slotColumns;
    QString selectColumns; // "id", then the value columns (not the folded ones)
    // Keys whose order an index keeps (first sort keys that are cheap to walk).
    QStringList orderedKeys;

    static const EntityTable &of(const EntityDescription &entity);
    static QString quoted(const QString &identifier);
    static QString foldedColumnName(const QString &attribute) { return attribute + QStringLiteral("Folded"); }
};

class StoreSchema
{
public:
    // The version PRAGMA user_version carries for this schema.
    static int currentVersion();
    // The statements that make a new store of the current version.
    static QStringList creationStatements();
    // Told the share of a long migration step done, from 0 to 1.
    using MigrationProgress = std::function<void(double)>;
    // Creates the schema in an empty store or migrates an older one, inside one write transaction (an
    // interrupted migration leaves the store as it was and runs again at the next start). Throws
    // StoreError::IncompatibleVersion for a store newer than this build.
    static void createOrMigrate(StoreConnection &connection, const MigrationProgress &progress = {});
    // The view the search indexes read their texts through (id, textFolded, titleFolded).
    static constexpr const char *searchContentView = "PasteItemSearchContent";
    // An item's folded copy of `attribute` as searches compare it (of the row named `row`, or the table's own when
    // empty). A row leaves a copy empty that is the lower case of its original, which the expression makes again.
    static QString foldedExpression(const QString &attribute, const QString &row = QString());
    // The folded copy a row keeps of `original`: none (NULL) when it is the original in ASCII lower case.
    static QVariant storedFoldedCopy(const QString &original, const QString &folded);
    // The condition that holds for every row whose text in `attribute` is longer than its folded copy, and
    // the partial index of those rows.
    static QString longTextCondition(const QString &attribute);
    static QString longTextIndexName(const QString &attribute);
    // How many code points of each item's text PasteItemTextPrefix keeps beside its textLength.
    static constexpr int textPrefixLength = 256;
    // What reads `attribute` (or, with a prefixLength above 0, its first prefixLength code points) of an item
    // through textPrefixJoin() without reading the item's own row; empty when that table does not hold it.
    static QString textPrefixExpression(const EntityDescription &entity, const QString &attribute, int prefixLength);
    static QString textPrefixJoin();
    // The prefixes alone of the items whose ids `idQuery` selects, their item id in textPrefixItemColumn(): the
    // FROM and WHERE of a query in no particular order.
    static QString textPrefixesOf(const QString &idQuery);
    static QString textPrefixItemColumn();
    // The lowest and highest item id of the prefix table, and a count of its rows with an item id in (?1, ?2]:
    // reading a slice of it ahead of a walk.
    static QString textPrefixItemRange();
    static QString textPrefixSlice();
    // Marks the write transaction under way as the store's own save (see PasteItemOrderGuard), or ends the mark.
    static void markSaving(StoreConnection &connection, bool saving);

    // An attribute value as the store holds it (qlonglong, double, QString, QByteArray, invalid for none)
    // and back.
    static QVariant toStorage(const AttributeDescription &attribute, const QVariant &value);
    static QVariant fromStorage(const AttributeDescription &attribute, const QVariant &stored);
};
