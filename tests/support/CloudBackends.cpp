/*
 * Provides the cloud database tests with two interchangeable servers, one in memory and one in a
 * real PostgreSQL cluster. The cluster is started once per process by a script; startCluster then
 * writes the libpq service and password files, points the environment at them and creates the
 * database and the account roles. Each PostgreSQL backend loads the schema script into a schema of
 * its own, and its clients log in as their account's role. What only the owner may do runs over
 * separate admin connections, and failures there are reported to gtest. Anything that connects by
 * service name needs testCluster() to have run first.
 */
#include "support/CloudBackends.h"

#include "Platform/CloudKit/Memory/MemoryCloudServer.h"
#include "Platform/CloudKit/Postgres/PostgresCloudContainer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>

namespace {

// All containers of one backend come from the same server object, so the clients of different
// accounts meet in it. Ending connections keeps the base class's empty version.
class MemoryBackend : public CloudBackend
{
public:
    std::unique_ptr<CloudContainer> container(const QString &account) override { return server.makeContainer(account); }
    void compact(const QString &account) override { server.expireTokens(account); }
    void resetZone(const QString &account, const QString &zoneName) override { server.purgeZone(account, zoneName); }
    void setQuota(const QString &account, std::optional<qint64> bytes) override { server.setQuota(account, bytes); }
    void savePublic(const QList<CKRecord> &records) override { server.savePublicRecords(records); }

