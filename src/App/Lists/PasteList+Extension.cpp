/*
 * Reads and writes the encoded rule of a list, and gives a store its default lists and exclude
 * rules. createDefaultData() runs the second job: it has the lists and rules inserted and saves
 * once at the end, so the defaults and the PasteStats flags that mark them as made are stored or
 * rolled back together. The other functions only change objects in the context and leave the
 * saving to their caller.
 */
#include "App/Lists/PasteList+Extension.h"

#include "Platform/Logger.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PasteListStyle.h"
#include "TavrelinKit/PasteStats.h"
#include "TavrelinKit/StoreError.h"

#include <QtGlobal>

std::optional<FilterRule> filterRule(const PasteList *list)
{
    if (!list)
        return std::nullopt;
    const QByteArray data = list->filterRuleData();
    // Null means that no rule was set; data that is empty but not null still goes to decode().
    if (data.isNull())
        return std::nullopt;
    return FilterRule::decode(data);
}

// The result is the error, so an empty one means success. The change is not saved here.
std::optional<CodingError> updateFilterRule(PasteList *list, const FilterRule &rule)
{
    CodingError error;
    const auto data = rule.encode(&error);
    // Encoded first, so a rule that cannot be stored leaves the list as it was: a rename without its rule
    // would otherwise stay unmarked and never reach the other machines.
    if (!data)
        return error;
    // The list takes its name from the rule, so the two agree after each update.
    list->setName(rule.ruleName);
    list->setFilterRuleData(*data);
    list->markModified();
    return std::nullopt;
}

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("SyncDelegate"));
    return logger;
}

// The name is translated for display, while ruleName stays the same in every language. The record
// ID is built from ruleName, "PasteList.default.Today" for example, so machines set to different
// languages agree on it.
void insertDefaultSmartList(ManagedObjectContext *context, const QString &name, const QString &ruleName,
                            const PredicateType &condition, PasteListStyle style, qint16 sortWeight)
{
    auto *list = new PasteList(context);
    list->setListType(PasteList::smartListType);
    list->setName(name);
    list->setListStyle(qint16(style));
    const FilterRule rule{ruleName, ComposeType::all, {condition}};
    const auto data = rule.encode();
    // The default rules are built from constants in the code, so a failure here is a programming
    // error and ends the program.
    if (!data)
        qFatal("PasteList+Extension: the default rule \"%s\" cannot be encoded", qPrintable(ruleName));
    list->setFilterRuleData(*data);
    list->setSortWeight(sortWeight);
    // Every machine makes these lists: one record name for all of them, so synced machines share one of each.
    list->setRecordID(QStringLiteral("PasteList.default.") + ruleName);
    list->markModified();
}

} // namespace

// The rule stores the idea of today and not a date; the day is worked out when the predicate is
// built, so the list moves on by itself.
void createDefaultTodaySmartList(ManagedObjectContext *context)
{
    //% "Today"
    insertDefaultSmartList(context, qtTrId("common.today"), QStringLiteral("Today"),
                           PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::today)),
                           PasteListStyle::richList, 1);
}

void createDefaultTextSmartList(ManagedObjectContext *context)
{
    //% "Text"
    insertDefaultSmartList(context, qtTrId("common.text"), QStringLiteral("Text"),
                           PredicateType::uniformType(QStringLiteral("public.text")), PasteListStyle::plainText, 2);
}

void createDefaultImageSmartList(ManagedObjectContext *context)
{
    //% "Image"
    insertDefaultSmartList(context, qtTrId("common.image"), QStringLiteral("Image"),
                           PredicateType::uniformType(QStringLiteral("public.image")), PasteListStyle::grid, 3);
}

void createDefaultLinkSmartList(ManagedObjectContext *context)
{
    //% "Link"
    insertDefaultSmartList(context, qtTrId("common.link"), QStringLiteral("Link"),
                           PredicateType::uniformType(QStringLiteral("public.url")), PasteListStyle::richList, 4);
}

bool createDefaultLists(ManagedObjectContext *context)
{
    PasteStats *stats = PasteStats::getOrCreatePasteStats(context);
    // The stored flag decides, not the lists that exist, so a default list the user has deleted is
    // not made again. False tells the caller that nothing was created.
    if (stats->defaultListCreated())
        return false;

    // The order of creation is not the order of the sort weights, which are 0 for the pinned list,
    // then Today 1, Text 2, Image 3 and Link 4.
    createDefaultImageSmartList(context);
    createDefaultTextSmartList(context);
    createDefaultLinkSmartList(context);
    createDefaultTodaySmartList(context);

    // A normal list without a rule: it shows the items assigned to it. Its record ID is fixed for
    // the same reason as those of the smart lists.
    auto *pinned = new PasteList(context);
    pinned->setListType(PasteList::normalListType);
    pinned->setListStyle(qint16(PasteListStyle::richList));
    pinned->setName(QStringLiteral("\U0001F4CC"));
    pinned->setSortWeight(0);
    pinned->setRecordID(QStringLiteral("PasteList.default.pinned"));
    pinned->markModified();

    stats->setDefaultListCreated(true);
    stats->markModified();
    return true;
}

void createDefaultData(ManagedObjectContext *context,
                       const std::function<void(ManagedObjectContext *)> &createDefaultExcludeRules)
{
    try {
        createDefaultLists(context);
        PasteStats *stats = PasteStats::getOrCreatePasteStats(context);
        // Without a function the flag stays unset, so a later call that brings one still creates
        // the exclude rules.
        if (createDefaultExcludeRules && !stats->defaultExcludeRulesCreated()) {
            createDefaultExcludeRules(context);
            stats->setDefaultExcludeRulesCreated(true);
            stats->markModified();
        }
        // Once both flags are set, a call normally changes nothing and writes nothing.
        if (context->hasChanges())
            context->save();
    } catch (const StoreError &error) {
        log().error("Could not create the default data: %1", error.localizedDescription());
        // Drops the new objects together with the flags, so the next call tries again from the
        // start instead of adding to half a set.
        context->rollback();
    }
}
