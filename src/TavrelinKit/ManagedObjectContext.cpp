/*
 * Keeps managed objects in step with the rows of an SQLite store: it reads rows into objects,
 * tracks unsaved changes, answers fetches and writes what is pending in one transaction. An object
 * can be a fault, known by its id alone, until it is filled from its row. Fetches compile the
 * predicate, then choose between the item order, a scan of the order's head, the text index and a
 * plain select; pending changes of the fetched entity force a merge in memory instead. A save
 * records its changes as history; mergeTransactions refreshes only what others wrote.
 */
#include "TavrelinKit/ManagedObjectContext.h"

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Logger.h"
#include "TavrelinKit/LongTextSearch.h"
#include "TavrelinKit/ManagedObjectContextPrivate.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/PersistenceControllerPrivate.h"
#include "TavrelinKit/PredicateCompiler.h"
#include "TavrelinKit/SearchIndexBacklog.h"
#include "TavrelinKit/StoreSchema.h"
#include "TavrelinKit/StoreSlicedRead.h"
#include "TavrelinKit/TextFolding.h"
#include "TavrelinKit/Utf8Text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <exception>
#include <limits>
#include <sqlite3.h>
#include <unordered_set>

namespace {
const Logger &log()
{
    static const Logger logger(QStringLiteral("ManagedObjectContext"));
    return logger;
}

// Unchanged objects whose values stay cached; beyond this the least recently read ones drop their values
// (the objects themselves stay valid and read again when used).
constexpr int loadedObjectLimit = 4000;
// The rows at the head of an order that a search scans before it asks the trigram index.
constexpr int headWindow = 800;
// The longest head a search for the first rows scans when the matches in the first window are dense enough.
constexpr int longHeadWindow = 4000;
// From this many index matches on, a search walks the order's index instead of sorting the matches.
constexpr int manyMatches = 2000;
// Up to this many index matches, a search for the first rows looks them up and sorts them before anything else.
constexpr int fewMatches = 400;
// A search whose matches are at least one in this many rows is dense.
constexpr int denseShare = 4;
// Rows of a result's head that fill the panel's list even when it is tall.
constexpr int headScreenful = 50;
// The items of the order a first page reads through at most, so that a sparse text never holds up the main thread.
constexpr qint64 firstPageWalk = 50000;

// Hands out a reference, so callers need no null test: an unknown name ends in an InvalidRequest
// error before they build any statement.
const EntityDescription &entityNamed(const QString &name)
{
    const EntityDescription *entity = ManagedObjectModel::shared().entity(name);
    if (!entity)
        throw StoreError(StoreError::InvalidRequest, QStringLiteral("The model has no entity named %1").arg(name));
    return *entity;
}

// A text kept as its UTF-8 bytes is counted and folded from them, never decoded whole.
qint64 characterCountOf(const QVariant &text)
{
    if (text.metaType() == QMetaType::fromType<Utf8Text>())
        return TextFolding::characterCount(QByteArrayView(text.value<Utf8Text>().bytes()));
    return TextFolding::characterCount(text.toString());
}

QString searchFormOf(const QVariant &text)
{
    // Of a text kept as bytes, no more than the first indexedLength characters are decoded for
    // folding, so a text of many megabytes costs no more here than one of that length.
    if (text.metaType() == QMetaType::fromType<Utf8Text>())
        return TextFolding::searchForm(text.value<Utf8Text>().left(TextFolding::indexedLength));
    return TextFolding::searchForm(text.toString());
}

// The folded copy as the row keeps it: none where it is the text's lower case.
QVariant storedSearchFormOf(const QVariant &text)
{
    const QString folded = searchFormOf(text);
    if (text.metaType() == QMetaType::fromType<Utf8Text>()) {
        // Points at the text inside the variant instead of copying it out; the reference holds for
        // as long as `text` does.
        const Utf8Text &utf8 = *static_cast<const Utf8Text *>(text.constData());
        // Longer than the folded copy covers (a code point takes at most four bytes): the copy is kept.
        if (utf8.bytes().size() > 4 * TextFolding::indexedLength)
            return folded;
        // Reached by texts short enough for the copy to cover. Were indexedLength 100, a text of
        // 400 bytes would still come here, while one of 401 bytes holds at least 101 code points
        // and has had its copy returned above.
        return StoreSchema::storedFoldedCopy(utf8.toString(), folded);
    }
    return StoreSchema::storedFoldedCopy(text.toString(), folded);
}

// Slots number an entity's attributes first and its relationships after them: with 10 attributes,
// slot 12 is relationship 2. A relationship is stored as the row id of its target, and an empty
// one as a null.
QVariant slotStorage(const EntityDescription &entity, int slot, const QVariant &value)
{
    const int attributes = int(entity.attributes.size());
    if (slot < attributes)
        return StoreSchema::toStorage(entity.attributes.at(slot), value);
    const ObjectID id = value.value<ObjectID>();
    return id.isNull() ? QVariant() : QVariant(qlonglong(id.rowID()));
}

// Splits a predicate's top-level conjunction into the comparisons that the item order tests and the rest.
void splitForItemOrder(const EntityDescription &entity, const Predicate &predicate,
                       std::vector<ItemOrder::Condition> &conditions, QList<Predicate> &rest)
{
    // The conditions and the rest together must mean the same as the predicate, which is why
    // nothing but an And is taken apart: a part moved out of an Or would change the result. For a
    // given list, removedFromAll equal to false and a text search, two conditions come out and the
    // text search lands in `rest`.
    switch (predicate.kind()) {
    case Predicate::True:
        return;
    case Predicate::And:
        for (const Predicate &part : predicate.subpredicates())
            splitForItemOrder(entity, part, conditions, rest);
        return;
    case Predicate::Comparison: {
        const bool removed = predicate.key() == QLatin1String("removedFromAll");
        // These two keys are taken out for equality and inequality alone; with another operator
        // they fall through to `rest` and are left to SQL.
        if ((removed || predicate.key() == QLatin1String("list")) &&
            (predicate.op() == Predicate::Equal || predicate.op() == Predicate::NotEqual)) {
            ItemOrder::Condition condition;
            condition.column = removed ? ItemOrder::Condition::RemovedFromAll : ItemOrder::Condition::List;
            condition.equal = predicate.op() == Predicate::Equal;
            const QVariant value = predicate.value();
            // A comparison with null sets no value on the condition. Otherwise a list is given by
            // its row id and the flag in the form the store keeps it.
            if (value.isValid() && !value.isNull()) {
                condition.value = removed
                                      ? StoreSchema::toStorage(*entity.attribute(predicate.key()), value).toLongLong()
                                      : value.value<ObjectID>().rowID();
            }
            conditions.push_back(condition);
            return;
        }
        break;
    }
    default:
        break;
    }
    rest.append(predicate);
}

// A request the item order can take part in: the conditions it tests itself and the rest of the predicate.
struct ItemOrderRequest
{
    std::vector<ItemOrder::Condition> conditions;
    QList<Predicate> rest;
};

// None when the request is not about the items, not in their time order where `inTimeOrder` asks for it, or the
// connection is inside a transaction of its own, whose snapshot the order may not match.
std::optional<ItemOrderRequest> itemOrderRequest(const EntityDescription &entity, const FetchRequest &request,
                                                 const StoreConnection &store, bool inTimeOrder)
{
    if (entity.name != QLatin1String("PasteItem"))
        return std::nullopt;
    // Asking for exactly one sort key matters: a second key would order items of equal time in its
    // own way. A count passes `inTimeOrder` as false, since the number of rows is the same in any
    // order.
    const QList<SortDescriptor> sorts = request.sortDescriptors();
    if (inTimeOrder && (sorts.size() != 1 || sorts.first().key != QLatin1String("timestamp")))
        return std::nullopt;
    if (store.inTransaction())
        return std::nullopt;
    ItemOrderRequest split;
    splitForItemOrder(entity, request.predicate(), split.conditions, split.rest);
    return split;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// ManagedObjectContextPrivate

ManagedObjectContextPrivate::ManagedObjectContextPrivate(ManagedObjectContext *context,
                                                         PersistenceController *controller,
                                                         ManagedObjectContext::ConcurrencyType type,
                                                         const QString &name, bool mergesChanges)
    : q(context), controller(controller), type(type), name(name), mergesChanges(mergesChanges)
{
    // A main-queue context keeps a null `queue`; perform, performAndWait and isOnQueue take that
    // as the sign to use the main thread.
    if (type == ManagedObjectContext::PrivateQueueConcurrencyType)
        queue = ContextQueue::create(name);
}

// Destroys the objects, the forgotten ones in the graveyard included, before the connection goes.
// A connection was acquired from the controller, so it is handed back there; a context that was
// not used to read or write has none to return.
ManagedObjectContextPrivate::~ManagedObjectContextPrivate()
{
    objects.clear();
    graveyard.clear();
    if (storeConnection)
        controller->d->releaseConnection(std::move(storeConnection));
}

// Takes a connection from the controller on first use and keeps it for the context's life, while
// requireLoaded is asked on every call. An interrupt check set before the connection existed is
// passed on here; one set later reaches it through setInterruptCheck.
StoreConnection &ManagedObjectContextPrivate::connection()
{
    controller->d->requireLoaded();
    if (!storeConnection) {
        storeConnection = controller->d->acquireConnection();
        if (interruptCheck)
            storeConnection->setInterruptCheck(interruptCheck);
    }
    return *storeConnection;
}

// Takes ownership of the object, whose id must be new to this context: the assignment would
// destroy an object already held under it. The loaded count is not raised here; save() does that
// once the object has a row.
void ManagedObjectContextPrivate::registerInserted(ManagedObject *object)
{
    objects[object->objectID()] = std::unique_ptr<ManagedObject>(object);
    inserted.append(object);
    object->m_lastAccess = nextAccess();
}

// Looks in this context alone and reads nothing, so a null answer says nothing about whether the
// store has the row.
ManagedObject *ManagedObjectContextPrivate::registered(const ObjectID &id) const
{
    const auto it = objects.find(id);
    return it == objects.end() ? nullptr : it->second.get();
}

// Makes an object that knows its id but holds no values, without asking the store whether the row
// exists. Call it after registered() found nothing, because the assignment replaces, and so
// destroys, an object held under the same id. The map owns the new object.
ManagedObject *ManagedObjectContextPrivate::registerFault(const ObjectID &id)
{
    const EntityDescription *entity = id.entity();
    if (!entity || id.isNull())
        return nullptr;
    ManagedObject *object = entity->makeObject(q, id);
    objects[id] = std::unique_ptr<ManagedObject>(object);
    return object;
}

// Copies a row into the object's values. `firstColumn` is where the entity's own columns begin, 1
// for the selects here, which put the id first. A slot without a column, or a relationship that is
// null in the row, is left as an invalid variant. The flags of changed slots are not touched,
// which refreshUnchangedValues relies on.
void ManagedObjectContextPrivate::fillFromRow(ManagedObject *object, const StoreStatement &row, int firstColumn)
{
    const EntityDescription &entity = object->entity();
    const EntityTable &table = EntityTable::of(entity);
    const int attributes = int(entity.attributes.size());
    const int slots = int(attributes + entity.relationships.size());
    object->m_values.assign(size_t(slots), QVariant());
    for (int slot = 0; slot < slots; ++slot) {
        const int column = table.slotColumns.at(slot);
        if (column < 0)
            continue;
        if (slot < attributes) {
            object->m_values[size_t(slot)] =
                StoreSchema::fromStorage(entity.attributes.at(slot), row.value(firstColumn + column));
        } else if (!row.isNull(firstColumn + column)) {
            const RelationshipDescription &relationship = entity.relationships.at(slot - attributes);
            object->m_values[size_t(slot)] =
                QVariant::fromValue(ObjectID(*relationship.destinationEntity(), row.int64(firstColumn + column)));
        }
    }
    // Only the step from fault to loaded is counted, so filling an object that already had values
    // leaves loadedCount alone.
    if (object->m_fault) {
        object->m_fault = false;
        objectLoaded();
    }
}

// Reads the values of a fault on demand and does nothing for a loaded object. Afterwards the
// values have one entry for each slot whatever happened: those of the row, or nulls when the row
// is gone or the read failed.
void ManagedObjectContextPrivate::fulfill(ManagedObject *object)
{
    if (!object->m_fault)
        return;
    const EntityDescription &entity = object->entity();
    const EntityTable &table = EntityTable::of(entity);
    try {
        StoreStatement row = connection().prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?")
                                                      .arg(table.selectColumns, EntityTable::quoted(table.table)));
        row.bind(1, qlonglong(object->objectID().rowID()));
        if (row.next()) {
            fillFromRow(object, row, 1);
        } else {
            // No row: the object reads as nulls and stops being a fault, so later reads do not ask
            // the store again. The mark lets object() answer null for its id, and materialize()
            // revive it if the row turns up.
            object->m_values.assign(size_t(entity.attributes.size() + entity.relationships.size()), QVariant());
            object->m_fault = false;
            object->m_goneFromStore = true;
        }
    } catch (const StoreError &error) {
        // Readers cannot fail loudly; the object stays a fault and is read again on the next use.
        log().error(u"Could not read %1: %2", object->objectID().toString(), error.message());
        // Full size, so that a slot number stays a valid index even while the object is still a
        // fault.
        object->m_values.assign(size_t(entity.attributes.size() + entity.relationships.size()), QVariant());
    }
}

// Turns a row into the context's one object for that id. The row must hold the id in column 0 and
// the entity's columns after it. An object that is already loaded keeps its values even if the row
// differs, so a fetch does not overwrite unsaved changes; newer values come in through
// mergeTransactions or a refresh.
ManagedObject *ManagedObjectContextPrivate::materialize(const EntityDescription &entity, const StoreStatement &row)
{
    const ObjectID id(entity, row.int64(0));
    ManagedObject *object = registered(id);
    if (!object)
        object = registerFault(id);
    // An object once marked gone was not a fault, so it is made one first: fillFromRow then counts
    // it as newly loaded.
    if (object->m_fault || object->m_goneFromStore) {
        object->m_goneFromStore = false;
        object->m_fault = true;
        fillFromRow(object, row, 1);
    }
    object->m_lastAccess = nextAccess();
    return object;
}

// Drops the values but keeps the object and its place in the map, so pointers to it stay valid and
// the next use reads the row. The flags of changed slots stay as they are; a caller that gives up
// changes clears them itself. A second call does nothing, which keeps loadedCount from falling
// twice.
void ManagedObjectContextPrivate::turnIntoFault(ManagedObject *object)
{
    if (object->m_fault)
        return;
    object->m_values.clear();
    object->m_fault = true;
    object->m_goneFromStore = false;
    --loadedCount;
}

// Takes the object out of the pending lists and out of the map, but moves it to the graveyard
// instead of destroying it, since callers may still hold the pointer. It lives there until reset()
// or the context's end. Once set, the mark for a row that is gone is not taken back here.
void ManagedObjectContextPrivate::forget(ManagedObject *object, bool goneFromStore)
{
    inserted.removeOne(object);
    updated.remove(object);
    deleted.removeOne(object);
    object->m_goneFromStore = object->m_goneFromStore || goneFromStore;
    std::fill(object->m_changed.begin(), object->m_changed.end(), false);
    const auto it = objects.find(object->objectID());
    // The id may by now belong to another object, or to none; only an entry that holds this very
    // object is moved.
    if (it != objects.end() && it->second.get() == object) {
        graveyard.push_back(std::move(it->second));
        objects.erase(it);
    }
}

void ManagedObjectContextPrivate::objectChanged(ManagedObject *object)
{
    updated.insert(object);
}

void ManagedObjectContextPrivate::objectLoaded()
{
    ++loadedCount;
    if (loadedCount > std::max(loadedObjectLimit, trimThreshold))
        trimIfNeeded();
}

// Turns the least recently read half of the unchanged objects into faults. With 4001 loaded
// objects, none changed, 2000 are dropped and 2001 stay; the threshold becomes 4002, so the next
// trim comes with the 4003rd. The map itself is not altered, only what its objects hold.
void ManagedObjectContextPrivate::trimIfNeeded()
{
    std::vector<ManagedObject *> candidates;
    for (const auto &entry : objects) {
        ManagedObject *object = entry.second.get();
        // An object with changes must keep its values: they exist nowhere else until the save.
        if (!object->m_fault && !object->hasChanges())
            candidates.push_back(object);
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const ManagedObject *a, const ManagedObject *b) { return a->m_lastAccess < b->m_lastAccess; });
    const size_t drop = candidates.size() / 2;
    for (size_t i = 0; i < drop; ++i)
        turnIntoFault(candidates[i]);
    loadedCount = 0;
    for (const auto &entry : objects) {
        if (!entry.second->m_fault)
            ++loadedCount;
    }
    // Objects with unsaved changes stay loaded. While they hold the count above the limit, the next look waits until
    // as many more objects were loaded, so a large unsaved change does not make every load a walk through them all.
    trimThreshold = loadedCount * 2;
}

