// A live query on the view context: the ids of the objects a fetch request selects, in order, fetched again
// after every change merged into the context. Each change is reported as the new ordered snapshot plus the
// ids in it of the objects that were updated. With a first page size, a long result is reported first as
// its first ids and completed by a read on a task context of its own, so the main thread never waits for it.
#pragma once

#include "TavrelinKit/ChangeSet.h"
#include "TavrelinKit/FetchRequest.h"
#include "TavrelinKit/ObjectIDList.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <memory>
#include <optional>

class ManagedObject;
class ManagedObjectContext;

struct FetchedResultsSnapshot
{
    // Every selected object, in fetched order.
    ObjectIDList itemIdentifiers;
    // Those of them whose values changed since the previous snapshot.
    ObjectIDList reloadedItemIdentifiers;
    // False when itemIdentifiers are only the first ones of the result; a snapshot of the whole result follows.
    bool isComplete = true;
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

    // 0 (the default) reads the whole result at once. Otherwise performFetch() and every change read at most
    // this many ids at once (the first page, perhaps fewer) and report them when they are not the whole
    // result, which is then read on a task context of its own and reported when it is there. A newer fetch
    // or change drops a read still under way, and only the read of the latest one is reported.
    void setFirstPageSize(int count) { m_firstPageSize = count; }
    int firstPageSize() const { return m_firstPageSize; }

    // Fetches now and reports the result through didChangeContent. Throws StoreError; after a failure the
    // controller holds no objects.
    void performFetch();

    ObjectIDList fetchedObjectIDs() const { return m_ids; }
    // Whether fetchedObjectIDs() is the whole result, not only its first page.
    bool isComplete() const { return m_complete; }
    // Whether the whole result of the latest fetch or change is being read; a report follows.
    bool isReadingWholeResult() const { return m_reading; }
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
    struct Completion;

    void contextDidChange(const ChangeSet &changes);
    // Starts a new generation: whatever an older one still reads is dropped.
    void supersede();
    void readWholeResultInBackground();
    void wholeResultRead(const ObjectIDList &ids, const std::optional<QString> &failure);
    // Reports a result unless it equals the shown one; the updated objects reported are those noted since the
    // last report that it holds.
    void report(const ObjectIDList &ids, bool complete, bool always);

    FetchRequest m_request;
    ManagedObjectContext *m_context;
    ObjectIDList m_ids;
    bool m_fetched = false;
    bool m_complete = true;
    bool m_reading = false;
    int m_firstPageSize = 0;
    quint64 m_generation = 0;
    // Shared with the read under way on a task context.
    std::shared_ptr<Completion> m_completion;
    // Objects updated by changes since the last report.
    QSet<ObjectID> m_updatedSinceReport;
    bool m_allUpdatedSinceReport = false;
};

Q_DECLARE_METATYPE(FetchedResultsSnapshot)
