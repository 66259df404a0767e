// The one owner of the store file and its contexts: loads (and migrates) the store, hands out the view,
// background and task contexts, merges every save (from any context or process) into the view context and
// posts persistentStoreRemoteChange after it.
#pragma once

#include "TavrelinKit/HistoryToken.h"
#include "TavrelinKit/StoreError.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class ManagedObjectContext;
class PasteList;
class PersistenceControllerPrivate;

class PersistenceController : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(const std::optional<StoreError> &error)>;

    // The application's store, $XDG_DATA_HOME/tavrelin/Tavrelin.sqlite.
    static PersistenceController &shared();
    // A controller of a store file of its own (tests, benchmarks, a second instance).
    explicit PersistenceController(const QString &storePath, QObject *parent = nullptr);
    ~PersistenceController() override;

    QString storePath() const;
    QString storeDirectory() const;
    // The schema version this build writes (PRAGMA user_version).
    static int currentSchemaVersion();

    // Opens the store, creating or migrating it; a store written by a newer version is refused and left as
    // it is. The completion runs on the main thread with the error or none. Call once, on the main thread.
    void loadPersistentStores(const Completion &completion);
    // The same, throwing StoreError.
    void loadPersistentStoresAndWait();
    // Whether the store file is of an older version that loading migrates first (a look that writes nothing;
    // false for a missing or unreadable file, which the load reports).
    bool needsMigration() const;
    // Brings an older store file to the current version without loading it, telling the share done, so a long
    // migration can run on another thread while the main thread shows its progress. Before the load; from any
    // thread. Once `stop` answers true it ends with StoreError::Interrupted and the file stays as it was (the
    // next migration or load starts it again), or, when the migration was done and its file was being compacted,
    // as the migration left it. Throws StoreError.
    void migrateStore(const std::function<void(double done)> &progress, const std::function<bool()> &stop = {});
    bool isLoaded() const;
    // Whether the store file was found damaged (by the check after loading or by any statement): the store
    // then writes nothing more to it, and storeDamaged() was sent once.
    bool isDamaged() const;
    // Seconds after a load before the whole file is read for damage (on a thread of its own, at the disk's idle
    // priority): a large store's check would otherwise compete with the first fetches for the disk.
    static constexpr double integrityCheckDelay = 20.0;
    // Renames the store file (with its journal files) to a name with the current date and time beside it,
    // never deleting it, and loads a new, empty store in its place; answers the new name of the old file.
    // The contexts keep working on the new store. Main thread; throws StoreError.
    QString moveStoreAsideAndStartAnew();
    // The store's own identity, which its history tokens carry.
    QUuid storeIdentifier() const;

    // Main thread only.
    ManagedObjectContext *viewContext() const;
    // One long-lived context on its own queue (sync and deletion processing).
    ManagedObjectContext *backgroundContext() const;
    // Runs the block later on a new short-lived context with a queue and connection of its own; the
    // context goes away when the block (and any work it queued on the context) has finished.
    void performBackgroundTask(std::function<void(ManagedObjectContext *context)> block);
    // Blocks until the work of every task context started so far has ended. Not from a task context.
    void waitForBackgroundTasks();

    // Saves the view context; throws StoreError.
    void save();
    // Deletes every object of an entity in the context; the caller saves.
    void deleteAll(const QString &entityName, ManagedObjectContext *context);

    // Store maintenance. The three that take a context run on its queue (inside performBackgroundTask) and
    // call the completion once, later, on the main queue, with the error of the fetch or save that failed.
    // Gets or creates the All list in the view context and saves when that changed it; throws StoreError.
    PasteList *setUpDefaultAllList();
    // Deletes every item; lists, applications, rules and statistics stay.
    void deleteAllItems(ManagedObjectContext *context, const Completion &completion = {});
    // Empties the history: items of lists leave the All list (and are marked modified), the others are
    // deleted.
    void removeAllItems(ManagedObjectContext *context, const Completion &completion = {});
    // Deletes every object of the six entities and makes the All list again.
    void eraseAllData(ManagedObjectContext *context, const Completion &completion = {});

    // The file that keeps the last processed history token, remoteChangeToken/token.data in the store's
    // folder; the folder is made when missing.
    QString tokenFilePath() const;

    // Looks for saves made by other processes and merges them; a timer calls it. Main thread.
    void checkForRemoteChanges();

Q_SIGNALS:
    // On the main thread after saves (of any context or process) were merged into the view context; the
    // token is that of the last transaction merged.
    void persistentStoreRemoteChange(const HistoryToken &token);
    // On the main thread, once, when the loaded store turned out to be damaged.
    void storeDamaged(const StoreError &error);

private:
    friend class ManagedObject;
    friend class ManagedObjectContext;
    friend class ManagedObjectContextPrivate;
    friend class PersistenceControllerPrivate;
    std::unique_ptr<PersistenceControllerPrivate> d;
};
