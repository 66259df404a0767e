/*
 * Opens the SQLite store, checks and migrates it, and keeps the contexts of this process in step
 * with what is committed to it. Loading gives the view context its connection, and a second
 * connection hands out row numbers. Commits are read back from the history tables on the main
 * queue and merged into the view and background contexts, whether a local save announced them or a
 * poll noticed them. File checks and search index work run on pool threads and are counted, so
 * that destruction can wait for them. The shared file state ties each connection to one file,
 * which matters once a store is moved aside.
 */
#include "TavrelinKit/PersistenceController.h"

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Logger.h"
#include "TavrelinKit/AppGroupPersistentContainer.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/ManagedObjectContextPrivate.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/PersistenceControllerPrivate.h"
#include "TavrelinKit/SearchIndexBacklog.h"
#include "TavrelinKit/SearchIndexMerger.h"
#include "TavrelinKit/StoreSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
const Logger &log()
{
    static const Logger logger(QStringLiteral("PersistenceController"));
    return logger;
}

// Row numbers are reserved per entity in blocks of this size, so 511 of 512 allocations need no
// write to the store.
constexpr qint64 rowIDBlock = 512;
constexpr int idleConnectionLimit = 8;
// How often the main thread looks for saves of other processes; PRAGMA data_version costs no I/O.
constexpr double remoteChangeInterval = 0.5;

// The mode is set on a folder that existed already as well, because mkpath succeeds for it without
// touching its permissions.
void makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw StoreError(StoreError::OpenFailed, QStringLiteral("The store folder could not be created."));
    ::chmod(QFile::encodeName(path).constData(), 0700);
}

// The journal files SQLite keeps beside a store.
// The search backlog is applied in batches of about this much work, with this pause after each.
constexpr int searchIndexBatchMilliseconds = 20;
// With 20 ms of work and 50 ms of pause, the worker is busy for about 20 of every 70 ms.
constexpr int searchIndexPauseMilliseconds = 50;

// SQLite finds a journal by the store's name plus the suffix, so whatever renames or replaces the
// store has to treat these files too.
const QString journalSuffixes[] = {QStringLiteral("-wal"), QStringLiteral("-shm")};

// A migrated store with more than this share of its pages free is compacted.
constexpr double compactedFreeShare = 0.1;

// The copy lies in the store's own folder, so the final rename stays within one file system. The
// fixed name lets a later run find and remove a leftover.
QString compactCopyPath(const QString &path)
{
    return path + QStringLiteral("-compact");
}

