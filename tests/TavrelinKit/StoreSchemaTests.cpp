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
struct Database
{
    explicit Database(const QString &path) { sqlite3_open(path.toUtf8().constData(), &db); }
    ~Database() { sqlite3_close(db); }

    QStringList strings(const QString &sql) const
    {
        QStringList result;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            result.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
        sqlite3_finalize(statement);
        return result;
    }
    void execute(const QString &sql) const { sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr); }

    sqlite3 *db = nullptr;
};

QByteArray digest(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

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
        path = folder.path() + QStringLiteral("/data/tavrelin/Tavrelin.sqlite");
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
         {"appBundleID", "timestamp", "checksum", "text", "title", "baseUniformType", "secondaryUniformType",
          "colorHex", "copyCount", "fileUrlData", "rtfData", "urlData", "thumbnailImage", "removedFromAll",
          "textLength", "app", "list", "itemData"}},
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
        QStringList expected = QStringList{QStringLiteral("id")} + shape.columns + syncable;
        QStringList actual = database.strings(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
        expected.sort();
        actual.sort();
        EXPECT_EQ(actual, expected);
    }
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
    EXPECT_TRUE(items.contains(QStringLiteral("removedFromAll,timestamp desc,id desc")))
        << items.join(u' ').toStdString();
    EXPECT_TRUE(items.contains(QStringLiteral("timestamp desc,id desc")));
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
    return hits - hitsBefore + misses - missesBefore;
}

TEST_F(StoreSchemaTest, TheSmallValuesOfAnItemWithAHugeTextAreReadWithoutItsText)
{
    {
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
    EXPECT_GT(pagesRead(path, QStringLiteral("SELECT length(text) || substr(text, -1)") + row), 900);
    const struct
    {
        const char *columns;
        int pages;
    } reads[] = {
        {"removedFromAll, textLength, colorHex, copyCount, synced, recordID, app, list, itemData, timestamp", 4},
        {"baseUniformType, secondaryUniformType, checksum, appBundleID, updateDate", 4},
        {"title, rtfData, urlData, fileUrlData, recordData, thumbnailImage", 4},
    };
    for (const auto &read : reads)
        EXPECT_LE(pagesRead(path, QStringLiteral("SELECT ") + QLatin1String(read.columns) + row), read.pages)
            << read.columns;
}

// The store keeps no folded copy of a text: the literal check folds the text as it reads it, and must answer as a
// comparison with the text's search form does (what a kept copy answered).
TEST_F(StoreSchemaTest, TheLiteralCheckFoldsTheTextAsItsSearchFormIsFolded)
{
    const QString longAscii = QString(TextFolding::indexedLength - 3, u'a') + u"Needle"_qs;
    const QString longAccented = u"é"_qs + QString(TextFolding::indexedLength - 5, u'b') + u"NÉEDLE"_qs;
    const struct
    {
        QString text;
        QString needle; // as a search folds it
        bool found;
    } cases[] = {
        {u"Hello World"_qs, u"world"_qs, true},
        {u"AbAbAc"_qs, u"abac"_qs, true},
        {u"Hello"_qs, u"hellox"_qs, false},
        {u""_qs, u"a"_qs, false},
        {u"abc"_qs, u""_qs, true},
        {u"Café au lait"_qs, u"cafe au"_qs, true},
        {u"Café au lait"_qs, u"café"_qs, false},
        {u"Crème brûlée au CAFE"_qs, u"au cafe"_qs, true},
        {u"Crème brûlée au CAFE"_qs, u"creme b"_qs, true},
        // Decomposed input folds as the composed one.
        {u"Cafe\u0301 noir"_qs, u"cafe n"_qs, true},
        {u"ÅNGSTRÖM"_qs, u"angstrom"_qs, true},
        {u"STRAßE"_qs, u"straße"_qs, true},
        {u"日本語のテキスト"_qs, u"のテ"_qs, true},
        {u"한국어 텍스트"_qs, u"어 텍"_qs, true},
        {u"ÀB"_qs, u"ab"_qs, true},
        // Only the covered code points: what lies past them is the long-text search's.
        {longAscii, u"anee"_qs, true},
        {longAscii, u"needle"_qs, false},
        {longAccented, u"bbn"_qs, true},
        {longAccented, u"needle"_qs, false},
    };
    StoreConnection connection(path, StoreConnection::ReadOnly);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.left(20).toStdString() + " / " + c.needle.toStdString());
        EXPECT_EQ(TextFolding::searchForm(c.text).contains(c.needle), c.found);
        EXPECT_EQ(connection.queryInt(u"SELECT tavrelin_has_folded(?, ?)"_qs, {c.text, c.needle}), c.found ? 1 : 0);
        // One statement over many rows keeps its needle once.
        EXPECT_EQ(connection.queryInt(u"SELECT sum(tavrelin_has_folded(value, ?1)) FROM (SELECT ?2 AS value UNION ALL "
                                      "SELECT ?2 || '' UNION ALL SELECT ?2 || ' ')"_qs,
                                      {c.needle, c.text}),
                  c.found ? 3 : 0);
    }
    EXPECT_EQ(connection.queryInt(u"SELECT tavrelin_has_folded(NULL, 'a')"_qs), 0);
    EXPECT_EQ(connection.queryInt(u"SELECT tavrelin_has_folded('a', NULL)"_qs), 0);
}

TEST_F(StoreSchemaTest, TheStoreIsPrivateWalAndVersioned)
{
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), mode_t(0700));
    EXPECT_EQ(modeOf(path), mode_t(0600));
    Database database(path);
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
        schema = Database(path).strings(QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name"));
    }
    PersistenceController again(path);
    again.loadPersistentStoresAndWait();
    EXPECT_EQ(again.storeIdentifier(), first);
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(Database(path).strings(QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name")), schema);
}

struct RefusedStore
{
    const char *name;
    std::function<void(const QString &path)> prepare;
    StoreError::Code expected;
};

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
                                       database.execute(QStringLiteral("PRAGMA user_version = %1")
                                                            .arg(PersistenceController::currentSchemaVersion() + 1));
                                       database.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                                   },
                                   StoreError::IncompatibleVersion},
                      RefusedStore{"NotADatabase",
                                   [](const QString &path) {
                                       QFile file(path);
                                       file.open(QIODevice::WriteOnly);
                                       file.write(QByteArray(8192, 'x'));
                                   },
                                   StoreError::NotADatabase},
                      RefusedStore{"ForeignDatabase",
                                   [](const QString &path) {
                                       Database database(path);
                                       database.execute(QStringLiteral("CREATE TABLE notes (body TEXT)"));
                                   },
                                   StoreError::NotADatabase}),
    [](const ::testing::TestParamInfo<RefusedStore> &info) { return std::string(info.param.name); });
