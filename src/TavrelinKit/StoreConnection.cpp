#include "TavrelinKit/StoreConnection.h"

#include "TavrelinKit/LongTextSearch.h"
#include "TavrelinKit/ShortNeedleTokenizer.h"
#include "TavrelinKit/SqlFunctionGuard.h"
#include "TavrelinKit/StoredBytes.h"
#include "TavrelinKit/TextFolding.h"
#include "TavrelinKit/Utf8Text.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <utility>

namespace {
constexpr int busyTimeoutMilliseconds = 10000;
// A journal this many pages long after a commit is copied into the file (SQLite's own threshold).
constexpr int checkpointPages = 1000;
// The journal a store keeps once it has been copied into the file; a large write gives the rest back.
constexpr qint64 walKeptBytes = 16 * 1024 * 1024;
// How often a checkpoint tries to cut a large journal that others are reading.
constexpr int truncateAttempts = 20;
// BEGIN IMMEDIATE waits busyTimeoutMilliseconds each time; this many rounds before a save gives up.
constexpr int writeAttempts = 6;
// Virtual machine steps between two calls of an interrupt check: a few microseconds of work.
constexpr int interruptCheckSteps = 1000;

void foldFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int length = sqlite3_value_bytes(argv[0]);
    const auto options = Predicate::ComparisonOptions(sqlite3_value_int(argv[1]));
    const QByteArray folded = TextFolding::fold(QString::fromUtf8(bytes, length), options).toUtf8();
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

// The progress handler: a check that throws stops the statement like one that answers true.
int interruptCheckHandler(void *check) noexcept
{
    try {
        return (*static_cast<const std::function<bool()> *>(check))() ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

QString textArgument(sqlite3_value *value)
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return QString::fromUtf8(bytes, sqlite3_value_bytes(value));
}

// tavrelin_search_form(text): the folded copy a searchable column keeps of a text.
void searchFormFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // Nothing may unwind through SQLite: a failure is the statement's error.
    try {
        const QByteArray folded = TextFolding::searchForm(textArgument(argv[0])).toUtf8();
        sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
    } catch (...) {
        sqlite3_result_error_nomem(context);
    }
}

// tavrelin_has(text, needle): whether the text holds the needle, byte for byte (for UTF-8 the same as instr's
// answer, without its comparison at every byte); 0 for none.
void hasFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    const unsigned char *haystack = sqlite3_value_text(argv[0]);
    const int haystackLength = sqlite3_value_bytes(argv[0]);
    const unsigned char *needle = sqlite3_value_text(argv[1]);
    const int needleLength = sqlite3_value_bytes(argv[1]);
    if (!haystack || !needle) {
        // A value that is not NULL gives no text only when memory ran out.
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_result_int(context, needleLength == 0 ||
                                    memmem(haystack, size_t(haystackLength), needle, size_t(needleLength)) != nullptr);
}

unsigned char asciiLower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// Whether the text in ASCII lower case holds the needle (lower case already), without making the lowered copy.
bool containsLowered(const unsigned char *text, size_t length, const unsigned char *needle, size_t needleLength)
{
    if (needleLength == 0)
        return true;
    if (needleLength > length)
        return false;
    const unsigned char first = needle[0];
    const unsigned char upper = first >= 'a' && first <= 'z' ? static_cast<unsigned char>(first - 32) : first;
    const size_t last = length - needleLength;
    for (size_t i = 0; i <= last; ++i) {
        if (text[i] != first && text[i] != upper)
            continue;
        size_t k = 1;
        while (k < needleLength && asciiLower(text[i + k]) == needle[k])
            ++k;
        if (k == needleLength)
            return true;
    }
    return false;
}

// tavrelin_has(text, lowered, needle): whether the text holds the (folded) needle, in ASCII lower case when
// `lowered` is true: a row without a folded copy of its own passes its original, which the copy would be in lower
// case. 0 for no text.
void hasFoldedFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 3 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    const unsigned char *haystack = sqlite3_value_text(argv[0]);
    const int haystackLength = sqlite3_value_bytes(argv[0]);
    const unsigned char *needle = sqlite3_value_text(argv[2]);
    const int needleLength = sqlite3_value_bytes(argv[2]);
    if (!haystack || !needle) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (sqlite3_value_int(argv[1]) != 0)
        sqlite3_result_int(context, containsLowered(haystack, size_t(haystackLength), needle, size_t(needleLength)));
    else
        sqlite3_result_int(context, needleLength == 0 || memmem(haystack, size_t(haystackLength), needle,
                                                                size_t(needleLength)) != nullptr);
}

