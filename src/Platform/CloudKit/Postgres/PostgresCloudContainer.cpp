#include "Platform/CloudKit/Postgres/PostgresCloudContainer.h"

#include "Platform/CloudKit/CloudStore.h"
#include "Platform/Logger.h"

#include <QCryptographicHash>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QtEndian>

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

const Logger &logger()
{
    static const Logger log(QStringLiteral("CloudDatabase"));
    return log;
}

constexpr double retryAfterUnreachable = 5.0;
constexpr double retryAfterBusy = 1.0;

struct ResultDeleter
{
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A failure of the server, in the cloud database's codes.
struct ServerFailure
{
    CKError error;
};

CKError errorForSqlState(const QByteArray &state, const QString &message)
{
    if (state.startsWith("08"))
        return CKError(CKError::networkFailure, message, retryAfterUnreachable);
    if (state == "57P01" || state == "57P02" || state == "57P03" || state == "53300" || state.startsWith("53"))
        return CKError(CKError::serviceUnavailable, message, retryAfterUnreachable);
    if (state == "40001" || state == "40P01" || state == "55P03")
        return CKError(CKError::zoneBusy, message, retryAfterBusy);
    if (state.startsWith("28"))
        return CKError(CKError::notAuthenticated, message);
    if (state == "42501")
        return CKError(CKError::permissionFailure, message);
    if (state.startsWith("22") || state.startsWith("42"))
        return CKError(CKError::invalidArguments, message);
    return CKError(CKError::internalError, message);
}

CKError errorForFailedConnection(PGconn *connection)
{
    const QString message = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    if (PQconnectionNeedsPassword(connection) || message.contains(QLatin1String("authentication failed")) ||
        message.contains(QLatin1String("no pg_hba.conf entry")) || message.contains(QLatin1String("does not exist")) ||
        message.contains(QLatin1String("not permitted to log in")))
        return CKError(CKError::notAuthenticated, QStringLiteral("The sync server refused the login"));
    if (message.contains(QLatin1String("starting up")) || message.contains(QLatin1String("shutting down")) ||
        message.contains(QLatin1String("too many clients")) || message.contains(QLatin1String("recovery mode")))
        return CKError(CKError::serviceUnavailable, QStringLiteral("The sync server is not accepting connections"),
                       retryAfterUnreachable);
    return CKError(CKError::networkFailure, QStringLiteral("The sync server cannot be reached"), retryAfterUnreachable);
}

QByteArray quotedIdentifier(PGconn *connection, const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    char *quoted = PQescapeIdentifier(connection, utf8.constData(), size_t(utf8.size()));
    if (!quoted)
        return {};
    QByteArray result(quoted);
    PQfreemem(quoted);
    return result;
}

QByteArray unescapeBytea(const char *text)
{
    size_t length = 0;
    unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &length);
    if (!bytes)
        return {};
    QByteArray result(reinterpret_cast<const char *>(bytes), qsizetype(length));
    PQfreemem(bytes);
    return result;
}

QString pushChannel(const QByteArray &secret)
{
    return QStringLiteral("tvr_") +
           QString::fromLatin1(QCryptographicHash::hash(secret, QCryptographicHash::Md5).toHex());
}

} // namespace

// One statement with its values bound, in text form but for those `binary` names by index (bytea values and arrays
// as they are). A statement with a name is prepared once per connection and sent by name afterwards, so the server
// parses and plans it once.
struct Statement
{
    QByteArray sql;
    QList<QByteArray> params;
    QList<qsizetype> binary;
    QByteArray preparedName;
};

// One connection to the server, made when first needed and again after it was lost. Requests are serialised.
// Statements whose answers nobody waits for (BEGIN, a lock, writes) are held back and go with the next statement
// that is waited for, all in one pipeline: a request costs a round trip only where it needs an answer.
class PostgresConnection
{
public:
    PostgresConnection(QByteArray conninfo, QString schema)
        : m_conninfo(std::move(conninfo)), m_schema(std::move(schema))
    {}
    ~PostgresConnection()
    {
        if (m_connection)
            PQfinish(m_connection);
    }

    std::mutex mutex;

    // Connects when needed; throws ServerFailure.
    PGconn *connection()
    {
        if (m_connection && PQstatus(m_connection) == CONNECTION_OK)
            return m_connection;
        if (m_connection) {
            PQfinish(m_connection);
            m_connection = nullptr;
        }
        m_prepared.clear();
        m_deferred.clear();
        PGconn *connection = PQconnectdb(m_conninfo.constData());
        if (!connection || PQstatus(connection) != CONNECTION_OK) {
            const CKError error =
                connection ? errorForFailedConnection(connection)
                           : CKError(CKError::networkFailure, QStringLiteral("Out of memory"), retryAfterUnreachable);
            if (connection)
                PQfinish(connection);
            throw ServerFailure{error};
        }
        m_connection = connection;
        const QByteArray schema = quotedIdentifier(connection, m_schema);
        defer({"SET search_path TO " + schema, {}, {}, {}});
        // A request that waits this long for another one's locks (the account's feed lock, a row) is answered as
        // busy and tried again, instead of waiting for ever behind a client that stopped mid-request.
        defer({"SET lock_timeout = '30s'", {}, {}, {}});
        defer({"INSERT INTO accounts (owner) VALUES (current_user) ON CONFLICT DO NOTHING", {}, {}, {}});
        // A server whose schema script was not run again since the account's lock came lets no account lock.
        Result lockable;
        try {
            lockable = exec("SELECT has_column_privilege('accounts', 'owner', 'UPDATE')", {});
        } catch (const ServerFailure &) {
            // The settings went with the failed statement's implicit transaction: the connection is not usable.
            drop();
            throw;
        }
        const bool couldLock = m_canLockAccount;
        m_canLockAccount = QByteArray(PQgetvalue(lockable.get(), 0, 0)) == "t";
        if (!m_canLockAccount && couldLock)
            logger().error(QStringLiteral("The sync server's schema predates the account lock: two machines writing "
                                          "at once may commit their changes out of order; run its schema script "
                                          "again"));
        return m_connection;
    }

    // Whether requests can take the account's feed lock (see PostgresTransaction::lockAccountFeed).
    bool canLockAccount() const { return m_canLockAccount; }

    // Runs one statement after those held back; throws ServerFailure.
    Result exec(const QByteArray &sql, const QList<QByteArray> &params, const QList<qsizetype> &binary = {})
    {
        return exec({sql, params, binary, {}});
    }
    Result exec(Statement statement) { return std::move(execAll({std::move(statement)}).front()); }

