// The one error type of the store: what failed (a code) and a sentence saying why. Every failing store
// operation throws it; nothing in the store fails silently.
#pragma once

#include <QMetaType>
#include <QString>
#include <exception>

class StoreError : public std::exception
{
public:
    enum Code
    {
        NotLoaded,           // the store was used before loadPersistentStores() succeeded
        OpenFailed,          // the file or its folder could not be opened or created
        NotADatabase,        // the file is not a store
        IncompatibleVersion, // the store was written by a newer version of the program
        MigrationFailed,
        SaveFailed,
        ValidationFailed, // a required attribute has no value, or a value does not fit its attribute
        FetchFailed,
        InvalidRequest,      // unknown entity or key, or a value of the wrong kind in a predicate
        InvalidHistoryToken, // the token belongs to another store or cannot be read
        ExpiredHistoryToken, // the history at or after the token has been deleted
        FileFailed,          // reading or writing a file beside the store failed
        Interrupted,         // the context's interrupt check stopped the statement
        Damaged,             // the store file is damaged; nothing more is written to it
    };

    // Whether an SQLite result code says the file itself is damaged (SQLITE_CORRUPT, SQLITE_NOTADB).
    static bool isDamage(int sqliteCode);

    // What the failure says about the disk under the store.
    enum class Cause
    {
        Other,
        DiskFull,
        NotWritable, // a read-only file, folder or file system, or no permission
        DiskFailure, // the disk reported an I/O error
    };
    Cause cause() const;

    StoreError(Code code, const QString &message, int sqliteCode = 0);

    Code code() const { return m_code; }
    // An English sentence for the log; it never carries clipboard contents or tokens.
    QString message() const { return m_message; }
    QString localizedDescription() const { return m_message; }
    // The SQLite result code behind the failure, 0 when there is none.
    int sqliteCode() const { return m_sqliteCode; }

    const char *what() const noexcept override { return m_what.constData(); }

private:
    Code m_code;
    QString m_message;
    int m_sqliteCode;
    QByteArray m_what;
};

Q_DECLARE_METATYPE(StoreError)
