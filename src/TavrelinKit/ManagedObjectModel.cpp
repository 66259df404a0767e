/*
 * Builds in memory the description of each stored entity: its attributes, relationships, delete
 * rules and the functions that create its objects. The constructor fills one local description per
 * entity through the small helpers, copies them all into m_entities and then numbers them by
 * position. An ObjectID holds that number, so the lookup by index leads from an id back to its
 * description. The shared instance is const once built, so the pointers its lookups give out stay
 * valid for as long as it lives.
 */
#include "TavrelinKit/ManagedObjectModel.h"

#include "TavrelinKit/Application.h"
#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PasteStats.h"

namespace {
using Type = AttributeDescription::Type;
using Rule = RelationshipDescription::DeleteRule;

// External storage is allowed for thumbnailImage and icon, and through compressed() for rtfData
// and pasteboardData. The other binary attributes, such as urlData and recordData, leave it off.
AttributeDescription optional(const char *name, Type type, bool external = false)
{
    AttributeDescription attribute;
    attribute.name = QString::fromLatin1(name);
    attribute.type = type;
    attribute.isOptional = true;
    attribute.allowsExternalBinaryDataStorage = external;
    return attribute;
}

// Bytes of the clipboard, kept deflated in the store where that makes them smaller.
AttributeDescription compressed(const char *name)
{
    AttributeDescription attribute = optional(name, Type::Binary, true);
    attribute.storesCompressed = true;
    return attribute;
}

// A checksum in hexadecimal digits, kept as the bytes they spell.
AttributeDescription digest(const char *name)
{
    AttributeDescription attribute = optional(name, Type::String);
    attribute.storesDigestAsBytes = true;
    return attribute;
}

// Without a defaultValue the attribute carries an invalid QVariant. That is the case for timestamp
// and bundleID, so for these two the description has no value to fall back on.
AttributeDescription required(const char *name, Type type, const QVariant &defaultValue = QVariant())
{
    AttributeDescription attribute;
    attribute.name = QString::fromLatin1(name);
    attribute.type = type;
    attribute.isOptional = false;
    attribute.defaultValue = defaultValue;
    return attribute;
}

// The stored flag tells which side of a relationship holds the reference. Of each pair described
// below exactly one side is stored: ExcludeRule stores app, for instance, while excludeRule on
// Application is not stored and has to be derived from it.
RelationshipDescription toOne(const char *name, const char *destination, const char *inverse, bool stored, Rule rule)
{
    RelationshipDescription relationship;
    relationship.name = QString::fromLatin1(name);
    relationship.destinationEntityName = QString::fromLatin1(destination);
    relationship.inverseName = QString::fromLatin1(inverse);
    relationship.isToMany = false;
    relationship.isStored = stored;
    relationship.deleteRule = rule;
    return relationship;
}

// A to-many side is never stored; its members are those objects whose stored to-one, named by the
// inverse, points back at the owner. The names are plain strings that nothing here checks against
// each other, so renaming a relationship means changing its inverse as well.
RelationshipDescription toMany(const char *name, const char *destination, const char *inverse, Rule rule)
{
    RelationshipDescription relationship;
    relationship.name = QString::fromLatin1(name);
    relationship.destinationEntityName = QString::fromLatin1(destination);
    relationship.inverseName = QString::fromLatin1(inverse);
    relationship.isToMany = true;
    relationship.isStored = false;
    relationship.deleteRule = rule;
    return relationship;
}

// Appends to the list, so it must run after the entity's own attributes are assigned: an
// assignment made later would replace these four.
void addSyncableAttributes(EntityDescription &entity)
{
    entity.attributes.append(required("synced", Type::Boolean, false));
    entity.attributes.append(optional("recordID", Type::String));
    entity.attributes.append(optional("recordData", Type::Binary));
    entity.attributes.append(optional("updateDate", Type::Date));
}

// Gives the entity its two ways of making an object: makeObject for an id that already exists,
// insertObject for a new object in a context. Both return a plain pointer from new, which the
// caller has to take ownership of. T is written out at each call because it cannot be deduced from
// a lambda, which then converts to the function pointer expected here.
template <class T> void setFactory(EntityDescription &entity, T *(*make)(ManagedObjectContext *, const ObjectID &))
{
    entity.makeObject = [make](ManagedObjectContext *context, const ObjectID &id) -> ManagedObject * {
        return make(context, id);
    };
    entity.insertObject = [](ManagedObjectContext *context) -> ManagedObject * { return new T(context); };
}
} // namespace

