/*
 * Classifies failures by the low byte of the SQLite code, so extended codes count as their primary
 * one.
 */
#include "TavrelinKit/StoreError.h"

#include <sqlite3.h>

// m_what owns the bytes that what() points to.
StoreError::StoreError(Code code, const QString &message, int sqliteCode)
    : m_code(code), m_message(message), m_sqliteCode(sqliteCode), m_what(message.toUtf8())
{}

bool StoreError::isDamage(int sqliteCode)
{
    // SQLITE_CORRUPT_VTAB, 267, masks to 11, SQLITE_CORRUPT.
    return (sqliteCode & 0xff) == SQLITE_CORRUPT || (sqliteCode & 0xff) == SQLITE_NOTADB;
}

StoreError::Cause StoreError::cause() const
{
    switch (m_sqliteCode & 0xff) {
    case SQLITE_FULL:
        return Cause::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return Cause::NotWritable;
    case SQLITE_IOERR:
        return Cause::DiskFailure;
    // Also taken for 0, a failure without an SQLite code.
    default:
        return Cause::Other;
    }
}
