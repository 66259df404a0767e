/*
 * Sets up databases on a PostgreSQL cluster by running psql as a child process. The start step
 * writes a service file and a password file into a temporary folder and names them in the
 * environment, which psql and libpq in this process then read, so it has to succeed before any
 * other call. Connection strings carry only a service and a database name, and the files supply
 * the rest for as long as the object lives.
 */
#include "LoopbackSyncServer.h"

#include <QFile>
#include <QProcess>
#include <QUuid>

#include <cstdio>

namespace {
const QString userRole = QStringLiteral("bench");
}

bool LoopbackSyncServer::start()
{
    const QByteArray port = qgetenv("PGPORT");
    const QByteArray password = qgetenv("ADMIN_PASSWORD");
    if (port.isEmpty() || password.isEmpty() || !m_files.isValid()) {
        fprintf(stderr, "Run it under tests/support/pg-cluster run.\n");
        return false;
    }
    // The cluster is thrown away with the run; the role's password only has to differ from run to run.
    m_userPassword = QUuid::createUuid().toByteArray(QUuid::Id128);
    QFile service(m_files.filePath(QStringLiteral("pg_service.conf")));
    QFile passwords(m_files.filePath(QStringLiteral("pgpass")));
    if (!service.open(QIODevice::WriteOnly) || !passwords.open(QIODevice::WriteOnly))
        return false;
    // Set before any password is written; libpq also ignores a password file that group or others
    // can access.
    passwords.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    service.write("[admin]\nhost=127.0.0.1\nport=" + port + "\nuser=admin\ndbname=postgres\n[" + userRole.toUtf8() +
                  "]\nhost=127.0.0.1\nport=" + port + "\nuser=" + userRole.toUtf8() + "\n");
    // The * in the database field lets these two entries serve databases created later.
    passwords.write("127.0.0.1:" + port + ":*:admin:" + password + "\n127.0.0.1:" + port + ":*:" + userRole.toUtf8() +
                    ":" + m_userPassword + "\n");
    // Closing flushes the buffered text, so psql finds complete files.
    service.close();
    passwords.close();
    qputenv("PGSERVICEFILE", service.fileName().toLocal8Bit());
    qputenv("PGPASSFILE", passwords.fileName().toLocal8Bit());
    // libpq prefers this variable to the password file, and would use its one password for both
    // roles.
    qunsetenv("PGPASSWORD");
    return true;
}

bool LoopbackSyncServer::runAdmin(const QString &database, const QStringList &arguments) const
{
    QProcess psql;
    // Without ON_ERROR_STOP, psql would exit with 0 after a failed statement in a script; -X keeps
    // a user's psqlrc out.
    psql.start(QStringLiteral("psql"),
               QStringList{QStringLiteral("service=admin dbname=") + database, QStringLiteral("-qX"),
                           QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")} +
                   arguments);
    if (!psql.waitForFinished(300000) || psql.exitCode() != 0) {
        fprintf(stderr, "psql: %s\n", psql.readAllStandardError().constData());
        return false;
    }
    return true;
}

QByteArray LoopbackSyncServer::makeDatabase(const QString &name, const QString &schemaScript)
{
    // The name goes unquoted into the SQL but as it stands into the connection string, so it must
    // be a plain lower-case identifier, such as sync_bench_1.
    if (!runAdmin(QStringLiteral("postgres"), {QStringLiteral("-c"), QStringLiteral("CREATE DATABASE ") + name}) ||
        !runAdmin(name, {QStringLiteral("-f"), schemaScript}))
        return {};
    // Roles belong to the whole cluster, not to one database, so a second CREATE ROLE would fail.
    if (!m_roleMade) {
        const QString password = QString::fromLatin1(m_userPassword);
        if (!runAdmin(name, {QStringLiteral("-c"), QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE "
                                                                  "tavrelin_users")
                                                       .arg(userRole, password)}))
            return {};
        m_roleMade = true;
    }
    return QStringLiteral("service=%1 dbname=%2").arg(userRole, name).toUtf8();
}

QString LoopbackSyncServer::query(const QString &database, const QString &sql) const
{
    QProcess psql;
    psql.start(QStringLiteral("psql"), {QStringLiteral("service=admin dbname=") + database, QStringLiteral("-qXAt"),
                                        QStringLiteral("-c"), sql});
    if (!psql.waitForFinished(300000) || psql.exitCode() != 0)
        return {};
    // With -At the output is bare rows, so "50000" and a line break become "50000".
    return QString::fromUtf8(psql.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}
