// A store written by the first version (full folded copies, a trigram index with positions, no short-search index,
// no table of text prefixes, no guard of the item order) is brought to the current one, also when the migration
// is killed halfway.
#include "TavrelinKit/ShortNeedleTokenizer.h"
#include "TavrelinKit/StoreConnection.h"
#include "TavrelinKit/StoreSchema.h"
#include "TavrelinKit/TextFolding.h"
#include "support/StoreFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <sqlite3.h>

namespace {
constexpr int itemCount = 12000;
constexpr int wordCount = 50;

struct Database
{
    explicit Database(const QString &path)
    {
        sqlite3_open(path.toUtf8().constData(), &db);
        ShortNeedleTokenizer::registerWith(db);
    }
    ~Database() { sqlite3_close(db); }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    QString text(const QString &sql) const
    {
        sqlite3_stmt *statement = nullptr;
        QString result;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return result;
    }
    void execute(const QString &sql) const
    {
        char *error = nullptr;
        sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
        EXPECT_EQ(error, nullptr) << error;
        sqlite3_free(error);
    }

    sqlite3 *db = nullptr;
};

// The search schema of the previous version, its folded copies of whole texts and its version number.
void writeAsThePreviousVersion(const QString &path)
{
    Database store(path);
    store.execute(QStringLiteral(
        "BEGIN; DROP TABLE PasteItemTextPrefix; DROP TRIGGER PasteItemTextPrefix_insert; "
        "DROP TRIGGER PasteItemTextPrefix_update; DROP TRIGGER PasteItemTextPrefix_delete; DROP TABLE "
        "PasteItemOrderGuard; DROP TRIGGER PasteItemOrderGuard_insert; DROP TRIGGER PasteItemOrderGuard_delete; "
        "DROP TRIGGER PasteItemOrderGuard_update; DROP TABLE PasteItemSearchBacklog; DROP TABLE PasteItemShortSearch; "
        "DROP TRIGGER PasteItemSearch_insert; DROP TRIGGER PasteItemSearch_delete; "
        "DROP TRIGGER PasteItemSearch_update; DROP TABLE PasteItemSearch; DROP INDEX PasteItem_textLong; "
        "DROP INDEX PasteItem_titleLong; UPDATE PasteItem SET textFolded = lower(text); "
        "CREATE VIRTUAL TABLE PasteItemSearch USING fts5(textFolded, titleFolded, content='PasteItem', "
        "content_rowid='id', tokenize='trigram case_sensitive 1'); "
        "CREATE TRIGGER PasteItemSearch_insert AFTER INSERT ON PasteItem BEGIN "
        "INSERT INTO PasteItemSearch(rowid, textFolded, titleFolded) VALUES (new.id, new.textFolded, new.titleFolded); "
        "END; "
        "CREATE TRIGGER PasteItemSearch_delete AFTER DELETE ON PasteItem BEGIN "
        "INSERT INTO PasteItemSearch(PasteItemSearch, rowid, textFolded, titleFolded) "
        "VALUES ('delete', old.id, old.textFolded, old.titleFolded); END; "
        "CREATE TRIGGER PasteItemSearch_update AFTER UPDATE OF textFolded, titleFolded ON PasteItem BEGIN "
        "INSERT INTO PasteItemSearch(PasteItemSearch, rowid, textFolded, titleFolded) "
        "VALUES ('delete', old.id, old.textFolded, old.titleFolded); "
        "INSERT INTO PasteItemSearch(rowid, textFolded, titleFolded) VALUES (new.id, new.textFolded, new.titleFolded); "
        "END; "
        "INSERT INTO PasteItemSearch(PasteItemSearch) VALUES ('rebuild'); PRAGMA user_version = 1; COMMIT;"));
}

class MigrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = folder.path() + QStringLiteral("/Tavrelin.sqlite");
        {
            PersistenceController store(path);
            store.loadPersistentStoresAndWait();
            StoreFixture::performAndWait(store, [](ManagedObjectContext *context) {
                for (int i = 0; i < itemCount; ++i)
                    StoreFixture::makeItem(context, QStringLiteral("item %1 word%2 end").arg(i).arg(i % wordCount),
                                           StoreFixture::at(i));
                StoreFixture::makeItem(context, QString(TextFolding::indexedLength + 100, u'q') + u" needle"_qs,
                                       StoreFixture::at(itemCount));
                context->save();
            });
        }
        writeAsThePreviousVersion(path);
    }

    // The current schema, every item there and found as before.
    void expectMigrated()
    {
        {
            PersistenceController store(path);
            store.loadPersistentStoresAndWait();
            StoreFixture::performAndWait(store, [](ManagedObjectContext *context) {
                const auto folded = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
                auto found = [&](const QString &query) {
                    FetchRequest request = PasteItem::createAllItemsFetchRequest();
                    request.setPredicate(Predicate::contains(u"text"_qs, query, folded));
                    return context->count(request);
                };
                EXPECT_EQ(context->count(PasteItem::fetchRequest()), itemCount + 1);
                EXPECT_EQ(found(u"WORD7 end"_qs), itemCount / wordCount);
                EXPECT_EQ(found(u"item 11999 "_qs), 1);
                EXPECT_EQ(found(u"needle"_qs), 1);
            });
        }
        {
            Database raw(path);
            EXPECT_EQ(raw.text(u"PRAGMA integrity_check"_qs), u"ok"_qs);
            EXPECT_EQ(raw.text(u"PRAGMA user_version"_qs), QString::number(StoreSchema::currentVersion()));
            EXPECT_EQ(
                raw.text(u"SELECT count(*) FROM PasteItemShortSearch WHERE PasteItemShortSearch MATCH '\"7\"'"_qs),
                raw.text(u"SELECT count(*) FROM PasteItem WHERE instr(textFolded, '7') OR instr(titleFolded, '7')"_qs));
            for (const char *index : {"PasteItemSearch", "PasteItemShortSearch"})
                raw.execute(u"INSERT INTO %1(%1, rank) VALUES ('integrity-check', 1)"_qs.arg(QLatin1String(index)));
            EXPECT_EQ(raw.text(u"SELECT count(*) FROM PasteItemSearchBacklog"_qs), u"0"_qs);
            EXPECT_TRUE(raw.text(u"SELECT sql FROM sqlite_master WHERE name = 'PasteItemSearch'"_qs)
                            .contains(u"detail=none"_qs));
            EXPECT_EQ(raw.text(u"SELECT max(length(textFolded)) FROM PasteItem"_qs),
                      QString::number(TextFolding::indexedLength));
            // Every item's text prefix and length, and nothing else, in the table the list table sorts from.
            const QString items = raw.text(u"SELECT count(*) FROM PasteItem"_qs);
            EXPECT_EQ(raw.text(u"SELECT count(*) FROM PasteItemTextPrefix"_qs), items);
            EXPECT_EQ(raw.text(u"SELECT count(*) FROM PasteItem JOIN PasteItemTextPrefix ON item = id "
                               "WHERE prefix = substr(text, 1, %1) AND length = textLength"_qs.arg(
                                   StoreSchema::textPrefixLength)),
                      items);
            EXPECT_EQ(raw.text(u"SELECT max(length(prefix)) FROM PasteItemTextPrefix"_qs),
                      QString::number(StoreSchema::textPrefixLength));
            EXPECT_EQ(raw.text(u"SELECT saving || ' ' || outsideChanges FROM PasteItemOrderGuard"_qs), u"0 0"_qs);
        }
    }

    QTemporaryDir folder;
    QString path;
};
} // namespace

