// The inner state of a context: its queue, connection, registered objects and unsaved changes. Internal to
// TavrelinKit.
#pragma once

#include "TavrelinKit/ContextQueue.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PredicateCompiler.h"
#include "TavrelinKit/StoreConnection.h"

#include <QSet>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

template <> struct std::hash<ObjectID>
{
    size_t operator()(const ObjectID &id) const noexcept { return qHash(id); }
};

class StoreStatement;

class ManagedObjectContextPrivate
{
public:
    ManagedObjectContextPrivate(ManagedObjectContext *context, PersistenceController *controller,
                                ManagedObjectContext::ConcurrencyType type, const QString &name, bool mergesChanges);
    ~ManagedObjectContextPrivate();

    static ManagedObjectContextPrivate *of(ManagedObjectContext *context) { return context->d.get(); }

    StoreConnection &connection();

    // Registration and values.
    void registerInserted(ManagedObject *object);
    ManagedObject *registered(const ObjectID &id) const;
    ManagedObject *registerFault(const ObjectID &id);
    void fulfill(ManagedObject *object);
    void fillFromRow(ManagedObject *object, const StoreStatement &row, int firstColumn);
    ManagedObject *materialize(const EntityDescription &entity, const StoreStatement &row);
    void turnIntoFault(ManagedObject *object);
    void forget(ManagedObject *object, bool goneFromStore);
    void objectChanged(ManagedObject *object);
    void objectLoaded();
    void trimIfNeeded();
    quint64 nextAccess() { return ++accessCounter; }

    // Relationships.
    ManagedObject *derivedToOne(const ManagedObject *object, const RelationshipDescription &relationship);
    QList<ManagedObject *> toMany(const ManagedObject *object, const RelationshipDescription &relationship);
    void clearOtherReferences(const RelationshipDescription &stored, const ManagedObject *target,
                              const ManagedObject *except);

    // Fetching with this context's unsaved changes taken into account.
    ObjectIDList fetchIDs(const FetchRequest &request, QList<ManagedObject *> *objects);
    ObjectIDPrefix fetchIDPrefix(const FetchRequest &request, int count);
    // A whole fetch or count of the items in their order answered through the store's ItemOrder: the list
    // conditions tested there, the rest of the predicate by one unordered query. Nothing when it cannot
    // answer; unsaved changes do not count.
    std::optional<ObjectIDList> fetchFromItemOrder(const EntityDescription &entity, const FetchRequest &request);
    std::optional<qint64> countFromItemOrder(const EntityDescription &entity, const FetchRequest &request);
    // The rows of the store (unsaved changes aside) that a compiled condition selects, in order.
    ObjectIDList selectIDs(const EntityDescription &entity, const CompiledPredicate &where, const QString &order,
                           int limit, int offset, QList<ManagedObject *> *objects);
    // The objects among the first `window` rows of the request's order that match it, at most `limit`, in
    // order with their sort keys. The first sort key must have an ordered index. Unsaved changes do not count.
    struct HeadMatches
    {
        std::vector<std::pair<qint64, QList<QVariant>>> rows;
        // The window held every row of the table.
        bool wholeTable = false;
    };
    HeadMatches headMatches(const FetchRequest &request, int window, qint64 limit);
    // The row ids of the items matching a predicate (conditions the item order tests aside), read in slices of
    // the ids on several connections at once when a text search picks the rows of a large store. The connection
    // must be in a read transaction. Nothing when the search does not pick the rows, the store is small, or a
    // save came between the readers; the caller then reads on its own. Ids may come twice.
    std::optional<std::vector<qint64>> slicedMatches(const EntityDescription &entity, const Predicate &predicate);
    // The head of the items' order that an ordered search of the items selects, at most `wanted` ids, read
    // through the store's ItemOrder a window at a time: the matches among each window's items are read from the
    // full-text indexes for the id ranges the window's items fill (and by their text for the few outside those),
    // so only the head's candidates are confirmed. With `mostWalked` the walk stops after about that many items,
    // and an order not read yet or in use elsewhere is not waited for. Nothing when the order cannot answer, the
    // search does not pick the rows, or the ids do not follow the order.
    struct OrderedHead
    {
        std::vector<qint64> ids;
        // Every item of the order was looked at.
        bool wholeOrder = false;
    };
    std::optional<OrderedHead> headFromItemOrder(const EntityDescription &entity, const FetchRequest &request,
                                                 qint64 wanted, qint64 mostWalked);
    // The rows of a search the trigram index finds in few rows, sorted: the index's matches, the items waiting
    // for it and the long texts not known to lack the text beyond their copies, each tested by its text.
    ObjectIDList selectFewMatches(const EntityDescription &entity, const FetchRequest &request,
                                  const CompiledPredicate &where, int limit, int offset,
                                  QList<ManagedObject *> *result);
    // Whether the trigram index holds many rows for a query.
    bool hasManyIndexMatches(const EntityDescription &entity, const QString &searchQuery, int many = 0);
    void loadObjects(const EntityDescription &entity, const ObjectIDList &ids, QList<ManagedObject *> *objects);
    bool hasPendingChanges(int entityIndex) const;

    // Saving.
    void save();
    // Brings registered objects up to date with transactions saved elsewhere (those this context saved
    // itself are skipped) and reports all of them through objectsDidChange.
    void mergeTransactions(const QList<QPair<qint64, ChangeSet>> &transactions, bool invalidatesAllObjects);
    void refreshUnchangedValues(ManagedObject *object);

    ManagedObjectContext *q;
    PersistenceController *controller;
    ManagedObjectContext::ConcurrencyType type;
    QString name;
    QString author;
    bool mergesChanges;
    std::shared_ptr<ContextQueue> queue;
    std::unique_ptr<StoreConnection> storeConnection;
    std::function<bool()> interruptCheck;
    std::function<void()> willWriteCheck;
    bool pooledConnection = false;

    std::unordered_map<ObjectID, std::unique_ptr<ManagedObject>> objects;
    // Objects deleted or gone from the store stay allocated until the context is reset, so pointers held
    // elsewhere (a cell, a snapshot being applied) never dangle.
    std::vector<std::unique_ptr<ManagedObject>> graveyard;
    QList<ManagedObject *> inserted;
    QSet<ManagedObject *> updated;
    QList<ManagedObject *> deleted;
    quint64 accessCounter = 0;
    int loadedCount = 0;
    // Raised above the limit of loaded objects while objects with unsaved changes hold the loaded count up.
    int trimThreshold = 0;
    // Transactions this context saved that are not yet merged; their objects are current here already.
    QSet<qint64> ownTransactions;
};