// Finds the one object at the other end of a relationship whose key lives in the other table, by
// asking which object refers to this one. Going through fetchIDs makes unsaved changes count. The
// answer is null when nothing refers here or the relationship has no inverse.
ManagedObject *ManagedObjectContextPrivate::derivedToOne(const ManagedObject *object,
                                                         const RelationshipDescription &relationship)
{
    const RelationshipDescription *inverse = relationship.inverseRelationship();
    if (!inverse)
        return nullptr;
    FetchRequest request(relationship.destinationEntityName);
    request.setPredicate(Predicate::compare(inverse->name, Predicate::Equal, object));
    request.setFetchLimit(1);
    QList<ManagedObject *> found;
    fetchIDs(request, &found);
    return found.value(0);
}

// The same question as derivedToOne without the limit. It is asked anew on each call, so the list
// reflects unsaved changes at that moment and is not updated afterwards.
QList<ManagedObject *> ManagedObjectContextPrivate::toMany(const ManagedObject *object,
                                                           const RelationshipDescription &relationship)
{
    const RelationshipDescription *inverse = relationship.inverseRelationship();
    if (!inverse)
        return {};
    FetchRequest request(relationship.destinationEntityName);
    request.setPredicate(Predicate::compare(inverse->name, Predicate::Equal, object));
    QList<ManagedObject *> found;
    fetchIDs(request, &found);
    return found;
}

// Empties the stored reference to `target` in every object that holds it except `except`, so that
// at most that one keeps it. The holders are fetched as objects, because the change is made on
// them and reaches the store with the next save like any other.
void ManagedObjectContextPrivate::clearOtherReferences(const RelationshipDescription &stored,
                                                       const ManagedObject *target, const ManagedObject *except)
{
    const RelationshipDescription *inverse = stored.inverseRelationship();
    if (!inverse)
        return;
    FetchRequest request(inverse->destinationEntityName);
    request.setPredicate(Predicate::compare(stored.name, Predicate::Equal, target));
    QList<ManagedObject *> holders;
    fetchIDs(request, &holders);
    // All holders are of one entity, so the index is looked up once; the -1 for an empty list is
    // not used, as the loop then has nothing to do.
    const int index = holders.isEmpty() ? -1 : holders.first()->entity().relationshipIndex(stored.name);
    for (ManagedObject *holder : std::as_const(holders)) {
        if (holder != except)
            holder->setStoredRelationshipID(index, ObjectID());
    }
}

// Asked per entity so that unsaved changes to one entity do not slow down fetches of another. A
// true answer sends a fetch to the merge in memory, because the store's answer alone would be out
// of date.
bool ManagedObjectContextPrivate::hasPendingChanges(int entityIndex) const
{
    for (const ManagedObject *object : inserted) {
        if (object->entity().index == entityIndex)
            return true;
    }
    for (const ManagedObject *object : updated) {
        if (object->entity().index == entityIndex)
            return true;
    }
    for (const ManagedObject *object : deleted) {
        if (object->entity().index == entityIndex)
            return true;
    }
    return false;
}

// Answers a request with ids in their order, and appends the objects to `result` when that is
// given. Without pending changes the store answers alone, by the route expected to read least; the
// routes differ in cost and must give the same rows in the same order. With pending changes the
// store's rows are merged with the objects held here and sorted in memory.
ObjectIDList ManagedObjectContextPrivate::fetchIDs(const FetchRequest &request, QList<ManagedObject *> *result)
{
    const EntityDescription &entity = entityNamed(request.entityName());
    const EntityTable &table = EntityTable::of(entity);
    CompiledPredicate where = PredicateCompiler::whereClause(entity, request.predicate());
    const QList<SortDescriptor> sorts = request.sortDescriptors();
    const QString order = PredicateCompiler::orderClause(entity, sorts);
    // A negative limit or offset counts as none, and a limit of 0 means no limit from here on.
    const int limit = std::max(0, request.fetchLimit());
    const int offset = std::max(0, request.fetchOffset());
    StoreConnection &store = connection();
    ObjectIDList ids(entity);

    // The item order gives whole results, so a request with a window is left to the routes below.
    // No value returned means that it cannot answer this request, and the search for a route goes
    // on.
    if (!hasPendingChanges(entity.index) && limit == 0 && offset == 0) {
        if (std::optional<ObjectIDList> ordered = fetchFromItemOrder(entity, request)) {
            if (result)
                loadObjects(entity, *ordered, result);
            return *ordered;
        }
    }
    if (!hasPendingChanges(entity.index)) {
        const bool ordered = !sorts.isEmpty() && table.orderedKeys.contains(sorts.first().key);
        // A search for the first rows of the items' order: a text the trigram index finds in few rows (one
        // mistyped, or rare) is looked up there and sorted at once; otherwise the order's head is read a window at a
        // time, confirming only the candidates its ids reach.
        if (limit > 0 && ordered && where.searchesText &&
            (where.searchQueries.isEmpty() || hasManyIndexMatches(entity, where.searchQueries.first(), fewMatches))) {
            // The head has to include the rows the offset skips: offset 40 and limit 20 ask for 60
            // ids and return those at positions 40 to 59. A head that ends before the offset gives
            // an empty result. The final 0 sets no bound on how far the order is walked.
            if (std::optional<OrderedHead> head = headFromItemOrder(entity, request, qint64(offset) + limit, 0)) {
                for (size_t i = size_t(offset); i < head->ids.size(); ++i)
                    ids.append(ObjectID(entity, head->ids[i]));
                if (result)
                    loadObjects(entity, ids, result);
                return ids;
            }
        }
        if (limit == 0 && offset == 0 && ordered && !where.searchQueries.isEmpty()) {
            // A whole ordered search: when matches are dense (told by the head of the order), walking the
            // order's index and testing each row against the matches beats looking every match up and
            // sorting them; when they are sparse, it is the other way round.
            const HeadMatches head = headMatches(request, headWindow, headWindow);
            // With a share of 4 and a window of 800, 200 matches in the head are enough to count
            // as dense. A table that fits in the window gives no reason to change the query.
            if (!head.wholeTable && qint64(head.rows.size()) * denseShare >= headWindow)
                where = PredicateCompiler::whereClause(entity, request.predicate(),
                                                       PredicateCompiler::OrderedIndexedSearch);
        } else if (limit > 0 && !where.searchQueries.isEmpty() && ordered) {
            // A search for the first rows of an order: the head of the order is scanned first, which finds
            // common texts at once; only when that is not enough does the trigram index answer.
            const qint64 wanted = qint64(offset) + limit;
            // A text the index finds in few rows (one mistyped, or rare) is looked up there at once: the head
            // would be read for nothing.
            if (!hasManyIndexMatches(entity, where.searchQueries.first(), fewMatches))
                return selectFewMatches(entity, request, where, limit, offset, result);
            HeadMatches head = headMatches(request, headWindow, wanted);
            // Matches found in the head tell their density: when a longer head is likely to hold the rest, it
            // is scanned instead of reading every index match (which a large store has many of).
            if (!head.wholeTable && !head.rows.empty() && qint64(head.rows.size()) < wanted) {
                // For 100 wanted rows and 50 matches in the first 800, the first 100 are expected
                // within 1600 rows; twice that, 3200, is within the limit of 4000 and is scanned.
                // With 30 matches the estimate is 5333, so the index answers instead.
                const qint64 needed = 2 * qint64(headWindow) * wanted / qint64(head.rows.size());
                if (needed <= longHeadWindow)
                    head = headMatches(request, int(needed), wanted);
            }
            // headMatches stops at `wanted`, so equality means that the head is full. A shorter
            // head is the whole answer only if it covered the entire table.
            if (qint64(head.rows.size()) == wanted || head.wholeTable) {
                for (size_t i = size_t(offset); i < head.rows.size(); ++i)
                    ids.append(ObjectID(entity, head.rows[i].first));
                if (result)
                    loadObjects(entity, ids, result);
                return ids;
            }
            // Many matches are best met walking the order's index; few are best looked up and sorted.
            if (hasManyIndexMatches(entity, where.searchQueries.first()))
                where = PredicateCompiler::whereClause(entity, request.predicate(),
                                                       PredicateCompiler::OrderedIndexedSearch);
            else
                return selectIDs(entity, where, PredicateCompiler::orderClause(entity, sorts, true), limit, offset,
                                 result);
        }
        return selectIDs(entity, where, order, limit, offset, result);
    }

    // Unsaved changes of this context count: rows it deleted or changed are judged by their values here,
    // and inserted objects join in. Changed rows can only drop out of a window, so the store is asked for
    // as many more rows as there are changed objects.
    struct Candidate
    {
        qint64 id;
        // The sort keys in the form the store keeps them, taken from the row or from
        // storedValue(), so that rows and pending objects compare alike.
        QList<QVariant> keys;
    };
    std::vector<Candidate> candidates;
    QList<ManagedObject *> pending;
    for (ManagedObject *object : std::as_const(inserted)) {
        if (object->entity().index == entity.index)
            pending.append(object);
    }
    int changedCount = 0;
    for (ManagedObject *object : std::as_const(updated)) {
        // Changed objects join with their current values, and their stored rows are skipped below;
        // otherwise an object could appear twice, or in its old place.
        if (object->entity().index == entity.index && !object->m_deleted) {
            pending.append(object);
            ++changedCount;
        }
    }
    for (ManagedObject *object : std::as_const(deleted)) {
        if (object->entity().index == entity.index)
            ++changedCount;
    }
    const QStringList sortColumns = PredicateCompiler::sortColumns(entity, sorts);
    QStringList selected{QStringLiteral("id")};
    selected.append(sortColumns);
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 %4")
                      .arg(selected.join(QStringLiteral(", ")), EntityTable::quoted(table.table), where.sql, order);
    // With offset 10, limit 20 and 3 changed or deleted objects, 33 rows are asked for: even if
    // all three are among them and skipped, 30 remain to fill the window. Inserted objects need no
    // allowance, as they only add candidates.
    if (limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(qint64(offset) + limit + changedCount);
    StoreStatement statement = store.prepare(sql);
    statement.bindAll(where.bindings);
    while (statement.next()) {
        const qint64 row = statement.int64(0);
        // The stored row of a deleted object is dropped for good; that of a changed one is
        // replaced by the object itself, which may no longer match or may sort elsewhere. The cast
        // serves the lookup in the set alone.
        if (const ManagedObject *object = registered(ObjectID(entity, row))) {
            if (object->m_deleted || updated.contains(const_cast<ManagedObject *>(object)))
                continue;
        }
        Candidate candidate{row, {}};
        for (int i = 0; i < sortColumns.size(); ++i)
            candidate.keys.append(statement.value(1 + i));
        candidates.push_back(std::move(candidate));
    }
    statement.reset();
    // Pending objects are tested by the predicate in memory, which must agree with the SQL that
    // tested the rows.
    for (ManagedObject *object : std::as_const(pending)) {
        if (!request.predicate().evaluate(object))
            continue;
        Candidate candidate{object->objectID().rowID(), {}};
        for (const SortDescriptor &sort : sorts)
            candidate.keys.append(PredicateCompiler::storedValue(object, sort.key));
        candidates.push_back(std::move(candidate));
    }
    // Equal keys are decided by the id, so the order is complete and successive windows of one
    // request neither repeat nor miss a row.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate &a, const Candidate &b) {
        return PredicateCompiler::compareObjects(a.keys, a.id, b.keys, b.id, sorts) < 0;
    });
    // An offset past the end is cut to the number of candidates, which leaves an empty window
    // rather than an index out of range.
    const size_t first = std::min(candidates.size(), size_t(offset));
    const size_t last = limit > 0 ? std::min(candidates.size(), first + size_t(limit)) : candidates.size();
    for (size_t i = first; i < last; ++i)
        ids.append(ObjectID(entity, candidates[i].id));
    if (!result)
        return ids;

    loadObjects(entity, ids, result);
    return ids;
}