// tavrelin_long_text_contains(table, column, id, version, needle): whether the fully folded text in the row's column
// holds a folded needle where its folded copy ends or beyond. The text is read a piece at a time and what is learnt
// is kept for the row's version (LongTextSearch); the connection's interrupt check is asked between pieces, and a
// connection that defers long scans answers only from what is known, noting that it left one out.
void longTextContainsFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    auto *connection = static_cast<StoreConnection *>(sqlite3_user_data(context));
    if (argc != 5 || sqlite3_value_type(argv[2]) == SQLITE_NULL || sqlite3_value_type(argv[4]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    sqlite3 *db = sqlite3_context_db_handle(context);
    const auto *table = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const auto *column = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    if (!table || !column) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_blob *blob = nullptr;
    const int opened = sqlite3_blob_open(db, "main", table, column, sqlite3_value_int64(argv[2]), 0, &blob);
    if (opened != SQLITE_OK) {
        sqlite3_blob_close(blob);
        // A row without a text holds nothing; anything else is the statement's failure.
        if ((opened & 0xff) == SQLITE_ERROR)
            sqlite3_result_int(context, 0);
        else
            sqlite3_result_error_code(context, opened);
        return;
    }
    LongTextSearch::TextKey key{QByteArray(sqlite3_db_filename(db, "main")),
                                QByteArray(table),
                                QByteArray(column),
                                sqlite3_value_int64(argv[2]),
                                sqlite3_value_type(argv[3]) == SQLITE_NULL ? 0 : sqlite3_value_int64(argv[3]),
                                sqlite3_blob_bytes(blob)};
    int readFailure = SQLITE_OK;
    const auto read = [&](qint64 offset, char *into, qint64 length) {
        readFailure = sqlite3_blob_read(blob, into, int(length), int(offset));
        return readFailure == SQLITE_OK;
    };
    const bool mayScan = !connection->defersLongTextScans();
    const LongTextSearch::Answer answer = LongTextSearch::contains(
        key, read, textArgument(argv[4]), [connection] { return connection->interruptRequested(); }, mayScan);
    sqlite3_blob_close(blob);
    switch (answer) {
    case LongTextSearch::Answer::Found:
        sqlite3_result_int(context, 1);
        break;
    case LongTextSearch::Answer::Absent:
        sqlite3_result_int(context, 0);
        break;
    case LongTextSearch::Answer::Unknown:
        if (mayScan) {
            sqlite3_result_error_code(context, SQLITE_INTERRUPT);
        } else {
            connection->noteDeferredLongTextScan();
            sqlite3_result_int(context, 0);
        }
        break;
    case LongTextSearch::Answer::Failed:
        sqlite3_result_error_code(context, readFailure == SQLITE_OK ? SQLITE_ERROR : readFailure);
        break;
    }
}

bool isBusy(int code)
{
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}
} // namespace

StoreStatement::StoreStatement(StoreConnection *connection, sqlite3_stmt *statement, bool cached)
    : m_connection(connection), m_db(connection->handle()), m_statement(statement), m_cached(cached)
{
    if (m_cached)
        m_connection->m_inUse.insert(m_statement);
}

StoreStatement::~StoreStatement()
{
    if (!m_statement)
        return;
    if (m_cached) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        m_connection->m_inUse.remove(m_statement);
    } else {
        sqlite3_finalize(m_statement);
    }
}

StoreStatement::StoreStatement(StoreStatement &&other) noexcept
    : m_connection(other.m_connection), m_db(other.m_db), m_statement(other.m_statement),
      m_held(std::move(other.m_held)), m_cached(other.m_cached)
{
    other.m_statement = nullptr;
}