    // Holds the statement back until the next one that is waited for; its failure fails that one.
    void defer(Statement statement) { m_deferred.append(std::move(statement)); }
    // Pipelines answered in full on this connection so far.
    qint64 roundTrips() const { return m_roundTrips; }

    // Sends what was held back and then the statements, in one pipeline, and answers the statements' results in
    // order; throws ServerFailure for the first that failed (nothing after it ran).
    std::vector<Result> execAll(const QList<Statement> &statements)
    {
        if (m_deferred.isEmpty() && statements.isEmpty() && !m_inFlight)
            return {};
        send(statements);
        return receiveInFlight();
    }

    // Sends what was held back and then the statements, in one pipeline, without waiting for the answers: the
    // client goes on with its own work meanwhile. receive() answers them.
    void send(const QList<Statement> &statements)
    {
        // What is under way is read first and kept for the one who sent it.
        if (m_inFlight)
            m_received = receiveInFlight();
        PGconn *conn = m_connection ? m_connection : connection();
        QList<Statement> sent = std::move(m_deferred);
        m_deferred.clear();
        Flight flight;
        flight.firstAnswered = sent.size();
        sent += statements;
        flight.count = sent.size();
        if (sent.isEmpty())
            return;
        if (!PQenterPipelineMode(conn))
            throw lostConnection();
        // Blocking sends are safe here: only the last statements answer with rows, and the server reads a
        // statement in full before it answers it, so it never waits on its answers while the client still sends.
        for (qsizetype i = 0; i < sent.size(); ++i) {
            const Statement &statement = sent[i];
            const bool named = !statement.preparedName.isEmpty();
            if (named && !m_prepared.contains(statement.preparedName) &&
                !flight.preparing.contains(statement.preparedName)) {
                if (!PQsendPrepare(conn, statement.preparedName.constData(), statement.sql.constData(),
                                   int(statement.params.size()), nullptr))
                    abandonPipeline(conn);
                flight.preparing.insert(statement.preparedName);
                flight.parses.insert(i, statement.preparedName);
            }
            std::vector<const char *> values;
            std::vector<int> lengths;
            std::vector<int> formats;
            values.reserve(size_t(statement.params.size()));
            lengths.reserve(size_t(statement.params.size()));
            formats.reserve(size_t(statement.params.size()));
            for (qsizetype p = 0; p < statement.params.size(); ++p) {
                const QByteArray &param = statement.params[p];
                // A null value is SQL's NULL, so an empty value in binary form needs a pointer of its own.
                values.push_back(param.isNull() ? nullptr : param.constData());
                lengths.push_back(int(param.size()));
                formats.push_back(statement.binary.contains(p) ? 1 : 0);
            }
            const int sentOk =
                named ? PQsendQueryPrepared(conn, statement.preparedName.constData(), int(statement.params.size()),
                                            values.data(), lengths.data(), formats.data(), 0)
                      : PQsendQueryParams(conn, statement.sql.constData(), int(statement.params.size()), nullptr,
                                          values.data(), lengths.data(), formats.data(), 0);
            if (!sentOk)
                abandonPipeline(conn);
        }
        if (!PQpipelineSync(conn))
            abandonPipeline(conn);
        m_inFlight = std::move(flight);
    }

    // The results of the statements of the last send() (held for its caller when another statement went first);
    // throws ServerFailure for the first that failed.
    std::vector<Result> receive()
    {
        if (m_received) {
            std::vector<Result> results = std::move(*m_received);
            m_received.reset();
            return results;
        }
        return receiveInFlight();
    }

    // Forgets what was held back and the answers of what is under way (a request that ends without its commit).
    void discardPending()
    {
        m_deferred.clear();
        m_received.reset();
        if (m_inFlight) {
            try {
                receiveInFlight();
            } catch (const ServerFailure &) {
            }
        }
    }

    void drop()
    {
        if (m_connection)
            PQfinish(m_connection);
        m_connection = nullptr;
        m_prepared.clear();
        m_deferred.clear();
        m_inFlight.reset();
        m_received.reset();
    }

private:
    std::vector<Result> receiveInFlight()
    {
        if (!m_inFlight)
            return {};
        const Flight flight = std::move(*m_inFlight);
        m_inFlight.reset();
        PGconn *conn = m_connection;
        // Every result up to the pipeline's end is read, so the connection is in step again after a failure.
        std::vector<Result> results;
        results.reserve(size_t(flight.count - flight.firstAnswered));
        std::optional<CKError> failure;
        // One statement's result (or its Parse's), followed by the null result that ends it.
        const auto take = [&]() -> Result {
            Result result(PQgetResult(conn));
            if (!result || PQstatus(conn) != CONNECTION_OK)
                return {};
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_FATAL_ERROR && !failure) {
                const QByteArray state(PQresultErrorField(result.get(), PG_DIAG_SQLSTATE));
                const QString message = QString::fromUtf8(PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY));
                failure = errorForSqlState(state, message);
            } else if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_FATAL_ERROR &&
                       status != PGRES_PIPELINE_ABORTED) {
                return {};
            }
            if (Result end(PQgetResult(conn)); end)
                return {};
            return result;
        };
        for (qsizetype i = 0; i < flight.count; ++i) {
            if (const auto parse = flight.parses.constFind(i); parse != flight.parses.cend()) {
                const Result parsed = take();
                if (!parsed)
                    abandonPipeline(conn);
                if (PQresultStatus(parsed.get()) == PGRES_COMMAND_OK)
                    m_prepared.insert(*parse);
            }
            Result result = take();
            if (!result)
                abandonPipeline(conn);
            if (i >= flight.firstAnswered)
                results.push_back(std::move(result));
        }
        const Result sync(PQgetResult(conn));
        if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC || !PQexitPipelineMode(conn))
            abandonPipeline(conn);
        ++m_roundTrips;
        if (failure)
            throw ServerFailure{*failure};
        return results;
    }

    static ServerFailure lostConnection()
    {
        return ServerFailure{CKError(CKError::networkFailure,
                                     QStringLiteral("The connection to the sync server was lost"),
                                     retryAfterUnreachable)};
    }

    // A pipeline that cannot be sent or read to its end leaves the connection out of step: it is given up.
    [[noreturn]] void abandonPipeline(PGconn *conn)
    {
        const bool lost = PQstatus(conn) != CONNECTION_OK;
        drop();
        if (lost)
            throw lostConnection();
        throw ServerFailure{CKError(CKError::internalError, QStringLiteral("The sync server answered out of turn"))};
    }

    QByteArray m_conninfo;
    QString m_schema;
    PGconn *m_connection = nullptr;
    bool m_canLockAccount = true;
    // A pipeline sent and not yet read: how many statements it holds, from which one on they are answered, and
    // which statements' Parse went ahead of them.
    struct Flight
    {
        qsizetype count = 0;
        qsizetype firstAnswered = 0;
        QHash<qsizetype, QByteArray> parses;
        QSet<QByteArray> preparing;
    };

    QList<Statement> m_deferred;
    QSet<QByteArray> m_prepared;
    std::optional<Flight> m_inFlight;
    std::optional<std::vector<Result>> m_received;
    qint64 m_roundTrips = 0;
};

