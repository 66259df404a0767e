// A store file whose pages were overwritten: found out after loading, never written again, and moved aside
// for a new store on request.
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PersistenceController.h"
#include "support/FakeClock.h"
#include "support/StoreFixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QByteArray digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A store of a few hundred items, closed, with three pages well inside it overwritten.
void makeDamagedStore(const QString &path)
{
    {
        PersistenceController store(path);
        store.loadPersistentStoresAndWait();
        for (int i = 0; i < 300; ++i)
            StoreFixture::makeItem(store.viewContext(), QStringLiteral("item %1 ").arg(i) + QString(2000, u'x'),
                                   StoreFixture::at(i));
        store.save();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 pages = file.size() / 4096;
    ASSERT_GT(pages, 20);
    for (const qint64 page : {pages * 4 / 10, pages * 6 / 10, pages * 8 / 10}) {
        file.seek(page * 4096);
        file.write(QByteArray(4096, char(0xa5)));
    }
}

void makeNonDatabase(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'x'));
}

// Lets the time of the check after loading come, then the main queue run until the store reports damage (or a
// generous while has passed).
bool waitForDamage(FakeClock &clock, PersistenceController &store, bool &reported)
{
    clock.advance(PersistenceController::integrityCheckDelay);
    QElapsedTimer waited;
    waited.start();
    while (!reported && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return reported && store.isDamaged();
}

// The store helpers without a store of the fixture's own: each test makes its file first.
class DamagedStore : public StoreFixture
{
protected:
    void SetUp() override {}
    FakeClock clock;
};
} // namespace

TEST_F(DamagedStore, DamageFoundAfterLoadingIsReportedOnceAndTheFileIsNeverWritten)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/Tavrelin.sqlite");
    makeDamagedStore(path);
    const QByteArray before = digest(path);
    {
        PersistenceController store(path);
        int reports = 0;
        bool reported = false;
        QObject::connect(&store, &PersistenceController::storeDamaged, [&](const StoreError &error) {
            ++reports;
            reported = true;
            EXPECT_EQ(error.code(), StoreError::Damaged);
        });
        store.loadPersistentStoresAndWait();
        // The whole file is read only once the check is due, so it does not compete with the first fetches.
        clock.advance(PersistenceController::integrityCheckDelay - 1);
        store.waitForBackgroundTasks();
        drainMainQueue();
        EXPECT_FALSE(store.isDamaged());
        EXPECT_FALSE(reported);
        clock.advance(1);
        ASSERT_TRUE(waitForDamage(clock, store, reported));

        // Neither the view context nor a task context gets a save through.
        EXPECT_THROW(
            {
                makeItem(store.viewContext(), QStringLiteral("after the damage"), at(400));
                store.save();
            },
            StoreError);
        EXPECT_THROW(performAndWait(store,
                                    [](ManagedObjectContext *context) {
                                        makeItem(context, QStringLiteral("task"), at(401));
                                        context->save();
                                    }),
                     StoreError);
        drainMainQueue();
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(digest(path), before);
    }
    // Closing the last connection copies nothing into it either.
    EXPECT_EQ(digest(path), before);
}

TEST_F(DamagedStore, MovingTheStoreAsideKeepsItByteIdenticalUnderADatedNameAndStartsAnEmptyOne)
{
    struct Case
    {
        const char *name;
        void (*prepare)(const QString &path);
        bool loads;
    };
    const Case cases[] = {
        {"damage found after loading", makeDamagedStore, true},
        {"a file that does not load", makeNonDatabase, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.path() + QStringLiteral("/Tavrelin.sqlite");
        c.prepare(path);
        const QByteArray before = digest(path);

        PersistenceController store(path);
        bool reported = false;
        QObject::connect(&store, &PersistenceController::storeDamaged, [&] { reported = true; });
        std::optional<StoreError> loadError;
        store.loadPersistentStores([&](const std::optional<StoreError> &error) { loadError = error; });
        EXPECT_EQ(!loadError.has_value(), c.loads);
        if (c.loads) {
            ASSERT_TRUE(waitForDamage(clock, store, reported));
        }

        const QString moved = store.moveStoreAsideAndStartAnew();
        EXPECT_EQ(QFileInfo(moved).absolutePath(), folder.path());
        EXPECT_TRUE(QFileInfo(moved).fileName().contains(clock.now().toLocalTime().date().toString(Qt::ISODate)))
            << moved.toStdString();
        EXPECT_EQ(digest(moved), before);

        // The new store is empty and takes copies.
        ASSERT_TRUE(store.isLoaded());
        EXPECT_FALSE(store.isDamaged());
        EXPECT_EQ(store.viewContext()->count(PasteItem::fetchRequest()), 0);
        runTask(store, [](ManagedObjectContext *context) {
            makeItem(context, QStringLiteral("new history"), at(1));
            context->save();
        });
        EXPECT_EQ(store.viewContext()->count(PasteItem::fetchRequest()), 1);
        EXPECT_EQ(digest(moved), before);
        EXPECT_FALSE(reported && !c.loads);
    }
}