StoreStatement &StoreStatement::bind(int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(m_statement, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(m_statement, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(m_statement, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_statement, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray &bytes = held(index, value.toByteArray());
            rc = bytes.isEmpty() ? sqlite3_bind_zeroblob(m_statement, index, 0)
                                 : sqlite3_bind_blob64(m_statement, index, bytes.constData(),
                                                       sqlite3_uint64(bytes.size()), destructorFor(bytes));
            break;
        }
        default: {
            const QByteArray &utf8 =
                held(index, value.metaType() == QMetaType::fromType<Utf8Text>() ? value.value<Utf8Text>().bytes()
                                                                                : value.toString().toUtf8());
            // A text SQLite knows to end in a zero byte is read in place; one bound by its length alone is copied
            // whole the first time a function or trigger asks for it as text. Our bytes end in one (unless they
            // are raw data), so a text without a zero byte inside is bound as zero-terminated.
            const bool terminated = const_cast<QByteArray &>(utf8).data_ptr().d_ptr() != nullptr &&
                                    utf8.size() <= std::numeric_limits<int>::max() &&
                                    !memchr(utf8.constData(), 0, size_t(utf8.size()));
            rc = terminated ? sqlite3_bind_text(m_statement, index, utf8.constData(), -1, destructorFor(utf8))
                            : sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                                  destructorFor(utf8), SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        throw StoreError(StoreError::InvalidRequest,
                         QStringLiteral("Could not bind a value: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))), rc);
    return *this;
}

const QByteArray &StoreStatement::held(int index, QByteArray bytes)
{
    if (index < 1)
        return m_held.emplace_back(std::move(bytes));
    if (m_held.size() < size_t(index))
        m_held.resize(size_t(index));
    m_held[size_t(index - 1)] = std::move(bytes);
    return m_held[size_t(index - 1)];
}

sqlite3_destructor_type StoreStatement::destructorFor(const QByteArray &bytes)
{
    // Bytes we hold a share of stay put until the bindings are cleared, so SQLite reads them where they are (a
    // large copy is not made twice); bytes of someone else's raw buffer are copied.
    return const_cast<QByteArray &>(bytes).data_ptr().d_ptr() ? SQLITE_STATIC : SQLITE_TRANSIENT;
}

StoreStatement &StoreStatement::bindAll(const QVariantList &values, int firstIndex)
{
    for (int i = 0; i < values.size(); ++i)
        bind(firstIndex + i, values.at(i));
    return *this;
}

bool StoreStatement::next()
{
    for (int attempt = 0;; ++attempt) {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW) {
            m_stepped = true;
            return true;
        }
        if (rc == SQLITE_DONE)
            return false;
        // A reader can meet a lock only while another connection recovers the WAL, before its first row;
        // it starts again briefly later.
        if (isBusy(rc) && attempt < 50 && !m_stepped && sqlite3_get_autocommit(m_db) != 0) {
            sqlite3_reset(m_statement);
            QThread::msleep(20);
            continue;
        }
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(m_statement);
        const StoreError::Code code = (rc & 0xff) == SQLITE_CONSTRAINT     ? StoreError::ValidationFailed
                                      : (rc & 0xff) == SQLITE_INTERRUPT    ? StoreError::Interrupted
                                      : sqlite3_stmt_readonly(m_statement) ? StoreError::FetchFailed
                                                                           : StoreError::SaveFailed;
        throw m_connection->checked(
            StoreError(code, QStringLiteral("The store could not run a statement: %1").arg(message), rc));
    }
}

void StoreStatement::run()
{
    while (next()) {
    }
}

void StoreStatement::reset()
{
    sqlite3_reset(m_statement);
    m_stepped = false;
}

int StoreStatement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

bool StoreStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 StoreStatement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double StoreStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString StoreStatement::text(int column) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return QString();
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    const int length = sqlite3_column_bytes(m_statement, column);
    if (length == 0)
        return QStringLiteral("");
    return QString::fromUtf8(bytes, length);
}

QByteArray StoreStatement::blob(int column) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return QByteArray();
    const void *bytes = sqlite3_column_blob(m_statement, column);
    const int length = sqlite3_column_bytes(m_statement, column);
    if (length == 0)
        return QByteArray("");
    return QByteArray(static_cast<const char *>(bytes), length);
}

QVariant StoreStatement::value(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(int64(column)));
    case SQLITE_FLOAT:
        return QVariant(real(column));
    case SQLITE_TEXT:
        return QVariant(text(column));
    case SQLITE_BLOB:
        return QVariant(blob(column));
    default:
        return QVariant();
    }
}

void StoreFileState::reportDamage(const StoreError &error)
{
    if (!damaged.exchange(true) && onDamage)
        onDamage(error);
}