namespace {
QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

QDateTime fromMillis(const char *text)
{
    return QDateTime::fromMSecsSinceEpoch(QByteArray(text).toLongLong(), QTimeZone::utc());
}

QByteArray textArray(const QStringList &values)
{
    // An array literal whose elements are quoted with their quotes and backslashes escaped.
    if (values.isEmpty())
        return QByteArrayLiteral("{}");
    QByteArray literal = "{";
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i)
            literal += ',';
        QByteArray element = values[i].toUtf8();
        element.replace('\\', "\\\\").replace('"', "\\\"");
        literal += '"' + element + '"';
    }
    return literal + '}';
}

// The server's element types, by their fixed object IDs.
constexpr quint32 boolOid = 16, byteaOid = 17, int8Oid = 20, textOid = 25;

// A one-dimensional array without nulls in the server's binary form: a header, then each element's length and bytes.
class BinaryArray
{
public:
    explicit BinaryArray(quint32 elementType) : m_elementType(elementType) {}

    void append(const QByteArray &bytes)
    {
        appendBigEndian(quint32(bytes.size()));
        m_elements += bytes;
        ++m_count;
    }
    void append(qint64 value)
    {
        appendBigEndian(quint32(sizeof value));
        appendBigEndian(quint64(value));
        ++m_count;
    }
    void append(bool value)
    {
        appendBigEndian(quint32(1));
        m_elements += char(value ? 1 : 0);
        ++m_count;
    }

    QByteArray bytes() const
    {
        QByteArray array;
        array.reserve(20 + m_elements.size());
        const auto put = [&array](quint32 value) {
            const quint32 big = qToBigEndian(value);
            array.append(reinterpret_cast<const char *>(&big), sizeof big);
        };
        put(m_count > 0 ? 1 : 0); // dimensions; an empty array has none
        put(0);                   // no nulls
        put(m_elementType);
        if (m_count > 0) {
            put(quint32(m_count));
            put(1); // lower bound
        }
        array.append(m_elements);
        return array;
    }

private:
    template <class T> void appendBigEndian(T value)
    {
        const T big = qToBigEndian(value);
        m_elements.append(reinterpret_cast<const char *>(&big), sizeof big);
    }

    quint32 m_elementType;
    QByteArray m_elements;
    qsizetype m_count = 0;
};

QStringList fromTextArray(const char *text)
{
    // Elements of an array made by textArray(), as the server prints them.
    QStringList values;
    QByteArray literal(text);
    if (literal.size() < 2)
        return values;
    literal = literal.mid(1, literal.size() - 2);
    QByteArray current;
    bool quoted = false, escaped = false, any = false;
    for (char c : literal) {
        if (escaped) {
            current += c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ',' && !quoted) {
            values.append(QString::fromUtf8(current));
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any || !current.isEmpty())
        values.append(QString::fromUtf8(current));
    return values;
}
} // namespace

// One request's transaction over the account's rows (or the public database's).
class PostgresTransaction : public CloudStoreTransaction
{
public:
    PostgresTransaction(PostgresConnection &connection, bool publicScope)
        : m_db(connection), m_public(publicScope), m_table(publicScope ? "public_records" : "records")
    {}

    StoredZone zone(const QString &zoneName) override
    {
        settle();
        if (m_public || zoneName == CKRecordZoneDefaultName)
            return {StoredZoneState::live, 1, 0};
        if (const auto cached = m_zones.constFind(zoneName); cached != m_zones.cend())
            return *cached;
        writePending();
        Result result = m_db.exec(zoneQuery(zoneName));
        return keepZone(zoneName, result.get());
    }

    void setZone(const QString &zoneName, const StoredZone &zone) override
    {
        settle();
        const int state = zone.state == StoredZoneState::live ? 1 : zone.state == StoredZoneState::purged ? 3 : 2;
        writePending();
        m_db.defer({"INSERT INTO zones (zone_name, state, life, compacted_seq, changed_seq) "
                    "VALUES ($1, $2, $3, $4, nextval('change_seq')) ON CONFLICT (owner, zone_name) DO UPDATE SET "
                    "state = excluded.state, life = excluded.life, compacted_seq = excluded.compacted_seq, "
                    "changed_seq = excluded.changed_seq",
                    {zoneName.toUtf8(), number(state), number(zone.life), number(zone.compactedSeq)},
                    {},
                    {}});
        m_zones.insert(zoneName, zone);
    }

    void clearZone(const QString &zoneName) override
    {
        settle();
        m_records.removeIf([&zoneName](const auto &it) { return it.key().first == zoneName; });
        writePending();
        m_db.defer(
            {"DELETE FROM " + m_table + " WHERE " + ownerClause() + "zone_name = $1", {zoneName.toUtf8()}, {}, {}});
    }

    std::optional<StoredRecord> record(const QString &zoneName, const QString &recordName) override
    {
        settle();
        if (const auto cached = m_records.constFind({zoneName, recordName}); cached != m_records.cend())
            return *cached;
        writePending();
        Result result = m_db.exec(selectColumns() + " WHERE " + ownerClause() + "zone_name = $1 AND record_name = $2",
                                  {zoneName.toUtf8(), recordName.toUtf8()});
        std::optional<StoredRecord> found;
        if (PQntuples(result.get()) > 0)
            found = rowAt(result.get(), 0);
        m_records.insert({zoneName, recordName}, found);
        return found;
    }

    // Asks for the records in one statement; a request that may write gets, in the same round trip, the zone's state,
    // numbers for its writes and the account's quota, which the request would otherwise ask for one by one. The
    // answers are read when first needed, so the server looks while the request reads and encodes its records.
    void prefetch(const QString &zoneName, const QStringList &recordNames) override
    {
        settle();
        writePending();
        Prefetch prefetch{zoneName, recordNames};
        QList<Statement> statements{recordsByName(zoneName, recordNames)};
        prefetch.askZone = !m_public && zoneName != CKRecordZoneDefaultName && !m_zones.contains(zoneName);
        if (prefetch.askZone)
            statements.append(zoneQuery(zoneName));
        if (m_writing) {
            m_expectedWrites += recordNames.size();
            prefetch.askNumbers = true;
            statements.append(numbersQuery(numbersToReserve()));
            prefetch.askQuota = !m_public && !m_quota;
            if (prefetch.askQuota)
                statements.append(quotaQuery());
        }
        m_db.send(statements);
        m_prefetch = std::move(prefetch);
    }

