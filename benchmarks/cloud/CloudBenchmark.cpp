// Uploads 50,000 clipboard-like records (texts from a word to pages, one in twenty with a thumbnail asset) in
// batches of 100 to the PostgreSQL backend on a loopback cluster, and reports records per second over the first
// 10,000 and over all 50,000, the per-record time of each, whether the later one stays within 25 % of the first,
// and the time of the full zone fetch that follows. Needs the variables `tests/support/pg-cluster run` sets.
#include "Platform/CloudKit/CloudOperations.h"
#include "Platform/CloudKit/Postgres/PostgresCloudContainer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {
// The report at the end of main works with the literals 10,000 and 40,000 (the rest after the
// first 10,000), so a new count here means changing those too.
constexpr int recordCount = 50000;
// Must divide 10,000: the first mark is taken only when a batch ends exactly there, as the one
// starting at 9,900 does. With 300 the ends would go from 9,900 to 10,200 and the mark would stay
// 0.
constexpr int batchSize = 100;
const CKRecordZoneID zone{QStringLiteral("TavrelinZone"), CKCurrentUserDefaultName};

// Draws with replacement, so words repeat. The generator comes by reference: each call moves the
// one sequence on, and the order of calls decides every later value.
QString words(QRandomGenerator &random, int count)
{
    static const QStringList vocabulary =
        QString::fromLatin1(
            "copy paste clipboard meeting notes invoice address street number project report draft review summary "
            "function return value error build release version update change design colour image picture screen "
            "window panel search result list item history weekly monthly budget travel ticket booking reference "
            "password account server client request response message email phone contact schedule agenda minutes")
            .split(QLatin1Char(' '));
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(vocabulary[int(random.bounded(vocabulary.size()))]);
    return out.join(QLatin1Char(' '));
}