void StoreFileState::checkpointInBackground(const QString &path, const std::shared_ptr<StoreFileState> &self)
{
    if (damaged || checkpointPending.exchange(true))
        return;
    std::thread([path, self] {
        sqlite3 *db = nullptr;
        // Never creates the file: one moved aside or removed meanwhile is left alone.
        if (sqlite3_open_v2(path.toUtf8().constData(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_URI,
                            nullptr) == SQLITE_OK) {
            // Closing must not checkpoint either: the file may have been found damaged by then.
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            if (!self->damaged) {
                // A connection knows the file is in WAL mode only once it has read it.
                sqlite3_busy_timeout(db, busyTimeoutMilliseconds);
                const int read = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
                int logged = 0;
                int copied = 0;
                int rc = read != SQLITE_OK
                             ? read
                             : sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
                // Once all of a large journal is in the file, it is cut back to nothing, which needs every reader
                // to have moved on: no try waits for them (a store still busy after the last keeps it until the
                // next checkpoint, and its size limit applies when the journal starts over).
                if (rc == SQLITE_OK && logged == copied && logged > 0 &&
                    QFileInfo(path + QStringLiteral("-wal")).size() > walKeptBytes) {
                    sqlite3_busy_timeout(db, 0);
                    // A save or search-index update that began meanwhile ends soon: tried again a few times, each
                    // try holding no lock while it waits.
                    int truncated = SQLITE_BUSY;
                    for (int attempt = 0; attempt < truncateAttempts && !self->damaged; ++attempt) {
                        if (attempt > 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(250));
                        truncated =
                            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
                        if ((truncated & 0xff) != SQLITE_BUSY)
                            break;
                    }
                    if (StoreError::isDamage(truncated))
                        rc = truncated;
                }
                if (StoreError::isDamage(rc))
                    self->reportDamage(StoreError(StoreError::Damaged,
                                                  QStringLiteral("The store could not copy its journal: %1")
                                                      .arg(QString::fromUtf8(sqlite3_errstr(rc))),
                                                  rc));
            }
        }
        sqlite3_close_v2(db);
        self->checkpointPending = false;
    }).detach();
}

StoreConnection::StoreConnection(const QString &path, OpenMode mode, std::shared_ptr<StoreFileState> fileState)
    : m_fileState(std::move(fileState)), m_path(path)
{
    // SQLite's count of the memory it holds takes one lock for every allocation of every connection, which
    // readers on several threads at once would wait for; nothing here asks for that count. It can only be turned
    // off before SQLite starts, so a process that started it earlier keeps it.
    static std::once_flag noMemoryCount;
    std::call_once(noMemoryCount, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    const int flags = (mode == ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_URI;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw StoreError(StoreError::OpenFailed, QStringLiteral("The store could not be opened: %1").arg(message), rc);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, busyTimeoutMilliseconds);
    sqlite3_create_function_v2(m_db, "tavrelin_fold", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               guarded<foldFunction>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "tavrelin_search_form", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               guarded<searchFormFunction>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "tavrelin_has", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               guarded<hasFunction>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "tavrelin_has", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               guarded<hasFoldedFunction>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "tavrelin_long_text_contains", 5, SQLITE_UTF8, this,
                               guarded<longTextContainsFunction>, nullptr, nullptr, nullptr);
    ShortNeedleTokenizer::registerWith(m_db);
    StoredBytes::registerFunctions(m_db);
    // Reading the schema tells a store from any other file before anything is written.
    try {
        queryInt(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    } catch (const StoreError &error) {
        for (sqlite3_stmt *statement : std::as_const(m_statements))
            sqlite3_finalize(statement);
        m_statements.clear();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        if ((error.sqliteCode() & 0xff) == SQLITE_NOTADB)
            throw checked(StoreError(StoreError::NotADatabase, QStringLiteral("The store file is not a database."),
                                     error.sqliteCode()));
        throw checked(StoreError(StoreError::OpenFailed, error.message(), error.sqliteCode()));
    }
}

StoreConnection::~StoreConnection()
{
    for (sqlite3_stmt *statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    if (m_db) {
        // The last connection to close would otherwise copy the journal into a damaged file.
        if (m_fileState && m_fileState->damaged)
            sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close_v2(m_db);
    }
}

const StoreError &StoreConnection::checked(const StoreError &error) const
{
    if (m_fileState && StoreError::isDamage(error.sqliteCode()))
        m_fileState->reportDamage(error);
    return error;
}

void StoreConnection::setInterruptCheck(std::function<bool()> check)
{
    m_interruptCheck = std::move(check);
    if (!m_interruptCheck) {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        return;
    }
    sqlite3_progress_handler(m_db, interruptCheckSteps, interruptCheckHandler, &m_interruptCheck);
}

bool StoreConnection::interruptRequested() const
{
    try {
        return m_interruptCheck && m_interruptCheck();
    } catch (...) {
        return true;
    }
}

void StoreConnection::setDefersLongTextScans(bool defers)
{
    m_defersLongTextScans = defers;
    m_deferredLongTextScan = false;
}

bool StoreConnection::takeDeferredLongTextScan()
{
    return std::exchange(m_deferredLongTextScan, false);
}

void StoreConnection::configure()
{
    execute(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; "
                           "PRAGMA journal_size_limit=%1;")
                .arg(walKeptBytes));
    // SQLite's own checkpoint runs inside the commit that crosses its threshold, which would make a save on the
    // main thread wait for the file's sync; the hook replaces it.
    if (m_fileState)
        sqlite3_wal_hook(m_db, &StoreConnection::walCommitted, this);
}

int StoreConnection::walCommitted(void *connection, sqlite3 *, const char *, int pages)
{
    auto *self = static_cast<StoreConnection *>(connection);
    if (pages >= checkpointPages && self->m_fileState && !self->m_fileState->damaged)
        self->m_fileState->checkpointInBackground(self->m_path, self->m_fileState);
    return SQLITE_OK;
}

StoreStatement StoreConnection::prepare(const QString &sql)
{
    sqlite3_stmt *statement = m_statements.value(sql);
    if (statement && !m_inUse.contains(statement))
        return StoreStatement(this, statement, true);
    const bool cache = !statement;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), cache ? SQLITE_PREPARE_PERSISTENT : 0,
                                      &statement, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        throw checked(StoreError((rc & 0xff) == SQLITE_NOTADB ? StoreError::NotADatabase : StoreError::FetchFailed,
                                 QStringLiteral("The store could not prepare a statement: %1").arg(message), rc));
    }
    if (cache) {
        if (m_statements.size() >= 256) {
            for (auto it = m_statements.begin(); it != m_statements.end();) {
                if (m_inUse.contains(it.value())) {
                    ++it;
                } else {
                    sqlite3_finalize(it.value());
                    it = m_statements.erase(it);
                }
            }
        }
        m_statements.insert(sql, statement);
    }
    return StoreStatement(this, statement, cache);
}

void StoreConnection::execute(const QString &sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(message);
        // A statement stopped by the interrupt check is told as such, as a stepped one is.
        const StoreError::Code code =
            (rc & 0xff) == SQLITE_INTERRUPT ? StoreError::Interrupted : StoreError::SaveFailed;
        throw checked(StoreError(code, QStringLiteral("The store could not run a statement: %1").arg(text), rc));
    }
}

