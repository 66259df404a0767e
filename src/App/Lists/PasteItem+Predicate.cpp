/*
 * Translates a list, its rule and a search text into one store predicate. conditionPredicate()
 * turns one condition of a rule into a comparison, createRulePredicate() joins these by the
 * compose type, and createPredicate() puts the result in an AND with the list and search parts.
 * Nothing is fetched here.
 */
#include "App/Lists/PasteItem+Predicate.h"

#include "App/Lists/PasteList+Extension.h"
#include "SmartListCore/DateRange.h"
#include "TavrelinKit/PasteList.h"

#include <optional>

namespace {

const Predicate::ComparisonOptions searchOptions = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;

// Returns nothing for a condition that cannot restrict the items, so the caller leaves it out.
// Standing in for it with a match of everything would make an OR rule show all items.
std::optional<Predicate> conditionPredicate(const PredicateType &condition)
{
    const QString text = condition.textValue();
    switch (condition.codingKey()) {
    case PredicateType::CodingKeys::appBundleID:
        return Predicate::compare(QStringLiteral("appBundleID"), Predicate::Equal, text);
    case PredicateType::CodingKeys::uniformType:
        // Either type is enough, but it has to be equal to the text: a more specific type does not
        // match a general one.
        return Predicate::orPredicate(
            {Predicate::compare(QStringLiteral("baseUniformType"), Predicate::Equal, text),
             Predicate::compare(QStringLiteral("secondaryUniformType"), Predicate::Equal, text)});
    case PredicateType::CodingKeys::containText:
        // An empty text would match everything or nothing depending on the store; it asks for nothing.
        if (text.isEmpty())
            return std::nullopt;
        // Accents count here, unlike in the search: a rule for "cafe" passes over "café", while a
        // search for it finds it.
        return Predicate::contains(QStringLiteral("text"), text, Predicate::CaseInsensitive);
    case PredicateType::CodingKeys::creationDate:
        break;
    }
    const auto range = DateRange::of(condition.creationDateValue());
    if (!range)
        return std::nullopt;
    const QString key = QStringLiteral("timestamp");
    // The start belongs to the range and the end does not, so an item stamped exactly at midnight
    // falls into the day that begins, not into both. A range without an end is open towards the
    // future.
    const Predicate from = Predicate::compare(key, Predicate::GreaterOrEqual, range->start);
    if (!range->end)
        return from;
    return Predicate::andPredicate({from, Predicate::compare(key, Predicate::Less, *range->end)});
}

} // namespace

Predicate createRulePredicate(const FilterRule &rule)
{
    QList<Predicate> parts;
    for (const PredicateType &condition : rule.predicateTypes) {
        if (auto part = conditionPredicate(condition))
            parts.append(*part);
    }
    return rule.composeType == ComposeType::all ? Predicate::andPredicate(parts) : Predicate::orPredicate(parts);
}

Predicate createPredicate(const PasteList *list, const QString &queryText)
{
    QList<Predicate> parts;
    // Held back until the search part is in place, since the rule comes last in the AND.
    std::optional<Predicate> rulePredicate;

    const PasteListType type = list ? list->getPasteListType() : PasteListType::all;
    switch (type) {
    case PasteListType::all:
        // A search in the All list also finds the items that were taken out of it.
        if (queryText.isEmpty())
            parts.append(Predicate::compare(QStringLiteral("removedFromAll"), Predicate::Equal, false));
        break;
    case PasteListType::normal:
        parts.append(Predicate::compare(QStringLiteral("list"), Predicate::Equal, list));
        break;
    case PasteListType::smart:
        // Without a readable rule the list shows every item, narrowed only by the search.
        if (const auto rule = filterRule(list))
            rulePredicate = createRulePredicate(*rule);
        break;
    }

    if (!queryText.isEmpty()) {
        parts.append(Predicate::orPredicate({Predicate::contains(QStringLiteral("text"), queryText, searchOptions),
                                             Predicate::contains(QStringLiteral("title"), queryText, searchOptions)}));
    }
    if (rulePredicate)
        parts.append(*rulePredicate);
    // A smart list with neither a readable rule nor a search text gets here without parts, and the
    // empty AND matches every item.
    return Predicate::andPredicate(parts);
}
