/*
 * Gives typed access to an object whose values are kept under string keys, and finds or creates
 * such objects through a context. Getters convert the stored variant, so a missing value reads as
 * an empty string, empty bytes or zero. Setters only store the value; getOrCreateRemoteDeviceApp
 * calls markModified itself once the new object is filled in.
 */
#include "TavrelinKit/Application.h"

#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/PasteItem.h"

namespace {
// The shared model must define this entity, because the lookup result is dereferenced directly.
const EntityDescription &applicationEntity()
{
    return *ManagedObjectModel::shared().entity(Application::entityName());
}

// A null string becomes an invalid variant, meaning no value, while an empty but non-null string
// is stored as text.
QVariant optionalText(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}
} // namespace

const QString Application::RemoteClipboardType = QStringLiteral("app.tavrelin.remote-clipboard");

Application::Application(ManagedObjectContext *context) : Syncable(applicationEntity(), context) {}

Application::Application(ManagedObjectContext *context, const ObjectID &id) : Syncable(applicationEntity(), context, id)
{}

FetchRequest Application::fetchRequest()
{
    return FetchRequest(entityName());
}

Application *Application::findApplication(const QString &bundleID, ManagedObjectContext *context)
{
    FetchRequest request(entityName());
    request.setPredicate(Predicate::compare(QStringLiteral("bundleID"), Predicate::Equal, bundleID));
    request.setFetchLimit(1);
    // With no match the list is empty and value(0) yields nullptr. No sort order is set, so among
    // duplicates any one may be returned.
    return context->fetch<Application>(request).value(0);
}

Application *Application::getOrCreateRemoteDeviceApp(ManagedObjectContext *context)
{
    // Looking up first lets repeated calls share one object instead of adding another with the
    // same bundleID.
    if (Application *application = findApplication(RemoteClipboardType, context))
        return application;
    auto *application = new Application(context);
    application->setBundleID(RemoteClipboardType);
    //% "Other Device"
    application->setName(qtTrId("common.other-device"));
    application->markModified();
    return application;
}

QList<Application *> Application::getAllApplications(ManagedObjectContext *context)
{
    FetchRequest request(entityName());
    request.setSortDescriptors({{QStringLiteral("name"), true}});
    return context->fetch<Application>(request);
}

QString Application::bundleID() const
{
    return primitiveValue(u"bundleID").toString();
}

void Application::setBundleID(const QString &bundleID)
{
    setPrimitiveValue(u"bundleID", optionalText(bundleID));
}

QString Application::name() const
{
    return primitiveValue(u"name").toString();
}

void Application::setName(const QString &name)
{
    setPrimitiveValue(u"name", optionalText(name));
}

QString Application::path() const
{
    return primitiveValue(u"path").toString();
}

void Application::setPath(const QString &path)
{
    setPrimitiveValue(u"path", optionalText(path));
}

QByteArray Application::icon() const
{
    return primitiveValue(u"icon").toByteArray();
}

void Application::setIcon(const QByteArray &png)
{
    // Follows the same rule as optionalText: null bytes mean no value, empty bytes are kept.
    setPrimitiveValue(u"icon", png.isNull() ? QVariant() : QVariant(png));
}

qint64 Application::copyCount() const
{
    return primitiveValue(u"copyCount").toLongLong();
}

void Application::setCopyCount(qint64 count)
{
    setPrimitiveValue(u"copyCount", qlonglong(count));
}

ExcludeRule *Application::excludeRule() const
{
    // The cast is unchecked, so the relationship must only ever hold an ExcludeRule.
    return static_cast<ExcludeRule *>(toOneObject(u"excludeRule"));
}

void Application::setExcludeRule(ExcludeRule *rule)
{
    setToOneObject(u"excludeRule", rule);
}

QList<PasteItem *> Application::items() const
{
    // Queries from the item side on each call, so the object needs a context and the list is not
    // cached here.
    FetchRequest request(PasteItem::entityName());
    request.setPredicate(Predicate::compare(QStringLiteral("app"), Predicate::Equal, this));
    request.setSortDescriptors({{QStringLiteral("timestamp"), false}});
    return managedObjectContext()->fetch<PasteItem>(request);
}
