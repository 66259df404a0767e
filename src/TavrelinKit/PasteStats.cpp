/*
 * Keeps running totals, a first launch date and two flags in a record meant to exist once per
 * store. Nothing here enforces that: the constructor inserts a record each time, so callers should
 * go through getOrCreatePasteStats, which creates one only when findPasteStats returns nullptr.
 */
#include "TavrelinKit/PasteStats.h"

#include "Platform/Clock.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/ManagedObjectModel.h"

namespace {
const EntityDescription &statsEntity()
{
    return *ManagedObjectModel::shared().entity(PasteStats::entityName());
}
} // namespace

PasteStats::PasteStats(ManagedObjectContext *context) : Syncable(statsEntity(), context) {}

PasteStats::PasteStats(ManagedObjectContext *context, const ObjectID &id) : Syncable(statsEntity(), context, id) {}

FetchRequest PasteStats::fetchRequest()
{
    return FetchRequest(entityName());
}

PasteStats *PasteStats::findPasteStats(ManagedObjectContext *context)
{
    FetchRequest request(entityName());
    // No sort order is set, so with several records it is open which one comes back.
    request.setFetchLimit(1);
    return context->fetch<PasteStats>(request).value(0);
}

PasteStats *PasteStats::getOrCreatePasteStats(ManagedObjectContext *context)
{
    if (PasteStats *stats = findPasteStats(context))
        return stats;
    auto *stats = new PasteStats(context);
    // Set only when the record is created; later calls return early above and leave the date
    // alone.
    stats->setFirstLaunchDate(Clock::current().now());
    stats->markModified();
    return stats;
}

qint64 PasteStats::totalItemCount() const
{
    return primitiveValue(u"totalItemCount").toLongLong();
}

// Replaces the total instead of adding to it: to count one more, a caller reads 41 and writes 42.
void PasteStats::setTotalItemCount(qint64 count)
{
    setPrimitiveValue(u"totalItemCount", qlonglong(count));
}

qint64 PasteStats::totalPasteCount() const
{
    return primitiveValue(u"totalPasteCount").toLongLong();
}

void PasteStats::setTotalPasteCount(qint64 count)
{
    setPrimitiveValue(u"totalPasteCount", qlonglong(count));
}

qint64 PasteStats::totalCopyCount() const
{
    return primitiveValue(u"totalCopyCount").toLongLong();
}

void PasteStats::setTotalCopyCount(qint64 count)
{
    setPrimitiveValue(u"totalCopyCount", qlonglong(count));
}

QDateTime PasteStats::firstLaunchDate() const
{
    return primitiveValue(u"firstLaunchDate").toDateTime();
}

void PasteStats::setFirstLaunchDate(const QDateTime &date)
{
    setPrimitiveValue(u"firstLaunchDate", date.isValid() ? QVariant(date) : QVariant());
}

bool PasteStats::defaultListCreated() const
{
    // A null attribute reads as false, the same as a flag that was never set.
    return primitiveValue(u"defaultListCreated").toBool();
}

void PasteStats::setDefaultListCreated(bool created)
{
    setPrimitiveValue(u"defaultListCreated", created);
}

bool PasteStats::defaultExcludeRulesCreated() const
{
    return primitiveValue(u"defaultExcludeRulesCreated").toBool();
}

void PasteStats::setDefaultExcludeRulesCreated(bool created)
{
    setPrimitiveValue(u"defaultExcludeRulesCreated", created);
}
