#include "TavrelinKit/FetchedResultsController.h"

#include "Platform/Logger.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/StoreError.h"

namespace {
const Logger &log()
{
    static const Logger logger(QStringLiteral("FetchedResultsController"));
    return logger;
}
} // namespace

FetchedResultsController::FetchedResultsController(const FetchRequest &request, ManagedObjectContext *context,
                                                   QObject *parent)
    : QObject(parent), m_request(request), m_context(context)
{
    qRegisterMetaType<FetchedResultsSnapshot>();
    connect(context, &ManagedObjectContext::objectsDidChange, this, &FetchedResultsController::contextDidChange);
}

FetchedResultsController::~FetchedResultsController() = default;

void FetchedResultsController::performFetch()
{
    try {
        m_ids = m_context->fetchObjectIDs(m_request);
        m_fetched = true;
    } catch (...) {
        m_ids.clear();
        m_fetched = false;
        throw;
    }
    Q_EMIT didChangeContent(FetchedResultsSnapshot{m_ids, {}});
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
    QList<ObjectID> ids;
    try {
        ids = m_context->fetchObjectIDs(m_request);
    } catch (const StoreError &error) {
        log().error(u"Could not fetch again after a change: %1", error.message());
        Q_EMIT fetchFailed(error.message());
        return;
    }
    QList<ObjectID> reloaded;
    for (const ObjectID &id : std::as_const(ids)) {
        if (changes.updated.contains(id) || changes.invalidatesAllObjects)
            reloaded.append(id);
    }
    if (ids == m_ids && reloaded.isEmpty())
        return;
    m_ids = ids;
    Q_EMIT didChangeContent(FetchedResultsSnapshot{m_ids, reloaded});
}
