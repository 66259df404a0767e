// The smart-list side of a stored list: its rule, read from and written to the list's JSON, and the first-run
// default lists of a new store.
#pragma once

#include "SmartListCore/FilterRule.h"

#include <functional>
#include <optional>

class ManagedObjectContext;
class PasteList;

// The list's rule; none when it has no rule data or the data cannot be read (a foreign or damaged rule counts
// as no rule and is never reported).
std::optional<FilterRule> filterRule(const PasteList *list);

// Stores the rule and takes its name as the list's name, marking the list modified. When the rule cannot be
// encoded nothing changes and the error is returned. Does not save.
std::optional<CodingError> updateFilterRule(PasteList *list, const FilterRule &rule);

// Each inserts one default smart list into the context and marks it modified; none saves.
void createDefaultTodaySmartList(ManagedObjectContext *context);
void createDefaultTextSmartList(ManagedObjectContext *context);
void createDefaultImageSmartList(ManagedObjectContext *context);
void createDefaultLinkSmartList(ManagedObjectContext *context);

// Once per store, as PasteStats.defaultListCreated records: the four default smart lists and the pinned normal
// list, with the flag set in the same change. Answers whether it changed anything; does not save. Throws
// StoreError when the statistics cannot be read.
bool createDefaultLists(ManagedObjectContext *context);

// The first-run data of a store: the default lists (createDefaultLists), then, while
// PasteStats.defaultExcludeRulesCreated is false and a creator is given, the default exclusion rules. Saves the
// context when it changed; a failed save is logged and dropped, so the flags stay unset and the next start
// tries again. Run it on a task context of the store.
void createDefaultData(ManagedObjectContext *context,
                       const std::function<void(ManagedObjectContext *)> &createDefaultExcludeRules = {});
