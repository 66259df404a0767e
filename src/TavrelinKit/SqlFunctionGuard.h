// Wraps an SQL function of ours for SQLite, which calls it from its own C frames. Internal to TavrelinKit.
#pragma once

#include <sqlite3.h>

// No C++ exception may unwind through SQLite: one that escapes the function fails the statement as out of memory.
template <void (*function)(sqlite3_context *, int, sqlite3_value **)>
void guarded(sqlite3_context *context, int argc, sqlite3_value **argv) noexcept
{
    try {
        function(context, argc, argv);
    } catch (...) {
        sqlite3_result_error_nomem(context);
    }
}
