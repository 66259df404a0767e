/*
 * Describes the lists that items belong to and builds the fetch requests that filter and order
 * them. Membership lives on the item's side: items() searches for items whose list relation points
 * here, and addToItems and removeFromItems change that relation, so there is no collection in the
 * list to keep in step.
 */
#include "TavrelinKit/PasteList.h"

#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/PasteItem.h"

namespace {
const EntityDescription &listEntity()
{
    return *ManagedObjectModel::shared().entity(PasteList::entityName());
}

// Ascending, so the All list's weight of -1 comes before weights from 0 up. There is no second
// key, which leaves the order of equal weights open.
QList<SortDescriptor> barOrder()
{
    return {{QStringLiteral("sortWeight"), true}};
}
} // namespace

PasteList::PasteList(ManagedObjectContext *context) : Syncable(listEntity(), context) {}

PasteList::PasteList(ManagedObjectContext *context, const ObjectID &id) : Syncable(listEntity(), context, id) {}

FetchRequest PasteList::fetchRequest()
{
    return FetchRequest(entityName());
}

FetchRequest PasteList::listFetchRequest()
{
    FetchRequest request(entityName());
    request.setSortDescriptors(barOrder());
    return request;
}

FetchRequest PasteList::listFetchRequestWithoutAll()
{
    FetchRequest request = listFetchRequest();
    // The cast gives the predicate the same int type that setListType stores.
    request.setPredicate(Predicate::compare(QStringLiteral("listType"), Predicate::NotEqual, int(allListType)));
    return request;
}

FetchRequest PasteList::createNormalListFetchRequest()
{
    FetchRequest request = listFetchRequest();
    request.setPredicate(Predicate::compare(QStringLiteral("listType"), Predicate::Equal, int(normalListType)));
    return request;
}

PasteList *PasteList::getOrCreateDefaultAllList(ManagedObjectContext *context)
{
    FetchRequest request(entityName());
    request.setPredicate(Predicate::compare(QStringLiteral("listType"), Predicate::Equal, int(allListType)));
    request.setFetchLimit(1);
    if (PasteList *list = context->fetch<PasteList>(request).value(0))
        return list;
    // The name is translated once and then stored, so a later change of language does not alter
    // it. That is why the lookup above goes by listType and not by name.
    auto *list = new PasteList(context);
    //% "All"
    list->setName(qtTrId("common.all"));
    list->setListType(allListType);
    list->setSortWeight(-1);
    list->markModified();
    return list;
}

PasteList *PasteList::fetchList(const QString &name, ManagedObjectContext *context)
{
    FetchRequest request(entityName());
    request.setPredicate(Predicate::compare(QStringLiteral("name"), Predicate::Equal, name));
    request.setFetchLimit(1);
    return context->fetch<PasteList>(request).value(0);
}

QString PasteList::name() const
{
    return primitiveValue(u"name").toString();
}

void PasteList::setName(const QString &name)
{
    // Unlike the optional texts of PasteItem, a null name is stored as an empty string, so the
    // attribute is not null after this call.
    setPrimitiveValue(u"name", name.isNull() ? QStringLiteral("") : name);
}

qint16 PasteList::listType() const
{
    // A null attribute reads as 0, which is normalListType.
    return qint16(primitiveValue(u"listType").toInt());
}

void PasteList::setListType(qint16 type)
{
    setPrimitiveValue(u"listType", int(type));
}

qint16 PasteList::listStyle() const
{
    return qint16(primitiveValue(u"listStyle").toInt());
}

void PasteList::setListStyle(qint16 style)
{
    setPrimitiveValue(u"listStyle", int(style));
}

qint16 PasteList::sortWeight() const
{
    return qint16(primitiveValue(u"sortWeight").toInt());
}

void PasteList::setSortWeight(qint16 weight)
{
    setPrimitiveValue(u"sortWeight", int(weight));
}

QByteArray PasteList::filterRuleData() const
{
    return primitiveValue(u"filterRuleData").toByteArray();
}

void PasteList::setFilterRuleData(const QByteArray &data)
{
    setPrimitiveValue(u"filterRuleData", data.isNull() ? QVariant() : QVariant(data));
}

PasteListType PasteList::getPasteListType() const
{
    // The stored numbers are not those of the enum: -1, 0 and 1 map to 0, 1 and 2. A plain cast
    // would turn a normal list, stored as 0, into PasteListType::all.
    switch (listType()) {
    case allListType:
        return PasteListType::all;
    case normalListType:
        return PasteListType::normal;
    default:
        return PasteListType::smart;
    }
}

// Runs a fetch on each call, newest item first. The result is a snapshot that later changes do not
// update.
QList<PasteItem *> PasteList::items() const
{
    FetchRequest request(PasteItem::entityName());
    request.setPredicate(Predicate::compare(QStringLiteral("list"), Predicate::Equal, this));
    request.setSortDescriptors({{QStringLiteral("timestamp"), false}});
    return managedObjectContext()->fetch<PasteItem>(request);
}

void PasteList::addToItems(PasteItem *item)
{
    // An item has a single list, so adding it here takes it out of the one it was in.
    if (item)
        item->setList(this);
}

void PasteList::removeFromItems(PasteItem *item)
{
    // The comparison keeps a late call from clearing the relation of an item that has since moved
    // to another list.
    if (item && item->list() == this)
        item->setList(nullptr);
}
