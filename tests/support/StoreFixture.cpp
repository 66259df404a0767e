/*
 * Gives each test its own store file and runs work on background contexts in step with the test
 * thread. SetUp loads a controller on a file in the temporary folder, and the other helpers use
 * that same path, so a second controller or a bare SQLite connection works on the same data. Work
 * goes through performAndWait, which blocks until the block has run; runTask then also drains the
 * main queue.
 */
#include "support/StoreFixture.h"

#include "Platform/Dispatch.h"
#include "TavrelinKit/ShortNeedleTokenizer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimeZone>
#include <exception>
#include <future>
#include <sqlite3.h>

void StoreFixture::SetUp()
{
    ASSERT_TRUE(m_folder.isValid());
    m_store = std::make_unique<PersistenceController>(storePath());
    m_store->loadPersistentStoresAndWait();
}

void StoreFixture::TearDown()
{
    // Work already posted to the main queue runs while the controller still exists, not after it
    // is gone.
    drainMainQueue();
    m_store.reset();
}

std::unique_ptr<PersistenceController> StoreFixture::openSecondController()
{
    auto second = std::make_unique<PersistenceController>(storePath());
    second->loadPersistentStoresAndWait();
    return second;
}

QList<QVariantList> StoreFixture::onPlainConnection(const QString &sql) const
{
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    ShortNeedleTokenizer::registerWith(db);
    QList<QVariantList> rows;
    const QByteArray utf8 = sql.toUtf8();
    const char *next = utf8.constData();
    // Preparing a statement moves next past it, so the loop walks through the whole script.
    while (next && *next) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, next, -1, &statement, &next) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db);
            break;
        }
        // A tail of white space or a comment compiles to no statement.
        if (!statement)
            continue;
        // Each statement starts afresh: an INSERT followed by a SELECT leaves just the SELECT's
        // rows.
        rows.clear();
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            QVariantList row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_NULL:
                    row.append(QVariant());
                    break;
                case SQLITE_INTEGER:
                    row.append(qlonglong(sqlite3_column_int64(statement, i)));
                    break;
                default:
                    row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)),
                                                 sqlite3_column_bytes(statement, i)));
                }
            }
            rows.append(row);
        }
        if (rc != SQLITE_DONE)
            ADD_FAILURE() << sqlite3_errmsg(db);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

void StoreFixture::performAndWait(PersistenceController &store,
                                  const std::function<void(ManagedObjectContext *)> &block)
{
    // Shared, because a std::promise cannot be copied and the closure that holds it should stay
    // copyable. What the block throws is stored here and rethrown by get().
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    store.performBackgroundTask([block, done](ManagedObjectContext *context) {
        try {
            block(context);
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    finished.get();
}

void StoreFixture::runTask(PersistenceController &store, const std::function<void(ManagedObjectContext *)> &block)
{
    performAndWait(store, block);
    drainMainQueue();
}

void StoreFixture::drainMainQueue()
{
    // Delivered work can post more, so the rounds go on until the count is zero; the limit ends
    // the loop if work keeps posting itself again.
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (MainQueue::pendingCount() == 0)
            break;
    }
}

PasteItem *StoreFixture::makeItem(ManagedObjectContext *context, const QString &text, const QDateTime &timestamp)
{
    auto *item = new PasteItem(context);
    item->setText(text);
    item->setTimestamp(timestamp);
    item->markModified();
    return item;
}

QDateTime StoreFixture::at(int second)
{
    // For example, at(90) is 09:01:30 UTC.
    return QDateTime(QDate(2024, 3, 1), QTime(9, 0), QTimeZone::utc()).addSecs(second);
}