TEST_F(MigrationTest, AStoreOfThePreviousVersionIsMigratedWithEveryItemFoundAsBefore)
{
    expectMigrated();
}

TEST_F(MigrationTest, ProgressRisesOverTheWholeMigrationAndIsDoneOnlyAtItsEnd)
{
    QList<double> told;
    {
        StoreConnection connection(path, StoreConnection::ReadWrite);
        connection.configure();
        StoreSchema::createOrMigrate(connection, [&](double done) { told.append(done); });
    }
    ASSERT_GT(told.size(), 2);
    EXPECT_TRUE(std::is_sorted(told.cbegin(), told.cend()));
    EXPECT_LT(told.first(), 0.5);
    EXPECT_EQ(told.last(), 1.0);
    EXPECT_EQ(std::count(told.cbegin(), told.cend(), 1.0), 1);
    expectMigrated();
}

TEST_F(MigrationTest, AMigrationKilledHalfwayLeavesThePreviousVersionAndCompletesAtTheNextStart)
{
    QProcess migration;
    migration.start(QStringLiteral(STORE_MIGRATION_HELPER), {path});
    ASSERT_TRUE(migration.waitForStarted());
    QByteArray output;
    while (!output.contains('\n') && migration.state() == QProcess::Running) {
        migration.waitForReadyRead(10000);
        output += migration.readAllStandardOutput();
    }
    ASSERT_TRUE(output.startsWith("progress ")) << output.constData();
    const double done = output.mid(9).trimmed().toDouble();
    EXPECT_GT(done, 0);
    EXPECT_LT(done, 1);
    ::kill(pid_t(migration.processId()), SIGKILL);
    migration.waitForFinished();

    {
        Database raw(path);
        EXPECT_EQ(raw.text(u"PRAGMA integrity_check"_qs), u"ok"_qs);
        EXPECT_EQ(raw.text(u"PRAGMA user_version"_qs), u"1"_qs);
        EXPECT_EQ(raw.text(u"SELECT count(*) FROM PasteItemSearch WHERE PasteItemSearch MATCH '\"word7 end\"'"_qs),
                  QString::number(itemCount / wordCount));
    }
    expectMigrated();
}

TEST_F(MigrationTest, AMigrationAheadOfTheLoadIsToldAndStoppedOnRequestWithTheFileUnchanged)
{
    QTemporaryDir other;
    PersistenceController missing(other.path() + u"/Tavrelin.sqlite"_qs);
    EXPECT_FALSE(missing.needsMigration());

    PersistenceController store(path);
    ASSERT_TRUE(store.needsMigration());
    int told = 0;
    try {
        store.migrateStore([&](double) { ++told; }, [&] { return told > 0; });
        ADD_FAILURE() << "the migration was not stopped";
    } catch (const StoreError &error) {
        EXPECT_EQ(error.code(), StoreError::Interrupted) << error.message().toStdString();
    }
    EXPECT_EQ(Database(path).text(u"PRAGMA user_version"_qs), u"1"_qs);
    EXPECT_TRUE(store.needsMigration());

    double last = 0;
    store.migrateStore([&](double done) { last = done; });
    EXPECT_EQ(last, 1.0);
    EXPECT_FALSE(store.needsMigration());
    store.loadPersistentStoresAndWait();
    EXPECT_EQ(store.viewContext()->count(PasteItem::fetchRequest()), itemCount + 1);
    EXPECT_FALSE(store.needsMigration());
}
