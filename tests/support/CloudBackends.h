// The two backends of the cloud database as the contract tests see them: clients of an account, and what only a
// server's owner does (compact the change logs, reset an account's zone, set a quota, write the public database).
#pragma once

#include "Platform/CloudKit/CloudDatabase.h"

#include <memory>

class CloudBackend
{
public:
    virtual ~CloudBackend() = default;
    virtual std::unique_ptr<CloudContainer> container(const QString &account) = 0;
    virtual void compact(const QString &account) = 0;
    virtual void resetZone(const QString &account, const QString &zoneName) = 0;
    virtual void setQuota(const QString &account, std::optional<qint64> bytes) = 0;
    virtual void savePublic(const QList<CKRecord> &records) = 0;
    // Ends the account's open connections, as a restart of the server does; a backend without any does nothing.
    virtual void endConnections(const QString &) {}
};

std::unique_ptr<CloudBackend> makeMemoryBackend();
// A schema of its own in the shared test cluster (started on first use; a failure to start fails the test), whose
// name goes to `schema` when asked.
std::unique_ptr<CloudBackend> makePostgresBackend(QString *schema = nullptr);

// A session of the test cluster's owner in the sync database, with a schema on its search path: for tests that
// hold a lock while a client's request runs, or look at what the server is doing.
class TestClusterSession
{
public:
    explicit TestClusterSession(const QString &schema);
    ~TestClusterSession();
    TestClusterSession(const TestClusterSession &) = delete;
    TestClusterSession &operator=(const TestClusterSession &) = delete;

    // Runs one statement (the test's own text) and answers the first value of its first row, empty when it has
    // none; a failure fails the test.
    QString exec(const QByteArray &sql);

private:
    struct pg_conn *m_connection = nullptr;
};

// The test cluster's folder and the libpq files its accounts use.
struct TestCluster
{
    QString folder;
    QString serviceFile;
    QString adminService = QStringLiteral("admin");
    QString error; // why it could not start
};
TestCluster &testCluster();