namespace {
// The head of an ordered search is read in windows of the order, the first this large (or four times the ids
// wanted), each twice the one before up to the last size.
constexpr size_t firstHeadWindow = 256;
constexpr size_t largestHeadWindow = 65536;
// A window's ids closer than this to each other form one range of the indexes to read; a run of fewer ids is
// confirmed by its rows' texts instead, and a window of more runs than this (or of many lone ids) has ids that do
// not follow the order.
constexpr qint64 rangeGap = 64;
constexpr size_t shortestRange = 8;
constexpr int mostRanges = 16;
// The trigram index's candidates are confirmed in batches from 16 doubling to this many, so that the last batch
// confirms few rows beyond those the head needs.
constexpr size_t largestBatch = 64;

// Drops the ids that come more than once, in linear time for ids that are not spread far.
void removeDuplicateIDs(std::vector<qint64> &ids)
{
    // Two ways with different results for the order: the bitmap keeps the first of equal ids in
    // place, while sorting leaves them ascending. Callers must therefore not count on either
    // order.
    if (ids.size() < 2)
        return;
    const qint64 highest = *std::max_element(ids.begin(), ids.end());
    // Keeps the bitmap within about four words per id. For 1000 ids it is used up to a highest id
    // of 256063; from 256064 on, which would need more than 4001 words, sorting is cheaper in
    // memory.
    if (highest < 0 || highest / 64 > qint64(ids.size()) * 4) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return;
    }
    std::vector<quint64> seen(size_t(highest / 64 + 1), 0);
    // One bit stands for one id: id 130 is bit 2 of word 2. A bit that is already set marks a
    // repeat. Negative ids have no bit and are kept.
    std::erase_if(ids, [&](qint64 id) {
        if (id < 0)
            return false;
        quint64 &word = seen[size_t(id / 64)];
        const quint64 bit = quint64(1) << (id % 64);
        const bool again = (word & bit) != 0;
        word |= bit;
        return again;
    });
}
} // namespace

// Has the matches of a search read in slices of the id range, for which further connections can be
// borrowed from the controller. It returns nothing when the table is empty, its ids span too
// little or the search cannot pick rows by itself; the caller then reads in one statement. The
// matches may repeat and follow no order, so the caller removes duplicates.
std::optional<std::vector<qint64>> ManagedObjectContextPrivate::slicedMatches(const EntityDescription &entity,
                                                                              const Predicate &predicate)
{
    StoreConnection &store = connection();
    // Each a look at one end of the table (both in one aggregate would read every row).
    StoreStatement range = store.prepare(QStringLiteral("SELECT (SELECT min(id) FROM %1), (SELECT max(id) FROM %1)")
                                             .arg(EntityTable::quoted(entity.name)));
    // In an empty table min(id) is null, and there is nothing to slice.
    if (!range.next() || range.isNull(0))
        return std::nullopt;
    const qint64 low = range.int64(0);
    const qint64 high = range.int64(1);
    range.reset();
    // The width of the id range is measured, not the number of rows, as that is known without
    // counting.
    if (high - low < StoreSlicedRead::smallestSpan())
        return std::nullopt;
    const CompiledPredicate sliced =
        PredicateCompiler::whereClause(entity, predicate, PredicateCompiler::UnorderedSearch, true);
    if (!sliced.searchPicksRows)
        return std::nullopt;
    PersistenceControllerPrivate *owner = controller->d.get();
    // A borrowed connection goes back to the controller it came from, so both functions hold the
    // same owner.
    const StoreSlicedRead::Connections connections{
        [owner] { return owner->acquireConnection(); },
        [owner](std::unique_ptr<StoreConnection> reader) { owner->releaseConnection(std::move(reader)); }};
    return StoreSlicedRead::read(store, connections, StoreSlicedRead::planFor(entity, sliced), low, high,
                                 interruptCheck);
}

