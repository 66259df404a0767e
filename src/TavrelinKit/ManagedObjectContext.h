// A scratch pad of stored objects on one queue with its own store connection: the view context on the main
// thread, the long-lived background context and short-lived task contexts each on a serial queue of their
// own. Objects made or fetched here belong to the context and are used on its queue only; save() writes
// every change in one transaction.
#pragma once

#include "TavrelinKit/ChangeSet.h"
#include "TavrelinKit/FetchRequest.h"
#include "TavrelinKit/HistoryTransaction.h"
#include "TavrelinKit/ManagedObject.h"
#include "TavrelinKit/ObjectIDList.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class PersistenceController;
class ManagedObjectContextPrivate;

// The first ids of a fetch's result, in order, and whether they are all of it.
struct ObjectIDPrefix
{
    ObjectIDList ids;
    bool complete = false;
};

// One attribute a property fetch reads: its whole value, or only the first `prefixLength` characters (code
// points) of a text.
struct PropertyToFetch
{
    QString attribute;
    int prefixLength = 0;
};

// What a property fetch read for one object: the values in the order the properties were asked for.
struct FetchedProperties
{
    ObjectID objectID;
    QVariantList values;
};

class ManagedObjectContext : public QObject
{
    Q_OBJECT
public:
    enum ConcurrencyType
    {
        MainQueueConcurrencyType,
        PrivateQueueConcurrencyType,
    };

    ~ManagedObjectContext() override;

    PersistenceController *persistenceController() const;
    ConcurrencyType concurrencyType() const;
    QString name() const;
    void setName(const QString &name);
    // Recorded with every transaction this context saves.
    QString transactionAuthor() const;
    void setTransactionAuthor(const QString &author);
    // Whether changes saved by other contexts and processes are merged in (view and background context).
    bool automaticallyMergesChanges() const;

    // Runs the block on the context's queue, always later.
    void perform(std::function<void()> block);
    // Runs the block on the context's queue and waits for it; runs it at once when already on that queue.
    void performAndWait(const std::function<void()> &block);
    // Whether the calling thread is running this context's queue.
    bool isOnQueue() const;
    // While set, a fetch or save of this context stops with StoreError::Interrupted as soon as the check
    // returns true; the check is called on the context's queue every few microseconds of store work.
    void setInterruptCheck(std::function<bool()> check);

    // Inserts a new object of the named entity (the entity classes' constructors do the same).
    ManagedObject *insertObject(const QString &entityName);
    // The object for an id, without reading the store: a registered object or a new fault. nullptr for a null
    // id or an object known to be deleted.
    ManagedObject *object(const ObjectID &id);
    // The object for an id when it exists (unsaved insertions included); nullptr when it does not. Throws
    // StoreError when the store cannot be read.
    ManagedObject *existingObject(const ObjectID &id);
    template <class T> T *existingObject(const ObjectID &id) { return dynamic_cast<T *>(existingObject(id)); }
    // The objects for ids of one entity that exist, in the ids' order: registered ones as they are, the others
    // read a few hundred to a statement instead of one statement each. Throws StoreError.
    QList<ManagedObject *> existingObjects(const ObjectIDList &ids);
    // For each of the objects (all of one entity) the id of the object its to-one relationship names, when it
    // names one; for a relationship whose key is in the related objects' rows, read for all of them at once instead
    // of one statement each. Nothing is loaded. Unsaved changes here count as in value(). Throws StoreError, also
    // for a key that is no to-one relationship.
    QHash<ObjectID, ObjectID> relatedObjectIDs(const QList<ManagedObject *> &objects, const QString &relationship);
    // Marks the object for deletion at the next save; the delete rules of its relationships apply then.
    void deleteObject(ManagedObject *object);

    bool hasChanges() const;
    // Whether objects of the entity have unsaved changes here.
    bool hasChanges(const QString &entityName) const;
    QList<ManagedObject *> insertedObjects() const;
    QList<ManagedObject *> updatedObjects() const;
    QList<ManagedObject *> deletedObjects() const;
    QList<ManagedObject *> registeredObjects() const;