    MemoryCloudServer server;
};

// The macro must be a string literal set by the build, since it is joined with the rest of the
// path at compile time.
QString supportScript()
{
    return QStringLiteral(TAVRELIN_TESTS_DIR "/support/pg-cluster");
}

QString schemaScript()
{
    return QStringLiteral(TAVRELIN_TESTS_DIR "/../resources/sync/cloud-database.sql");
}

// Runs SQL as the cluster's owner; the statement is the test's own text.
bool adminExec(const QByteArray &sql, QString *error = nullptr)
{
    // Uses the postgres database because the first statement run here creates tavrelin.
    PGconn *connection = PQconnectdb("service=admin dbname=postgres");
    bool ok = PQstatus(connection) == CONNECTION_OK;
    if (ok) {
        PGresult *result = PQexec(connection, sql.constData());
        // Statements without rows end as COMMAND_OK, those with rows as TUPLES_OK; both are
        // success.
        ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        // The message belongs to the connection, so it is copied before PQfinish.
        if (!ok && error)
            *error = QString::fromUtf8(PQerrorMessage(connection));
        PQclear(result);
    } else if (error) {
        *error = QString::fromUtf8(PQerrorMessage(connection));
    }
    PQfinish(connection);
    return ok;
}

// Reports failure through the error field and returns early; callers must check it before they
// connect. The order matters: script, libpq files, environment, database, roles.
TestCluster startCluster()
{
    TestCluster cluster;
    QProcess start;
    start.start(QStringLiteral("bash"), {supportScript(), QStringLiteral("start")});
    if (!start.waitForFinished(60000) || start.exitCode() != 0) {
        cluster.error = QStringLiteral("pg-cluster start failed: ") + QString::fromUtf8(start.readAllStandardError());
        return cluster;
    }
    QHash<QString, QString> values;
    for (const QByteArray &line : start.readAllStandardOutput().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Splits at the first equals sign, so a value may contain more of them: PGPORT=5433 has eq
        // 6 and gives PGPORT and 5433. Lines without a key are skipped.
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    cluster.folder = values.value(QStringLiteral("CLUSTER_DIR"));
    const QString port = values.value(QStringLiteral("PGPORT"));
    const QString password = values.value(QStringLiteral("ADMIN_PASSWORD"));

    // libpq's own files: a service per account and the passwords, as a user configures them.
    static QTemporaryDir files;
    // The folder is static because libpq opens these files again for each new connection, long
    // after this function has returned.
    cluster.serviceFile = files.filePath(QStringLiteral("pg_service.conf"));
    QFile service(cluster.serviceFile);
    QFile passwords(files.filePath(QStringLiteral("pgpass")));
    if (!service.open(QIODevice::WriteOnly) || !passwords.open(QIODevice::WriteOnly)) {
        cluster.error = QStringLiteral("cannot write the libpq files");
        return cluster;
    }
    const QStringList accounts = {QStringLiteral("alice"), QStringLiteral("bob")};
    // Host, port and user must agree with the password file's line, or libpq finds no password for
    // the service.
    service.write(QStringLiteral("[admin]\nhost=127.0.0.1\nport=%1\nuser=admin\ndbname=postgres\n").arg(port).toUtf8());
    passwords.write(QStringLiteral("127.0.0.1:%1:*:admin:%2\n").arg(port, password).toUtf8());
    for (const QString &account : accounts) {
        // The account's name serves as both service and role, so "service=alice" is all a client
        // needs. A connection attempt gives up after 5 seconds.
        service.write(QStringLiteral("[%1]\nhost=127.0.0.1\nport=%2\nuser=%1\ndbname=tavrelin\nconnect_timeout=5\n")
                          .arg(account, port)
                          .toUtf8());
        // The password pattern must stay the same as in CREATE ROLE below.
        passwords.write(QStringLiteral("127.0.0.1:%1:*:%2:secret-%2\n").arg(port, account).toUtf8());
    }
    // Closing flushes both files; libpq reads them at the first connection below.
    service.close();
    passwords.close();
    // libpq ignores a password file that group or others can read.
    passwords.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Set before the first adminExec, which finds its service through them. Child processes such
    // as psql inherit them too.
    qputenv("PGSERVICEFILE", cluster.serviceFile.toLocal8Bit());
    qputenv("PGPASSFILE", passwords.fileName().toLocal8Bit());

    QString error;
    if (!adminExec("CREATE DATABASE tavrelin", &error)) {
        cluster.error = error;
        return cluster;
    }
    // Roles belong to the whole cluster, so they can be made from the postgres database and used
    // in tavrelin.
    for (const QString &account : accounts)
        adminExec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'secret-%1'").arg(account).toUtf8());
    return cluster;
}

// Keeps schema names apart within the process: contract_1, contract_2 and so on.
std::atomic<int> schemaCounter{0};

// Backends share the cluster and its roles, but each keeps its data in its own schema.
class PostgresBackend : public CloudBackend
{
public:
    PostgresBackend()
    {
        TestCluster &cluster = testCluster();
        // ADD_FAILURE does not stop the test, so the object still exists after this return, with
        // an empty schema name.
        if (!cluster.error.isEmpty()) {
            ADD_FAILURE() << "The test cluster could not start: " << cluster.error.toStdString();
            return;
        }
        schema = QStringLiteral("contract_%1").arg(++schemaCounter);
        QProcess psql;
        // The name reaches the script as the psql variable "schema".
        psql.start(QStringLiteral("psql"),
                   {QStringLiteral("service=admin dbname=tavrelin"), QStringLiteral("-q"), QStringLiteral("-v"),
                    QStringLiteral("schema=") + schema, QStringLiteral("-f"), schemaScript()});
        if (!psql.waitForFinished(60000) || psql.exitCode() != 0)
            ADD_FAILURE() << "The schema script failed: " << psql.readAllStandardError().toStdString();
        // The roles outlive a backend, so later ones repeat the grant; PostgreSQL answers that
        // with a notice, not an error.
        for (const char *account : {"alice", "bob"})
            admin(QStringLiteral("GRANT tavrelin_users TO %1").arg(QLatin1String(account)).toUtf8());
    }

    // Connects as the account's own role and not as admin, so the server applies that role's
    // rights.
    std::unique_ptr<CloudContainer> container(const QString &account) override
    {
        return std::make_unique<PostgresCloudContainer>(QStringLiteral("iCloud.test"),
                                                        QStringLiteral("service=%1").arg(account).toUtf8(), schema);
    }
    void compact(const QString &account) override
    {
        admin(QStringLiteral("SELECT %1.compact_change_log('%2')").arg(schema, account).toUtf8());
    }
    void resetZone(const QString &account, const QString &zoneName) override
    {
        admin(QStringLiteral("SELECT %1.reset_zone('%2', '%3')").arg(schema, account, zoneName).toUtf8());
    }
    void setQuota(const QString &account, std::optional<qint64> bytes) override
    {
        // No limit becomes an unquoted NULL. For alice and 1000 the first backend sends SELECT
        // contract_1.set_quota('alice', 1000).
        admin(QStringLiteral("SELECT %1.set_quota('%2', %3)")
                  .arg(schema, account, bytes ? QString::number(*bytes) : QStringLiteral("NULL"))
                  .toUtf8());
    }
    void savePublic(const QList<CKRecord> &records) override
    {
        // The owner writes the public database through a client of its own.
        PostgresCloudDatabase owner("service=admin dbname=tavrelin", schema, "owner", CloudDatabaseScope::publicScope);
        // Stays empty on success. It is read right after modifyRecords, so the callback has to
        // have run by then.
        std::optional<CKError> failure;
        owner.modifyRecords(records, {}, CKRecordSavePolicy::allKeys, false,
                            [&failure](const CKModifyRecordsResult &result) { failure = result.error; });
        if (failure)
            ADD_FAILURE() << failure->localizedDescription().toStdString();
    }

    void endConnections(const QString &account) override
    {
        // Shared by both statements, so the wait counts the same sessions that were ended. It
        // selects by role, which covers the account's connections from every backend. The wait
        // lasts about 100 x 50 ms = 5 s at most, plus the queries.
        const QByteArray backends =
            QStringLiteral("FROM pg_stat_activity WHERE usename = '%1' AND pid <> pg_backend_pid()")
                .arg(account)
                .toUtf8();
        admin("SELECT pg_terminate_backend(pid) " + backends);
        // Terminating is asynchronous: wait until they are gone, so the next request meets a dead connection.
        for (int i = 0; i < 100 && adminCount("SELECT count(*) " + backends) > 0; ++i)
            QThread::msleep(50);
    }

    // Returns -1 when the query fails, which also ends the wait in endConnections.
    int adminCount(const QByteArray &sql)
    {
        PGconn *connection = PQconnectdb("service=admin dbname=tavrelin");
        PGresult *result = PQexec(connection, sql.constData());
        const int count = PQresultStatus(result) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(result, 0, 0)).toInt() : -1;
        PQclear(result);
        PQfinish(connection);
        return count;
    }

    // Opens a connection for each call, so no session state carries over. A failed connection
    // needs no check of its own: PQexec then yields no result, whose status counts as a fatal
    // error and is reported below.
    void admin(const QByteArray &sql)
    {
        QString error;
        PGconn *connection = PQconnectdb("service=admin dbname=tavrelin");
        PGresult *result = PQexec(connection, sql.constData());
        if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
            ADD_FAILURE() << sql.toStdString() << ": " << PQerrorMessage(connection);
        PQclear(result);
        PQfinish(connection);
    }

    // Public to makePostgresBackend, which hands it to tests.
    QString schema;
};

} // namespace