qint64 StoreConnection::queryInt(const QString &sql, const QVariantList &values)
{
    StoreStatement statement = prepare(sql);
    statement.bindAll(values);
    return statement.next() ? statement.int64(0) : 0;
}

void StoreConnection::beginWrite()
{
    if (m_fileState && m_fileState->damaged)
        throw StoreError(StoreError::Damaged,
                         QStringLiteral("The store file is damaged; nothing more is written to it."));
    for (int attempt = 1;; ++attempt) {
        const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return;
        if (!isBusy(rc) || attempt >= writeAttempts)
            throw checked(error(StoreError::SaveFailed, QStringLiteral("The store could not start a transaction")));
    }
}

void StoreConnection::beginRead()
{
    execute(QStringLiteral("BEGIN DEFERRED"));
}

void StoreConnection::commit()
{
    if (m_fileState && m_fileState->damaged) {
        rollback();
        throw StoreError(StoreError::Damaged,
                         QStringLiteral("The store file is damaged; nothing more is written to it."));
    }
    for (int attempt = 1;; ++attempt) {
        const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return;
        if (!isBusy(rc) || attempt >= writeAttempts) {
            const StoreError failure =
                error((rc & 0xff) == SQLITE_CONSTRAINT ? StoreError::ValidationFailed : StoreError::SaveFailed,
                      QStringLiteral("The store could not commit a transaction"));
            rollback();
            throw checked(failure);
        }
    }
}

void StoreConnection::rollback()
{
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool StoreConnection::inTransaction() const
{
    return !sqlite3_get_autocommit(m_db);
}

qint64 StoreConnection::changes() const
{
    return sqlite3_changes64(m_db);
}

StoreError StoreConnection::error(StoreError::Code code, const QString &what) const
{
    return StoreError(code, what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db)),
                      sqlite3_extended_errcode(m_db));
}

QString sqlPlaceholders(qsizetype count)
{
    QString marks;
    marks.reserve(count * 3);
    for (qsizetype i = 0; i < count; ++i)
        marks += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return marks;
}
