/*
 * Holds no values itself: each accessor reads or writes by key through what it inherits, and both
 * constructors pass on the entity description from the shared model.
 */
#include "TavrelinKit/ExcludeRule.h"

#include "TavrelinKit/Application.h"
#include "TavrelinKit/ManagedObjectModel.h"

namespace {
const EntityDescription &ruleEntity()
{
    // Dereferenced unchecked, so the model must know this entity before a rule is made.
    return *ManagedObjectModel::shared().entity(ExcludeRule::entityName());
}
} // namespace

ExcludeRule::ExcludeRule(ManagedObjectContext *context) : Syncable(ruleEntity(), context) {}

ExcludeRule::ExcludeRule(ManagedObjectContext *context, const ObjectID &id) : Syncable(ruleEntity(), context, id) {}

FetchRequest ExcludeRule::fetchRequest()
{
    return FetchRequest(entityName());
}

bool ExcludeRule::enabled() const
{
    // An invalid value converts to false, so it reads as disabled.
    return primitiveValue(u"enabled").toBool();
}

void ExcludeRule::setEnabled(bool enabled)
{
    setPrimitiveValue(u"enabled", enabled);
}

Application *ExcludeRule::app() const
{
    return static_cast<Application *>(toOneObject(u"app"));
}

void ExcludeRule::setApp(Application *app)
{
    setToOneObject(u"app", app);
}