    // Waits for the other requests of the account that may write, and keeps them waiting until this one ends:
    // feed positions are numbered and committed in one order, so a reader past a position has seen all below it
    // (two machines writing at once otherwise commit out of order, and a reader could step over a change for
    // good). It also keeps a change tag read by this request the record's own until the commit.
    void lockAccountFeed()
    {
        m_writing = true;
        if (m_db.canLockAccount())
            m_db.defer({"SELECT FROM accounts WHERE owner = current_user FOR NO KEY UPDATE", {}, {}, "tvr_lock"});
    }

    // Writes what was put off to the end of the request: the zones' feed positions.
    void flush()
    {
        settle();
        writePending();
        for (const QString &zoneName : std::as_const(m_touched)) {
            // The default zone has no row of its own until something is written to it.
            m_db.defer(
                {"INSERT INTO zones (zone_name, state, life, changed_seq) VALUES ($1, 1, 1, nextval('change_seq')) "
                 "ON CONFLICT (owner, zone_name) DO UPDATE SET changed_seq = excluded.changed_seq",
                 {zoneName.toUtf8()},
                 {},
                 "tvr_touch_zone"});
        }
        m_touched.clear();
    }

    // Written with the next statement of the request, many rows in one: the tag and the feed position come from
    // numbers taken from the sequences ahead, so the answer is known at once.
    StoredRecord write(const QString &zoneName, StoredRecord record) override
    {
        settle();
        if (m_reservedNumbers.isEmpty())
            reserveNumbers();
        const auto [tag, seq] = m_reservedNumbers.takeFirst();
        record.changeTag = tag;
        record.changeSeq = seq;
        const QPair<QString, QString> key{zoneName, record.recordName};
        // A second write of a record in one request replaces the first, as the statement's update would.
        if (const auto at = m_pendingIndex.constFind(key); at != m_pendingIndex.cend())
            m_pending[*at].second = record;
        else {
            m_pendingIndex.insert(key, m_pending.size());
            m_pending.append({zoneName, record});
        }
        m_records.insert(key, record);
        touchZone(zoneName);
        return record;
    }

    QStringList referrers(const QString &zoneName, const QString &target) override
    {
        settle();
        writePending();
        Result result =
            m_db.exec("SELECT record_name FROM " + m_table + " WHERE " + ownerClause() +
                          "zone_name = $1 AND NOT deleted AND targets <> '{}' AND targets @> ARRAY[$2::text]",
                      {zoneName.toUtf8(), target.toUtf8()});
        QStringList names;
        for (int row = 0; row < PQntuples(result.get()); ++row)
            names.append(QString::fromUtf8(PQgetvalue(result.get(), row, 0)));
        return names;
    }

    qint64 usedBytes() override
    {
        settle();
        writePending();
        Result result = m_db.exec(
            "SELECT coalesce(sum(size), 0) FROM " + m_table + (m_public ? "" : " WHERE owner = current_user"), {});
        return QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
    }

    // Read once: a writing request holds the account's row, so the quota cannot change under it.
    std::optional<qint64> quotaBytes() override
    {
        settle();
        if (m_public)
            return std::nullopt;
        if (!m_quota) {
            writePending();
            Result result = m_db.exec(quotaQuery());
            keepQuota(result.get());
        }
        return *m_quota;
    }

    QList<StoredRecord> changesSince(const QString &zoneName, qint64 seq, int limit) override
    {
        settle();
        writePending();
        Result result = m_db.exec(selectColumns() + " WHERE " + ownerClause() +
                                      // Stated in full, so that the feed's partial index serves it.
                                      "zone_name = $1 AND change_seq > $2 AND change_seq > 0 ORDER BY change_seq "
                                      "LIMIT $3",
                                  {zoneName.toUtf8(), number(seq), number(limit)});
        QList<StoredRecord> rows;
        for (int row = 0; row < PQntuples(result.get()); ++row)
            rows.append(rowAt(result.get(), row));
        return rows;
    }

    qint64 latestSeq() override
    {
        settle();
        writePending();
        Result result = m_db.exec("SELECT coalesce(max(changed_seq), 0) FROM zones WHERE owner = current_user", {});
        return QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
    }

    QList<QPair<QString, StoredZoneState>> zonesChangedSince(qint64 seq, int limit, qint64 *lastSeq) override
    {
        settle();
        writePending();
        Result result = m_db.exec("SELECT zone_name, state, changed_seq FROM zones WHERE owner = current_user AND "
                                  "changed_seq > $1 ORDER BY changed_seq LIMIT $2",
                                  {number(seq), number(limit)});
        QList<QPair<QString, StoredZoneState>> zones;
        for (int row = 0; row < PQntuples(result.get()); ++row) {
            const int state = QByteArray(PQgetvalue(result.get(), row, 1)).toInt();
            zones.append({QString::fromUtf8(PQgetvalue(result.get(), row, 0)), state == 1 ? StoredZoneState::live
                                                                               : state == 3
                                                                                   ? StoredZoneState::purged
                                                                                   : StoredZoneState::deleted});
            *lastSeq = QByteArray(PQgetvalue(result.get(), row, 2)).toLongLong();
        }
        return zones;
    }

    qint64 databaseCompactedSeq() override
    {
        settle();
        writePending();
        Result result = m_db.exec("SELECT compacted_seq FROM accounts WHERE owner = current_user", {});
        return PQntuples(result.get()) ? QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong() : 0;
    }

    void touchZone(const QString &zoneName) override
    {
        if (!m_public)
            m_touched.insert(zoneName);
    }

    QList<QPair<QString, QString>> subscriptions() override
    {
        settle();
        writePending();
        Result result = m_db.exec("SELECT subscription_id FROM subscriptions WHERE owner = current_user", {});
        QList<QPair<QString, QString>> list;
        for (int row = 0; row < PQntuples(result.get()); ++row)
            list.append({QString::fromUtf8(PQgetvalue(result.get(), row, 0)), QString()});
        return list;
    }

    void saveSubscription(const QString &subscriptionID) override
    {
        settle();
        writePending();
        m_db.defer({"INSERT INTO subscriptions (subscription_id) VALUES ($1) ON CONFLICT DO NOTHING",
                    {subscriptionID.toUtf8()},
                    {},
                    {}});
    }