// The child psql inherits this process's environment and finds its service and password there, so
// main must set PGSERVICEFILE and PGPASSFILE before the first call.
bool runAdmin(const QStringList &arguments)
{
    QProcess psql;
    psql.start(QStringLiteral("psql"), arguments);
    psql.waitForFinished(120000);
    if (psql.exitCode() != 0)
        fprintf(stderr, "psql: %s\n", psql.readAllStandardError().constData());
    return psql.exitCode() == 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray port = qgetenv("PGPORT");
    const QByteArray password = qgetenv("ADMIN_PASSWORD");
    if (port.isEmpty() || password.isEmpty()) {
        fprintf(stderr, "Run it under tests/support/pg-cluster run.\n");
        return 2;
    }
    // Declared before the container and the queue, so the folder with the connection files is
    // deleted only after both are gone.
    QTemporaryDir files;
    QFile service(files.filePath(QStringLiteral("pg_service.conf")));
    QFile passwords(files.filePath(QStringLiteral("pgpass")));
    service.open(QIODevice::WriteOnly);
    passwords.open(QIODevice::WriteOnly);
    service.write("[admin]\nhost=127.0.0.1\nport=" + port +
                  "\nuser=admin\ndbname=postgres\n[bench]\nhost=127.0.0.1\nport=" + port +
                  "\nuser=bench\ndbname=tavrelin\n");
    // The star matches any database name; admin needs that because it connects to postgres first
    // and then to tavrelin.
    passwords.write("127.0.0.1:" + port + ":*:admin:" + password + "\n127.0.0.1:" + port + ":*:bench:bench\n");
    // Closing flushes the buffered text; psql would otherwise find empty or partial files.
    service.close();
    passwords.close();
    // On Unix, libpq ignores a password file that group or others can access.
    passwords.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    qputenv("PGSERVICEFILE", service.fileName().toLocal8Bit());
    qputenv("PGPASSFILE", passwords.fileName().toLocal8Bit());
    // The order matters: the schema goes into the database just created, and the new login joins a
    // role that must exist by then. A dbname given beside the service overrides the one in the
    // service file. CREATE DATABASE fails if the name is taken, so each run needs a fresh cluster.
    if (!runAdmin(
            {QStringLiteral("service=admin"), QStringLiteral("-qc"), QStringLiteral("CREATE DATABASE tavrelin")}) ||
        !runAdmin({QStringLiteral("service=admin dbname=tavrelin"), QStringLiteral("-q"), QStringLiteral("-f"),
                   QStringLiteral(SCHEMA_SCRIPT)}) ||
        !runAdmin({QStringLiteral("service=admin dbname=tavrelin"), QStringLiteral("-qc"),
                   QStringLiteral("CREATE ROLE bench LOGIN PASSWORD 'bench' IN ROLE tavrelin_users")}))
        return 1;

    PostgresCloudContainer container(QStringLiteral("iCloud.bench"), "service=bench", QStringLiteral("tavrelin"));
    OperationQueue queue(QStringLiteral("bench"));
    auto makeZone =
        std::make_shared<CKModifyRecordZonesOperation>(QList<CKRecordZone>{{zone}}, QList<CKRecordZoneID>{});
    makeZone->database = container.privateCloudDatabase();
    queue.addOperation(makeZone);
    // The records name this zone, so its creation has to finish before the first batch is queued.
    queue.waitUntilAllOperationsAreFinished();

    // A fixed seed gives each run the same sizes, words and checksums, which keeps runs
    // comparable; only the timestamps differ.
    QRandomGenerator random(20261227);
    QTemporaryDir assets;
    const QString thumbnail = assets.filePath(QStringLiteral("thumbnail.jpeg"));
    {
        QFile file(thumbnail);
        file.open(QIODevice::WriteOnly);
        // Random bytes hardly compress, so storage can't shrink the asset. The content is no real
        // JPEG; one file serves every record with a thumbnail.
        QByteArray bytes(16 * 1024, '\0');
        for (char &b : bytes)
            b = char(random.bounded(256));
        file.write(bytes);
    }

    QElapsedTimer timer;
    timer.start();
    double at10k = 0;
    int failures = 0;
    for (int start = 0; start < recordCount; start += batchSize) {
        QList<CKRecord> batch;
        for (int i = start; i < start + batchSize; ++i) {
            CKRecord record(QStringLiteral("PasteItem"), CKRecordID{QStringLiteral("item-%1").arg(i), zone});
            // Of the values 0 to 99, 60 % give 1 to 12 words, 35 % give 20 to 99 and 5 % give 300
            // to 999.
            const quint32 size = random.bounded(100);
            const int wordCount = size < 60   ? 1 + int(random.bounded(12))
                                  : size < 95 ? 20 + int(random.bounded(80))
                                              : 300 + int(random.bounded(700));
            record.setObject(QStringLiteral("text"), words(random, wordCount));
            record.setObject(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().addSecs(-i));
            record.setObject(QStringLiteral("copyCount"), qint64(1 + random.bounded(5)));
            record.setObject(QStringLiteral("checksum"), QString::number(random.generate64(), 16));
            record.setObject(QStringLiteral("list"), CKReference{CKRecordID{QStringLiteral("list-%1").arg(i % 5), zone},
                                                                 CKReference::Action::none});
            // Five records in each batch of 100, 2,500 in the whole run.
            if (i % 20 == 0)
                record.setObject(QStringLiteral("thumbnail"), CKAsset{thumbnail});
            batch.append(record);
        }
        auto save = std::make_shared<CKModifyRecordsOperation>(batch, QList<CKRecordID>{});
        save->savePolicy = CKRecordSavePolicy::allKeys;
        save->database = container.privateCloudDatabase();
        // Counts batches, not records. The counter is a local of main captured by reference, which
        // holds because main waits for the queue after adding each batch.
        save->modifyRecordsCompletionBlock = [&failures](const auto &, const auto &, const auto &error) {
            if (error)
                ++failures;
        };
        queue.addOperation(save);
        // One batch is in flight at a time. The clock also runs while the records are built, so
        // the rates include that work.
        queue.waitUntilAllOperationsAreFinished();
        if (start + batchSize == 10000)
            at10k = timer.nsecsElapsed() / 1e9;
        if ((start + batchSize) % 10000 == 0)
            printf("  %d records after %.2f s\n", start + batchSize, timer.nsecsElapsed() / 1e9);
    }
    const double total = timer.nsecsElapsed() / 1e9;
    const double perRecord10k = at10k / 10000 * 1000;
    // Leaves out the first 10,000 so they can't mask a slowdown. With 5 s at the mark and 27 s in
    // total, the first figure is 0.5 ms and this one 22 / 40,000 * 1000 = 0.55 ms, within the
    // bound of 0.625 ms.
    const double perRecord50k = (total - at10k) / 40000 * 1000;
    printf("upload: first 10,000 records %.2f s (%.0f records/s, %.3f ms each)\n", at10k, 10000 / at10k, perRecord10k);
    printf("upload: all 50,000 records %.2f s (%.0f records/s); records 10,001-50,000 %.3f ms each\n", total,
           recordCount / total, perRecord50k);
    printf("per-record time of the later records within 25%% of the first 10,000's: %s\n",
           perRecord50k <= perRecord10k * 1.25 ? "yes" : "MISS");
    printf("failed batches: %d\n", failures);

    int fetched = 0;
    timer.restart();
    auto fetch = std::make_shared<CKFetchRecordZoneChangesOperation>(
        QList<CKRecordZoneID>{zone},
        QHash<CKRecordZoneID, CKFetchRecordZoneChangesConfiguration>{{zone, {std::nullopt, 400}}});
    fetch->database = container.privateCloudDatabase();
    fetch->recordChangedBlock = [&fetched](const CKRecord &record) {
        ++fetched;
        // Deletes the file of each fetched asset at once, so thousands of thumbnails don't pile up
        // on disk; the deletion counts in the fetch time.
        if (const auto asset = record.objectForKey(QStringLiteral("thumbnail")))
            QFile::remove(std::get<CKAsset>(*asset).fileURL);
    };
    queue.addOperation(fetch);
    queue.waitUntilAllOperationsAreFinished();
    printf("fetch of the whole zone: %d records in %.2f s\n", fetched, timer.nsecsElapsed() / 1e9);
    // Only failed batches change the exit code; a MISS or a short fetch shows in the printed text
    // alone.
    return failures ? 1 : 0;
}