// Finds the first `wanted` matches by walking the item order in windows and keeping the ids known
// to match. Matches become known from the index of short texts, from the trigram index's
// candidates confirmed by their text, or from the rows' text. `wholeOrder` in the answer says that
// no match lies beyond it. No value means that this route does not suit the request. A
// `mostWalked` above 0 ends the walk after the window that reaches it.
std::optional<ManagedObjectContextPrivate::OrderedHead>
ManagedObjectContextPrivate::headFromItemOrder(const EntityDescription &entity, const FetchRequest &request,
                                               qint64 wanted, qint64 mostWalked)
{
    if (wanted <= 0)
        return std::nullopt;
    const QList<SortDescriptor> sorts = request.sortDescriptors();
    StoreConnection &store = connection();
    std::optional<ItemOrderRequest> split = itemOrderRequest(entity, request, store, true);
    // Without a remaining predicate there is no text to look for, and the other routes answer
    // faster.
    if (!split || split->rest.isEmpty())
        return std::nullopt;
    const std::vector<ItemOrder::Condition> &conditions = split->conditions;
    const QList<Predicate> &rest = split->rest;
    const Predicate condition = Predicate::andPredicate(rest);
    const CompiledPredicate sliced =
        PredicateCompiler::whereClause(entity, condition, PredicateCompiler::UnorderedSearch, true);
    // The index of short sequences answers a range of ids exactly; the trigram index's candidates are read in the
    // order's direction and confirmed by their text.
    const bool ranged = !sliced.idSources.isEmpty();
    // Both ways of learning the matches need a search that picks rows; without one the walk would
    // have to read the text of every item.
    if (!sliced.searchPicksRows || (!ranged && sliced.pickingSearchQuery.isEmpty()))
        return std::nullopt;
    const StoreSlicedRead::Plan plan = StoreSlicedRead::planFor(entity, sliced);
    const CompiledPredicate scan = PredicateCompiler::whereClause(entity, condition, PredicateCompiler::ScanSearch);
    const bool ascending = sorts.first().ascending;

    // For rows known to hold no text longer than its folded copy: the full test reads the list of such texts anew
    // in every statement that meets a row without the needle in its copy.
    const CompiledPredicate copyScan =
        PredicateCompiler::whereClause(entity, condition, PredicateCompiler::CopyScanSearch);

    std::unordered_set<qint64> matched;
    // Tests ids against the store in groups and adds those that pass to `matched`. The groups
    // respect the number of ids one statement takes. The set has no order of its own: the order of
    // the result comes from the walk alone.
    const auto confirmWith = [&](const std::vector<qint64> &ids, const CompiledPredicate &test) {
        for (size_t first = 0; first < ids.size(); first += size_t(rowIDsPerStatement)) {
            const size_t count = std::min(ids.size() - first, size_t(rowIDsPerStatement));
            StoreStatement rows =
                store.prepare(QStringLiteral("SELECT id FROM %1 WHERE id IN (%2) AND %3")
                                  .arg(EntityTable::quoted(entity.name), sqlPlaceholders(qsizetype(count)), test.sql));
            for (size_t i = 0; i < count; ++i)
                rows.bind(int(i) + 1, qlonglong(ids[first + i]));
            // The ids fill the first parameters and the predicate's own follow: after 3 ids, its
            // first binding is number 4.
            rows.bindAll(test.bindings, int(count) + 1);
            while (rows.next())
                matched.insert(rows.int64(0));
        }
    };
    // The rows the trigram index may not answer for (long texts, items waiting for the index), ascending; read
    // below unless the short index answers.
    std::vector<qint64> otherRows;
    std::vector<qint64> plainIDs;
    std::vector<qint64> otherIDs;
    // Confirms rows by their text, whatever the indexes say.
    const auto confirm = [&](const std::vector<qint64> &ids) {
        if (ranged) {
            confirmWith(ids, scan);
            return;
        }
        plainIDs.clear();
        otherIDs.clear();
        // The binary search needs `otherRows` sorted, which is done further down before the first
        // call. The cheaper test goes to the rows whose folded copy is known to cover the whole
        // text.
        for (qint64 id : ids)
            (std::binary_search(otherRows.begin(), otherRows.end(), id) ? otherIDs : plainIDs).push_back(id);
        confirmWith(plainIDs, copyScan);
        confirmWith(otherIDs, scan);
    };

    // The order and the indexes must be read in the same snapshot of the store.
    const StoreReadTransaction snapshot(store);
    // The trigram index's candidates in the order's direction (newest ids first for the newest items), with the
    // rows it may not hold merged in; `reached` is the last candidate taken, so every row from the first one to
    // it is decided.
    std::optional<StoreStatement> stream;
    std::vector<qint64> others;
    size_t otherAt = 0;
    std::optional<qint64> streamed;
    bool streamEnded = false;
    bool candidatesEnded = false;
    std::optional<qint64> reached;
    size_t batchSize = 16;
    if (!ranged) {
        // A long text that earlier scans show to lack the needle past its copy is a candidate only where the
        // index names it. The long texts' rows are not read for this: the list of them is.
        if (const auto longTexts = controller->d->longTextRows.texts(store, entity, others, false)) {
            otherRows = others;
            for (const LongTextRows::Text &text : *longTexts) {
                if (!sliced.pickingAttributes.contains(text.attribute))
                    continue;
                // Listed here in either case, so that confirm() gives the row the full test if it
                // comes up; it becomes a candidate of its own only when the needle is not already
                // known to be absent.
                otherRows.push_back(text.key.row);
                if (LongTextSearch::contains(text.key, {}, sliced.pickingNeedle, {}, false) !=
                    LongTextSearch::Answer::Absent)
                    others.push_back(text.key.row);
            }
        } else {
            // Without the list of long texts, the rows the index does not answer for are read from
            // the store, and each of them is a candidate. `others` is emptied first, as the failed
            // call may have filled it in part.
            others.clear();
            StoreStatement extra = store.prepare(sliced.pickingOtherRows);
            while (extra.next())
                others.push_back(extra.int64(0));
            extra.reset();
            otherRows = others;
        }
        std::sort(otherRows.begin(), otherRows.end());
        otherRows.erase(std::unique(otherRows.begin(), otherRows.end()), otherRows.end());
        std::sort(others.begin(), others.end());
        others.erase(std::unique(others.begin(), others.end()), others.end());
        // The merge in nextCandidate needs both sources running in the same direction.
        if (!ascending)
            std::reverse(others.begin(), others.end());
        stream.emplace(store.prepare(QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ? ORDER BY rowid %2")
                                         .arg(EntityTable::quoted(entity.name + QStringLiteral("Search")),
                                              ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"))));
        stream->bind(1, sliced.pickingSearchQuery);
    }
    // Whether `a` comes first in the walk's direction: newest first, id 9 is before id 5.
    const auto before = [ascending](qint64 a, qint64 b) { return ascending ? a < b : a > b; };
    // Merges the index's ids with `others` and gives an id found in both once. Newest first, 9, 7,
    // 4 from the index and 8, 7 from the others come out as 9, 8, 7, 4. It needs the open index
    // statement, so it serves only the way through the trigram index.
    const auto nextCandidate = [&]() -> std::optional<qint64> {
        if (!streamed && !streamEnded) {
            if (stream->next())
                streamed = stream->int64(0);
            else
                streamEnded = true;
        }
        const bool other = otherAt < others.size() && (!streamed || !before(*streamed, others[otherAt]));
        if (other) {
            const qint64 id = others[otherAt++];
            if (streamed && *streamed == id)
                streamed.reset();
            return id;
        }
        if (!streamed)
            return std::nullopt;
        // Hands the id out and clears the slot, so that the next call steps the statement on;
        // until then a waiting id is kept while others go before it.
        return std::exchange(streamed, std::nullopt);
    };
    // A short text the index holds for few items (a rare or mistyped one) is read whole at once: walking the
    // order to find it could take every window.
    bool allMatched = false;
    if (ranged) {
        // Counting stops at 400 rows, so a common text costs little here. Fewer than that means
        // that reading them all is cheap.
        StoreStatement few = store.prepare(
            QStringLiteral("SELECT count(*) FROM (%1 LIMIT %2)").arg(plan.statements.front().sql).arg(fewMatches));
        // The slice's bounds are parameters 1 and 2 and here span all ids; the statement's own
        // bindings start at 3.
        few.bind(1, qlonglong(std::numeric_limits<qint64>::min()));
        few.bind(2, qlonglong(std::numeric_limits<qint64>::max()));
        few.bindAll(plan.statements.front().bindings, 3);
        if (few.next() && few.int64(0) < fewMatches) {
            few.reset();
            std::vector<qint64> all;
            StoreSlicedRead::readSlice(store, plan, std::numeric_limits<qint64>::min(),
                                       std::numeric_limits<qint64>::max(), all);
            matched.insert(all.begin(), all.end());
            // From here on `matched` is complete: the windows only put the matches in order, and
            // the walk can end once it has met them all.
            allMatched = true;
        }
    }
    // Candidates arrive in the walk's direction, so whatever lies at or before the last one taken
    // is settled. Newest first with 50 reached, ids 50 and above are decided and 49 is not. Once
    // the candidates have run out, everything is.
    const auto decided = [&](qint64 id) { return candidatesEnded || (reached && !before(*reached, id)); };
    // Confirms the candidates until every row up to `id` is decided.
    const auto decideUpTo = [&](qint64 id) {
        std::vector<qint64> batch;
        // Takes whole batches, growing from 16 to 32 to 64, so it may decide rows somewhat beyond
        // `id`; `decided` remembers that and spares the work later. When the sources run dry, the
        // batch that is left, possibly empty, is still confirmed.
        while (!decided(id)) {
            batch.clear();
            while (batch.size() < batchSize) {
                const std::optional<qint64> candidate = nextCandidate();
                if (!candidate) {
                    candidatesEnded = true;
                    break;
                }
                batch.push_back(*candidate);
                reached = *candidate;
            }
            confirm(batch);
            batchSize = std::min<size_t>(batchSize * 2, largestBatch);
        }
    };

    OrderedHead head;
    size_t position = 0;
    // For 20 wanted rows the first window is 256 items, for 100 it is 400; later ones double up to
    // the largest size. Rare texts are thus reached in few steps, while common ones read little.
    size_t window = std::max(firstHeadWindow, size_t(4 * wanted));
    qint64 walked = 0;
    std::vector<qint64> sorted;
    std::vector<qint64> found;
    std::vector<qint64> lone;
    for (;;) {
        const std::optional<std::vector<qint64>> items =
            controller->d->itemOrder.ids(store, conditions, ascending, position, window, mostWalked == 0);
        // The order could not answer, so the matches gathered so far are dropped and the caller
        // takes another route.
        if (!items) {
            return std::nullopt;
        }
        // The order has ended, so the ids found are all there are, however few.
        if (items->empty()) {
            head.wholeOrder = true;
            break;
        }
        walked += qint64(items->size());
        sorted = *items;
        std::sort(sorted.begin(), sorted.end());
        lone.clear();
        int ranges = 0;
        // Whether the window has ranges whose rows the trigram index's candidates decide.
        bool streams = false;
        size_t start = 0;
        // Splits the window's sorted ids into runs at gaps of more than 64; the extra round at the
        // end closes the last run. Ids 100 to 110, 400 and 401 give one range of 11 ids and two
        // lone ids. Counting stops just past the limit on ranges, as the window is given up then
        // anyway.
        for (size_t i = 1; i <= sorted.size() && ranges <= mostRanges; ++i) {
            if (i < sorted.size() && sorted[i] - sorted[i - 1] <= rangeGap)
                continue;
            if (allMatched) {
                // Every match is known already.
            } else if (i - start >= shortestRange) {
                ++ranges;
                if (ranged) {
                    found.clear();
                    // Begins one below the first id so that this id is within the slice. The slice
                    // may also name ids between the window's own; they do no harm in `matched`, as
                    // only ids that the order yields reach the result.
                    StoreSlicedRead::readSlice(store, plan, sorted[start] - 1, sorted[i - 1], found);
                    matched.insert(found.begin(), found.end());
                } else {
                    streams = true;
                }
            } else {
                lone.insert(lone.end(), sorted.begin() + qsizetype(start), sorted.begin() + qsizetype(i));
            }
            start = i;
        }
        // In a window of 256 items, 64 lone ids are still accepted and 65 are not. Confirming more
        // by their text, or reading more ranges, would cost what this route is meant to save.
        if (ranges > mostRanges || lone.size() * 4 > sorted.size()) {
            return std::nullopt;
        }
        // The few items outside the ranges (copied again long after they were first stored) by their text.
        if (!ranged)
            std::erase_if(lone, decided);
        confirm(lone);
        for (qint64 id : *items) {
            // The index's candidates are confirmed only as far as the walk has come, so that the last window
            // confirms few beyond the rows the head needs.
            if (streams && !std::binary_search(lone.begin(), lone.end(), id))
                decideUpTo(id);
            if (matched.count(id))
                head.ids.push_back(id);
            // Stops at the exact number, so the callers can compare the size with what they asked
            // for; ids past it stay undecided.
            if (qint64(head.ids.size()) == wanted)
                break;
        }
        // All known matches have been met, so the rest of the order cannot add any and need not be
        // walked.
        if (allMatched && head.ids.size() == matched.size()) {
            head.wholeOrder = true;
            break;
        }
        if (qint64(head.ids.size()) == wanted || (mostWalked > 0 && walked >= mostWalked))
            break;
        window = std::min(window * 2, largestHeadWindow);
    }
    return head;
}

// Answers a whole result in time order by splitting the work: the store or its indexes give the
// ids that match the text or other conditions, and the item order filters by list or removal and
// sorts. Sorting the matches in SQL is thereby avoided. No value sends the caller to its other
// routes.
std::optional<ObjectIDList> ManagedObjectContextPrivate::fetchFromItemOrder(const EntityDescription &entity,
                                                                            const FetchRequest &request)
{
    const QList<SortDescriptor> sorts = request.sortDescriptors();
    StoreConnection &store = connection();
    std::optional<ItemOrderRequest> split = itemOrderRequest(entity, request, store, true);
    if (!split)
        return std::nullopt;
    const std::vector<ItemOrder::Condition> &conditions = split->conditions;
    const QList<Predicate> &rest = split->rest;
    // The order and the query must see the same snapshot of the store.
    const StoreReadTransaction snapshot(store);
    std::vector<qint64> matching;
    std::optional<std::vector<qint64>> sliced;
    // Slices are tried first. If they do not suit, the same predicate is read in one statement
    // below, and both ways fill `matching` in no particular order.
    if (!rest.isEmpty())
        sliced = slicedMatches(entity, Predicate::andPredicate(rest));
    if (sliced) {
        matching = std::move(*sliced);
        removeDuplicateIDs(matching);
    } else if (!rest.isEmpty()) {
        const CompiledPredicate where =
            PredicateCompiler::whereClause(entity, Predicate::andPredicate(rest), PredicateCompiler::UnorderedSearch);
        // Without plain sets of ids to read, the condition is tested row by row in the table,
        // which yields each id once, so no duplicates need removing.
        if (where.idSources.isEmpty()) {
            StoreStatement statement = store.prepare(
                QStringLiteral("SELECT id FROM %1 WHERE %2").arg(EntityTable::quoted(entity.name), where.sql));
            statement.bindAll(where.bindings);
            while (statement.next())
                matching.push_back(statement.int64(0));
        } else {
            // Sets of row ids are read as they are, without looking each row up; an id in two of them
            // counts once.
            for (qsizetype i = 0; i < where.idSources.size(); ++i) {
                StoreStatement statement = store.prepare(where.idSources.at(i));
                statement.bindAll(where.idSourceBindings.at(i));
                while (statement.next())
                    matching.push_back(statement.int64(0));
            }
            if (where.idSources.size() > 1)
                removeDuplicateIDs(matching);
            // Deleted items the index still holds; a probe of each match in SQL would cost more.
            std::vector<qint64> deleted;
            StoreStatement removals =
                store.prepare(QStringLiteral("SELECT id FROM %1 WHERE removal")
                                  .arg(EntityTable::quoted(QString::fromLatin1(SearchIndexBacklog::table))));
            while (removals.next())
                deleted.push_back(removals.int64(0));
            if (!deleted.empty()) {
                std::sort(deleted.begin(), deleted.end());
                std::erase_if(matching,
                              [&](qint64 id) { return std::binary_search(deleted.begin(), deleted.end(), id); });
            }
        }
    }
    // A read a newer one has replaced ends here rather than building a result nobody takes.
    bool interrupted = false;
    // Asked after the matches are read and before the result is built, the two costly halves of
    // the fetch.
    try {
        interrupted = interruptCheck && interruptCheck();
    } catch (...) {
        // A check that fails stops the read as one that answers true does.
        interrupted = true;
    }
    if (interrupted)
        throw StoreError(StoreError::Interrupted, QStringLiteral("The fetch was interrupted."));
    // A null pointer means that there is no further condition, whereas an empty `matching` means
    // that no item passed it; mixing them up would turn no result into all items.
    std::optional<ObjectIDList> ids = controller->d->itemOrder.select(
        store, entity, conditions, rest.isEmpty() ? nullptr : &matching, sorts.first().ascending);
    return ids;
}

// Counts without reading rows, which works only if the item order can test the whole predicate.
// The sort order does not matter for a number, and the caller applies limit and offset to it.
std::optional<qint64> ManagedObjectContextPrivate::countFromItemOrder(const EntityDescription &entity,
                                                                      const FetchRequest &request)
{
    StoreConnection &store = connection();
    const std::optional<ItemOrderRequest> split = itemOrderRequest(entity, request, store, false);
    if (!split || !split->rest.isEmpty())
        return std::nullopt;
    const StoreReadTransaction snapshot(store);
    return controller->d->itemOrder.count(store, split->conditions);
}

// Runs one statement and returns its ids in the order it gives. With `result`, the whole rows are
// selected, so the objects are filled from the same read instead of a second one; without it, the
// ids alone. Both forms have the id in column 0.
ObjectIDList ManagedObjectContextPrivate::selectIDs(const EntityDescription &entity, const CompiledPredicate &where,
                                                    const QString &order, int limit, int offset,
                                                    QList<ManagedObject *> *result)
{
    const EntityTable &table = EntityTable::of(entity);
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 %4")
                      .arg(result ? table.selectColumns : QStringLiteral("id"), EntityTable::quoted(table.table),
                           where.sql, order);
    // SQLite takes an OFFSET only after a LIMIT, and a negative limit means none: limit 0 and
    // offset 5 become LIMIT -1 OFFSET 5.
    if (limit > 0 || offset > 0)
        sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(limit > 0 ? limit : -1).arg(offset);
    StoreStatement statement = connection().prepare(sql);
    statement.bindAll(where.bindings);
    ObjectIDList ids(entity);
    while (statement.next()) {
        ids.appendRowID(statement.int64(0));
        if (result)
            result->append(materialize(entity, statement));
    }
    return ids;
}

// For a text with few index matches: gathers the ids that could match, then has the full test and
// the sort done on those rows alone. The candidates may include rows that do not match, but must
// not lack one that does, since nothing later would add it. Where that cannot be ensured, or there
// are too many, the plain select answers with the same result.
ObjectIDList ManagedObjectContextPrivate::selectFewMatches(const EntityDescription &entity, const FetchRequest &request,
                                                           const CompiledPredicate &where, int limit, int offset,
                                                           QList<ManagedObject *> *result)
{
    const QString sorted = PredicateCompiler::orderClause(entity, request.sortDescriptors(), true);
    if (!where.searchPicksRows || where.pickingSearchQuery.isEmpty() || where.pickingNeedle.isEmpty())
        return selectIDs(entity, where, sorted, limit, offset, result);
    StoreConnection &store = connection();
    // The long texts, the index and the rows must be read in the same snapshot of the store.
    std::optional<StoreReadTransaction> snapshot;
    // A nonzero answer means that no transaction is open. Inside one, the snapshot already exists,
    // and SQLite would refuse to begin another.
    if (sqlite3_get_autocommit(store.handle()) != 0)
        snapshot.emplace(store);
    std::vector<qint64> candidates;
    // The call also adds rows to `candidates` that the index may not answer for; like the rest,
    // they are tested by their text afterwards.
    const std::shared_ptr<const std::vector<LongTextRows::Text>> longTexts =
        controller->d->longTextRows.texts(store, entity, candidates);
    if (!longTexts)
        return selectIDs(entity, where, sorted, limit, offset, result);
    StoreStatement matches = store.prepare(QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ?")
                                               .arg(EntityTable::quoted(entity.name + QStringLiteral("Search"))));
    matches.bind(1, where.pickingSearchQuery);
    while (matches.next())
        candidates.push_back(matches.int64(0));
    matches.reset();
    // Only what earlier scans learnt is asked here: a text they do not answer for is scanned by the rows' test.
    for (const LongTextRows::Text &text : *longTexts) {
        if (where.pickingAttributes.contains(text.attribute) &&
            LongTextSearch::contains(text.key, {}, where.pickingNeedle, {}, false) != LongTextSearch::Answer::Absent)
            candidates.push_back(text.key.row);
    }
    // Repeats are removed before the count below, so that a row found both by the index and as a
    // long text takes one parameter.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    if (candidates.empty())
        return ObjectIDList(entity);
    // One statement takes only so many ids, and splitting them over several would lose the common
    // sort and limit.
    if (qsizetype(candidates.size()) > rowIDsPerStatement)
        return selectIDs(entity, where, sorted, limit, offset, result);
    const CompiledPredicate scan =
        PredicateCompiler::whereClause(entity, request.predicate(), PredicateCompiler::ScanSearch);
    CompiledPredicate among;
    among.sql = QStringLiteral("id IN (%1) AND %2").arg(sqlPlaceholders(qsizetype(candidates.size())), scan.sql);
    // The ids are bound first and the test's own values after them, matching the order of the
    // placeholders in the text.
    for (qint64 id : candidates)
        among.bindings.append(qlonglong(id));
    among.bindings.append(scan.bindings);
    return selectIDs(entity, among, sorted, limit, offset, result);
}

// Tests the first `window` rows of the order without any index for text, and returns up to `limit`
// matches with their sort keys. The inner limit bounds the rows read and the outer one the
// matches: with 800 and 60, the scan ends at the 60th match or after 800 rows. `wholeTable` tells
// whether there were more rows than that to look at.
ManagedObjectContextPrivate::HeadMatches ManagedObjectContextPrivate::headMatches(const FetchRequest &request,
                                                                                  int window, qint64 limit)
{
    const EntityDescription &entity = entityNamed(request.entityName());
    const EntityTable &table = EntityTable::of(entity);
    const QList<SortDescriptor> sorts = request.sortDescriptors();
    const CompiledPredicate scan =
        PredicateCompiler::whereClause(entity, request.predicate(), PredicateCompiler::ScanSearch);
    const QStringList sortColumns = PredicateCompiler::sortColumns(entity, sorts);
    QStringList columns{QStringLiteral("id")};
    // Two columns of the same name in the inner select would make the name ambiguous outside, so
    // of a sort column and a part of it read under that name, only the whole one is kept.
    for (const QString &column : sortColumns + scan.columns) {
        // A column read whole for the sort serves the condition too (which may read it in part, under its name).
        const bool sorted = std::any_of(sortColumns.cbegin(), sortColumns.cend(), [&column](const QString &sort) {
            return column != sort && column.endsWith(QStringLiteral(" AS ") + sort);
        });
        if (!sorted && !columns.contains(column))
            columns.append(column);
    }
    StoreConnection &store = connection();
    // The head is read in the order's index order and stops at the last match needed; the matches are put
    // in order again here, which costs nothing when they already are.
    StoreStatement statement = store.prepare(
        QStringLiteral("SELECT id%1 FROM (SELECT %2 FROM %3 %4 LIMIT %5) AS %3 WHERE %6 LIMIT %7")
            .arg(sortColumns.isEmpty() ? QString() : QStringLiteral(", ") + sortColumns.join(QStringLiteral(", ")),
                 columns.join(QStringLiteral(", ")), EntityTable::quoted(table.table),
                 PredicateCompiler::orderClause(entity, sorts))
            .arg(window)
            .arg(scan.sql)
            .arg(limit));
    statement.bindAll(scan.bindings);
    HeadMatches head;
    while (statement.next()) {
        QList<QVariant> keys;
        for (int i = 0; i < sortColumns.size(); ++i)
            keys.append(statement.value(1 + i));
        head.rows.emplace_back(statement.int64(0), keys);
    }
    statement.reset();
    std::stable_sort(head.rows.begin(), head.rows.end(), [&](const auto &a, const auto &b) {
        return PredicateCompiler::compareObjects(a.second, a.first, b.second, b.first, sorts) < 0;
    });
    // Counts at most one row more than the window, so a large table costs no more than the head
    // did: 801 found for a window of 800 means that there is more to search.
    head.wholeTable = store.queryInt(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 LIMIT %2)")
                                         .arg(EntityTable::quoted(table.table))
                                         .arg(window + 1)) <= window;
    return head;
}

// Says whether at least `many` rows could match, without counting further; 0 or less stands for
// the larger limit of 2000. The limit applies to the index's matches and the waiting items
// together, so 390 matches and 10 waiting items reach 400.
bool ManagedObjectContextPrivate::hasManyIndexMatches(const EntityDescription &entity, const QString &searchQuery,
                                                      int many)
{
    if (many <= 0)
        many = manyMatches;
    // The items the index has not taken in yet may all match.
    StoreStatement matches = connection().prepare(
        QStringLiteral("SELECT count(*) FROM (SELECT rowid FROM %1 WHERE %1 MATCH ? UNION ALL SELECT id FROM %2 WHERE "
                       "NOT removal LIMIT %3)")
            .arg(EntityTable::quoted(entity.name + QStringLiteral("Search")),
                 EntityTable::quoted(QString::fromLatin1(SearchIndexBacklog::table)))
            .arg(many));
    matches.bind(1, searchQuery);
    const bool found = matches.next() && matches.int64(0) >= many;
    matches.reset();
    return found;
}

// Gives up to `count` first ids quickly and says whether they are the complete result. Each way
// below tries for one id more than asked, or knows that it saw everything; where finding more
// would take long, it returns what it has as incomplete. An incomplete answer can be short or even
// empty, so the caller still needs the full fetch.
ObjectIDPrefix ManagedObjectContextPrivate::fetchIDPrefix(const FetchRequest &request, int count)
{
    const EntityDescription &entity = entityNamed(request.entityName());
    const EntityTable &table = EntityTable::of(entity);
    const QList<SortDescriptor> sorts = request.sortDescriptors();
    // A request with a window of its own, or with pending changes to merge, is fetched in full;
    // the answer is then complete and not cut to `count`.
    if (count <= 0 || request.fetchLimit() > 0 || request.fetchOffset() > 0 || hasPendingChanges(entity.index))
        return {fetchIDs(request, nullptr), true};

    // The first ids never wait for the scan of a text longer than its folded copy: one that earlier scans cannot
    // answer counts as no match and leaves them incomplete, and the whole result, read where waiting is no
    // harm, has it.
    StoreConnection &store = connection();
    store.setDefersLongTextScans(true);
    // Restores the connection's usual behaviour on every way out, exceptions included; later
    // fetches on it must wait for their scans again.
    const auto scansAgain = qScopeGuard([&store] { store.setDefersLongTextScans(false); });
    auto prefixOf = [&](ObjectIDList ids) {
        // Judged before the list is cut. For a count of 50, 51 ids are asked for: 51 back means 50
        // returned and more to come, while 50 back are the complete result unless a text's scan
        // was put off.
        const bool complete = ids.size() <= count && !store.takeDeferredLongTextScan();
        ids.truncate(count);
        return ObjectIDPrefix{ids, complete};
    };
    const CompiledPredicate where = PredicateCompiler::whereClause(entity, request.predicate());
    const bool ordered = !sorts.isEmpty() && table.orderedKeys.contains(sorts.first().key);
    // Without text conditions the store's indexes find the first rows at once.
    if (!where.searchesText || !ordered) {
        // One more than asked tells a result of exactly `count` from a longer one.
        FetchRequest page = request;
        page.setFetchLimit(count + 1);
        return prefixOf(fetchIDs(page, nullptr));
    }

    if (!where.searchQueries.isEmpty() && !hasManyIndexMatches(entity, where.searchQueries.first(), fewMatches))
        return prefixOf(selectFewMatches(entity, request, where, count + 1, 0, nullptr));
    // The head of the items' order a window at a time, for as long as the main thread may spend on it.
    if (std::optional<OrderedHead> orderedHead = headFromItemOrder(entity, request, count + 1, firstPageWalk)) {
        QList<ObjectID> ids;
        for (qint64 id : orderedHead->ids)
            ids.append(ObjectID(entity, id));
        if (ids.size() > count || orderedHead->wholeOrder)
            return prefixOf(ids);
        // The answer is incomplete in any case, so what was put off is taken and dropped here.
        store.takeDeferredLongTextScan();
        return {ids, false};
    }
    const HeadMatches head = headMatches(request, headWindow, count + 1);
    ObjectIDList ids(entity);
    for (const auto &row : head.rows)
        ids.appendRowID(row.first);
    if (ids.size() > count || head.wholeTable)
        return prefixOf(ids);
    if (!where.searchQueries.isEmpty()) {
        // Few index matches are looked up and sorted at once. Many that the head holds few of (an old word)
        // are met walking the order, which costs the whole index query; when the head holds a screenful,
        // that is left to the reading of the whole result.
        const QString order = PredicateCompiler::orderClause(entity, sorts);
        if (!hasManyIndexMatches(entity, where.searchQueries.first()))
            return prefixOf(
                selectIDs(entity, where, PredicateCompiler::orderClause(entity, sorts, true), count + 1, 0, nullptr));
        if (ids.size() < headScreenful) {
            const CompiledPredicate walk =
                PredicateCompiler::whereClause(entity, request.predicate(), PredicateCompiler::OrderedIndexedSearch);
            return prefixOf(selectIDs(entity, walk, order, count + 1, 0, nullptr));
        }
    }
    // A text too short for the index: scanning on for a sparse one could read every row.
    return {ids, false};
}

// Appends the objects for `ids` to `result` in the order of `ids`. The rows arrive in batches and
// in whatever order the store reads them, so they first only fill the context, and a second pass
// looks up the objects. An id whose row has gone and that has no object here is left out, so
// `result` can be shorter than `ids`.
void ManagedObjectContextPrivate::loadObjects(const EntityDescription &entity, const ObjectIDList &ids,
                                              QList<ManagedObject *> *result)
{
    // Registered objects as they are, the others read in batches.
    const EntityTable &table = EntityTable::of(entity);
    StoreConnection &store = connection();
    QList<qint64> missing;
    for (const ObjectID &id : std::as_const(ids)) {
        ManagedObject *object = registered(id);
        if (!object || object->m_fault)
            missing.append(id.rowID());
    }
    // The third argument puts a fresh %1 into the text for the slices to fill with their
    // placeholders; arguments given together are replaced in one pass, so it is not filled here.
    forEachRowIDSlice(store,
                      QStringLiteral("SELECT %1 FROM %2 WHERE id IN (%3)")
                          .arg(table.selectColumns, EntityTable::quoted(table.table), QStringLiteral("%1")),
                      missing, [&](const StoreStatement &row) { materialize(entity, row); });
    for (const ObjectID &id : std::as_const(ids)) {
        if (ManagedObject *object = registered(id))
            result->append(object);
    }
}

// Rereads the row and then puts the locally changed values back, so that unsaved changes survive
// while the other values become current. If the row is gone, the object is left as it is. A failed
// read throws to the caller.
void ManagedObjectContextPrivate::refreshUnchangedValues(ManagedObject *object)
{
    const EntityDescription &entity = object->entity();
    const EntityTable &table = EntityTable::of(entity);
    StoreStatement row = connection().prepare(
        QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(table.selectColumns, EntityTable::quoted(table.table)));
    row.bind(1, qlonglong(object->objectID().rowID()));
    if (!row.next())
        return;
    // Copied first, because fillFromRow overwrites every slot, the changed ones included.
    const std::vector<QVariant> local = object->m_values;
    // Made a fault and taken off the count, so that fillFromRow can count it in again and the
    // total stays the same.
    object->m_fault = true;
    --loadedCount;
    fillFromRow(object, row, 1);
    for (size_t slot = 0; slot < local.size(); ++slot) {
        if (object->m_changed[slot])
            object->m_values[slot] = local[slot];
    }
}

// Brings the context up to date with committed transactions. Two sets are built: what others
// wrote, by which objects are refreshed or forgotten, and everything, which is what the signal
// announces. The signal comes last, so its receivers find the objects already refreshed.
void ManagedObjectContextPrivate::mergeTransactions(const QList<QPair<qint64, ChangeSet>> &transactions,
                                                    bool invalidatesAllObjects)
{
    ChangeSet all;
    ChangeSet foreign;
    all.invalidatesAllObjects = invalidatesAllObjects;
    foreign.invalidatesAllObjects = invalidatesAllObjects;
    for (const auto &[transaction, changes] : transactions) {
        all.unite(changes);
        // Objects already hold what this context saved itself. Removing the number as it is met
        // keeps the set from growing with every save.
        if (!ownTransactions.remove(transaction))
            foreign.unite(changes);
    }
    if (all.isEmpty())
        return;

    QSet<ObjectID> changedElsewhere = foreign.updated;
    // An id inserted elsewhere can be known here already, for instance as an object made from its
    // id before the row existed; it has to be read again too.
    changedElsewhere.unite(foreign.inserted);
    for (const ObjectID &id : std::as_const(changedElsewhere)) {
        ManagedObject *object = registered(id);
        if (!object)
            continue;
        try {
            // Unsaved changes are kept and the rest is read at once; an object without changes
            // just drops its values and is read when next used.
            if (object->hasChanges())
                refreshUnchangedValues(object);
            else
                turnIntoFault(object);
        } catch (const StoreError &error) {
            log().error(u"Could not refresh %1: %2", id.toString(), error.message());
            // The values could be out of date and cannot be read now, so the object becomes a
            // fault and the next use tries again.
            turnIntoFault(object);
        }
    }
    for (const ObjectID &id : std::as_const(foreign.deleted)) {
        if (ManagedObject *object = registered(id))
            forget(object, true);
    }
    if (invalidatesAllObjects) {
        // Turning an object into a fault does not alter the map, so it may be done while walking
        // it.
        for (const auto &entry : objects) {
            if (!entry.second->hasChanges())
                turnIntoFault(entry.second.get());
        }
    }
    Q_EMIT q->objectsDidChange(all);
}

// Writes what is pending in one transaction: inserts first, then updates, then deletions with what
// follows from them, and last the history that describes them. The lists and flags of the objects
// are cleared only after the commit, so an error leaves the changes pending and the save can be
// tried again. Listeners hear of it at the very end.
void ManagedObjectContextPrivate::save()
{
    if (inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty())
        return;
    controller->d->requireLoaded();

    // What the store keeps for the objects' text: the length of text (a sort key) follows text.
    QList<ManagedObject *> writes = inserted;
    for (ManagedObject *object : std::as_const(updated)) {
        if (!object->m_deleted)
            writes.append(object);
    }
    for (ManagedObject *object : std::as_const(writes)) {
        const EntityDescription &entity = object->entity();
        const int text = entity.attributeIndex(QStringLiteral("text"));
        const int length = entity.attributeIndex(QStringLiteral("textLength"));
        // Counted again only when the text is new or changed, since counting has to go through the
        // whole text.
        if (text >= 0 && length >= 0 && (object->m_inserted || object->m_changed[size_t(text)]))
            object->setAttributeValue(length, qlonglong(characterCountOf(object->m_values[size_t(text)])));
    }
    for (const ManagedObject *object : std::as_const(writes)) {
        const EntityDescription &entity = object->entity();
        for (int i = 0; i < entity.attributes.size(); ++i) {
            const AttributeDescription &attribute = entity.attributes.at(i);
            // Of a stored object, only the changed values are looked at; the others were already
            // in the store.
            if (attribute.isOptional || (!object->m_inserted && !object->m_changed[size_t(i)]))
                continue;
            const QVariant &value = object->m_values[size_t(i)];
            // Thrown before the write transaction begins, so there is nothing to undo and no other
            // writer was held up.
            if (!value.isValid() || value.isNull())
                throw StoreError(StoreError::ValidationFailed,
                                 QStringLiteral("%1.%2 needs a value").arg(entity.name, attribute.name));
        }
    }

    // One object's entry in the history of this save. The record values are filled for deletions
    // alone, from the row as it is removed.
    struct Record
    {
        ObjectID id;
        HistoryChange::ChangeType type = HistoryChange::Insert;
        QStringList properties;
        QVariant recordID;
        QVariant recordData;
    };
    QList<Record> records;
    QHash<ObjectID, qsizetype> recordIndex;
    // Keeps one entry per object, in the order objects were first touched. A later change adds its
    // properties to the entry; a deletion changes its type, while an update after an insert leaves
    // it an insert. The reference returned holds only until the next call, which may move the
    // entries.
    auto record = [&](const ObjectID &id, HistoryChange::ChangeType type, const QStringList &properties) -> Record & {
        const auto found = recordIndex.constFind(id);
        if (found != recordIndex.constEnd()) {
            Record &existing = records[*found];
            if (type == HistoryChange::Delete)
                existing.type = HistoryChange::Delete;
            for (const QString &property : properties) {
                if (!existing.properties.contains(property))
                    existing.properties.append(property);
            }
            return existing;
        }
        recordIndex.insert(id, records.size());
        records.append(Record{id, type, properties, {}, {}});
        return records.last();
    };
    QList<QPair<ObjectID, int>> nullified;
    QSet<ObjectID> deletedInSave;
    QList<ManagedObject *> vanished;
    qint64 transaction = 0;

    StoreConnection &store = connection();
    store.beginWrite();
    try {
        // Runs with the write transaction open, so no other writer can change the store between
        // the check and the writes. By throwing, it stops the save, and the transaction is rolled
        // back.
        if (willWriteCheck)
            willWriteCheck();
        // The changes below reach the item order through the history, not as changes made behind its back.
        StoreSchema::markSaving(store, true);
        for (ManagedObject *object : std::as_const(inserted)) {
            const EntityDescription &entity = object->entity();
            const EntityTable &table = EntityTable::of(entity);
            QStringList columns{QStringLiteral("id")};
            QVariantList values{qlonglong(object->objectID().rowID())};
            // A relationship whose key lives in the other table has no column and is skipped.
            // Columns and values are added in pairs here and below, since they are matched by
            // position.
            for (int slot = 0; slot < table.slotColumns.size(); ++slot) {
                if (table.slotColumns.at(slot) < 0)
                    continue;
                columns.append(EntityTable::quoted(table.columns.at(table.slotColumns.at(slot))));
                values.append(slotStorage(entity, slot, object->m_values[size_t(slot)]));
            }
            for (const QString &attribute : entity.searchableAttributes) {
                columns.append(EntityTable::quoted(EntityTable::foldedColumnName(attribute)));
                values.append(storedSearchFormOf(object->m_values[size_t(entity.attributeIndex(attribute))]));
            }
            StoreStatement insert =
                store.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(EntityTable::quoted(table.table), columns.join(QStringLiteral(", ")),
                                       sqlPlaceholders(columns.size())));
            insert.bindAll(values);
            insert.run();
            record(object->objectID(), HistoryChange::Insert, {});
        }

        for (ManagedObject *object : std::as_const(updated)) {
            if (object->m_deleted)
                continue;
            const EntityDescription &entity = object->entity();
            const EntityTable &table = EntityTable::of(entity);
            QStringList assignments;
            QVariantList values;
            // These keys go into the history entry if a row was really written.
            const QStringList keys = object->changedKeys();
            for (int slot = 0; slot < table.slotColumns.size(); ++slot) {
                if (!object->m_changed[size_t(slot)] || table.slotColumns.at(slot) < 0)
                    continue;
                assignments.append(EntityTable::quoted(table.columns.at(table.slotColumns.at(slot))) +
                                   QStringLiteral(" = ?"));
                values.append(slotStorage(entity, slot, object->m_values[size_t(slot)]));
            }
            for (const QString &attribute : entity.searchableAttributes) {
                const int index = entity.attributeIndex(attribute);
                // The folded copy follows its text and has to be written in the same statement, or
                // searches would go by the old text.
                if (!object->m_changed[size_t(index)])
                    continue;
                assignments.append(EntityTable::quoted(EntityTable::foldedColumnName(attribute)) +
                                   QStringLiteral(" = ?"));
                values.append(storedSearchFormOf(object->m_values[size_t(index)]));
            }
            // An update without a single assignment is not valid SQL; nothing stored has changed,
            // so no history entry is made either.
            if (assignments.isEmpty())
                continue;
            values.append(qlonglong(object->objectID().rowID()));
            StoreStatement update =
                store.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?")
                                  .arg(EntityTable::quoted(table.table), assignments.join(QStringLiteral(", "))));
            update.bindAll(values);
            update.run();
            if (store.changes() == 0) {
                // Deleted by someone else meanwhile: the deletion stands.
                log().info(u"%1 was deleted elsewhere; its changes are dropped", object->objectID().toString());
                vanished.append(object);
                continue;
            }
            record(object->objectID(), HistoryChange::Update, keys);
        }

        QList<ObjectID> queue;
        for (const ManagedObject *object : std::as_const(deleted))
            queue.append(object->objectID());
        // Works through a queue rather than by recursion, as cascades add to it: deleting one row
        // can bring in those that refer to it and those it refers to. Ids already deleted are
        // skipped, so relationships that lead back to the start come to an end.
        while (!queue.isEmpty()) {
            const ObjectID id = queue.takeFirst();
            if (deletedInSave.contains(id))
                continue;
            const EntityDescription &entity = *id.entity();
            const EntityTable &table = EntityTable::of(entity);
            // Relationships whose key lives in the other table go first: the row's own deletion would
            // let SQLite clear those keys without telling the history.
            for (const RelationshipDescription &relationship : entity.relationships) {
                if (relationship.isStored)
                    continue;
                const RelationshipDescription *inverse = relationship.inverseRelationship();
                if (!inverse)
                    continue;
                const EntityDescription &destination = *relationship.destinationEntity();
                if (relationship.deleteRule == RelationshipDescription::Cascade) {
                    // The rows that refer to this one are found before it is deleted; afterwards
                    // their references might be gone and they could not be found.
                    StoreStatement select = store.prepare(
                        QStringLiteral("SELECT id FROM %1 WHERE %2 = ?")
                            .arg(EntityTable::quoted(destination.name), EntityTable::quoted(inverse->name)));
                    select.bind(1, qlonglong(id.rowID()));
                    while (select.next())
                        queue.append(ObjectID(destination, select.int64(0)));
                } else {
                    // RETURNING names exactly the rows that were changed, so each gets its history
                    // entry, and the loaded objects among them can be corrected after the commit.
                    StoreStatement clear = store.prepare(
                        QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %2 = ? RETURNING id")
                            .arg(EntityTable::quoted(destination.name), EntityTable::quoted(inverse->name)));
                    clear.bind(1, qlonglong(id.rowID()));
                    const int slot = int(destination.attributes.size()) + destination.relationshipIndex(inverse->name);
                    while (clear.next()) {
                        const ObjectID holder(destination, clear.int64(0));
                        record(holder, HistoryChange::Update, {inverse->name});
                        nullified.append({holder, slot});
                    }
                }
            }
            // The values are taken from the row in the same step that removes it. Result columns 0
            // and 1 are the record's, and the targets of cascades follow from 2 on.
            QStringList returning{QStringLiteral("\"recordID\""), QStringLiteral("\"recordData\"")};
            QList<const RelationshipDescription *> cascades;
            for (const RelationshipDescription &relationship : entity.relationships) {
                if (relationship.isStored && relationship.deleteRule == RelationshipDescription::Cascade) {
                    returning.append(EntityTable::quoted(relationship.name));
                    cascades.append(&relationship);
                }
            }
            StoreStatement remove =
                store.prepare(QStringLiteral("DELETE FROM %1 WHERE id = ? RETURNING %2")
                                  .arg(EntityTable::quoted(table.table), returning.join(QStringLiteral(", "))));
            remove.bind(1, qlonglong(id.rowID()));
            // The row was already gone, so there is nothing to record: whoever deleted it has its
            // own history entry.
            if (!remove.next())
                continue;
            deletedInSave.insert(id);
            Record &deletion = record(id, HistoryChange::Delete, {});
            deletion.recordID = remove.value(0);
            deletion.recordData = remove.value(1);
            QList<ObjectID> targets;
            for (int i = 0; i < cascades.size(); ++i) {
                if (!remove.isNull(2 + i))
                    targets.append(ObjectID(*cascades.at(i)->destinationEntity(), remove.int64(2 + i)));
            }
            remove.run();
            queue.append(targets);
        }

        // Every change may have concerned rows that others deleted; then there is nothing to keep,
        // and no empty transaction enters the history.
        if (records.isEmpty()) {
            store.rollback();
        } else {
            // The number given to this row ties the changes to it, and later tells this context
            // its own transaction from those of others.
            StoreStatement begin = store.prepare(QStringLiteral(
                "INSERT INTO HistoryTransaction (timestamp, author, contextName) VALUES (?, ?, ?) RETURNING id"));
            begin.bind(1, qlonglong(Clock::current().now().toMSecsSinceEpoch()));
            begin.bind(2, author.isNull() ? QVariant() : QVariant(author));
            begin.bind(3, name.isNull() ? QVariant() : QVariant(name));
            begin.next();
            transaction = begin.int64(0);
            begin.run();
            // The history names an entity by a number of its own.
            QSet<QString> entities;
            for (const Record &entry : std::as_const(records))
                entities.insert(entry.id.entityName());
            // A name already known keeps its number, on which earlier entries depend.
            StoreStatement entity =
                store.prepare(QStringLiteral("INSERT OR IGNORE INTO HistoryEntity (name) VALUES (?)"));
            for (const QString &entityName : std::as_const(entities)) {
                entity.bind(1, entityName);
                entity.run();
                entity.reset();
            }
            StoreStatement change = store.prepare(QStringLiteral(
                "INSERT INTO HistoryChange (transactionID, position, entity, objectID, changeType, updatedProperties, "
                "tombstoneRecordID, tombstoneRecordData) VALUES (?, ?, (SELECT id FROM HistoryEntity WHERE name = ?), "
                "?, ?, ?, ?, ?)"));
            // The position keeps the order of changes within a transaction, and fetchHistory sorts
            // by it.
            qlonglong position = 0;
            for (const Record &entry : std::as_const(records)) {
                change.bind(1, qlonglong(transaction));
                change.bind(2, position++);
                change.bind(3, entry.id.entityName());
                change.bind(4, qlonglong(entry.id.rowID()));
                change.bind(5, int(entry.type));
                // fetchHistory splits this text at the commas again, so the name of a property
                // must not contain one.
                change.bind(6, entry.properties.isEmpty() ? QVariant() : QVariant(entry.properties.join(u',')));
                change.bind(7, entry.type == HistoryChange::Delete ? entry.recordID : QVariant());
                change.bind(8, entry.type == HistoryChange::Delete ? entry.recordData : QVariant());
                change.run();
                change.reset();
            }
            StoreSchema::markSaving(store, false);
            store.commit();
        }
    } catch (...) {
        // Nothing of the save remains in the store, and since the lists have not been touched yet,
        // the caller may try again or roll the context back.
        store.rollback();
        throw;
    }

    ChangeSet changes;
    for (const Record &entry : std::as_const(records)) {
        switch (entry.type) {
        case HistoryChange::Insert:
            changes.inserted.insert(entry.id);
            break;
        case HistoryChange::Update:
            changes.updated.insert(entry.id);
            break;
        case HistoryChange::Delete:
            changes.deleted.insert(entry.id);
            break;
        }
    }

    // The objects now stand for stored rows: they count as loaded and, without changes, may be
    // trimmed.
    for (ManagedObject *object : std::as_const(inserted)) {
        object->m_inserted = false;
        std::fill(object->m_changed.begin(), object->m_changed.end(), false);
        object->m_fault = false;
        ++loadedCount;
    }
    inserted.clear();
    for (ManagedObject *object : std::as_const(updated))
        std::fill(object->m_changed.begin(), object->m_changed.end(), false);
    updated.clear();
    // Walks a copy, because forget() removes each object from `deleted`.
    const QList<ManagedObject *> deletions = deleted;
    for (ManagedObject *object : deletions)
        forget(object, true);
    deleted.clear();
    for (ManagedObject *object : std::as_const(vanished))
        forget(object, true);
    // Rows deleted by a cascade can have objects here that were not marked for deletion
    // themselves; they are forgotten as well.
    for (const ObjectID &id : std::as_const(deletedInSave)) {
        if (ManagedObject *object = registered(id))
            forget(object, true);
    }
    // The store emptied these references itself, so loaded objects are brought in line. A fault
    // needs nothing, as it will read the new value.
    for (const auto &[holder, slot] : std::as_const(nullified)) {
        ManagedObject *object = registered(holder);
        if (object && !object->m_fault && !object->m_values.empty() && !object->m_changed[size_t(slot)])
            object->m_values[size_t(slot)] = QVariant();
    }

    if (transaction > 0) {
        // Noted before the controller is told, so that the number is known by the time the
        // transaction comes back to mergeTransactions.
        ownTransactions.insert(transaction);
        controller->d->didCommit();
        // Inserted and deleted items are what starts an update of the search indexes from here; a
        // save of updates alone does not.
        const bool changedItems = std::any_of(records.cbegin(), records.cend(), [](const Record &entry) {
            return entry.type != HistoryChange::Update && entry.id.entityName() == QLatin1String("PasteItem");
        });
        if (changedItems)
            controller->d->updateSearchIndexes();
        Q_EMIT q->didSave(changes);
    }
}

