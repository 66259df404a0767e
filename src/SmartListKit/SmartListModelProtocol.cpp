/*
 * Moves the rows' typed keywords and picked dates into the rule before it is saved.
 */
#include "SmartListKit/SmartListModelProtocol.h"

void SmartListModelProtocol::saveEditedRule()
{
    FilterRule rule = filterRule();
    rule.predicateTypes.clear();
    for (const auto &row : predicateTypeModels())
        rule.predicateTypes.append(row->editedPredicateType());
    setFilterRule(rule);
    save();
}
