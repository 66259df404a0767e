// One SQLite connection of the store with its cache of prepared statements. Used by one queue at a time.
// Internal to TavrelinKit.
#pragma once

#include "TavrelinKit/StoreError.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement from the connection's cache; it is reset and its bindings cleared when it goes out
// of scope. Values bind as: invalid QVariant -> NULL, integers and bool -> INTEGER, double -> REAL,
// QString -> TEXT, QByteArray -> BLOB.
class StoreConnection;

class StoreStatement
{
public:
    StoreStatement(StoreConnection *connection, sqlite3_stmt *statement, bool cached);
    ~StoreStatement();
    StoreStatement(StoreStatement &&other) noexcept;
    StoreStatement(const StoreStatement &) = delete;
    StoreStatement &operator=(const StoreStatement &) = delete;

    StoreStatement &bind(int index, const QVariant &value); // 1-based
    StoreStatement &bindAll(const QVariantList &values, int firstIndex = 1);
    // Steps once: true when a row is available. Throws StoreError on failure.
    bool next();
    // Runs to completion.
    void run();
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    // The column's value as SQLite holds it: qlonglong, double, QString, QByteArray or invalid for NULL.
    QVariant value(int column) const;

private:
    // Keeps a share of a bound value's bytes for as long as SQLite may read them (until the bindings are cleared
    // or replaced).
    const QByteArray &held(int index, QByteArray bytes);
    static void (*destructorFor(const QByteArray &bytes))(void *);

    StoreConnection *m_connection;
    sqlite3 *m_db;
    sqlite3_stmt *m_statement;
    std::vector<QByteArray> m_held;
    bool m_cached;
    bool m_stepped = false;
};

// What the connections of one store file share: whether the file was found damaged. The first connection
// that meets the damage reports it once, on its own thread; from then on no connection writes to the file,
// and none checkpoints into it when it closes.
struct StoreFileState
{
    std::atomic<bool> damaged{false};
    std::function<void(const StoreError &error)> onDamage;
    // A checkpoint of the file's journal is on its way.
    std::atomic<bool> checkpointPending{false};

    void reportDamage(const StoreError &error);
    // Copies the journal into the file on a thread of its own, on a connection of its own (at most one at a
    // time; a request while one is on its way is dropped, the next commit asks again). A damaged file is left.
    void checkpointInBackground(const QString &path, const std::shared_ptr<StoreFileState> &self);
};

class StoreConnection
{
public:
    enum OpenMode
    {
        ReadOnly,
        ReadWrite,
    };

    // Opens the file; throws StoreError (OpenFailed, NotADatabase). With a file state, damage met by this
    // connection is reported there and a damaged file is never written.
    StoreConnection(const QString &path, OpenMode mode, std::shared_ptr<StoreFileState> fileState = {});
    ~StoreConnection();
    StoreConnection(const StoreConnection &) = delete;
    StoreConnection &operator=(const StoreConnection &) = delete;

    // WAL, synchronous=FULL, foreign keys, busy timeout and the folding function. A commit that leaves the journal
    // long has it copied into the file in the background (with a file state), never in the committing thread.
    void configure();

    StoreStatement prepare(const QString &sql);
    // Runs one or more statements without results.
    void execute(const QString &sql);
    qint64 queryInt(const QString &sql, const QVariantList &values = {});

    // BEGIN IMMEDIATE, waiting out other writers; throws StoreError when the store stays locked.
    void beginWrite();
    void beginRead();
    void commit();
    void rollback();
    bool inTransaction() const;
    qint64 changes() const;

    // While set, a statement that is running stops, failing with StoreError::Interrupted, once the check
    // returns true; the check is called on the connection's thread every few thousand steps of a statement.
    void setInterruptCheck(std::function<bool()> check);

    // Whether the interrupt check asks the running statement to stop.
    bool interruptRequested() const;
    // While set, a search of the texts longer than their folded copy answers only from what earlier scans of them
    // learnt, so a thread that must not wait never reads such a text; one it could not answer counts as no match
    // and is noted, for the caller to take the answer as incomplete.
    void setDefersLongTextScans(bool defers);
    bool defersLongTextScans() const { return m_defersLongTextScans; }
    void noteDeferredLongTextScan() { m_deferredLongTextScan = true; }
    // Whether a long text was left out since the last call (or since deferring was set), and forgets it.
    bool takeDeferredLongTextScan();

    sqlite3 *handle() const { return m_db; }
    const std::shared_ptr<StoreFileState> &fileState() const { return m_fileState; }
    QString path() const { return m_path; }

    // The error for the last failure of this connection.
    StoreError error(StoreError::Code code, const QString &what) const;

private:
    friend class StoreStatement;
    static int walCommitted(void *connection, sqlite3 *db, const char *name, int pages);
    // Reports the error to the file state when it says the file is damaged; answers it for throwing.
    const StoreError &checked(const StoreError &error) const;
    std::shared_ptr<StoreFileState> m_fileState;
    sqlite3 *m_db = nullptr;
    QString m_path;
    QHash<QString, sqlite3_stmt *> m_statements;
    // Cached statements handed out and not yet given back; asking for one of them again (a nested use)
    // gets a fresh statement.
    QSet<sqlite3_stmt *> m_inUse;
    std::function<bool()> m_interruptCheck;
    bool m_defersLongTextScans = false;
    bool m_deferredLongTextScan = false;
};

// A read transaction for the life of a scope: one snapshot of the store for everything read in it, ended however
// the reading ends. Statements made in the scope end before it does.
class StoreReadTransaction
{
public:
    explicit StoreReadTransaction(StoreConnection &store) : m_store(store) { m_store.beginRead(); }
    ~StoreReadTransaction() { m_store.rollback(); }
    StoreReadTransaction(const StoreReadTransaction &) = delete;
    StoreReadTransaction &operator=(const StoreReadTransaction &) = delete;

private:
    StoreConnection &m_store;
};

// Row ids bound to one `IN (...)` list, well below the store's limit of bound values.
constexpr qsizetype rowIDsPerStatement = 500;

// "?, ?, …": `count` placeholders for an `IN (...)` list.
QString sqlPlaceholders(qsizetype count);

// Runs `sql` (with one %1 for the placeholders of an `IN (...)` list) for the row ids, a statement for each slice of
// them, and hands each row to `row`.
template <class Row>
void forEachRowIDSlice(StoreConnection &store, const QString &sql, const QList<qint64> &rowIDs, const Row &row)
{
    for (qsizetype start = 0; start < rowIDs.size(); start += rowIDsPerStatement) {
        const qsizetype count = std::min(rowIDsPerStatement, rowIDs.size() - start);
        StoreStatement statement = store.prepare(sql.arg(sqlPlaceholders(count)));
        for (qsizetype i = 0; i < count; ++i)
            statement.bind(int(i + 1), qlonglong(rowIDs.at(start + i)));
        while (statement.next())
            row(statement);
    }
}
