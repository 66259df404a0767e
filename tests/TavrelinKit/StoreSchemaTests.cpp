// The shape of the store file and what happens to files the store must not touch.
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreConnection.h"
#include "TavrelinKit/StoreError.h"
#include "TavrelinKit/TextFolding.h"
#include "support/StoreFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {
// Checks store files from the outside: what PersistenceController writes is read back over a bare
// SQLite connection, the Database struct, which shares no code with the store. StoreSchemaTest
// creates a store in a temporary folder and closes it before the test body runs, so the tests look
// at a finished file or open it again themselves. They compare its tables, indexes, query plans,
// file modes and the pages a read touches. RefusedStoreTest goes the other way: each case prepares
// a file the store must not accept, and the test compares the file and its folder before and after
// the attempt to load it.
struct Database
{
    explicit Database(const QString &path)
    {
        sqlite3_open(path.toUtf8().constData(), &db);
        // The store's own checkpoint of its last large save may still be running on a thread of its own: wait for
        // it as the store's connections do, rather than read nothing.
        sqlite3_busy_timeout(db, 10000);
    }
    ~Database() { sqlite3_close(db); }

    // Gives the first column of each row only, so callers that need several values join them with
    // || in the SQL. A NULL comes back as a null string.
    QStringList strings(const QString &sql) const
    {
        QStringList result;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr);
        int rc = SQLITE_ROW;
        // If the SQL did not compile, the statement is null and the step returns SQLITE_MISUSE:
        // the loop ends at once and the check below reports the error.
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            result.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
        // A read that failed would pass for one that found nothing.
        EXPECT_EQ(rc, SQLITE_DONE) << sql.toStdString() << ": " << sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        return result;
    }
    void execute(const QString &sql) const { sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr); }
    // How SQLite runs a query: the details of its plan's steps.
    QString plan(const QString &sql) const
    {
        QStringList steps;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).toUtf8().constData(), -1, &statement, nullptr);
        // Column 3 is the text of the step; the ones before it are the step's id, its parent's id
        // and an unused one.
        while (sqlite3_step(statement) == SQLITE_ROW)
            steps.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 3))));
        sqlite3_finalize(statement);
        return steps.join(u"; ");
    }

    sqlite3 *db = nullptr;
};

// Covers the main file alone. Changes that sit in a write-ahead log beside it do not show here,
// which is why the refusal test also compares the folder's list of files.
QByteArray digest(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The mask drops the file type bits, so the result compares directly with 0700 or 0600.
mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

class StoreSchemaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QTemporaryDir makes the outer folder only. The two below it do not exist yet, so the
        // store has to create them, and the test of the modes looks at the inner one.
        path = folder.path() + QStringLiteral("/data/tavrelin/Tavrelin.sqlite");
        // Local to SetUp, so the store is closed again before a test opens the file.
        PersistenceController store(path);
        store.loadPersistentStoresAndWait();
    }

    QTemporaryDir folder;
    QString path;
};

const QStringList syncable{QStringLiteral("synced"), QStringLiteral("recordID"), QStringLiteral("recordData"),
                           QStringLiteral("updateDate")};

struct TableShape
{
    const char *table;
    QStringList columns; // besides id and the sync columns
};
} // namespace

