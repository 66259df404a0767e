// The first upload pass of a seeded history to a sync server on a loopback PostgreSQL cluster: the program's own
// pass (collecting the unsynced objects, saving their new record names, batches of 100, marking what the server
// confirmed) from its start to its completion, once with the store's file in the page cache and once evicted from
// it, for a history of 10,000 and one of 50,000 items; then the fetch of the zone's changes that follows the
// upload in a sync pass. Each run uploads a fresh copy of its store into a database of its own and checks that
// the server holds every record and the store has nothing left unsynced.
//
//     tests/support/pg-cluster run build/bin/SyncBenchmark SMALL-STORE LARGE-STORE     (benchmarks/sync/run.sh)
//
// Targets: at least 5,000 records/s in every pass; the per-record time at 50,000 items within 25 % of the time at
// 10,000 items, warm against warm and cold against cold.
#include "App/Core/Settings.h"
#include "App/Sync/CloudKitManager.h"
#include "BenchmarkSupport.h"
#include "LoopbackSyncServer.h"
#include "Platform/CloudKit/Postgres/PostgresCloudContainer.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "TavrelinKit/PersistenceController.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {
constexpr double recordsPerSecondTarget = 5000;
constexpr double perRecordGrowthLimit = 1.25;
constexpr int passTimeoutMs = 3600 * 1000;

struct Run
{
    QString label;
    bool cold = false;
    int records = 0;
    double passSeconds = 0;
    double fetchSeconds = 0;
    qint64 peakKilobytes = 0;
    QString failure; // why the pass does not count as done

    double recordsPerSecond() const { return passSeconds > 0 ? records / passSeconds : 0; }
    double millisecondsPerRecord() const { return records > 0 ? passSeconds * 1000 / records : 0; }
};

QString number(double value, int decimals = 0)
{
    return QLocale(QLocale::English).toString(value, 'f', decimals);
}

// Runs the event loop until done() answers true, asleep between events as the program's own loop is (a loop that
// polls would take a processor from the pass it times); false when the time ran out.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start(10);
    if (!done())
        loop.exec();
    return done();
}

int unsyncedCount(CloudKitManager &manager)
{
    int count = -1;
    manager.countUnsyncedObjects([&count](int answered) { count = answered; });
    runUntil([&count] { return count >= 0; });
    return count;
}

Run uploadOnce(LoopbackSyncServer &server, const QString &seededStore, const QString &label, bool cold, int index)
{
    Run run;
    run.label = label;
    run.cold = cold;
    QTemporaryDir folder;
    const QString storePath = folder.filePath(QStringLiteral("Tavrelin.sqlite"));
    if (!QFile::copy(seededStore, storePath)) {
        run.failure = QStringLiteral("could not copy ") + seededStore;
        return run;
    }
    const QString database = QStringLiteral("sync_bench_%1").arg(index);
    const QByteArray conninfo = server.makeDatabase(database, QStringLiteral(SCHEMA_SCRIPT));
    if (conninfo.isEmpty()) {
        run.failure = QStringLiteral("could not make the server's database");
        return run;
    }

    Platform platform;
    platform.setStandardDefaults(std::make_unique<UserDefaults>());
    platform.setSharedDefaults(std::make_unique<UserDefaults>());
    platform.sharedDefaults().setValue(rawValue(SettingsKey::enableSync), true);
    PersistenceController store(storePath);
    store.loadPersistentStoresAndWait();
    const QString identifier = Platform::cloudContainerIdentifier();
    PostgresCloudContainer container(identifier, conninfo, PostgresCloudContainer::schemaForContainer(identifier));
    CloudKitManager manager(store, container);
    manager.setCoreDataIsReady(true);
    manager.setEnableCustomZoneSync(true);
    // The zone, the subscription and the first fetch of an empty zone, as at a machine's first launch.
    if (!runUntil(
            [&manager] {
                return manager.environmentIsReady() &&
                       manager.syncStatus().kind() == CloudSyncManager::SyncStatus::Kind::stop;
            },
            120000)) {
        run.failure = QStringLiteral("the sync environment did not get ready");
        return run;
    }
    run.records = unsyncedCount(manager);
    if (cold)
        evictFromPageCache(storePath);

    resetPeakResidentSize();
    bool ended = false;
    std::optional<CKError> error;
    QElapsedTimer timer;
    timer.start();
    manager.syncUnsyncedObjects(100, [&](const std::optional<CKError> &outcome) {
        run.passSeconds = timer.nsecsElapsed() / 1e9;
        error = outcome;
        ended = true;
    });
    const bool finished = waitUntil([&ended] { return ended; }, passTimeoutMs);
    run.peakKilobytes = statusKilobytes("VmHWM:");
    if (!finished) {
        run.passSeconds = timer.nsecsElapsed() / 1e9;
        run.failure = QStringLiteral("the pass did not end within an hour");
        return run;
    }
    if (error) {
        run.failure = QStringLiteral("the pass ended with an error: ") + error->localizedDescription();
        return run;
    }
    const int atServer = server.query(database, QStringLiteral("SELECT count(*) FROM tavrelin.records")).toInt();
    const int leftUnsynced = unsyncedCount(manager);
    if (atServer != run.records || leftUnsynced != 0)
        run.failure = QStringLiteral("%1 of %2 records at the server, %3 left unsynced")
                          .arg(atServer)
                          .arg(run.records)
                          .arg(leftUnsynced);

    bool fetched = false;
    timer.restart();
    manager.fetchDatabaseChanges([&](const std::optional<CKError> &) {
        run.fetchSeconds = timer.nsecsElapsed() / 1e9;
        fetched = true;
    });
    waitUntil([&fetched] { return fetched; }, passTimeoutMs);
    return run;
}

