// The store under a killed writer and under many writers at once.
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/PasteItemData.h"
#include "support/StoreFixture.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <atomic>
#include <csignal>
#include <future>
#include <sqlite3.h>
#include <thread>

namespace {
// These tests check that a save that returned stays in the store, through a killed process, a
// later session and many contexts saving at once. The first two run a helper process on a store
// file, collect the row ids and texts it prints for its finished saves, and compare them with what
// the file holds. The file is read both through plain SQLite connections and through a newly
// loaded PersistenceController, so that the library is not its own sole witness. The last two work
// in process on the fixture's store: one compares the ids collected by parallel tasks with a final
// fetch, the other watches the sizes of the store file and its journal.
QString integrityOf(const QString &path)
{
    sqlite3 *db = nullptr;
    // Without the create flag a missing file is an error rather than a new, empty database. No
    // statement is then prepared, stepping returns no row, and the empty result differs from "ok".
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
    QString result;
    // SQLite answers a sound database with the single row "ok" and a damaged one with rows
    // describing problems. Joining the rows lets the callers compare with "ok" alone.
    while (sqlite3_step(statement) == SQLITE_ROW)
        result += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// Runs the crash helper on the store until it has saved `saves` times, kills it and answers the saves that
// returned: row id -> text.
QHash<qint64, QString> killWriterAfter(const QString &path, int saves)
{
    QProcess writer;
    writer.setProcessChannelMode(QProcess::SeparateChannels);
    writer.start(QStringLiteral(STORE_CRASH_HELPER), {path});
    // An empty answer makes the callers' assertions on the number of saves fail, so a helper that
    // cannot start does not pass as a store without losses.
    if (!writer.waitForStarted())
        return {};

    QByteArray output;
    // Lines are counted, so the result may hold more saves than asked for: the helper goes on
    // writing until the kill arrives. The state check ends the loop if the helper stops early.
    while (output.count('\n') < saves && writer.state() == QProcess::Running) {
        writer.waitForReadyRead(5000);
        output += writer.readAllStandardOutput();
    }
    ::kill(pid_t(writer.processId()), SIGKILL);
    // The last read has to follow the end of the process. Lines printed between the previous read
    // and the kill are still in the pipe, and dropping them would make finished saves look like
    // unreported ones.
    writer.waitForFinished();
    output += writer.readAllStandardOutput();

    QHash<qint64, QString> returned;
    for (const QByteArray &line : output.split('\n')) {
        // A line "saved 17 a b" has four parts and becomes 17 -> "a b". Lines with another number
        // of parts, such as the empty piece after the last newline, are skipped.
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 4 && parts.at(0) == "saved")
            returned.insert(parts.at(1).toLongLong(), QString::fromUtf8(parts.at(2) + ' ' + parts.at(3)));
    }
    return returned;
}

// The texts of the items in the store, read by a connection of its own, by row id.
QHash<qint64, QString> storedTexts(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, text FROM PasteItem", -1, &statement, nullptr);
    QHash<qint64, QString> texts;
    while (sqlite3_step(statement) == SQLITE_ROW)
        texts.insert(sqlite3_column_int64(statement, 0),
                     QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1))));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return texts;
}
} // namespace