    void deleteSubscription(const QString &subscriptionID) override
    {
        settle();
        writePending();
        m_db.defer({"DELETE FROM subscriptions WHERE owner = current_user AND subscription_id = $1",
                    {subscriptionID.toUtf8()},
                    {},
                    {}});
    }

    QList<StoredRecord> recordsOfType(const QString &zoneName, const QString &recordType)
    {
        settle();
        writePending();
        Result result = m_db.exec(selectColumns() + " WHERE " + ownerClause() +
                                      "zone_name = $1 AND record_type = $2 AND NOT deleted ORDER BY change_seq",
                                  {zoneName.toUtf8(), recordType.toUtf8()});
        QList<StoredRecord> rows;
        for (int row = 0; row < PQntuples(result.get()); ++row)
            rows.append(rowAt(result.get(), row));
        return rows;
    }

private:
    // What a prefetch asked for, until its answers are read.
    struct Prefetch
    {
        QString zoneName;
        QStringList recordNames;
        bool askZone = false;
        bool askNumbers = false;
        bool askQuota = false;
    };

    // Reads the answers of a prefetch under way into what the request has read.
    void settle()
    {
        if (!m_prefetch)
            return;
        const Prefetch prefetch = std::move(*m_prefetch);
        m_prefetch.reset();
        std::vector<Result> results = m_db.receive();
        PGresult *records = results[0].get();
        for (const QString &name : prefetch.recordNames)
            m_records.insert({prefetch.zoneName, name}, std::nullopt);
        for (int row = 0; row < PQntuples(records); ++row) {
            StoredRecord found = rowAt(records, row);
            m_records.insert({prefetch.zoneName, found.recordName}, found);
        }
        size_t next = 1;
        if (prefetch.askZone)
            keepZone(prefetch.zoneName, results[next++].get());
        if (prefetch.askNumbers)
            keepNumbers(results[next++].get());
        if (prefetch.askQuota)
            keepQuota(results[next++].get());
    }

    Statement recordsByName(const QString &zoneName, const QStringList &recordNames) const
    {
        BinaryArray names(textOid);
        for (const QString &name : recordNames)
            names.append(name.toUtf8());
        return {selectColumns() + " WHERE " + ownerClause() + "zone_name = $1 AND record_name = ANY($2::text[])",
                {zoneName.toUtf8(), names.bytes()},
                {1},
                m_public ? "tvr_public_records_by_name" : "tvr_records_by_name"};
    }

    void reserveNumbers()
    {
        Result result = m_db.exec(numbersQuery(numbersToReserve()));
        keepNumbers(result.get());
    }

    // Numbers for the writes still expected, a few at least; taken under the account's lock, so they are in the
    // order of the commits.
    qsizetype numbersToReserve() const
    {
        return std::clamp<qsizetype>(m_expectedWrites - m_pending.size() - m_reservedNumbers.size(), 16, 1000);
    }
    static Statement numbersQuery(qsizetype count)
    {
        return {"SELECT nextval('tag_seq'), nextval('change_seq') FROM generate_series(1, $1::integer)",
                {number(count)},
                {},
                "tvr_numbers"};
    }
    void keepNumbers(PGresult *result)
    {
        for (int row = 0; row < PQntuples(result); ++row)
            m_reservedNumbers.append({QByteArray(PQgetvalue(result, row, 0)).toLongLong(),
                                      QByteArray(PQgetvalue(result, row, 1)).toLongLong()});
    }

    static Statement zoneQuery(const QString &zoneName)
    {
        return {"SELECT state, life, compacted_seq FROM zones WHERE owner = current_user AND zone_name = $1",
                {zoneName.toUtf8()},
                {},
                "tvr_zone"};
    }
    StoredZone keepZone(const QString &zoneName, PGresult *result)
    {
        StoredZone zone;
        if (PQntuples(result) > 0) {
            const int state = QByteArray(PQgetvalue(result, 0, 0)).toInt();
            zone.state = state == 1   ? StoredZoneState::live
                         : state == 3 ? StoredZoneState::purged
                                      : StoredZoneState::deleted;
            zone.life = QByteArray(PQgetvalue(result, 0, 1)).toLongLong();
            zone.compactedSeq = QByteArray(PQgetvalue(result, 0, 2)).toLongLong();
        }
        m_zones.insert(zoneName, zone);
        return zone;
    }

    static Statement quotaQuery()
    {
        return {"SELECT quota_bytes FROM accounts WHERE owner = current_user", {}, {}, "tvr_quota"};
    }
    void keepQuota(PGresult *result)
    {
        if (PQntuples(result) == 0 || PQgetisnull(result, 0, 0))
            m_quota = std::optional<qint64>();
        else
            m_quota = QByteArray(PQgetvalue(result, 0, 0)).toLongLong();
    }

    // Sends the writes put off so far with the next statement that is waited for: one statement, prepared once per
    // connection, whose every column is one array in binary form (no text to escape or parse, whatever the rows
    // hold).
    void writePending()
    {
        if (m_pending.isEmpty())
            return;
        BinaryArray zones(textOid), names(textOid), types(textOid), tags(int8Oid), seqs(int8Oid), created(int8Oid),
            modified(int8Oid), deleted(boolOid), fields(byteaOid), assets(byteaOid), sizes(int8Oid), targets(textOid);
        for (const auto &[zoneName, record] : std::as_const(m_pending)) {
            zones.append(zoneName.toUtf8());
            names.append(record.recordName.toUtf8());
            types.append(record.recordType.toUtf8());
            tags.append(record.changeTag);
            seqs.append(record.changeSeq);
            created.append(record.created.toMSecsSinceEpoch());
            modified.append(record.modified.toMSecsSinceEpoch());
            deleted.append(record.deleted);
            fields.append(record.fields);
            assets.append(record.assets);
            sizes.append(record.deleted ? 0 : record.size());
            targets.append(textArray(record.deleteSelfTargets));
        }
        m_db.defer(
            {"INSERT INTO " + m_table +
                 " (zone_name, record_name, record_type, change_tag, change_seq, created, modified, deleted, "
                 "fields, assets, size, targets) SELECT z, n, t, tag, seq, to_timestamp(c::double precision / "
                 "1000), to_timestamp(m::double precision / 1000), d, f, a, s, g::text[] FROM unnest($1::text[], "
                 "$2::text[], $3::text[], $4::bigint[], $5::bigint[], $6::bigint[], $7::bigint[], $8::boolean[], "
                 "$9::bytea[], $10::bytea[], $11::bigint[], $12::text[]) AS v (z, n, t, tag, seq, c, m, d, f, a, "
                 "s, g) ON CONFLICT (" +
                 QByteArray(m_public ? "" : "owner, ") +
                 "zone_name, record_name) DO UPDATE SET record_type = excluded.record_type, change_tag = "
                 "excluded.change_tag, change_seq = excluded.change_seq, created = excluded.created, "
                 "modified = excluded.modified, deleted = excluded.deleted, fields = excluded.fields, assets = "
                 "excluded.assets, size = excluded.size, targets = excluded.targets",
             {zones.bytes(), names.bytes(), types.bytes(), tags.bytes(), seqs.bytes(), created.bytes(),
              modified.bytes(), deleted.bytes(), fields.bytes(), assets.bytes(), sizes.bytes(), targets.bytes()},
             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
             m_public ? "tvr_write_public_records" : "tvr_write_records"});
        m_pending.clear();
        m_pendingIndex.clear();
    }