void print(const Run &run)
{
    printf("%s, %s: %s records in %.2f s (%s records/s, %.3f ms each); the fetch that follows %.2f s; peak resident "
           "%s MB%s\n",
           qPrintable(run.label), run.cold ? "cold" : "warm", qPrintable(number(run.records)), run.passSeconds,
           qPrintable(number(run.recordsPerSecond())), run.millisecondsPerRecord(), run.fetchSeconds,
           qPrintable(number(run.peakKilobytes / 1024.0)),
           run.failure.isEmpty() ? "" : qPrintable(QStringLiteral(" - NOT DONE: ") + run.failure));
    fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3) {
        fprintf(stderr, "usage: SyncBenchmark SMALL-STORE LARGE-STORE (under tests/support/pg-cluster run)\n");
        return 2;
    }
    LoopbackSyncServer server;
    if (!server.start())
        return 2;

    QList<Run> runs;
    int index = 0;
    for (const auto &[store, label] : {std::pair{arguments[1], QStringLiteral("10,000 items")},
                                       std::pair{arguments[2], QStringLiteral("50,000 items")}}) {
        for (const bool cold : {false, true}) {
            runs.append(uploadOnce(server, store, label, cold, ++index));
            print(runs.last());
        }
    }

    printf("\n");
    bool allDone = true;
    QStringList misses;
    for (const Run &run : std::as_const(runs)) {
        allDone = allDone && run.failure.isEmpty();
        if (run.recordsPerSecond() < recordsPerSecondTarget)
            misses.append(QStringLiteral("%1 %2 at %3 records/s")
                              .arg(run.label, run.cold ? QStringLiteral("cold") : QStringLiteral("warm"),
                                   number(run.recordsPerSecond())));
    }
    printf("at least %s records/s in every pass: %s\n", qPrintable(number(recordsPerSecondTarget)),
           misses.isEmpty() ? "met" : qPrintable(QStringLiteral("MISS (") + misses.join(QStringLiteral("; ")) + ")"));
    for (int i = 0; i < 2; ++i) {
        const Run &small = runs[i];
        const Run &large = runs[i + 2];
        const double growth =
            small.millisecondsPerRecord() > 0 ? large.millisecondsPerRecord() / small.millisecondsPerRecord() : 0;
        printf("per-record time at 50,000 within 25 %% of 10,000's, %s: %.3f against %.3f ms (%+.0f %%): %s\n",
               small.cold ? "cold" : "warm", large.millisecondsPerRecord(), small.millisecondsPerRecord(),
               (growth - 1) * 100, growth > 0 && growth <= perRecordGrowthLimit ? "met" : "MISS");
    }
    if (!allDone)
        printf("some passes did not finish with every record at the server: their figures are not valid\n");
    return allDone ? 0 : 1;
}