TEST(StoreDurability, AWriterKilledInTheMiddleOfItsSavesLeavesASoundStoreWithEverySaveThatReturned)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/Tavrelin.sqlite");
    // Killed at an arbitrary moment well into the stream of saves.
    const QHash<qint64, QString> returned = killWriterAfter(path, 120);
    // Without this, a helper that saved nothing would leave the loop below empty and the test
    // would pass.
    ASSERT_GE(returned.size(), 120);

    EXPECT_EQ(integrityOf(path), QStringLiteral("ok"));
    PersistenceController store(path);
    store.loadPersistentStoresAndWait();
    ManagedObjectContext *context = store.viewContext();
    for (auto it = returned.cbegin(); it != returned.cend(); ++it) {
        // The printed row id and the entity together make the object's id, so each item is looked
        // up by its own row rather than by its text.
        auto *item = context->existingObject<PasteItem>(
            ObjectID(*ManagedObjectModel::shared().entity(QStringLiteral("PasteItem")), it.key()));
        ASSERT_NE(item, nullptr) << "lost " << it.value().toStdString();
        EXPECT_EQ(item->text(), it.value());
        ASSERT_NE(item->itemData(), nullptr);
        EXPECT_EQ(item->itemData()->getPasteItemDataArray().size(), 1);
    }
    // A save that had not returned is there whole or not at all.
    EXPECT_LE(context->count(PasteItem::fetchRequest()) - returned.size(), 1);
    // Each item is expected to have one data object, so a save that was stored by halves would
    // show up as unequal counts.
    EXPECT_EQ(context->count(PasteItem::fetchRequest()), context->count(PasteItemData::fetchRequest()));
}

// A program killed during a stream of copies, its store checked by another process, the program started again,
// items copied and the program ended: every item saved is there after it ended and after the next start.
TEST(StoreDurability, ItemsSavedAfterRecoveringFromAKilledWriterOutliveTheNextSessionAndStart)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/Tavrelin.sqlite");
    QHash<qint64, QString> kept;
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        // The kill comes later in each round: after at least 8 lines in the first and 65 in the
        // twentieth.
        const QHash<qint64, QString> streamed = killWriterAfter(path, 5 + round * 3);
        ASSERT_FALSE(streamed.isEmpty());
        // The rows of all rounds are gathered, so each check below also covers what earlier rounds
        // saved.
        kept.insert(streamed);
        ASSERT_EQ(integrityOf(path), QStringLiteral("ok"));

        const QStringList texts = {QStringLiteral("first-%1").arg(round), QStringLiteral("later-%1").arg(round)};
        QProcess session;
        session.start(QStringLiteral(STORE_CRASH_HELPER), QStringList{path, QStringLiteral("session")} + texts);
        ASSERT_TRUE(session.waitForFinished(30000));
        // Qt's exit code has a meaning only after a normal exit, so this is checked first.
        ASSERT_EQ(session.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(session.exitCode(), 0) << session.readAllStandardError().toStdString();
        for (const QByteArray &line : session.readAllStandardOutput().split('\n')) {
            // The session's texts contain no space, so its lines have three parts: "saved 41
            // first-3" becomes 41 -> "first-3". The streamed lines have four.
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3 && parts.at(0) == "saved")
                kept.insert(parts.at(1).toLongLong(), QString::fromUtf8(parts.at(2)));
        }

        // This reads the file after the session has ended. A missing row gives an empty string,
        // which differs from the text kept for it.
        const QHash<qint64, QString> stored = storedTexts(path);
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            ASSERT_EQ(stored.value(it.key()), it.value()) << "after the session, lost row " << it.key();
    }
    PersistenceController store(path);
    store.loadPersistentStoresAndWait();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        auto *item = store.viewContext()->existingObject<PasteItem>(
            ObjectID(*ManagedObjectModel::shared().entity(QStringLiteral("PasteItem")), it.key()));
        ASSERT_NE(item, nullptr) << "after the next start, lost row " << it.key();
        EXPECT_EQ(item->text(), it.value());
    }
}