    QByteArray ownerClause() const { return m_public ? QByteArray() : QByteArray("owner = current_user AND "); }
    QByteArray selectColumns() const
    {
        return "SELECT record_type, record_name, change_tag, change_seq, (extract(epoch FROM created) * 1000)::bigint, "
               "(extract(epoch FROM modified) * 1000)::bigint, deleted, fields, assets, targets FROM " +
               m_table;
    }
    static StoredRecord rowAt(PGresult *result, int row)
    {
        StoredRecord record;
        record.recordType = QString::fromUtf8(PQgetvalue(result, row, 0));
        record.recordName = QString::fromUtf8(PQgetvalue(result, row, 1));
        record.changeTag = QByteArray(PQgetvalue(result, row, 2)).toLongLong();
        record.changeSeq = QByteArray(PQgetvalue(result, row, 3)).toLongLong();
        record.created = fromMillis(PQgetvalue(result, row, 4));
        record.modified = fromMillis(PQgetvalue(result, row, 5));
        record.deleted = QByteArray(PQgetvalue(result, row, 6)) == "t";
        if (!PQgetisnull(result, row, 7))
            record.fields = unescapeBytea(PQgetvalue(result, row, 7));
        if (!PQgetisnull(result, row, 8))
            record.assets = unescapeBytea(PQgetvalue(result, row, 8));
        record.deleteSelfTargets = fromTextArray(PQgetvalue(result, row, 9));
        return record;
    }

    PostgresConnection &m_db;
    bool m_public;
    QByteArray m_table;
    // What this request has read or written, so each row is read once.
    QHash<QString, StoredZone> m_zones;
    QHash<QPair<QString, QString>, std::optional<StoredRecord>> m_records;
    QSet<QString> m_touched;
    QList<QPair<QString, StoredRecord>> m_pending;
    QHash<QPair<QString, QString>, qsizetype> m_pendingIndex;
    QList<QPair<qint64, qint64>> m_reservedNumbers;
    qsizetype m_expectedWrites = 0;
    bool m_writing = false; // the request holds the account's lock and may write
    std::optional<Prefetch> m_prefetch;
    std::optional<std::optional<qint64>> m_quota;
};

PostgresCloudDatabase::PostgresCloudDatabase(QByteArray conninfo, QString schema, QByteArray clientID,
                                             CloudDatabaseScope scope)
    : m_connection(std::make_unique<PostgresConnection>(std::move(conninfo), std::move(schema))), m_scope(scope)
{
    m_clientID = std::move(clientID);
}

PostgresCloudDatabase::~PostgresCloudDatabase() = default;

void PostgresCloudDatabase::rollBack(qint64 answeredBefore)
{
    m_connection->discardPending();
    // A request that ends before anything of it reached the server (a refusal of the whole request, say) has no
    // transaction there to end.
    if (m_connection->roundTrips() != answeredBefore)
        m_connection->exec("ROLLBACK", {});
}

template <class Result>
void PostgresCloudDatabase::run(std::function<void(Result)> done,
                                const std::function<Result(PostgresTransaction &, bool *, bool *)> &fn)
{
    Result result;
    {
        std::lock_guard lock(m_connection->mutex);
        for (int attempt = 0;; ++attempt) {
            bool began = false;
            qint64 answered = -1;
            try {
                m_connection->connection();
                answered = m_connection->roundTrips();
                m_connection->defer({"BEGIN", {}, {}, {}});
                began = true;
                PostgresTransaction tx(*m_connection, m_scope == CloudDatabaseScope::publicScope);
                bool commit = false, changed = false;
                result = fn(tx, &commit, &changed);
                if (commit) {
                    tx.flush();
                    // Sent with the commit, to the account's other clients.
                    if (changed && m_scope == CloudDatabaseScope::privateScope)
                        m_connection->defer({"SELECT pg_notify('tvr_' || md5(channel_secret), $1) FROM accounts "
                                             "WHERE owner = current_user",
                                             {m_clientID},
                                             {},
                                             "tvr_notify"});
                    // A request that read nothing sends its statements before its commit, so a commit never goes
                    // in a request's first round trip, the one that may be sent again below.
                    if (m_connection->roundTrips() == answered)
                        m_connection->execAll({});
                    m_connection->exec("COMMIT", {});
                } else {
                    rollBack(answered);
                }
            } catch (const ServerFailure &failure) {
                // A kept connection the server ended since the last request (a restart, say) is found dead only
                // when the request's first statements go out; none of them ran, so it starts once more on a new
                // connection.
                if (attempt == 0 && failure.error.code() == CKError::networkFailure && answered >= 0 &&
                    m_connection->roundTrips() == answered) {
                    m_connection->drop();
                    continue;
                }
                if (began) {
                    try {
                        rollBack(answered);
                    } catch (const ServerFailure &) {
                        m_connection->drop();
                    }
                }
                result = Result();
                result.error = failure.error;
                logger().error(QStringLiteral("A request to the sync server failed: %1"),
                               failure.error.localizedDescription());
            }
            break;
        }
    }
    done(result);
}

namespace {
// Adapts a rule over the shared transaction to the backend's commit flags; a rule that may write runs under the
// account's feed lock.
template <class Result>
std::function<Result(PostgresTransaction &, bool *, bool *)>
withOutcome(std::function<Result(CloudStoreTransaction &, CloudStoreRules::Outcome *)> rule)
{
    return [rule = std::move(rule)](PostgresTransaction &tx, bool *commit, bool *changed) {
        tx.lockAccountFeed();
        CloudStoreRules::Outcome outcome{true, false};
        Result result = rule(tx, &outcome);
        *commit = outcome.commit;
        *changed = outcome.changed;
        return result;
    };
}

template <class Result>
std::function<Result(PostgresTransaction &, bool *, bool *)> readOnly(std::function<Result(PostgresTransaction &)> read)
{
    return [read = std::move(read)](PostgresTransaction &tx, bool *commit, bool *changed) {
        *commit = true;
        *changed = false;
        return read(tx);
    };
}
} // namespace