// The flags are the caller's, so the same function serves a file and, with O_DIRECTORY, the folder
// whose entries have to reach the disk.
bool syncFile(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Gives the pages a migration freed back to the disk: a compact copy of the file is written beside it (about as
// much free disk as the items take) and then takes its place. Until that rename the store is the migrated file,
// so a failure or a kill leaves it as the migration made it; a copy left from a killed run is removed first.
void compactMigratedStore(std::unique_ptr<StoreConnection> connection, const QString &path)
{
    const qint64 pages = connection->queryInt(QStringLiteral("PRAGMA page_count"));
    const qint64 free = connection->queryInt(QStringLiteral("PRAGMA freelist_count"));
    // An empty file is left alone, which also avoids a division by zero. Of 1000 pages, 100 free
    // ones are not enough; 101 are.
    if (pages == 0 || double(free) / double(pages) <= compactedFreeShare)
        return;
    const QString copy = compactCopyPath(path);
    const QByteArray copyName = QFile::encodeName(copy);
    ::unlink(copyName.constData());
    // Made empty and private first, so the copy is never readable by others.
    const int fd = ::open(copyName.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        log().error(u"Could not compact the migrated store: the copy could not be created");
        return;
    }
    ::close(fd);
    try {
        // VACUUM INTO accepts a target that exists as long as it is empty, which is why the file
        // created above does not get in its way.
        StoreStatement vacuum = connection->prepare(QStringLiteral("VACUUM INTO ?"));
        vacuum.bind(1, copy);
        vacuum.run();
    } catch (const StoreError &error) {
        ::unlink(copyName.constData());
        log().error(u"Could not compact the migrated store: %1", error.message());
        // An interruption is passed on so that the caller learns the migration was stopped. Other
        // failures are only logged, since the migrated file is still complete without compaction.
        if (error.code() == StoreError::Interrupted)
            throw;
        return;
    }
    // The connection has to be closed before the rename, or it would go on working with the file
    // that was replaced.
    connection.reset();
    const QByteArray name = QFile::encodeName(path);
    // The copy is synced before it takes the store's name. Otherwise a power loss could leave the
    // name pointing at contents that never reached the disk.
    if (!syncFile(copy, O_RDONLY) || ::rename(copyName.constData(), name.constData()) != 0) {
        ::unlink(copyName.constData());
        log().error(u"Could not compact the migrated store: the copy could not take its place");
        return;
    }
    // The journal files belonged to the file replaced (its journal had been copied in and cut back).
    for (const QString &suffix : journalSuffixes)
        ::unlink(QFile::encodeName(path + suffix).constData());
    // The rename itself is an entry of the folder, so the folder is synced to make it last.
    syncFile(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY);
    log().info(u"Compacted the migrated store: %1 of %2 pages were free", QString::number(free),
               QString::number(pages));
}

// A read-only look at a file that leaves nothing beside it. Without a journal holding writes, the file is
// opened immutable, so SQLite makes no journal files of its own; a journal present is read as usual.
std::unique_ptr<StoreConnection> openProbe(const QString &path, const std::shared_ptr<StoreFileState> &state)
{
    const QFileInfo journal(path + QStringLiteral("-wal"));
    if (journal.exists() && journal.size() > 0)
        return std::make_unique<StoreConnection>(path, StoreConnection::ReadOnly, state);
    // The path goes through QUrl so that characters such as a question mark or a hash in it are
    // encoded and not taken for the start of the query.
    QUrl url = QUrl::fromLocalFile(path);
    url.setQuery(QStringLiteral("immutable=1"));
    return std::make_unique<StoreConnection>(url.toString(QUrl::FullyEncoded), StoreConnection::ReadOnly, state);
}

// Gives the calling thread the disk's idle priority for as long as it lives, then the priority it had.
class IdleIOPriority
{
public:
    IdleIOPriority()
    {
        // A negative result means that the priority could not be read. Then nothing is changed,
        // because there would be nothing to restore.
        m_previous = int(::syscall(SYS_ioprio_get, ioprioWhoProcess, 0));
        if (m_previous >= 0)
            ::syscall(SYS_ioprio_set, ioprioWhoProcess, 0, idleClass << ioprioClassShift);
    }
    // Pool threads are reused, so without this the next job on the thread would inherit the idle
    // priority. The object has to be destroyed on the thread that made it.
    ~IdleIOPriority()
    {
        if (m_previous >= 0)
            ::syscall(SYS_ioprio_set, ioprioWhoProcess, 0, m_previous);
    }
    IdleIOPriority(const IdleIOPriority &) = delete;
    IdleIOPriority &operator=(const IdleIOPriority &) = delete;

private:
    // From the kernel's ioprio interface; "process" 0 is the calling thread.
    static constexpr int ioprioWhoProcess = 1;
    // The class sits above the 13 bits of the level, so the idle class is passed as 3 << 13, which
    // is 24576.
    static constexpr int ioprioClassShift = 13;
    static constexpr int idleClass = 3;
    int m_previous = -1;
};

// Queued signal connections copy their arguments between threads and can do so only for types
// known to Qt's meta-type system.
void registerMetaTypes()
{
    qRegisterMetaType<ObjectID>();
    qRegisterMetaType<ChangeSet>();
    qRegisterMetaType<HistoryToken>();
    qRegisterMetaType<StoreError>();
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// PersistenceControllerPrivate

PersistenceControllerPrivate::PersistenceControllerPrivate(PersistenceController *controller, const QString &path)
    : q(controller), path(path)
{}

PersistenceControllerPrivate::~PersistenceControllerPrivate() = default;

// A guard for work that needs an open store: it throws NotLoaded before load() has succeeded and
// again after closeConnections().
void PersistenceControllerPrivate::requireLoaded() const
{
    if (!loaded)
        throw StoreError(StoreError::NotLoaded, QStringLiteral("The store has not been loaded."));
}

// Opens the store in a fixed order: a read-only look, then migration, then the bookkeeping, and
// only then the loaded flag. A failure throws with the flag still false, so the call can be
// repeated; a loaded store makes it return at once.
void PersistenceControllerPrivate::load()
{
    if (loaded)
        return;
    itemOrder.reset();
    const QFileInfo info(path);
    makePrivateFolder(info.absolutePath());
    // Each load makes a new state, so comparing states tells whether a connection or a delayed job
    // still belongs to the current file. The handler below holds it weakly, because the state owns
    // the handler and a strong reference would keep both alive forever.
    auto state = std::make_shared<StoreFileState>();
    // A load that fails reports its own error; only a loaded store reports damage, and only of its own file.
    state->onDamage = [this, weak = std::weak_ptr<StoreFileState>(state)](const StoreError &error) {
        log().error(u"The store is damaged: %1", error.message());
        const StoreError damage(StoreError::Damaged, error.message(), error.sqliteCode());
        // Checked again on the main queue, as the store may have been closed or moved aside since
        // the damage was met. Damage of an earlier file is then not reported against the new one.
        MainQueue::async(q, [this, weak, damage] {
            if (loaded && currentFileState() == weak.lock())
                Q_EMIT q->storeDamaged(damage);
        });
    };
    {
        // Pool threads read the current state while this runs, hence the lock.
        std::lock_guard lock(fileStateMutex);
        fileState = state;
    }

    // A store of a newer version must stay exactly as it is: look at it read-only first.
    if (info.exists()) {
        const std::unique_ptr<StoreConnection> probeConnection = openProbe(path, state);
        StoreConnection &probe = *probeConnection;
        const qint64 version = probe.queryInt(QStringLiteral("PRAGMA user_version"));
        if (version > StoreSchema::currentVersion())
            throw StoreError(StoreError::IncompatibleVersion,
                             QStringLiteral("The store was written by a newer version of Tavrelin (store version %1, "
                                            "this version reads up to %2); it was left unchanged.")
                                 .arg(version)
                                 .arg(StoreSchema::currentVersion()));
        // SQLite gives a new database user_version 0, so 0 alone means nothing. An empty database
        // is accepted and set up below, while one that already has tables belongs to something
        // else and is refused before any write.
        if (version == 0 && probe.queryInt(QStringLiteral("SELECT count(*) FROM sqlite_master")) > 0)
            throw StoreError(StoreError::NotADatabase,
                             QStringLiteral("The file holds a database that is not a Tavrelin store."));
    } else {
        // Created 0600 up front, so the journal files SQLite makes beside it get the same mode.
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            throw StoreError(StoreError::OpenFailed, QStringLiteral("The store file could not be created."));
        ::close(fd);
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);

    // The file is opened for writing only now that the look above has accepted it.
    auto connection = std::make_unique<StoreConnection>(path, StoreConnection::ReadWrite, state);
    connection->configure();
    StoreSchema::createOrMigrate(
        *connection, [](double done) { log().info(QStringLiteral("Migrating the store: %1 %").arg(int(done * 100))); });
    StoreStatement identifier =
        connection->prepare(QStringLiteral("SELECT value FROM StoreMetadata WHERE key = 'storeIdentifier'"));
    if (identifier.next())
        storeIdentifier = QUuid::fromString(identifier.text(0));
    // Ends the read, so the statement does not keep a read transaction open on a connection that
    // lives on in the view context.
    identifier.reset();
    // Text that is not a valid UUID parses to a null one and is refused here. History tokens carry
    // this identity, so a store without it cannot be used.
    if (storeIdentifier.isNull())
        throw StoreError(StoreError::NotADatabase, QStringLiteral("The store has no identity."));
    // Taken from sqlite_sequence, which keeps the highest number ever given out even when the rows
    // are gone. If history up to 40 was deleted, this yields 40 and the next transaction expected
    // is 41; the table's own maximum would yield 0.
    lastMergedTransaction = connection->queryInt(
        QStringLiteral("SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'HistoryTransaction'"));
    // The value has meaning only within one connection and changes when a different connection
    // commits. It is therefore read on the connection that the view context receives below and
    // that later comparisons use.
    lastDataVersion = connection->queryInt(QStringLiteral("PRAGMA data_version"));
    for (const QString &suffix : journalSuffixes) {
        const QByteArray journal = QFile::encodeName(path + suffix);
        if (::access(journal.constData(), F_OK) == 0)
            ::chmod(journal.constData(), 0600);
    }
    // Row numbers get a connection of their own, so reserving a block commits by itself and never
    // becomes part of a context's transaction.
    allocationConnection = std::make_unique<StoreConnection>(path, StoreConnection::ReadWrite, state);
    allocationConnection->configure();

    loaded = true;
    ManagedObjectContextPrivate::of(viewContext.get())->storeConnection = std::move(connection);
    // The timer is started only when the load runs on the main queue.
    if (MainQueue::isCurrent()) {
        remoteChangeTimer =
            std::make_unique<DispatchTimer>(remoteChangeInterval, [this] { q->checkForRemoteChanges(); });
        remoteChangeTimer->start();
    }
    scheduleQuickCheck();
}

// A check still pending is replaced, so repeated loads leave one check scheduled. The file state
// is held weakly and compared when the delay ends, so a check meant for a file that was closed or
// moved aside does nothing.
void PersistenceControllerPrivate::scheduleQuickCheck()
{
    quickCheck.cancel();
    quickCheck = WorkItem([this, weak = std::weak_ptr<StoreFileState>(currentFileState())] {
        const std::shared_ptr<StoreFileState> state = weak.lock();
        if (loaded && !closing && state && state == currentFileState())
            startQuickCheck(state);
    });
    MainQueue::asyncAfter(PersistenceController::integrityCheckDelay, quickCheck);
}

void PersistenceControllerPrivate::startQuickCheck(const std::shared_ptr<StoreFileState> &state)
{
    // Counted before the job is handed to the pool, so waitForBackgroundTasks() also waits for a
    // job that no thread has picked up yet.
    taskStarted();
    QThreadPool::globalInstance()->start([this, state] {
        // The check reads every page of the file: it gets the disk only when nothing else wants it.
        const IdleIOPriority idle;
        try {
            StoreConnection check(path, StoreConnection::ReadOnly, state);
            // Lets a long check end early when the controller is being destroyed, since the
            // destructor waits for this job.
            check.setInterruptCheck([this] { return closing.load(); });
            StoreStatement rows = check.prepare(QStringLiteral("PRAGMA quick_check"));
            // A sound file gives the single row "ok"; any other row describes a problem. All are
            // read, but only the first goes into the report.
            QStringList problems;
            while (rows.next()) {
                const QString line = rows.text(0);
                if (line != QStringLiteral("ok"))
                    problems.append(line);
            }
            if (!problems.isEmpty())
                state->reportDamage(StoreError(StoreError::Damaged,
                                               QStringLiteral("The store file is damaged: %1").arg(problems.first()),
                                               SQLITE_CORRUPT));
            else if (!closing)
                // What a former run left in the search backlog, now that the file is known to be sound.
                updateSearchIndexes();
        } catch (const StoreError &error) {
            // Damage met on the way has been reported by the connection.
            if (error.code() != StoreError::Interrupted && !StoreError::isDamage(error.sqliteCode()))
                log().error(u"Could not check the store: %1", error.message());
        }
        // This comes after updateSearchIndexes() has counted its own worker, so the number of
        // running tasks does not touch zero between the two jobs.
        taskFinished();
    });
}

// Can be called from any thread and as often as needed: at most one worker runs, and further calls
// only leave a request for it.
void PersistenceControllerPrivate::updateSearchIndexes()
{
    // The request is set before the running flag is tested. In the opposite order a worker could
    // finish between the two steps and the request would be left with nobody to serve it.
    searchIndexUpdateAsked = true;
    if (searchIndexWorkerRunning.exchange(true))
        return;
    taskStarted();
    QThreadPool::globalInstance()->start([this] {
        for (;;) {
            // The request is cleared before the work begins, so one that arrives during a round
            // leads to another round.
            while (searchIndexUpdateAsked.exchange(false)) {
                // Looked up anew in each round, so a round that starts after the store was moved
                // aside works on the new file.
                const std::shared_ptr<StoreFileState> state = currentFileState();
                try {
                    StoreConnection connection(path, StoreConnection::ReadWrite, state);
                    connection.configure();
                    // A save waiting for the store meanwhile gets it before the next batch does.
                    const auto pause = [this] {
                        // The pause is cut into ten sleeps of 5 ms, so closing is noticed within
                        // about one of them.
                        for (int waited = 0; waited < searchIndexPauseMilliseconds && !closing; waited += 5)
                            QThread::msleep(5);
                    };
                    while (!closing && !state->damaged) {
                        // Zero ends the loop without a pause; any other result is followed by a
                        // pause and another batch.
                        if (SearchIndexBacklog::applySome(connection, searchIndexBatchMilliseconds) == 0)
                            break;
                        pause();
                    }
                    // With the backlog applied, the indexes' segments are merged in steps of the same size until a
                    // save brings more for them, so that searches look each term up in few segments.
                    SearchIndexMerger merger(connection);
                    // A new request stops the merging, because applying what a save has just added
                    // comes before tidying what is there.
                    while (!closing && !state->damaged && !searchIndexUpdateAsked &&
                           merger.step(searchIndexBatchMilliseconds))
                        pause();
                } catch (const StoreError &error) {
                    // What is left stays in the backlog, which searches read, for the next save or start.
                    if (!StoreError::isDamage(error.sqliteCode()))
                        log().error(u"Could not update the search indexes: %1", error.message());
                }
                if (closing)
                    break;
            }
            // The flag falls before the last look at the request. If a caller has started a new
            // worker in between, the exchange returns true and this one leaves; otherwise it takes
            // the flag back and goes round again.
            searchIndexWorkerRunning = false;
            // Asked again after the last look but before the flag fell: this worker goes on.
            if (closing || !searchIndexUpdateAsked || searchIndexWorkerRunning.exchange(true))
                break;
        }
        taskFinished();
    });
}

// Timer and check are stopped first, and the loaded flag falls before the connections go, so that
// main queue work which is still pending returns early. It does not touch the background context,
// whose connection may be reset only on its own queue.
void PersistenceControllerPrivate::closeConnections()
{
    remoteChangeTimer.reset();
    quickCheck.cancel();
    loaded = false;
    ManagedObjectContextPrivate *view = ManagedObjectContextPrivate::of(viewContext.get());
    view->storeConnection.reset();
    view->ownTransactions.clear();
    {
        std::lock_guard lock(allocationMutex);
        allocationConnection.reset();
        // Reserved numbers belong to the closed file. Another file keeps its own counters, so
        // using them up there could collide with its rows.
        reservations.clear();
    }
    {
        std::lock_guard lock(poolMutex);
        idleConnections.clear();
    }
}

// Hands out the connection returned last, or opens a new one when the pool is empty. The lock
// covers only the pool, so opening a file does not hold up other threads. Connections come back
// through releaseConnection().
std::unique_ptr<StoreConnection> PersistenceControllerPrivate::acquireConnection()
{
    {
        std::lock_guard lock(poolMutex);
        if (!idleConnections.empty()) {
            std::unique_ptr<StoreConnection> connection = std::move(idleConnections.back());
            idleConnections.pop_back();
            return connection;
        }
    }
    auto connection = std::make_unique<StoreConnection>(path, StoreConnection::ReadWrite, currentFileState());
    connection->configure();
    return connection;
}

void PersistenceControllerPrivate::releaseConnection(std::unique_ptr<StoreConnection> connection)
{
    // A connection to a file that was moved aside is not used again.
    if (!connection || connection->fileState() != currentFileState())
        return;
    // An open transaction is ended and the interrupt check removed before the connection is
    // pooled. Otherwise the next user would inherit a lock or be interrupted on behalf of the
    // previous one.
    connection->rollback();
    connection->setInterruptCheck({});
    std::lock_guard lock(poolMutex);
    // Beyond eight idle connections, the one returned is simply closed.
    if (idleConnections.size() < idleConnectionLimit)
        idleConnections.push_back(std::move(connection));
}

// Returns a row number that no other context or process is given. The store must be loaded,
// because the connection used here exists only then. Numbers left in a block when the process ends
// are skipped, so gaps are normal.
qint64 PersistenceControllerPrivate::allocateRowID(const EntityDescription &entity)
{
    std::lock_guard lock(allocationMutex);
    Reservation &reservation = reservations[entity.index];
    if (reservation.next < reservation.end)
        return reservation.next++;
    StoreConnection &store = *allocationConnection;
    const QString key = QStringLiteral("nextRowID.") + entity.name;
    // Reading the counter and moving it on happen in one write transaction, so two processes
    // cannot both take the same block.
    store.beginWrite();
    try {
        StoreStatement read = store.prepare(QStringLiteral("SELECT value FROM StoreMetadata WHERE key = ?"));
        read.bind(1, key);
        qint64 next = read.next() ? read.int64(0) : 0;
        read.reset();
        const qint64 highest =
            store.queryInt(QStringLiteral("SELECT coalesce(max(id), 0) FROM %1").arg(EntityTable::quoted(entity.name)));
        // The counter is raised above the highest row in the table in case rows were added without
        // it. In a new store the counter is 0 and the table empty, so next becomes 1, 513 is
        // stored, 1 is returned and 2 to 512 stay reserved.
        next = std::max(next, highest + 1);
        StoreStatement write = store.prepare(QStringLiteral("INSERT INTO StoreMetadata (key, value) VALUES (?, ?) ON "
                                                            "CONFLICT(key) DO UPDATE SET value = excluded.value"));
        write.bind(1, key);
        write.bind(2, qlonglong(next + rowIDBlock));
        write.run();
        store.commit();
        // The block is used only after the commit. If anything fails before, the reservation is
        // unchanged and the next call starts over.
        reservation.next = next + 1;
        reservation.end = next + rowIDBlock;
        return next;
    } catch (...) {
        store.rollback();
        throw;
    }
}

// Gathers bursts of commits: while a catch-up is waiting on the main queue, further commits add no
// second one, as that one will read their history too.
void PersistenceControllerPrivate::didCommit()
{
    if (catchUpScheduled.exchange(true))
        return;
    MainQueue::async(q, [this] {
        // Cleared before the reading starts, so a commit that arrives during catchUp() schedules
        // another pass.
        catchUpScheduled = false;
        catchUp();
    });
}

// Reads the history after the last merged transaction, groups it into one change set per
// transaction and merges these into both long-lived contexts. It uses the view context's
// connection, so it belongs on the main queue.
void PersistenceControllerPrivate::catchUp()
{
    if (!loaded)
        return;
    ManagedObjectContextPrivate *view = ManagedObjectContextPrivate::of(viewContext.get());
    QList<QPair<qint64, ChangeSet>> transactions;
    bool invalidatesAll = false;
    try {
        StoreConnection &store = view->connection();
        // Read before the history: a commit that lands between the two reads changes the value
        // again, and the next poll then looks once more. The other way round, such a commit could
        // go unnoticed.
        lastDataVersion = store.queryInt(QStringLiteral("PRAGMA data_version"));
        // The left joins keep a transaction that has no changes, as a row with nulls. It has to
        // appear, or its number would look like a gap. The ordering keeps the rows of one
        // transaction together, which the grouping below relies on.
        StoreStatement rows = store.prepare(
            QStringLiteral("SELECT t.id, e.name, c.objectID, c.changeType FROM HistoryTransaction AS t "
                           "LEFT JOIN HistoryChange AS c ON c.transactionID = t.id LEFT JOIN HistoryEntity AS e ON "
                           "e.id = c.entity WHERE t.id > ? ORDER BY t.id"));
        rows.bind(1, qlonglong(lastMergedTransaction));
        // If 7 was merged last and the rows bring 8 and 10, then 8 matches, 9 is expected next,
        // and 10 shows that a transaction is missing, so the contexts are told to distrust
        // everything they hold.
        qint64 expected = lastMergedTransaction + 1;
        while (rows.next()) {
            const qint64 transaction = rows.int64(0);
            if (transactions.isEmpty() || transactions.last().first != transaction) {
                // Transaction numbers have no gaps but those left by deleted history, whose changes are lost.
                if (transaction != expected)
                    invalidatesAll = true;
                expected = transaction + 1;
                transactions.append({transaction, ChangeSet()});
            }
            if (rows.isNull(1))
                continue;
            // Changes of an entity this model does not know are skipped, though their transaction
            // still counts as merged.
            const EntityDescription *entity = ManagedObjectModel::shared().entity(rows.text(1));
            if (!entity)
                continue;
            const ObjectID id(*entity, rows.int64(2));
            ChangeSet single;
            switch (rows.int64(3)) {
            case HistoryChange::Insert:
                single.inserted.insert(id);
                break;
            case HistoryChange::Update:
                single.updated.insert(id);
                break;
            // Any type other than an insert or an update is treated as a deletion.
            default:
                single.deleted.insert(id);
                break;
            }
            transactions.last().second.unite(single);
        }
    } catch (const StoreError &error) {
        log().error(u"Could not read the store's history: %1", error.message());
        // The last merged transaction has not been moved, so the next catch-up starts again from
        // the same place.
        return;
    }
    if (transactions.isEmpty())
        return;
    // Moved on before the merging, so a catch-up started while contexts or their listeners react
    // does not read the same transactions again.
    lastMergedTransaction = transactions.last().first;

    view->mergeTransactions(transactions, invalidatesAll);
    if (backgroundContext) {
        ManagedObjectContextPrivate *background = ManagedObjectContextPrivate::of(backgroundContext.get());
        // The background context may be touched only on its own queue, so it gets copies of the
        // transactions there. It may not have merged them yet when the signal below is emitted.
        background->queue->async([background, transactions, invalidatesAll] {
            background->mergeTransactions(transactions, invalidatesAll);
        });
    }
    Q_EMIT q->persistentStoreRemoteChange(HistoryToken(storeIdentifier, lastMergedTransaction));
}

// Each call needs a matching taskFinished(), or waitForBackgroundTasks() and with it the
// destructor would wait forever.
void PersistenceControllerPrivate::taskStarted()
{
    std::lock_guard lock(taskMutex);
    ++runningTasks;
}

void PersistenceControllerPrivate::taskFinished()
{
    std::lock_guard lock(taskMutex);
    --runningTasks;
    // Notified with the lock still held. The destructor can leave its wait only after the lock is
    // free, so the condition is not destroyed while it is being signalled.
    tasksDone.notify_all();
}

// ---------------------------------------------------------------------------------------------------------
// PersistenceController

PersistenceController &PersistenceController::shared()
{
    // Made on first use and never deleted, so its destructor does not run when the process exits.
    static PersistenceController *controller =
        new PersistenceController(AppGroupPersistentContainer::defaultStorePath());
    return *controller;
}

// Makes the contexts but opens no file; that is left to loading. The path is made absolute so that
// a later change of the working directory cannot redirect the store.
PersistenceController::PersistenceController(const QString &storePath, QObject *parent)
    : QObject(parent), d(std::make_unique<PersistenceControllerPrivate>(this, QFileInfo(storePath).absoluteFilePath()))
{
    registerMetaTypes();
    d->viewContext.reset(new ManagedObjectContext(this, ManagedObjectContext::MainQueueConcurrencyType,
                                                  QStringLiteral("viewContext"), true));
    d->backgroundContext.reset(new ManagedObjectContext(this, ManagedObjectContext::PrivateQueueConcurrencyType,
                                                        QStringLiteral("backgroundContext"), true));
    // Without a thread the object receives no Qt events; its work arrives through its queue
    // instead.
    d->backgroundContext->moveToThread(nullptr);
}

// The order matters: closing is set first so that the check and the index worker stop early, then
// counted tasks are waited for, then the background queue is drained. Only after that do the
// contexts go, while the private part they refer to still exists.
PersistenceController::~PersistenceController()
{
    d->closing = true;
    d->remoteChangeTimer.reset();
    d->quickCheck.cancel();
    waitForBackgroundTasks();
    if (d->backgroundContext) {
        // The queue is held here by a shared reference of its own while waiting for it.
        std::shared_ptr<ContextQueue> queue = ManagedObjectContextPrivate::of(d->backgroundContext.get())->queue;
        queue->waitUntilIdle();
    }
    d->backgroundContext.reset();
    d->viewContext.reset();
}

QString PersistenceController::storePath() const
{
    return d->path;
}

QString PersistenceController::storeDirectory() const
{
    return QFileInfo(d->path).absolutePath();
}

int PersistenceController::currentSchemaVersion()
{
    return StoreSchema::currentVersion();
}

// The load blocks the calling thread; only the delivery of the result differs. On the main queue
// the completion runs before this method returns, elsewhere it is queued to the main queue.
void PersistenceController::loadPersistentStores(const Completion &completion)
{
    std::optional<StoreError> failure;
    try {
        d->load();
    } catch (const StoreError &error) {
        log().error(u"Could not load the store: %1", error.message());
        failure = error;
    }
    if (!completion)
        return;
    if (MainQueue::isCurrent())
        completion(failure);
    else
        MainQueue::async([completion, failure] { completion(failure); });
}

void PersistenceController::loadPersistentStoresAndWait()
{
    d->load();
}

// Looks at the file read-only and so changes nothing. True only for versions from 1 to one below
// the current one; a missing, new, newer or unreadable store gives false, and loading then deals
// with it.
bool PersistenceController::needsMigration() const
{
    if (d->loaded || !QFileInfo::exists(d->path))
        return false;
    try {
        const std::unique_ptr<StoreConnection> probe = openProbe(d->path, std::make_shared<StoreFileState>());
        const qint64 version = probe->queryInt(QStringLiteral("PRAGMA user_version"));
        return version > 0 && version < StoreSchema::currentVersion();
    } catch (const StoreError &) {
        return false;
    }
}

// Has to run before the store is loaded, and leaves it unloaded: the connection used here is
// closed again at the end. The stop function is polled while SQL runs, and the resulting
// interruption reaches the caller as a StoreError.
void PersistenceController::migrateStore(const std::function<void(double done)> &progress,
                                         const std::function<bool()> &stop)
{
    if (d->loaded)
        throw StoreError(StoreError::InvalidRequest, QStringLiteral("The store is loaded already."));
    auto connection =
        std::make_unique<StoreConnection>(d->path, StoreConnection::ReadWrite, std::make_shared<StoreFileState>());
    connection->configure();
    if (stop)
        connection->setInterruptCheck(stop);
    // Asked before the migration, because afterwards the version is current and the answer would
    // be false.
    const bool migrating = needsMigration();
    ::unlink(QFile::encodeName(compactCopyPath(d->path)).constData());
    StoreSchema::createOrMigrate(*connection, [&progress](double done) {
        log().info(QStringLiteral("Migrating the store: %1 %").arg(int(done * 100)));
        if (progress)
            progress(done);
    });
    // Ownership of the connection is given away, since the compaction must close it before
    // replacing the file. A store that was new or up to date is not compacted.
    if (migrating)
        compactMigratedStore(std::move(connection), d->path);
}

bool PersistenceController::isLoaded() const
{
    return d->loaded;
}

bool PersistenceController::isDamaged() const
{
    const std::shared_ptr<StoreFileState> state = d->currentFileState();
    return state && state->damaged;
}

// Renames the store and its journals, loads a new store at the old path and returns the new name
// of the old file. If a rename fails it throws, with the controller left unloaded.
QString PersistenceController::moveStoreAsideAndStartAnew()
{
    // Nothing more goes into the old file, also from contexts still at work on it.
    if (const std::shared_ptr<StoreFileState> state = d->currentFileState())
        state->damaged = true;
    // Noted first, because closing the connections clears the flag.
    const bool wasLoaded = d->loaded;
    d->closeConnections();

    const QFileInfo info(d->path);
    const QString stamp = Clock::current().now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    QString moved;
    // Tries the plain stamped name, then the same with 2, 3 and so on. A name counts as taken also
    // when only a journal of that name exists, as SQLite would match that journal to the moved
    // store.
    for (int n = 1; moved.isEmpty(); ++n) {
        const QString candidate = info.absolutePath() + u'/' + info.completeBaseName() + u' ' + stamp +
                                  (n > 1 ? QStringLiteral(" %1").arg(n) : QString()) + u'.' + info.suffix();
        bool taken = QFileInfo::exists(candidate);
        for (const QString &suffix : journalSuffixes)
            taken = taken || QFileInfo::exists(candidate + suffix);
        if (!taken)
            moved = candidate;
    }
    // The store first: a journal left behind without it would be replayed into, or deleted with, the new store.
    QStringList done;
    // Puts back whatever was renamed so far, so that the store and its journals are not left under
    // different names.
    auto undo = [&] {
        for (const QString &suffix : done)
            QFile::rename(moved + suffix, d->path + suffix);
    };
    if (QFileInfo::exists(d->path)) {
        if (!QFile::rename(d->path, moved))
            throw StoreError(StoreError::FileFailed, QStringLiteral("The store file could not be renamed."));
        // The empty suffix stands for the store file itself, so the undo step handles it like the
        // journals.
        done.append(QString());
    }
    for (const QString &suffix : journalSuffixes) {
        if (!QFileInfo::exists(d->path + suffix))
            continue;
        if (!QFile::rename(d->path + suffix, moved + suffix)) {
            undo();
            throw StoreError(StoreError::FileFailed, QStringLiteral("The store's journal could not be renamed."));
        }
        done.append(suffix);
    }
    log().info(u"Moved the store aside to %1", moved);

    // The path is free now, so this creates and sets up an empty store with a file state of its
    // own.
    d->load();
    if (wasLoaded) {
        // Everything the contexts knew came from the old file.
        ManagedObjectContextPrivate::of(d->viewContext.get())->mergeTransactions({}, true);
        ManagedObjectContextPrivate *background = ManagedObjectContextPrivate::of(d->backgroundContext.get());
        // Its connection still points at the renamed file, because an open file keeps its identity
        // across a rename. It is dropped on the context's own queue, where no other work of that
        // context can be using it.
        background->queue->async([background] {
            background->storeConnection.reset();
            background->ownTransactions.clear();
            background->mergeTransactions({}, true);
        });
    }
    return moved;
}

// Null until load() has read the identity from a store.
QUuid PersistenceController::storeIdentifier() const
{
    return d->storeIdentifier;
}

ManagedObjectContext *PersistenceController::viewContext() const
{
    return d->viewContext.get();
}

ManagedObjectContext *PersistenceController::backgroundContext() const
{
    return d->backgroundContext.get();
}

// Blocks until no counted task is running. It must not be called from inside such a task, which
// would then be waiting for its own end.
void PersistenceController::waitForBackgroundTasks()
{
    std::unique_lock lock(d->taskMutex);
    d->tasksDone.wait(lock, [&] { return d->runningTasks == 0; });
}

// Gives the block a fresh context on a private queue and returns at once. The block has to save
// for itself. An exception that leaves it is logged and does not reach the caller.
void PersistenceController::performBackgroundTask(std::function<void(ManagedObjectContext *)> block)
{
    std::shared_ptr<ManagedObjectContext> context(new ManagedObjectContext(
        this, ManagedObjectContext::PrivateQueueConcurrencyType, QStringLiteral("taskContext"), false));
    context->moveToThread(nullptr);
    d->taskStarted();
    // The raw pointer stays valid because the destructor waits for this task. A shared pointer
    // made with a deleter runs it even for a null pointer, so the task is counted as finished when
    // the last copy of the marker goes.
    PersistenceControllerPrivate *controller = d.get();
    // The context ends after the block and whatever the block queued on it; the last of that work holds
    // the last reference.
    std::shared_ptr<void> finished(nullptr, [controller](void *) { controller->taskFinished(); });
    ManagedObjectContextPrivate::of(context.get())->queue->async([context, block = std::move(block), finished] {
        try {
            block(context.get());
        } catch (const std::exception &error) {
            log().error(u"A background task ended with an error: %1", QString::fromUtf8(error.what()));
        }
        // Queued behind the work the block itself queued. The context is released before the
        // marker, so the task does not count as finished while this closure still holds its
        // context.
        ManagedObjectContextPrivate::of(context.get())->queue->async([context, finished]() mutable {
            context.reset();
            finished.reset();
        });
    });
}

void PersistenceController::save()
{
    d->viewContext->save();
}

// Marks every object of the entity as deleted in the context, one by one, so that the context
// knows of each deletion. Nothing reaches the store until the caller saves.
void PersistenceController::deleteAll(const QString &entityName, ManagedObjectContext *context)
{
    const ObjectIDList ids = context->fetchObjectIDs(FetchRequest(entityName));
    for (const ObjectID &id : ids)
        context->deleteObject(context->object(id));
}

// Also creates the folder, private to the user, when it is missing. If that fails the error is
// logged and the path is returned all the same, so the caller has to expect that writing there can
// fail.
QString PersistenceController::tokenFilePath() const
{
    const QString folder = storeDirectory() + QStringLiteral("/remoteChangeToken");
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            log().error(u"Could not create the folder of the history token");
        else
            ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    return folder + QStringLiteral("/token.data");
}

// Called by the timer. Commits on other connections of this process change the value too; if those
// were merged already, the catch-up finds no new transactions and emits nothing.
void PersistenceController::checkForRemoteChanges()
{
    if (!d->loaded)
        return;
    try {
        StoreConnection &store = ManagedObjectContextPrivate::of(d->viewContext.get())->connection();
        if (store.queryInt(QStringLiteral("PRAGMA data_version")) == d->lastDataVersion)
            return;
    } catch (const StoreError &error) {
        log().error(u"Could not look for changes of the store: %1", error.message());
        return;
    }
    d->catchUp();
}