// ---------------------------------------------------------------------------------------------------------
// ManagedObjectContext

ManagedObjectContext::ManagedObjectContext(PersistenceController *controller, ConcurrencyType type, const QString &name,
                                           bool mergesChanges)
    : d(std::make_unique<ManagedObjectContextPrivate>(this, controller, type, name, mergesChanges))
{}

// Defined here, where the private class is complete, as destroying it through its unique_ptr
// requires.
ManagedObjectContext::~ManagedObjectContext() = default;

PersistenceController *ManagedObjectContext::persistenceController() const
{
    return d->controller;
}

ManagedObjectContext::ConcurrencyType ManagedObjectContext::concurrencyType() const
{
    return d->type;
}

QString ManagedObjectContext::name() const
{
    return d->name;
}

void ManagedObjectContext::setName(const QString &name)
{
    d->name = name;
}

QString ManagedObjectContext::transactionAuthor() const
{
    return d->author;
}

void ManagedObjectContext::setTransactionAuthor(const QString &author)
{
    d->author = author;
}

bool ManagedObjectContext::automaticallyMergesChanges() const
{
    return d->mergesChanges;
}

// Queues the block on the context's own queue or the main one and returns without waiting. The
// caller has moved on by the time it runs, so a standard exception is logged instead of passed on;
// use performAndWait where errors matter.
void ManagedObjectContext::perform(std::function<void()> block)
{
    auto guarded = [block = std::move(block)] {
        try {
            block();
        } catch (const std::exception &error) {
            log().error(u"Work on a context ended with an error: %1", QString::fromUtf8(error.what()));
        }
    };
    if (d->queue)
        d->queue->async(std::move(guarded));
    else
        MainQueue::async(this, std::move(guarded));
}