    // Writes every change in one transaction and records it in the persistent history. Does nothing without
    // changes. Throws StoreError; the changes then stay in the context.
    void save();
    // While set, every save calls the check inside its write transaction before it writes anything, so no other
    // writer comes between what the check reads with storedValues() and what the save writes. The check may
    // change the objects being saved, and a StoreError it throws fails the save.
    void setWillWriteCheck(std::function<void()> check);
    // The attribute values and stored to-one relationship ids (as ObjectID) of the object's row as the store holds
    // it now, unsaved changes here aside; empty when the row is gone or was never saved. Throws StoreError.
    QVariantHash storedValues(const ManagedObject *object);
    // One attribute's stored value, as storedValues() reads it, for many objects of one entity at once, unsaved
    // changes here aside; ids whose rows are gone or were never saved are missing from the answer. Throws
    // StoreError.
    QHash<ObjectID, QVariant> storedValues(const ObjectIDList &ids, const QString &attribute);
    // Drops every unsaved change.
    void rollback();
    // Forgets every object; pointers to them become invalid.
    void reset();
    // Drops the object's cached values (and, without mergeChanges, its unsaved changes) so the next read
    // comes from the store.
    void refreshObject(ManagedObject *object, bool mergeChanges);
    void refreshAllObjects();

    // Fetches take unsaved changes of this context into account: inserted objects that match are included,
    // deleted ones left out. Throw StoreError.
    QList<ManagedObject *> fetch(const FetchRequest &request);
    template <class T> QList<T *> fetch(const FetchRequest &request);
    ObjectIDList fetchObjectIDs(const FetchRequest &request);
    // The first ids of a fetch's result, at most `count`, for showing a result before all of it is read. Only
    // the head of the order is read where the rest could take long, so a text that few of the newest objects
    // hold may give fewer ids (even none) while more exist; they are still the result's first ones. A
    // request with a limit or offset of its own, or of an entity with unsaved changes here, is read whole.
    ObjectIDPrefix fetchFirstObjectIDs(const FetchRequest &request, int count);
    qint64 count(const FetchRequest &request);
    // The result's ids with a few of their attribute values, read straight from the store without making
    // objects, so a whole long result costs little more than its ids (a text's prefix is cut in the store, so
    // the rest of a long text never becomes a string). Unsaved changes here count as in fetch(). Throws
    // StoreError, also for an attribute the entity does not have.
    QList<FetchedProperties> fetchProperties(const FetchRequest &request, const QList<PropertyToFetch> &properties);
    // The first `length` bytes of an object's binary value, read without the rest of it (a header in a large
    // value); the value held here when the object has unsaved changes. Empty for no value or no such object.
    // Throws StoreError, also for an attribute that is not binary.
    QByteArray binaryValuePrefix(const ObjectID &id, const QString &attribute, qsizetype length);

    // The persistent history after a token (all of it that the store keeps when there is none), oldest
    // first. Throws StoreError::InvalidHistoryToken for a token of another store and
    // StoreError::ExpiredHistoryToken when history after the token has already been deleted.
    QList<HistoryTransaction> fetchHistory(const std::optional<HistoryToken> &after);
    // Deletes the transactions before the token (the token's own transaction stays).
    void deleteHistory(const HistoryToken &before);
    // The token of the last transaction in the store, nothing when there is none.
    std::optional<HistoryToken> currentHistoryToken();

Q_SIGNALS:
    // On the context's queue, after changes saved elsewhere (or by this context) were merged in. Only
    // contexts that merge changes send it.
    void objectsDidChange(const ChangeSet &changes);
    // On the context's queue, right after this context saved.
    void didSave(const ChangeSet &changes);

private:
    friend class PersistenceController;
    friend class PersistenceControllerPrivate;
    friend class ManagedObject;
    friend class ManagedObjectContextPrivate;
    ManagedObjectContext(PersistenceController *controller, ConcurrencyType type, const QString &name,
                         bool mergesChanges);

    std::unique_ptr<ManagedObjectContextPrivate> d;
};

template <class T> QList<T *> ManagedObjectContext::fetch(const FetchRequest &request)
{
    QList<T *> result;
    const QList<ManagedObject *> objects = fetch(request);
    result.reserve(objects.size());
    for (ManagedObject *object : objects) {
        if (T *typed = dynamic_cast<T *>(object))
            result.append(typed);
    }
    return result;
}