TEST_F(StoreFixture, EightTaskContextsInsertWhileTheViewContextFetchesAndNothingIsLostOrBusy)
{
    constexpr int tasks = 8;
    constexpr int savesPerTask = 25;
    constexpr int itemsPerSave = 4;
    std::atomic<int> failures{0};
    std::vector<std::future<QList<ObjectID>>> results;
    for (int t = 0; t < tasks; ++t) {
        // A promise can be moved but not copied. Sharing it keeps the lambda that captures it
        // copyable.
        auto promise = std::make_shared<std::promise<QList<ObjectID>>>();
        results.push_back(promise->get_future());
        store().performBackgroundTask([t, promise, &failures](ManagedObjectContext *context) {
            QList<ObjectID> saved;
            for (int s = 0; s < savesPerTask; ++s) {
                // The ids wait here until the save returns, so those of a failed save do not count
                // as saved.
                QList<ObjectID> batch;
                // Each item gets its own time: task 3, save 2, item 1 is at 3021. Saves and items
                // add at most 243, so tasks do not overlap.
                for (int i = 0; i < itemsPerSave; ++i)
                    batch.append(makeItem(context, QStringLiteral("task %1 save %2 item %3").arg(t).arg(s).arg(i),
                                          at(t * 1000 + s * 10 + i))
                                     ->objectID());
                try {
                    context->save();
                    saved.append(batch);
                } catch (const StoreError &) {
                    ++failures;
                }
            }
            promise->set_value(saved);
        });
    }

    // Meanwhile the main thread keeps reading, and merges whatever arrives.
    FetchRequest request = PasteItem::createAllItemsFetchRequest();
    // Items are numbered 0 to 3 within a save, so this text matches one item per save, 200 of the
    // 800 in the end.
    request.setPredicate(Predicate::contains(QStringLiteral("text"), QStringLiteral("item 3"),
                                             Predicate::CaseInsensitive | Predicate::DiacriticInsensitive));
    int reads = 0;
    auto ready = [&] {
        for (auto &result : results) {
            // A wait of zero seconds just asks for the state. Blocking here would stop the main
            // thread from reading and from running its queue.
            if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return false;
        }
        return true;
    };
    while (!ready()) {
        EXPECT_NO_THROW(viewContext()->fetchObjectIDs(request));
        EXPECT_NO_THROW(viewContext()->count(PasteItem::fetchRequest()));
        drainMainQueue();
        ++reads;
    }
    // Work queued after the loop's last pass still has to run before the view context is compared.
    drainMainQueue();

    QSet<ObjectID> saved;
    for (auto &result : results) {
        for (const ObjectID &id : result.get())
            saved.insert(id);
    }
    EXPECT_EQ(failures.load(), 0);
    // A set drops duplicates, so reaching 800 also shows that no two items were given the same id.
    EXPECT_EQ(saved.size(), tasks * savesPerTask * itemsPerSave);
    const ObjectIDList stored = viewContext()->fetchObjectIDs(PasteItem::fetchRequest());
    EXPECT_EQ(QSet<ObjectID>(stored.begin(), stored.end()), saved);
    EXPECT_EQ(viewContext()->fetchObjectIDs(request).size(), tasks * savesPerTask);
    EXPECT_GT(reads, 0);
}

// The journal that a long save leaves is copied into the store file after the commit, so it never grows without
// end although no commit copies it itself, and the journal file then gives its space back to the disk.
TEST_F(StoreFixture, TheJournalOfALongSaveIsCopiedIntoTheFileAndGivenBackAfterTheCommit)
{
    // This is 26,214,400 characters, one byte each in UTF-8 because the texts are plain letters.
    // The file must grow by at least that much.
    constexpr qint64 written = 100 * 256 * 1024;
    const qint64 before = QFileInfo(storePath()).size();
    runTask([&](ManagedObjectContext *context) {
        for (int i = 0; i < 100; ++i)
            makeItem(context, QString(256 * 1024, QChar(u'a' + i % 26)), at(i));
        context->save();
    });
    const QString journal = storePath() + QStringLiteral("-wal");
    QDeadlineTimer deadline(30000);
    // New QFileInfo objects are made on each pass because one object may keep the size it first
    // read. The loop ends when both conditions hold or after 30 seconds, and the expectations
    // below then tell which one failed.
    while ((QFileInfo(storePath()).size() < before + written || QFileInfo(journal).size() > written / 2) &&
           !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_GE(QFileInfo(storePath()).size(), before + written);
    EXPECT_LE(QFileInfo(journal).size(), written / 2);
}