// Runs the block where the context belongs and returns when it is done. For a main-queue context,
// a call from the main thread runs it directly, since waiting for that thread's own events would
// block for good. From another thread it waits until the main thread handles events, so the caller
// must not hold anything that thread is waiting for.
void ManagedObjectContext::performAndWait(const std::function<void()> &block)
{
    if (d->queue) {
        d->queue->sync(block);
        return;
    }
    if (MainQueue::isCurrent()) {
        block();
        return;
    }
    // An exception must not pass through Qt's event handling, so it is kept and thrown again on
    // the calling thread, where the caller can catch it.
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                block();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

bool ManagedObjectContext::isOnQueue() const
{
    return d->queue ? d->queue->isCurrent() : MainQueue::isCurrent();
}

ManagedObject *ManagedObjectContext::insertObject(const QString &entityName)
{
    return entityNamed(entityName).insertObject(this);
}

// Gives an object for the id without reading the store. An id not seen before gets a fault even if
// there is no such row, so this does not tell whether the object exists; existingObject() does.
// Null comes back for a null id or an object known to be gone.
ManagedObject *ManagedObjectContext::object(const ObjectID &id)
{
    if (id.isNull())
        return nullptr;
    if (ManagedObject *object = d->registered(id))
        return object->m_goneFromStore ? nullptr : object;
    return d->registerFault(id);
}

// Returns an object only if it is loaded or its row is found now. A loaded object is answered
// without a read, so a deletion elsewhere shows once it has been merged. Errors of the store are
// thrown, unlike when a fault is read on use.
ManagedObject *ManagedObjectContext::existingObject(const ObjectID &id)
{
    if (id.isNull())
        return nullptr;
    ManagedObject *object = d->registered(id);
    if (object) {
        if (object->m_fault) {
            StoreConnection &store = d->connection();
            const EntityTable &table = EntityTable::of(object->entity());
            StoreStatement row = store.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?")
                                                   .arg(table.selectColumns, EntityTable::quoted(table.table)));
            row.bind(1, qlonglong(id.rowID()));
            if (!row.next()) {
                // The pointer others may hold stays valid, but the id no longer leads to this
                // object.
                d->forget(object, true);
                return nullptr;
            }
            d->fillFromRow(object, row, 1);
        }
        return object->isDeleted() ? nullptr : object;
    }
    const EntityDescription *entity = id.entity();
    if (!entity)
        return nullptr;
    const EntityTable &table = EntityTable::of(*entity);
    StoreStatement row = d->connection().prepare(
        QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(table.selectColumns, EntityTable::quoted(table.table)));
    row.bind(1, qlonglong(id.rowID()));
    if (!row.next())
        return nullptr;
    return d->materialize(*entity, row);
}

