// The full-text tokenizer of the index that answers searches for one or two characters: a text gives every
// sequence of one and of two code points in it, a query its whole text as one term. Internal to TavrelinKit.
#pragma once

struct sqlite3;

namespace ShortNeedleTokenizer {
// The name the index's schema uses.
constexpr const char *name = "tavrelin_short";
// Makes the tokenizer known to a connection; false when the connection has no full-text search.
bool registerWith(sqlite3 *db);
} // namespace ShortNeedleTokenizer
