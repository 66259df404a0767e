#include "TavrelinKit/FetchedResultsController.h"

#include "Platform/Dispatch.h"
#include "Platform/FreedMemory.h"
#include "Platform/Logger.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreError.h"

#include <atomic>

namespace {
const Logger &log()
{
    static const Logger logger(QStringLiteral("FetchedResultsController"));
    return logger;
}

// Whole results from this many ids on are followed by a trim of the allocator's free memory.
constexpr qsizetype trimAfterIDs = 100000;
} // namespace

struct FetchedResultsController::Completion
{
    // Main thread only: the controller while it lives.
    FetchedResultsController *owner = nullptr;
    // The generation whose whole result is wanted; read by the task that reads it.
    std::atomic<quint64> generation{0};
};

FetchedResultsController::FetchedResultsController(const FetchRequest &request, ManagedObjectContext *context,
                                                   QObject *parent)
    : QObject(parent), m_request(request), m_context(context), m_completion(std::make_shared<Completion>())
{
    qRegisterMetaType<FetchedResultsSnapshot>();
    m_completion->owner = this;
    connect(context, &ManagedObjectContext::objectsDidChange, this, &FetchedResultsController::contextDidChange);
}

FetchedResultsController::~FetchedResultsController()
{
    m_completion->owner = nullptr;
    supersede();
}

void FetchedResultsController::supersede()
{
    m_completion->generation.store(++m_generation);
    m_reading = false;
}

void FetchedResultsController::performFetch()
{
    supersede();
    ObjectIDList ids;
    bool complete = true;
    try {
        if (m_firstPageSize > 0) {
            const ObjectIDPrefix prefix = m_context->fetchFirstObjectIDs(m_request, m_firstPageSize);
            ids = prefix.ids;
            complete = prefix.complete;
        } else {
            ids = m_context->fetchObjectIDs(m_request);
        }
    } catch (...) {
        m_ids.clear();
        m_fetched = false;
        m_complete = true;
        throw;
    }
    m_fetched = true;
    report(ids, complete, true);
    if (!complete)
        readWholeResultInBackground();
}

ManagedObject *FetchedResultsController::objectAt(int index) const
{
    if (index < 0 || index >= m_ids.size())
        return nullptr;
    return m_context->object(m_ids.at(index));
}

QList<ManagedObject *> FetchedResultsController::fetchedObjects() const
{
    QList<ManagedObject *> objects;
    objects.reserve(m_ids.size());
    for (const ObjectID &id : m_ids) {
        if (ManagedObject *object = m_context->object(id))
            objects.append(object);
    }
    return objects;
}

void FetchedResultsController::contextDidChange(const ChangeSet &changes)
{
    if (!m_fetched)
        return;
    const EntityDescription *entity = ManagedObjectModel::shared().entity(m_request.entityName());
    // Predicates read only the entity's own columns (relationships by their keys), so changes of other
    // entities cannot change the result.
    if (!entity || !changes.touchesEntity(entity->index))
        return;
    m_updatedSinceReport.unite(changes.updated);
    m_allUpdatedSinceReport = m_allUpdatedSinceReport || changes.invalidatesAllObjects;
    supersede();
    ObjectIDList ids;
    try {
        if (m_firstPageSize > 0) {
            const ObjectIDPrefix prefix = m_context->fetchFirstObjectIDs(m_request, m_firstPageSize);
            if (!prefix.complete) {
                // The shown result stays until the whole new one is read: a first page in its place would cut
                // a long list short under the user's eyes.
                readWholeResultInBackground();
                return;
            }
            ids = prefix.ids;
        } else {
            ids = m_context->fetchObjectIDs(m_request);
        }
    } catch (const StoreError &error) {
        log().error(u"Could not fetch again after a change: %1", error.message());
        Q_EMIT fetchFailed(error.message());
        return;
    }
    report(ids, true, false);
}

void FetchedResultsController::readWholeResultInBackground()
{
    m_reading = true;
    const quint64 generation = m_generation;
    std::shared_ptr<Completion> completion = m_completion;
    const FetchRequest request = m_request;
    m_context->persistenceController()->performBackgroundTask(
        [completion, generation, request](ManagedObjectContext *reader) {
            auto superseded = [completion, generation] { return completion->generation.load() != generation; };
            if (superseded())
                return;
            reader->setInterruptCheck(superseded);
            ObjectIDList ids;
            std::optional<QString> failure;
            try {
                ids = reader->fetchObjectIDs(request);
            } catch (const StoreError &error) {
                if (error.code() == StoreError::Interrupted && superseded())
                    return;
                failure = error.message();
            }
            const qsizetype count = ids.size();
            // The result moves on: the reading task keeps no share of it.
            MainQueue::async([completion, generation, ids = std::move(ids), failure] {
                if (completion->owner && completion->generation.load() == generation)
                    completion->owner->wholeResultRead(ids, failure);
            });
            // A long result of a large history was read by several threads, whose arenas keep megabytes freed;
            // handed back once the result is on its way, they cost it nothing, and the next read does not start on
            // top of them. The trim holds each arena in turn, so the short results, which free little, skip it.
            if (count >= trimAfterIDs)
                FreedMemory::release();
        });
}

void FetchedResultsController::wholeResultRead(const ObjectIDList &ids, const std::optional<QString> &failure)
{
    m_reading = false;
    // The task context reads the store only; unsaved changes made here meanwhile need a read of our own.
    if (!failure && !m_context->hasChanges(m_request.entityName())) {
        report(ids, true, false);
        return;
    }
    if (failure)
        log().error(u"Could not read the whole result in the background: %1", *failure);
    ObjectIDList read;
    try {
        read = m_context->fetchObjectIDs(m_request);
    } catch (const StoreError &error) {
        log().error(u"Could not read the whole result: %1", error.message());
        Q_EMIT fetchFailed(error.message());
        return;
    }
    report(read, true, false);
}

void FetchedResultsController::report(const ObjectIDList &ids, bool complete, bool always)
{
    ObjectIDList reloaded;
    if (m_allUpdatedSinceReport || !m_updatedSinceReport.isEmpty()) {
        for (const ObjectID &id : ids) {
            if (m_allUpdatedSinceReport || m_updatedSinceReport.contains(id))
                reloaded.append(id);
        }
    }
    m_updatedSinceReport.clear();
    m_allUpdatedSinceReport = false;
    if (!always && ids == m_ids && reloaded.isEmpty() && complete == m_complete)
        return;
    m_ids = ids;
    m_complete = complete;
    Q_EMIT didChangeContent(FetchedResultsSnapshot{m_ids, reloaded, m_complete});
}