// Marks the object for deletion at the next save and lets loaded relatives follow at once. A
// second call for the same object does nothing, which is also what ends the recursion when
// cascades lead back to an object already being deleted.
void ManagedObjectContext::deleteObject(ManagedObject *object)
{
    if (!object || object->managedObjectContext() != this || object->m_deleted)
        return;
    const EntityDescription &entity = object->entity();
    if (object->m_inserted) {
        object->m_deleted = true;
        // It has no row, so there is nothing to delete in the store. The object itself moves to
        // the graveyard and can still be used in the rest of this method.
        d->forget(object, false);
    } else {
        object->m_deleted = true;
        // Its changes need no writing any more, and in both lists it would count twice.
        d->updated.remove(object);
        d->deleted.append(object);
    }
    // Related objects held here follow the delete rules now, so fetches before the save see them; rows not
    // held here follow when the save runs.
    for (const RelationshipDescription &relationship : entity.relationships) {
        const RelationshipDescription *inverse = relationship.inverseRelationship();
        if (!inverse)
            continue;
        if (relationship.isStored) {
            if (relationship.deleteRule != RelationshipDescription::Cascade)
                continue;
            const int index = entity.relationshipIndex(relationship.name);
            // A fault is not read just to learn its target: save() takes that from the row as it
            // deletes it.
            const ObjectID target =
                object->m_fault || object->m_values.empty() ? ObjectID() : object->storedRelationshipID(index);
            if (ManagedObject *related = d->registered(target))
                deleteObject(related);
            continue;
        }
        const int slot = int(relationship.destinationEntity()->attributes.size()) +
                         relationship.destinationEntity()->relationshipIndex(inverse->name);
        // Gathered before anything is done to them, since deleting an object that was never saved
        // takes it out of the map walked here.
        QList<ManagedObject *> holders;
        for (const auto &entry : d->objects) {
            ManagedObject *candidate = entry.second.get();
            if (candidate->entity().name == relationship.destinationEntityName && !candidate->m_fault &&
                !candidate->m_values.empty() &&
                candidate->m_values[size_t(slot)].value<ObjectID>() == object->objectID())
                holders.append(candidate);
        }
        for (ManagedObject *holder : std::as_const(holders)) {
            if (relationship.deleteRule == RelationshipDescription::Cascade)
                deleteObject(holder);
            else
                holder->setStoredRelationshipID(slot - int(relationship.destinationEntity()->attributes.size()),
                                                ObjectID());
        }
    }
}