TEST_F(StoreSchemaTest, EveryEntityHasItsTableWithAColumnPerAttributeAndForeignKeysForToOneRelationships)
{
    const TableShape shapes[] = {
        {"PasteItem",
         {"appBundleID",          "timestamp",      "checksum",   "text",        "title",   "baseUniformType",
          "secondaryUniformType", "colorHex",       "copyCount",  "fileUrlData", "rtfData", "urlData",
          "thumbnailImage",       "removedFromAll", "textLength", "app",         "list",    "itemData",
          "textFolded",           "titleFolded"}},
        {"PasteList", {"name", "listType", "listStyle", "sortWeight", "filterRuleData"}},
        {"PasteItemData", {"pasteboardData"}},
        {"PasteStats",
         {"totalItemCount", "totalPasteCount", "totalCopyCount", "firstLaunchDate", "defaultListCreated",
          "defaultExcludeRulesCreated"}},
        {"Application", {"bundleID", "name", "path", "icon", "copyCount"}},
        {"ExcludeRule", {"enabled", "app"}},
    };
    Database database(path);
    for (const TableShape &shape : shapes) {
        SCOPED_TRACE(shape.table);
        const QString table = QString::fromLatin1(shape.table);
        // Both lists are sorted before they are compared, as the order of the columns in the table
        // does not matter here. An extra column in the file fails the test just as a missing one
        // does.
        QStringList expected = QStringList{QStringLiteral("id")} + shape.columns + syncable;
        QStringList actual = database.strings(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
        expected.sort();
        actual.sort();
        EXPECT_EQ(actual, expected);
    }
    // One string per foreign key, in the form "Application.app->id", sorted by the column that
    // holds the key.
    EXPECT_EQ(database.strings(QStringLiteral("SELECT \"table\" || '.' || \"from\" || '->' || \"to\" FROM "
                                              "pragma_foreign_key_list('PasteItem') ORDER BY \"from\"")),
              (QStringList{"Application.app->id", "PasteItemData.itemData->id", "PasteList.list->id"}));
    EXPECT_EQ(database.strings(
                  QStringLiteral("SELECT \"table\" || '.' || \"from\" FROM pragma_foreign_key_list('ExcludeRule')")),
              QStringList{"Application.app"});
}

TEST_F(StoreSchemaTest, IndexesServeTheItemOrderChecksumsRecordNamesAndLists)
{
    Database database(path);
    // Describes each index of a table as one string of its key columns, such as "list,timestamp
    // desc,id desc", so a test can ask for an index by its shape and not by its name.
    const auto indexed = [&](const QString &table) {
        QStringList columns;
        for (const QString &index :
             database.strings(QStringLiteral("SELECT name FROM pragma_index_list('%1')").arg(table)))
            columns.append(database
                               .strings(QStringLiteral("SELECT group_concat(coalesce(name, 'id') || CASE desc WHEN 1 "
                                                       "THEN ' desc' ELSE '' END, ',') "
                                                       "FROM pragma_index_xinfo('%1') WHERE key = 1")
                                            .arg(index))
                               .join(QString()));
        return columns;
    };
    const QStringList items = indexed(QStringLiteral("PasteItem"));
    // Oldest first, so new items join at the right edge; walked backwards for the newest first.
    EXPECT_TRUE(items.contains(QStringLiteral("removedFromAll desc,timestamp,id"))) << items.join(u' ').toStdString();
    EXPECT_TRUE(items.contains(QStringLiteral("timestamp,id")));
    // The first walk wants removedFromAll ascending and the other two columns descending. That is
    // the index "removedFromAll desc,timestamp,id" read from its end, so all three directions turn
    // round together and no sort is needed.
    for (const char *walk : {"SELECT id FROM PasteItem ORDER BY \"removedFromAll\", \"timestamp\" DESC, id DESC",
                             "SELECT id FROM PasteItem WHERE \"removedFromAll\" = 0 ORDER BY \"timestamp\" DESC, "
                             "id DESC LIMIT 50",
                             "SELECT id FROM PasteItem ORDER BY \"timestamp\" DESC, id DESC LIMIT 50"}) {
        // A covering index answers the query without touching the table's rows; a temporary B-tree
        // in the plan would mean that the rows are sorted after they are read.
        const QString plan = database.plan(QString::fromLatin1(walk));
        EXPECT_TRUE(plan.contains(u"USING COVERING INDEX"_qs) && !plan.contains(u"TEMP B-TREE"_qs))
            << walk << ": " << plan.toStdString();
    }
    EXPECT_TRUE(items.contains(QStringLiteral("list,timestamp desc,id desc")));
    EXPECT_TRUE(items.contains(QStringLiteral("checksum")));
    for (const char *table : {"PasteItem", "PasteList", "PasteItemData", "PasteStats", "Application", "ExcludeRule"})
        EXPECT_TRUE(indexed(QString::fromLatin1(table)).contains(QStringLiteral("recordID"))) << table;
    EXPECT_EQ(database.strings(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'PasteItemSearch'")),
              QStringList{"PasteItemSearch"});
}

// The pages a connection fetches (from its cache or the file) while it reads the first row of a query.
int pagesRead(const QString &path, const QString &sql)
{
    // A new connection starts with an empty cache, so earlier calls do not change the count.
    Database database(path);
    int current = 0;
    int highest = 0;
    sqlite3_db_status(database.db, SQLITE_DBSTATUS_CACHE_HIT, &current, &highest, 1);
    sqlite3_db_status(database.db, SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 1);
    // The schema is read before the counters are.
    database.strings(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    int hitsBefore = 0, missesBefore = 0;
    sqlite3_db_status(database.db, SQLITE_DBSTATUS_CACHE_HIT, &hitsBefore, &highest, 0);
    sqlite3_db_status(database.db, SQLITE_DBSTATUS_CACHE_MISS, &missesBefore, &highest, 0);
    database.strings(sql);
    int hits = 0, misses = 0;
    sqlite3_db_status(database.db, SQLITE_DBSTATUS_CACHE_HIT, &hits, &highest, 0);
    sqlite3_db_status(database.db, SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 0);
    // Hits and misses together are the pages asked for, wherever they came from. Taking off the
    // first reading leaves out the pages of the schema.
    return hits - hitsBefore + misses - missesBefore;
}

TEST_F(StoreSchemaTest, TheSmallValuesOfAnItemWithAHugeTextAreReadWithoutItsText)
{
    {
        // The block closes this store before pagesRead opens the file.
        PersistenceController store(path);
        store.loadPersistentStoresAndWait();
        StoreFixture::performAndWait(store, [](ManagedObjectContext *context) {
            PasteItem *item = StoreFixture::makeItem(context, QString(4 << 20, u'x'), StoreFixture::at(0));
            item->setTitle(QStringLiteral("Title"));
            context->save();
        });
    }
    // The text alone spans about a thousand pages.
    const QString row = QStringLiteral(" FROM PasteItem ORDER BY id DESC LIMIT 1");
    // The control for the limits below: a read that needs the end of the text must show up as many
    // pages, or low counts would prove nothing. At SQLite's default page of 4096 bytes, 4194304
    // one-byte characters fill 1024 pages.
    EXPECT_GT(pagesRead(path, QStringLiteral("SELECT length(text) || substr(text, -1)") + row), 900);
    // SQLite keeps a value too long for its page in a chain of overflow pages, and a column that
    // lies behind it in the row is reached by following that chain. The limits therefore hold only
    // while these columns come before the text. In the last group the folded text takes 65536
    // bytes, or 16 pages of 4096, which fits under 40.
    const struct
    {
        const char *columns;
        int pages;
    } reads[] = {
        {"removedFromAll, textLength, colorHex, copyCount, synced, recordID, app, list, itemData, timestamp", 4},
        {"baseUniformType, secondaryUniformType, checksum, appBundleID, updateDate", 4},
        // The folded copies cover the first 64 Ki code points only.
        {"title, titleFolded, textFolded, rtfData, urlData, fileUrlData, recordData, thumbnailImage", 40},
    };
    for (const auto &read : reads)
        EXPECT_LE(pagesRead(path, QStringLiteral("SELECT ") + QLatin1String(read.columns) + row), read.pages)
            << read.columns;
}

TEST_F(StoreSchemaTest, AFoldedCopyIsKeptOnlyWhereItIsNotTheLowerCaseOfItsText)
{
    const struct
    {
        QString text;
        // Whether textFolded must be non-NULL. "Mixed CASE words" folds to exactly its lower case,
        // so no copy is needed. "Café au lait" folds to "cafe au lait" but lowers to "café au
        // lait", so the copy is kept. The last text is longer than the folded copy may be, so the
        // two differ in length.
        bool kept;
    } cases[] = {
        {u"plain words"_qs, false},
        {u"Mixed CASE words"_qs, false},
        {u"日本語のテキスト"_qs, false},
        {u""_qs, false},
        {u"Café au lait"_qs, true},
        {u"Ångström"_qs, true},
        {QString(TextFolding::indexedLength + 10, u'a'), true},
    };
    {
        PersistenceController store(path);
        store.loadPersistentStoresAndWait();
        StoreFixture::performAndWait(store, [&](ManagedObjectContext *context) {
            // The times must rise with i: the query further down sorts by timestamp and takes row
            // i to be case i.
            for (int i = 0; i < int(std::size(cases)); ++i)
                StoreFixture::makeItem(context, cases[i].text, StoreFixture::at(i));
            context->save();
        });
        for (const auto &item : cases) {
            // An empty text would give an empty needle, which singles out no item.
            if (item.text.isEmpty())
                continue;
            // Found by its folded form, however the row keeps it.
            FetchRequest request = PasteItem::fetchRequest();
            // The needle is in upper case and keeps its accents, as in "CAFÉ AU LAIT", so it
            // matches only if needle and text are folded alike. No two cases share their first 12
            // characters, hence a count of exactly 1.
            request.setPredicate(Predicate::contains(u"text"_qs, item.text.left(12).toUpper(),
                                                     Predicate::CaseInsensitive | Predicate::DiacriticInsensitive));
            EXPECT_EQ(store.viewContext()->count(request), 1) << item.text.left(20).toStdString();
        }
    }
    // Opened after the block above has closed the store, to see what the rows really hold.
    Database database(path);
    const QStringList kept =
        database.strings(QStringLiteral("SELECT textFolded IS NOT NULL FROM PasteItem ORDER BY timestamp"));
    // Has to stop the test on a mismatch, as the loop below indexes both lists by the same i.
    ASSERT_EQ(kept.size(), qsizetype(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(kept.at(i), cases[i].kept ? u"1"_qs : u"0"_qs) << cases[i].text.left(20).toStdString();
    EXPECT_EQ(database.strings(QStringLiteral("SELECT count(*) FROM PasteItem WHERE titleFolded IS NOT NULL")),
              QStringList{u"0"_qs});
}

TEST_F(StoreSchemaTest, ATextStandingInForItsFoldedCopyIsSearchedInItsLowerCase)
{
    const struct
    {
        const char *text;
        // Second argument of tavrelin_has: with 1 the text is compared in its lower case, with 0
        // as it stands. So "ABC" holds "abc" with 1 but not with 0.
        bool lowered;
        // Given in lower case already, since the function is told to lower the text and not the
        // needle. "abac" in "AbAbAc" fails on its fourth character at position 0 and matches at
        // position 2, so a search that went on from the point of failure would miss it. An empty
        // needle is found, and one longer than the text is not.
        const char *needle;
        bool found;
    } cases[] = {
        {"Hello World", true, "world", true},
        {"HELLO", true, "hello", true},
        {"xxABC", true, "abc", true},
        {"AbAbAc", true, "abac", true},
        {"Hello", true, "hellox", false},
        {"abc", true, "abcd", false},
        {"Straße STRASSE", true, "straße", true},
        {"", true, "a", false},
        {"abc", true, "", true},
        {"ABC", false, "abc", false},
        {"a folded copy", false, "copy", true},
    };
    // The store's own connection type, as tavrelin_has is not built into SQLite and a bare
    // Database does not register it.
    StoreConnection connection(path, StoreConnection::ReadOnly);
    for (const auto &c : cases) {
        EXPECT_EQ(connection.queryInt(u"SELECT tavrelin_has(?, ?, ?)"_qs,
                                      {QString::fromUtf8(c.text), c.lowered ? 1 : 0, QString::fromUtf8(c.needle)}),
                  c.found ? 1 : 0)
            << c.text << " / " << c.needle;
    }
}

TEST_F(StoreSchemaTest, TheStoreIsPrivateWalAndVersioned)
{
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), mode_t(0700));
    EXPECT_EQ(modeOf(path), mode_t(0600));
    Database database(path);
    // WAL mode is recorded in the file itself, so a connection that never asked for it reports it
    // too.
    EXPECT_EQ(database.strings(QStringLiteral("PRAGMA journal_mode")), QStringList{"wal"});
    EXPECT_EQ(database.strings(QStringLiteral("PRAGMA user_version")),
              QStringList{QString::number(PersistenceController::currentSchemaVersion())});
}

TEST_F(StoreSchemaTest, ReopeningAStoreKeepsItsIdentityAndSchema)
{
    QUuid first;
    QStringList schema;
    {
        PersistenceController store(path);
        store.loadPersistentStoresAndWait();
        first = store.storeIdentifier();
        // Sorted by name, so the comparison does not depend on the order in which the entries were
        // created. Indexes SQLite makes by itself have no SQL and read as null strings on both
        // sides.
        schema = Database(path).strings(QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name"));
    }
    PersistenceController again(path);
    again.loadPersistentStoresAndWait();
    EXPECT_EQ(again.storeIdentifier(), first);
    // Two null identifiers would also be equal, so the check above needs this one.
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(Database(path).strings(QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name")), schema);
}

struct RefusedStore
{
    const char *name;
    // Writes the file to be refused at the given path. It must have closed the file by the time it
    // returns, because the digest is taken right after.
    std::function<void(const QString &path)> prepare;
    StoreError::Code expected;
};

// Has no SetUp: each case makes its own file, where StoreSchemaTest would begin with a good store.
class RefusedStoreTest : public ::testing::TestWithParam<RefusedStore>
{
};

TEST_P(RefusedStoreTest, IsRefusedWithAClearErrorAndLeftByteIdentical)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/Tavrelin.sqlite");
    GetParam().prepare(path);
    const QByteArray before = digest(path);
    const QStringList filesBefore = QDir(folder.path()).entryList(QDir::Files);

    PersistenceController store(path);
    std::optional<StoreError> reported;
    // Kept apart from the error, since a callback without an error and a callback that never came
    // both leave reported empty. The check right after the call also requires the callback to run
    // before loadPersistentStores returns.
    bool called = false;
    store.loadPersistentStores([&](const std::optional<StoreError> &error) {
        called = true;
        reported = error;
    });
    ASSERT_TRUE(called);
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(reported->code(), GetParam().expected);
    EXPECT_FALSE(reported->message().isEmpty());
    EXPECT_FALSE(store.isLoaded());
    EXPECT_EQ(digest(path), before);
    // The look at the file leaves no journal files beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), filesBefore);
    // A context of a store that did not load must throw; an empty result would look like a store
    // without items.
    EXPECT_THROW(store.viewContext()->fetchObjectIDs(FetchRequest(QStringLiteral("PasteItem"))), StoreError);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, RefusedStoreTest,
    ::testing::Values(RefusedStore{"NewerVersion",
                                   [](const QString &path) {
                                       {
                                           PersistenceController store(path);
                                           store.loadPersistentStoresAndWait();
                                       }
                                       Database database(path);
                                       // One above the current version is the nearest version this
                                       // code does not know.
                                       database.execute(QStringLiteral("PRAGMA user_version = %1")
                                                            .arg(PersistenceController::currentSchemaVersion() + 1));
                                       // In WAL mode the new version number first lands in the
                                       // log. The checkpoint moves it into the main file and
                                       // empties the log, so the digest covers the file as the
                                       // store will find it.
                                       database.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                                   },
                                   StoreError::IncompatibleVersion},
                      RefusedStore{"NotADatabase",
                                   [](const QString &path) {
                                       QFile file(path);
                                       file.open(QIODevice::WriteOnly);
                                       // Long enough for a database file, but it lacks the header
                                       // that SQLite looks for at the start.
                                       file.write(QByteArray(8192, 'x'));
                                   },
                                   StoreError::NotADatabase},
                      RefusedStore{"ForeignDatabase",
                                   [](const QString &path) {
                                       // A sound SQLite file that holds a table of someone else's.
                                       // It must be refused with the same code as a file that is
                                       // no database at all, and keep its table.
                                       Database database(path);
                                       database.execute(QStringLiteral("CREATE TABLE notes (body TEXT)"));
                                   },
                                   StoreError::NotADatabase}),
    [](const ::testing::TestParamInfo<RefusedStore> &info) { return std::string(info.param.name); });
