#pragma once
// The sync server of a benchmark: databases with the server's schema on the loopback cluster that
// `tests/support/pg-cluster run` started, reached through libpq service and password files of its own.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class LoopbackSyncServer
{
public:
    // Writes the service and password files and points libpq at them; false, with a message on standard error,
    // when the cluster's variables (PGPORT, ADMIN_PASSWORD) are missing.
    bool start();
    // A new database with the schema script loaded and the benchmark's role as a user of it; answers the role's
    // connection string for it, empty (with a message) on failure.
    QByteArray makeDatabase(const QString &name, const QString &schemaScript);
    // The first value of the owner's query in the database; empty on failure.
    QString query(const QString &database, const QString &sql) const;

private:
    bool runAdmin(const QString &database, const QStringList &arguments) const;

    QTemporaryDir m_files;
    QByteArray m_userPassword;
    bool m_roleMade = false;
};
