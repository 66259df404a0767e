// The inner state of PersistenceController shared with the contexts. Internal to TavrelinKit.
#pragma once

#include "Platform/Dispatch.h"
#include "TavrelinKit/ChangeSet.h"
#include "TavrelinKit/EntityDescription.h"
#include "TavrelinKit/HistoryToken.h"
#include "TavrelinKit/ItemOrder.h"
#include "TavrelinKit/LongTextRows.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreConnection.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class ManagedObjectContext;

class PersistenceControllerPrivate
{
public:
    explicit PersistenceControllerPrivate(PersistenceController *controller, const QString &path);
    ~PersistenceControllerPrivate();

    void load();
    void requireLoaded() const;
    // Reads the whole store once on a thread of its own (PRAGMA quick_check), integrityCheckDelay after the
    // call, and reports damage it finds.
    void scheduleQuickCheck();
    void startQuickCheck(const std::shared_ptr<StoreFileState> &state);
    // Closes the connections this controller holds (the contexts' own follow when they next need one).
    void closeConnections();

    // A connection for a context; task contexts give theirs back to the pool when they end.
    std::unique_ptr<StoreConnection> acquireConnection();
    void releaseConnection(std::unique_ptr<StoreConnection> connection);

    // The next row id of an entity. Ids are reserved from the store in blocks, so every context and process
    // hands out distinct ids without writing on every insertion.
    qint64 allocateRowID(const EntityDescription &entity);

    // A context committed a transaction; merges it into the view (and background) context soon.
    void didCommit();
    // Reads the history after the last merged transaction and merges it into the merging contexts. Main
    // thread.
    void catchUp();

    void taskStarted();
    void taskFinished();

    // Has the full-text indexes take in the search backlog soon, on a thread and connection of their own, a batch
    // at a time with pauses between for the saves. Any thread.
    void updateSearchIndexes();

    PersistenceController *q;
    QString path;
    std::atomic<bool> loaded{false};
    QUuid storeIdentifier;
    // Shared by every connection to the file loaded last; replaced (on the main thread) when the store is
    // loaded again, and read by the queues through currentFileState().
    std::shared_ptr<StoreFileState> fileState;
    mutable std::mutex fileStateMutex;
    std::shared_ptr<StoreFileState> currentFileState() const
    {
        std::lock_guard lock(fileStateMutex);
        return fileState;
    }
    std::atomic<bool> closing{false};

    std::unique_ptr<ManagedObjectContext> viewContext;
    std::unique_ptr<ManagedObjectContext> backgroundContext;

    std::mutex poolMutex;
    std::vector<std::unique_ptr<StoreConnection>> idleConnections;

    std::mutex allocationMutex;
    std::unique_ptr<StoreConnection> allocationConnection;
    struct Reservation
    {
        qint64 next = 0;
        qint64 end = 0;
    };
    QHash<int, Reservation> reservations;

    // The items' order, shared by every context of the loaded store.
    ItemOrder itemOrder;
    // The long texts the searches of its contexts check beyond their folded copies.
    LongTextRows longTextRows;

    // The backlog's worker is running, and whether it was asked again since it last found the backlog empty.
    std::atomic<bool> searchIndexWorkerRunning{false};
    std::atomic<bool> searchIndexUpdateAsked{false};

    std::mutex taskMutex;
    std::condition_variable tasksDone;
    int runningTasks = 0;

    // Main thread: the history already merged and the change poll.
    qint64 lastMergedTransaction = 0;
    qint64 lastDataVersion = -1;
    std::atomic<bool> catchUpScheduled{false};
    std::unique_ptr<DispatchTimer> remoteChangeTimer;
    WorkItem quickCheck;
};