ManagedObjectModel::ManagedObjectModel()
{
    EntityDescription item;
    item.name = PasteItem::entityName();
    // A new item starts with a copyCount of 1, whereas the copyCount of an Application starts at
    // 0.
    item.attributes = {
        optional("appBundleID", Type::String),
        required("timestamp", Type::Date),
        digest("checksum"),
        optional("text", Type::String),
        optional("title", Type::String),
        optional("baseUniformType", Type::String),
        optional("secondaryUniformType", Type::String),
        required("colorHex", Type::Integer32, 0),
        required("copyCount", Type::Integer64, 1),
        optional("fileUrlData", Type::Binary),
        compressed("rtfData"),
        optional("urlData", Type::Binary),
        optional("thumbnailImage", Type::Binary, true),
        required("removedFromAll", Type::Boolean, false),
        required("textLength", Type::Integer64, 0),
    };
    addSyncableAttributes(item);
    // The item is the stored side of all three relationships. Deleting it cascades to its
    // itemData, while the app and the list are only nullified and outlive it.
    item.relationships = {
        toOne("app", "Application", "items", true, Rule::Nullify),
        toOne("list", "PasteList", "items", true, Rule::Nullify),
        toOne("itemData", "PasteItemData", "pasteItem", true, Rule::Cascade),
    };
    // These must match attribute names given above; no other entity sets searchable attributes.
    item.searchableAttributes = {QStringLiteral("text"), QStringLiteral("title")};
    setFactory<PasteItem>(item, [](ManagedObjectContext *c, const ObjectID &id) { return new PasteItem(c, id); });

    EntityDescription list;
    list.name = PasteList::entityName();
    list.attributes = {
        required("name", Type::String, QStringLiteral("")), required("listType", Type::Integer16, 0),
        required("listStyle", Type::Integer16, 0),          required("sortWeight", Type::Integer16, 0),
        optional("filterRuleData", Type::Binary),
    };
    addSyncableAttributes(list);
    // Nullify means that deleting a list leaves its items in the store, without a list.
    list.relationships = {toMany("items", "PasteItem", "list", Rule::Nullify)};
    setFactory<PasteList>(list, [](ManagedObjectContext *c, const ObjectID &id) { return new PasteList(c, id); });

    EntityDescription itemData;
    itemData.name = PasteItemData::entityName();
    itemData.attributes = {compressed("pasteboardData")};
    addSyncableAttributes(itemData);
    // The reference lives in the item's itemData, so this side is not stored. Nullify here against
    // Cascade on the item makes deletion run one way: removing the data does not remove the item.
    itemData.relationships = {toOne("pasteItem", "PasteItem", "itemData", false, Rule::Nullify)};
    setFactory<PasteItemData>(itemData,
                              [](ManagedObjectContext *c, const ObjectID &id) { return new PasteItemData(c, id); });

    EntityDescription stats;
    stats.name = PasteStats::entityName();
    stats.attributes = {
        required("totalItemCount", Type::Integer64, 0),
        required("totalPasteCount", Type::Integer64, 0),
        required("totalCopyCount", Type::Integer64, 0),
        optional("firstLaunchDate", Type::Date),
        required("defaultListCreated", Type::Boolean, false),
        required("defaultExcludeRulesCreated", Type::Boolean, false),
    };
    addSyncableAttributes(stats);
    setFactory<PasteStats>(stats, [](ManagedObjectContext *c, const ObjectID &id) { return new PasteStats(c, id); });

    EntityDescription application;
    application.name = Application::entityName();
    application.attributes = {
        required("bundleID", Type::String),
        optional("name", Type::String),
        optional("path", Type::String),
        optional("icon", Type::Binary, true),
        required("copyCount", Type::Integer64, 0),
    };
    addSyncableAttributes(application);
    // Deleting an application takes its exclude rule along but keeps its items, whose app is
    // nullified.
    application.relationships = {
        toOne("excludeRule", "ExcludeRule", "app", false, Rule::Cascade),
        toMany("items", "PasteItem", "app", Rule::Nullify),
    };
    setFactory<Application>(application,
                            [](ManagedObjectContext *c, const ObjectID &id) { return new Application(c, id); });

    EntityDescription rule;
    rule.name = ExcludeRule::entityName();
    rule.attributes = {required("enabled", Type::Boolean, true)};
    addSyncableAttributes(rule);
    rule.relationships = {toOne("app", "Application", "excludeRule", true, Rule::Nullify)};
    setFactory<ExcludeRule>(rule, [](ManagedObjectContext *c, const ObjectID &id) { return new ExcludeRule(c, id); });

    // The order decides each index: PasteItem is 0, PasteList 1, and so on to ExcludeRule at 5.
    // The numbers are set on the copies in the list, since the locals are gone when the
    // constructor returns. Moving an entity changes the entityIndex() of its ids and how ids of
    // different entities sort, but not their URIs, which carry the name.
    m_entities = {item, list, itemData, stats, application, rule};
    for (int i = 0; i < m_entities.size(); ++i)
        m_entities[i].index = i;
}

const ManagedObjectModel &ManagedObjectModel::shared()
{
    // A static local is built on the first call, and C++ makes that safe when several threads
    // arrive at once.
    static const ManagedObjectModel model;
    return model;
}

const EntityDescription *ManagedObjectModel::entity(const QString &name) const
{
    // The comparison is case-sensitive, so a lowercased name, like the host of an object URI,
    // finds nothing.
    for (const EntityDescription &entity : m_entities) {
        if (entity.name == name)
            return &entity;
    }
    return nullptr;
}

const EntityDescription *ManagedObjectModel::entity(int index) const
{
    // The range check lets the index -1 of a null id come through as nullptr.
    return index >= 0 && index < m_entities.size() ? &m_entities.at(index) : nullptr;
}

QStringList ManagedObjectModel::syncedEntityNames() const
{
    // This order is separate from that of m_entities: PasteStats is second here but has index 3. A
    // new entity that syncs has to be added in both places.
    return {PasteItem::entityName(), PasteStats::entityName(),  PasteItemData::entityName(),
            PasteList::entityName(), Application::entityName(), ExcludeRule::entityName()};
}
