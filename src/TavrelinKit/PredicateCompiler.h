// Turns predicates and sort descriptors into SQL over an entity's table, every value a bound parameter, and
// evaluates predicate leaves on objects in memory with the same meaning. Internal to TavrelinKit.
#pragma once

#include "TavrelinKit/EntityDescription.h"
#include "TavrelinKit/FetchRequest.h"
#include "TavrelinKit/Predicate.h"

#include <QString>
#include <QVariant>

class ManagedObject;

struct CompiledPredicate
{
    QString sql;
    QVariantList bindings;
    // The trigram-index queries the condition uses, each the value bound for its MATCH.
    QStringList searchQueries;
    // The columns of the entity's table that the condition reads (each a select-list item under the column's name).
    QStringList columns;
    // Whether the condition looks for text in a column (through the index or by reading the text).
    bool searchesText = false;
    // When the whole condition is "the row id is in one of these sets": each set's SELECT of row ids with its
    // bindings, to read without the table. Read so, they may also name deleted items whose texts wait in the
    // search backlog for their removal from the index.
    QStringList idSources;
    QList<QVariantList> idSourceBindings;
    // Whether a text search in the top-level conjunction picks the rows, so that a statement of this condition
    // reads the rows the search's index names and no others.
    bool searchPicksRows = false;
    // When a search through the trigram index picks the rows: the value its MATCH is bound to, and a SELECT of
    // the other rows it may pick (items the index has not taken in yet, texts longer than their folded copy),
    // which has no parameters and may name a row twice. The rows are those and the index's matches, each still to be
    // confirmed.
    QString pickingSearchQuery;
    QString pickingOtherRows;
    // The folded text that search looks for and the attributes it looks in.
    QString pickingNeedle;
    QStringList pickingAttributes;
};

class PredicateCompiler
{
public:
    enum SearchPlan
    {
        // Substring conditions use the trigram index, whose matches are then looked up and ordered.
        IndexedSearch,
        // The same, but the rows are walked in the order of an index and only tested against the matches.
        OrderedIndexedSearch,
        // Substring conditions scan the folded text of each row; for a few rows at the head of an order.
        ScanSearch,
        // As ScanSearch, for rows known to hold no text longer than its folded copy: only the copies are read.
        CopyScanSearch,
        // As IndexedSearch, and searches for one or two characters use the index of such sequences; for rows
        // read without an order.
        UnorderedSearch,
    };

    // A condition for the WHERE clause. Throws StoreError::InvalidRequest for unknown keys and values that
    // do not fit their key.
    // With `slicedByID` the condition holds for the rows with an id in the slice (?1, ?2] only as far as its
    // full-text indexes go: their queries read just the slice. A statement of it names ?1 and ?2 before the
    // condition and binds the condition's own values (and each id source's) from 3 on.
    static CompiledPredicate whereClause(const EntityDescription &entity, const Predicate &predicate,
                                         SearchPlan plan = IndexedSearch, bool slicedByID = false);
    // "ORDER BY ..." with the id as the last key. With `sortsRows` no index gives the order: the rows are found
    // first and then sorted, which is the fast way for few matches that an index walk would look for long.
    static QString orderClause(const EntityDescription &entity, const QList<SortDescriptor> &sortDescriptors,
                               bool sortsRows = false);
    // The columns of the sort keys, to select beside the id.
    static QStringList sortColumns(const EntityDescription &entity, const QList<SortDescriptor> &sortDescriptors);

    static bool evaluateLeaf(const Predicate &predicate, const ManagedObject *object);
    // The value of a sort or predicate key of an object as the store would hold it.
    static QVariant storedValue(const ManagedObject *object, const QString &key);
    // Orders stored values as SQLite does: none, numbers, texts (by their UTF-8 bytes), data.
    static int compareStored(const QVariant &a, const QVariant &b);
    // The order of two objects under the sort descriptors (ids last); negative when a comes first.
    static int compareObjects(const QList<QVariant> &aKeys, qint64 aID, const QList<QVariant> &bKeys, qint64 bID,
                              const QList<SortDescriptor> &sortDescriptors);
};
