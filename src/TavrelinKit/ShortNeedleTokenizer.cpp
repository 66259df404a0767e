#include "TavrelinKit/ShortNeedleTokenizer.h"

#include <algorithm>
#include <sqlite3.h>

namespace {
// The length in bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte, so every byte moves
// the scan on).
int sequenceLength(unsigned char lead)
{
    if (lead >= 0xf0)
        return 4;
    if (lead >= 0xe0)
        return 3;
    if (lead >= 0xc0)
        return 2;
    return 1;
}

int create(void *, const char **, int, Fts5Tokenizer **tokenizer)
{
    // The tokenizer keeps no state; any non-null handle will do.
    static int handle = 0;
    *tokenizer = reinterpret_cast<Fts5Tokenizer *>(&handle);
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer *) {}

int tokenize(Fts5Tokenizer *, void *context, int flags, const char *text, int length,
             int (*token)(void *, int, const char *, int, int, int))
{
    if (length <= 0)
        return SQLITE_OK;
    if (flags & FTS5_TOKENIZE_QUERY)
        return token(context, 0, text, length, 0, length);
    int start = 0;
    int first = std::min(sequenceLength(static_cast<unsigned char>(text[0])), length);
    while (start < length) {
        const int next = start + first;
        int rc = token(context, 0, text + start, first, start, next);
        if (rc != SQLITE_OK)
            return rc;
        if (next >= length)
            break;
        const int second = std::min(sequenceLength(static_cast<unsigned char>(text[next])), length - next);
        rc = token(context, 0, text + start, first + second, start, next + second);
        if (rc != SQLITE_OK)
            return rc;
        start = next;
        first = second;
    }
    return SQLITE_OK;
}

fts5_api *apiOf(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}
} // namespace

bool ShortNeedleTokenizer::registerWith(sqlite3 *db)
{
    fts5_api *api = apiOf(db);
    if (!api)
        return false;
    fts5_tokenizer tokenizer{create, destroy, tokenize};
    return api->xCreateTokenizer(api, name, nullptr, &tokenizer, nullptr) == SQLITE_OK;
}
