// The store predicate that selects the items shown for a list and a search text.
#pragma once

#include "SmartListCore/FilterRule.h"
#include "TavrelinKit/Predicate.h"

#include <QString>

class PasteList;

// An AND of, in order: the list part (the All list without a search hides items removed from it; a normal list
// keeps its own items; a smart list adds nothing), the search part (text or title contains the search text,
// folding case and diacritics) and a smart list's rule. No list counts as the All list; an empty search text
// means no search. Every value is bound, so no list or search text can change the predicate's structure. "Now"
// for the rule's dates is Clock::current() at the call.
Predicate createPredicate(const PasteList *list, const QString &queryText);

// A smart-list rule's conditions, combined by its compose type: with `all` and no conditions every item
// matches, with `any` none. A condition whose date cannot be formed, or a contained text that is empty, is left
// out.
Predicate createRulePredicate(const FilterRule &rule);