bool ManagedObjectContext::hasChanges() const
{
    return !d->inserted.isEmpty() || !d->updated.isEmpty() || !d->deleted.isEmpty();
}

QList<ManagedObject *> ManagedObjectContext::insertedObjects() const
{
    return d->inserted;
}

QList<ManagedObject *> ManagedObjectContext::updatedObjects() const
{
    return QList<ManagedObject *>(d->updated.begin(), d->updated.end());
}

QList<ManagedObject *> ManagedObjectContext::deletedObjects() const
{
    return d->deleted;
}

QList<ManagedObject *> ManagedObjectContext::registeredObjects() const
{
    QList<ManagedObject *> result;
    for (const auto &entry : d->objects)
        result.append(entry.second.get());
    return result;
}

void ManagedObjectContext::save()
{
    d->save();
}

// Gives up whatever is unsaved. Inserted objects are forgotten and count as deleted for whoever
// still holds them; deleted and changed ones become faults and read their stored values on next
// use. The store is not touched.
void ManagedObjectContext::rollback()
{
    // Copies are walked here and below, as forget() alters the context's own lists.
    const QList<ManagedObject *> inserted = d->inserted;
    for (ManagedObject *object : inserted) {
        object->m_deleted = true;
        d->forget(object, false);
    }
    const QList<ManagedObject *> deleted = d->deleted;
    for (ManagedObject *object : deleted) {
        object->m_deleted = false;
        d->turnIntoFault(object);
    }
    const QSet<ManagedObject *> updated = d->updated;
    for (ManagedObject *object : updated) {
        std::fill(object->m_changed.begin(), object->m_changed.end(), false);
        d->turnIntoFault(object);
    }
    d->inserted.clear();
    d->updated.clear();
    d->deleted.clear();
}

// Returns the context to its empty state and destroys the objects, the forgotten ones included, so
// any pointer handed out before is invalid afterwards. The pending lists hold plain pointers and
// are emptied first. The connection is kept.
void ManagedObjectContext::reset()
{
    d->inserted.clear();
    d->updated.clear();
    d->deleted.clear();
    d->objects.clear();
    d->graveyard.clear();
    d->loadedCount = 0;
    d->trimThreshold = 0;
}

// Makes the object take its values from the store again. With `mergeChanges`, unsaved changes are
// kept and the rest is read now; without it, they are lost and the read waits for the next use. An
// inserted object is left alone, since it has no row to read.
void ManagedObjectContext::refreshObject(ManagedObject *object, bool mergeChanges)
{
    if (!object || object->managedObjectContext() != this || object->m_inserted)
        return;
    if (mergeChanges && object->hasChanges()) {
        d->refreshUnchangedValues(object);
        return;
    }
    // Giving up the changes includes a deletion that has not been saved.
    if (object->m_deleted) {
        object->m_deleted = false;
        d->deleted.removeOne(object);
    }
    d->updated.remove(object);
    std::fill(object->m_changed.begin(), object->m_changed.end(), false);
    d->turnIntoFault(object);
}

// Objects with unsaved changes are passed over, so nothing pending is lost; the others read their
// rows again when used.
void ManagedObjectContext::refreshAllObjects()
{
    for (const auto &entry : d->objects) {
        if (!entry.second->hasChanges())
            d->turnIntoFault(entry.second.get());
    }
}

QList<ManagedObject *> ManagedObjectContext::fetch(const FetchRequest &request)
{
    QList<ManagedObject *> objects;
    d->fetchIDs(request, &objects);
    return objects;
}

ObjectIDList ManagedObjectContext::fetchObjectIDs(const FetchRequest &request)
{
    return d->fetchIDs(request, nullptr);
}

ObjectIDPrefix ManagedObjectContext::fetchFirstObjectIDs(const FetchRequest &request, int count)
{
    return d->fetchIDPrefix(request, count);
}

// An unknown entity simply has no changes, where a fetch for it would throw.
bool ManagedObjectContext::hasChanges(const QString &entityName) const
{
    const EntityDescription *entity = ManagedObjectModel::shared().entity(entityName);
    return entity && d->hasPendingChanges(entity->index);
}

// A connection already in use gets the check now; otherwise connection() hands it over when it
// takes one.
void ManagedObjectContext::setInterruptCheck(std::function<bool()> check)
{
    d->interruptCheck = std::move(check);
    if (d->storeConnection)
        d->storeConnection->setInterruptCheck(d->interruptCheck);
}

// Gives the number of ids that a fetch of the same request would return, limit and offset
// included. With pending changes it has to do that fetch, whose size already has the window
// applied; otherwise the item order or a count in SQL gives the total, and the window is worked
// out below.
qint64 ManagedObjectContext::count(const FetchRequest &request)
{
    const EntityDescription &entity = entityNamed(request.entityName());
    if (d->hasPendingChanges(entity.index))
        return d->fetchIDs(request, nullptr).size();
    const CompiledPredicate where = PredicateCompiler::whereClause(entity, request.predicate());
    std::optional<qint64> total = d->countFromItemOrder(entity, request);
    if (!total) {
        StoreStatement statement = d->connection().prepare(
            QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(EntityTable::quoted(entity.name), where.sql));
        statement.bindAll(where.bindings);
        total = statement.next() ? statement.int64(0) : 0;
    }
    // Of 100 matches, offset 90 and limit 20 leave 10. Offset 120 would give a negative number and
    // is raised to 0.
    qint64 counted = std::max<qint64>(0, *total - std::max(0, request.fetchOffset()));
    if (request.fetchLimit() > 0)
        counted = std::min<qint64>(counted, request.fetchLimit());
    return counted;
}

// Returns the transactions after the token, or all that are kept when there is none, oldest first
// and with their changes. The checks and both queries share one read transaction, so a deletion of
// history in between cannot leave a gap that goes unnoticed.
QList<HistoryTransaction> ManagedObjectContext::fetchHistory(const std::optional<HistoryToken> &after)
{
    StoreConnection &store = d->connection();
    const QUuid identifier = d->controller->storeIdentifier();
    store.beginRead();
    QList<HistoryTransaction> transactions;
    try {
        // The sequence remembers the highest number ever given, even after those rows were
        // deleted, whereas the table's own maximum would fall. The aggregate yields a row even for
        // a store without history, and so 0.
        const qint64 last = store.queryInt(
            QStringLiteral("SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'HistoryTransaction'"));
        qint64 start = 0;
        if (after) {
            // A number higher than any given here cannot come from this history, even if the
            // store's identifier agrees.
            if (after->storeIdentifier() != identifier || after->transactionNumber() > last)
                throw StoreError(StoreError::InvalidHistoryToken,
                                 QStringLiteral("The history token belongs to another store."));
            const qint64 deletedBefore = store.queryInt(
                QStringLiteral("SELECT coalesce(value, 0) FROM StoreMetadata WHERE key = 'historyDeletedBefore'"));
            // With history deleted before number 10, a token of 10 passes and one of 9 is refused.
            // The caller then has to read the store anew instead of following the changes.
            if (after->transactionNumber() < deletedBefore)
                throw StoreError(StoreError::ExpiredHistoryToken,
                                 QStringLiteral("The history after the token has been deleted."));
            start = after->transactionNumber();
        }
        // Maps a transaction's number to its place in the list, as numbers can have gaps, so that
        // the changes read next find their transaction directly.
        QHash<qint64, qsizetype> positions;
        StoreStatement rows = store.prepare(QStringLiteral(
            "SELECT id, timestamp, author, contextName FROM HistoryTransaction WHERE id > ? ORDER BY id"));
        rows.bind(1, qlonglong(start));
        while (rows.next()) {
            HistoryTransaction transaction;
            transaction.token = HistoryToken(identifier, rows.int64(0));
            transaction.timestamp = QDateTime::fromMSecsSinceEpoch(rows.int64(1));
            transaction.author = rows.text(2);
            transaction.contextName = rows.text(3);
            positions.insert(rows.int64(0), transactions.size());
            transactions.append(transaction);
        }
        StoreStatement changes = store.prepare(QStringLiteral(
            "SELECT c.transactionID, e.name, c.objectID, c.changeType, c.updatedProperties, c.tombstoneRecordID, "
            "c.tombstoneRecordData FROM HistoryChange AS c JOIN HistoryEntity AS e ON e.id = c.entity WHERE "
            "c.transactionID > ? ORDER BY c.transactionID, c.position"));
        changes.bind(1, qlonglong(start));
        while (changes.next()) {
            // A change whose entity the model does not know cannot be given an object id, so it is
            // left out; its transaction is still returned.
            const auto position = positions.constFind(changes.int64(0));
            const EntityDescription *entity = ManagedObjectModel::shared().entity(changes.text(1));
            if (position == positions.constEnd() || !entity)
                continue;
            HistoryChange change;
            change.changedObjectID = ObjectID(*entity, changes.int64(2));
            change.changeType = HistoryChange::ChangeType(changes.int64(3));
            if (!changes.isNull(4))
                change.updatedProperties = changes.text(4).split(u',');
            if (!changes.isNull(5))
                change.tombstone.insert(QStringLiteral("recordID"), changes.text(5));
            if (!changes.isNull(6))
                change.tombstone.insert(QStringLiteral("recordData"), changes.blob(6));
            transactions[*position].changes.append(change);
        }
        store.commit();
    } catch (...) {
        store.rollback();
        throw;
    }
    return transactions;
}

// Deletes the history older than the token and keeps the token's own transaction. The deletions
// and the mark that records them are committed together; otherwise a token into the deleted part
// could pass as valid and its reader would miss changes.
void ManagedObjectContext::deleteHistory(const HistoryToken &before)
{
    StoreConnection &store = d->connection();
    store.beginWrite();
    try {
        const qint64 last = store.queryInt(
            QStringLiteral("SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'HistoryTransaction'"));
        if (before.storeIdentifier() != d->controller->storeIdentifier() || before.transactionNumber() > last)
            throw StoreError(StoreError::InvalidHistoryToken,
                             QStringLiteral("The history token belongs to another store."));
        const QVariantList number{qlonglong(before.transactionNumber())};
        store.prepare(QStringLiteral("DELETE FROM HistoryChange WHERE transactionID < ?")).bindAll(number).run();
        store.prepare(QStringLiteral("DELETE FROM HistoryTransaction WHERE id < ?")).bindAll(number).run();
        // The mark only moves forward: after a deletion before 10, one before 5 leaves it at 10,
        // because the older history does not come back.
        store
            .prepare(QStringLiteral("INSERT INTO StoreMetadata (key, value) VALUES ('historyDeletedBefore', ?) "
                                    "ON CONFLICT(key) DO UPDATE SET value = max(value, excluded.value)"))
            .bindAll(number)
            .run();
        store.commit();
    } catch (...) {
        store.rollback();
        throw;
    }
}

// Names the latest transaction ever recorded, taken from the sequence, so it is right even when
// the history has been deleted. There is no token while the store has no transaction at all.
std::optional<HistoryToken> ManagedObjectContext::currentHistoryToken()
{
    const qint64 last = d->connection().queryInt(
        QStringLiteral("SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'HistoryTransaction'"));
    if (last <= 0)
        return std::nullopt;
    return HistoryToken(d->controller->storeIdentifier(), last);
}
