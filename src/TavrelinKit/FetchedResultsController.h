// A live query on the view context: the ids of the objects a fetch request selects, in order, fetched again
// after every change merged into the context. Each change is reported as the new ordered snapshot plus the
// ids in it of the objects that were updated.
#pragma once

#include "TavrelinKit/ChangeSet.h"
#include "TavrelinKit/FetchRequest.h"
#include "TavrelinKit/ObjectID.h"

#include <QList>
#include <QMetaType>
#include <QObject>

class ManagedObject;
class ManagedObjectContext;

struct FetchedResultsSnapshot
{
    // Every selected object, in fetched order.
    QList<ObjectID> itemIdentifiers;
    // Those of them whose values changed since the previous snapshot.
    QList<ObjectID> reloadedItemIdentifiers;
};

class FetchedResultsController : public QObject
{
    Q_OBJECT
public:
    FetchedResultsController(const FetchRequest &request, ManagedObjectContext *context, QObject *parent = nullptr);
    ~FetchedResultsController() override;

    FetchRequest fetchRequest() const { return m_request; }
    // Takes effect at the next performFetch().
    void setFetchRequest(const FetchRequest &request) { m_request = request; }
    void setPredicate(const Predicate &predicate) { m_request.setPredicate(predicate); }
    ManagedObjectContext *managedObjectContext() const { return m_context; }

    // Fetches now and reports the result through didChangeContent. Throws StoreError; after a failure the
    // controller holds no objects.
    void performFetch();

    QList<ObjectID> fetchedObjectIDs() const { return m_ids; }
    int count() const { return int(m_ids.size()); }
    // The object at a position of the snapshot, in the view context; nullptr outside the snapshot.
    ManagedObject *objectAt(int index) const;
    QList<ManagedObject *> fetchedObjects() const;
    int indexOf(const ObjectID &id) const { return int(m_ids.indexOf(id)); }

Q_SIGNALS:
    void didChangeContent(const FetchedResultsSnapshot &snapshot);
    // A fetch after a merged change failed; the previous snapshot stays.
    void fetchFailed(const QString &message);

private:
    void contextDidChange(const ChangeSet &changes);

    FetchRequest m_request;
    ManagedObjectContext *m_context;
    QList<ObjectID> m_ids;
    bool m_fetched = false;
};

Q_DECLARE_METATYPE(FetchedResultsSnapshot)