void PostgresCloudDatabase::modifyRecordZones(const QList<CKRecordZone> &save, const QList<CKRecordZoneID> &remove,
                                              std::function<void(CKModifyRecordZonesResult)> done)
{
    if (m_scope == CloudDatabaseScope::publicScope) {
        CKModifyRecordZonesResult refused;
        refused.error = CKError(CKError::permissionFailure, QStringLiteral("The public database has no zones to make"));
        done(refused);
        return;
    }
    run<CKModifyRecordZonesResult>(
        std::move(done),
        withOutcome<CKModifyRecordZonesResult>([&](CloudStoreTransaction &tx, CloudStoreRules::Outcome *o) {
            return CloudStoreRules::modifyRecordZones(tx, save, remove, o);
        }));
}

void PostgresCloudDatabase::fetchRecordZones(const QList<CKRecordZoneID> &zoneIDs,
                                             std::function<void(CKFetchRecordZonesResult)> done)
{
    run<CKFetchRecordZonesResult>(std::move(done), readOnly<CKFetchRecordZonesResult>([&](PostgresTransaction &tx) {
                                      return CloudStoreRules::fetchRecordZones(tx, zoneIDs);
                                  }));
}

void PostgresCloudDatabase::modifySubscriptions(const QList<CKDatabaseSubscription> &save, const QStringList &remove,
                                                std::function<void(CKModifySubscriptionsResult)> done)
{
    run<CKModifySubscriptionsResult>(
        std::move(done),
        withOutcome<CKModifySubscriptionsResult>([&](CloudStoreTransaction &tx, CloudStoreRules::Outcome *o) {
            return CloudStoreRules::modifySubscriptions(tx, save, remove, o);
        }));
}

void PostgresCloudDatabase::fetchDatabaseChanges(const std::optional<CKServerChangeToken> &since, int limit,
                                                 std::function<void(CKDatabaseChangesPage)> done)
{
    run<CKDatabaseChangesPage>(std::move(done), readOnly<CKDatabaseChangesPage>([&](PostgresTransaction &tx) {
                                   return CloudStoreRules::fetchDatabaseChanges(tx, since, limit);
                               }));
}

void PostgresCloudDatabase::fetchZoneChanges(const CKRecordZoneID &zoneID,
                                             const std::optional<CKServerChangeToken> &since, int limit,
                                             std::function<void(CKZoneChangesPage)> done)
{
    run<CKZoneChangesPage>(std::move(done), readOnly<CKZoneChangesPage>([&](PostgresTransaction &tx) {
                               return CloudStoreRules::fetchZoneChanges(tx, zoneID, since, limit);
                           }));
}

void PostgresCloudDatabase::modifyRecords(const QList<CKRecord> &save, const QList<CKRecordID> &remove,
                                          CKRecordSavePolicy policy, bool atomic,
                                          std::function<void(CKModifyRecordsResult)> done)
{
    run<CKModifyRecordsResult>(std::move(done), withOutcome<CKModifyRecordsResult>([&](CloudStoreTransaction &tx,
                                                                                       CloudStoreRules::Outcome *o) {
                                   return CloudStoreRules::modifyRecords(tx, save, remove, policy, atomic, o);
                               }));
}

void PostgresCloudDatabase::fetchRecords(const QList<CKRecordID> &recordIDs,
                                         std::function<void(CKFetchRecordsResult)> done)
{
    run<CKFetchRecordsResult>(std::move(done), readOnly<CKFetchRecordsResult>([&](PostgresTransaction &tx) {
                                  return CloudStoreRules::fetchRecords(tx, recordIDs);
                              }));
}

void PostgresCloudDatabase::performQuery(const CKQuery &query, const std::optional<CKQueryCursor> &cursor,
                                         const std::optional<CKRecordZoneID> &zoneID, int limit,
                                         std::function<void(CKQueryPage)> done)
{
    const CKRecordZoneID zone = zoneID.value_or(CKRecordZoneID{});
    run<CKQueryPage>(std::move(done), readOnly<CKQueryPage>([&](PostgresTransaction &tx) {
                         return CloudStoreRules::performQuery(tx.recordsOfType(zone.zoneName, query.recordType), zone,
                                                              query, cursor, limit);
                     }));
}

QString PostgresCloudContainer::schemaForContainer(const QString &identifier)
{
    QString schema = identifier.section(QLatin1Char('.'), -1).toLower();
    schema.replace(QRegularExpression(QStringLiteral("[^a-z0-9_]")), QStringLiteral("_"));
    return schema.isEmpty() ? QStringLiteral("tavrelin") : schema;
}

PostgresCloudContainer::PostgresCloudContainer(QString identifier, QByteArray conninfo, QString schema)
    : m_identifier(std::move(identifier)), m_conninfo(std::move(conninfo)), m_schema(std::move(schema)),
      m_clientID(QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1()),
      m_private(
          std::make_unique<PostgresCloudDatabase>(m_conninfo, m_schema, m_clientID, CloudDatabaseScope::privateScope)),
      m_public(
          std::make_unique<PostgresCloudDatabase>(m_conninfo, m_schema, m_clientID, CloudDatabaseScope::publicScope))
{}

PostgresCloudContainer::~PostgresCloudContainer()
{
    m_stop = true;
    if (m_listener.joinable())
        m_listener.join();
}

void PostgresCloudContainer::registerForRemoteNotifications()
{
    // The registration checks the login once; pushes then come from a listener of their own.
    PostgresConnection probe(m_conninfo, m_schema);
    std::optional<CKError> failure;
    try {
        probe.connection();
    } catch (const ServerFailure &error) {
        failure = error.error;
    }
    QMetaObject::invokeMethod(
        this,
        [this, failure] {
            if (failure)
                Q_EMIT didFailToRegisterForRemoteNotifications(*failure);
            else
                Q_EMIT didRegisterForRemoteNotifications(m_clientID);
        },
        Qt::QueuedConnection);
    if (!failure && !m_listener.joinable())
        m_listener = std::thread([this] { listen(); });
}