// The static is initialised once, even with several threads. A failed start is kept as well: later
// callers get the same error and no second attempt is made.
TestCluster &testCluster()
{
    static TestCluster cluster = [] {
        TestCluster started = startCluster();
        if (!started.folder.isEmpty()) {
            std::atexit([] {
                const QByteArray command = "bash '" + supportScript().toLocal8Bit() + "' stop '" +
                                           testCluster().folder.toLocal8Bit() + "' >/dev/null 2>&1";
                [[maybe_unused]] const int status = std::system(command.constData());
            });
        }
        return started;
    }();
    return cluster;
}

std::unique_ptr<CloudBackend> makeMemoryBackend()
{
    return std::make_unique<MemoryBackend>();
}

std::unique_ptr<CloudBackend> makePostgresBackend(QString *schema)
{
    // Held as the concrete type because the schema name is not part of CloudBackend.
    auto backend = std::make_unique<PostgresBackend>();
    if (schema)
        *schema = backend->schema;
    return backend;
}

// Does not start the cluster itself: the schema should come from makePostgresBackend, which has
// done so. After a failed connection the object remains and the destructor still frees it.
TestClusterSession::TestClusterSession(const QString &schema)
{
    m_connection = PQconnectdb("service=admin dbname=tavrelin");
    if (PQstatus(m_connection) != CONNECTION_OK) {
        ADD_FAILURE() << "The test cluster's owner cannot connect: " << PQerrorMessage(m_connection);
        return;
    }
    // Lasts as long as the session, so later statements can name the tables without the schema.
    exec("SET search_path TO " + schema.toUtf8());
}

TestClusterSession::~TestClusterSession()
{
    // Closing the session makes the server roll back an open transaction and release its locks.
    PQfinish(m_connection);
}

// Calls share one connection, so a BEGIN in one call holds its locks until a later COMMIT or
// ROLLBACK. A NULL value also comes back as an empty string.
QString TestClusterSession::exec(const QByteArray &sql)
{
    PGresult *result = PQexec(m_connection, sql.constData());
    QString value;
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0 && PQnfields(result) > 0)
        value = QString::fromUtf8(PQgetvalue(result, 0, 0));
    else if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
        ADD_FAILURE() << sql.toStdString() << ": " << PQerrorMessage(m_connection);
    PQclear(result);
    return value;
}