bool PostgresCloudContainer::push(PostgresConnection &connection, bool onlyWhenSubscribed)
{
    // A push names the account's subscription: the client ignores pushes that are not its own database's.
    std::optional<CKNotification> notification;
    try {
        Result rows = connection.exec(
            "SELECT subscription_id FROM subscriptions WHERE owner = current_user ORDER BY subscription_id LIMIT 1",
            {});
        if (PQntuples(rows.get()) > 0)
            notification = CKNotification{QString::fromUtf8(PQgetvalue(rows.get(), 0, 0))};
        else if (!onlyWhenSubscribed)
            notification = CKNotification{};
    } catch (const ServerFailure &) {
        return false;
    }
    if (notification)
        QMetaObject::invokeMethod(
            this, [this, notification] { Q_EMIT didReceiveRemoteNotification(*notification); }, Qt::QueuedConnection);
    return true;
}

void PostgresCloudContainer::listen()
{
    double backoff = 0.5;
    bool reconnecting = false;
    while (!m_stop) {
        PostgresConnection connection(m_conninfo, m_schema);
        PGconn *conn = nullptr;
        try {
            conn = connection.connection();
            Result secret = connection.exec("SELECT channel_secret FROM accounts WHERE owner = current_user", {});
            if (PQntuples(secret.get()) == 0)
                throw ServerFailure{CKError(CKError::internalError, QStringLiteral("The account has no push channel"))};
            const QString channel = pushChannel(QByteArray(PQgetvalue(secret.get(), 0, 0)));
            connection.exec("LISTEN " + quotedIdentifier(conn, channel), {});
        } catch (const ServerFailure &) {
            conn = nullptr;
        }
        if (!conn) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(backoff * 1000));
            while (!m_stop && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            backoff = std::min(backoff * 2, 10.0);
            reconnecting = true;
            continue;
        }
        backoff = 0.5;
        // Changes may have come while the connection was down: one push makes the client look.
        if (reconnecting) {
            if (!push(connection, false))
                continue;
            reconnecting = false;
        }
        while (!m_stop) {
            pollfd descriptor{PQsocket(conn), POLLIN, 0};
            const int ready = poll(&descriptor, 1, 200);
            if (ready < 0 || (ready > 0 && !PQconsumeInput(conn)) || PQstatus(conn) != CONNECTION_OK)
                break;
            bool pushed = false;
            while (PGnotify *notice = PQnotifies(conn)) {
                if (QByteArray(notice->extra) != m_clientID)
                    pushed = true;
                PQfreemem(notice);
            }
            // Only an account that subscribed gets pushes of changes.
            if (pushed && !push(connection, true))
                break;
        }
        reconnecting = !m_stop;
    }
}

namespace {
// Every request fails as when no account is signed in.
class UnconfiguredCloudDatabase : public CloudDatabase
{
public:
    UnconfiguredCloudDatabase(CloudDatabaseScope scope, QString reason) : m_scope(scope), m_reason(std::move(reason)) {}
    CloudDatabaseScope databaseScope() const override { return m_scope; }
    template <class Result> void refuse(const std::function<void(Result)> &done) const
    {
        Result result;
        result.error = CKError(CKError::notAuthenticated, m_reason);
        done(result);
    }
    void modifyRecordZones(const QList<CKRecordZone> &, const QList<CKRecordZoneID> &,
                           std::function<void(CKModifyRecordZonesResult)> done) override
    {
        refuse(done);
    }
    void fetchRecordZones(const QList<CKRecordZoneID> &, std::function<void(CKFetchRecordZonesResult)> done) override
    {
        refuse(done);
    }
    void modifySubscriptions(const QList<CKDatabaseSubscription> &, const QStringList &,
                             std::function<void(CKModifySubscriptionsResult)> done) override
    {
        refuse(done);
    }
    void fetchDatabaseChanges(const std::optional<CKServerChangeToken> &, int,
                              std::function<void(CKDatabaseChangesPage)> done) override
    {
        refuse(done);
    }
    void fetchZoneChanges(const CKRecordZoneID &, const std::optional<CKServerChangeToken> &, int,
                          std::function<void(CKZoneChangesPage)> done) override
    {
        refuse(done);
    }
    void modifyRecords(const QList<CKRecord> &, const QList<CKRecordID> &, CKRecordSavePolicy, bool,
                       std::function<void(CKModifyRecordsResult)> done) override
    {
        refuse(done);
    }
    void fetchRecords(const QList<CKRecordID> &, std::function<void(CKFetchRecordsResult)> done) override
    {
        refuse(done);
    }
    void performQuery(const CKQuery &, const std::optional<CKQueryCursor> &, const std::optional<CKRecordZoneID> &, int,
                      std::function<void(CKQueryPage)> done) override
    {
        refuse(done);
    }

private:
    CloudDatabaseScope m_scope;
    QString m_reason;
};
} // namespace

UnconfiguredCloudContainer::UnconfiguredCloudContainer(QString identifier, QString reason)
    : m_identifier(std::move(identifier)),
      m_private(std::make_unique<UnconfiguredCloudDatabase>(CloudDatabaseScope::privateScope, reason)),
      m_public(std::make_unique<UnconfiguredCloudDatabase>(CloudDatabaseScope::publicScope, reason)),
      m_reason(std::move(reason))
{}

UnconfiguredCloudContainer::~UnconfiguredCloudContainer() = default;

CloudDatabase *UnconfiguredCloudContainer::privateCloudDatabase()
{
    return m_private.get();
}

CloudDatabase *UnconfiguredCloudContainer::publicCloudDatabase()
{
    return m_public.get();
}

void UnconfiguredCloudContainer::registerForRemoteNotifications()
{
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT didFailToRegisterForRemoteNotifications(CKError(CKError::notAuthenticated, m_reason)); },
        Qt::QueuedConnection);
}

std::optional<QByteArray> cloudDatabaseConninfo(const QString &setting, QString *refusal)
{
    const QString value = setting.trimmed();
    if (value.isEmpty()) {
        *refusal = QStringLiteral("No sync server is configured");
        return std::nullopt;
    }
    if (value.startsWith(QLatin1String("postgresql://")) || value.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(value);
        const QUrlQuery query(url);
        if (!url.isValid()) {
            *refusal = QStringLiteral("The sync server address cannot be read");
            return std::nullopt;
        }
        if (!url.password().isEmpty() || query.hasQueryItem(QStringLiteral("password"))) {
            *refusal = QStringLiteral("The sync server address holds a password; put the password in the "
                                      "PostgreSQL password file (~/.pgpass) instead");
            return std::nullopt;
        }
        return value.toUtf8();
    }
    // A service name of the service file; quoted as the connection-string rules ask.
    QString quoted = value;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QStringLiteral("service='%1'").arg(quoted).toUtf8();
}
