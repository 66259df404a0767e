// A store written by the first version (full folded copies, a trigram index with positions, no short-search index,
// no table of text prefixes, no guard of the item order), one of the version whose history named its entities and
// kept an index of transactions, one whose clipboard bytes were kept as they are and one whose item-list indexes were
// newest first, are brought to the current one, also when the migration is killed halfway.
#include "TavrelinKit/Application.h"
#include "TavrelinKit/Checksum.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/SearchIndexBacklog.h"
#include "TavrelinKit/SearchIndexMerger.h"
#include "TavrelinKit/ShortNeedleTokenizer.h"
#include "TavrelinKit/StoreConnection.h"
#include "TavrelinKit/StoreSchema.h"
#include "TavrelinKit/StoredBytes.h"
#include "TavrelinKit/TextFolding.h"
#include "support/PreviousVersionStore.h"
#include "support/StoreFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {
constexpr int itemCount = 12000;
constexpr int wordCount = 50;

struct Database
{
    explicit Database(const QString &path)
    {
        sqlite3_open(path.toUtf8().constData(), &db);
        ShortNeedleTokenizer::registerWith(db);
        StoredBytes::registerFunctions(db);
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
    store.execute(QString::fromUtf8(previousVersionScript()));
}

// Version 6: the history's changes with the entity by name, in their order of rows, and an index of transactions;
// up to version 7 the clipboard's bytes as they are; up to 8 the item list's indexes newest first; up to 9 the
// checksums as text.
void writeAsVersion(const QString &path, int version)
{
    Database store(path);
    store.execute(u"BEGIN; %1 %2 %3 %4 PRAGMA user_version = %5; COMMIT;"_qs.arg(
        version <= 6 ? QString::fromUtf8(formerHistoryScript()) : QString(),
        version <= 7 ? QString::fromUtf8(formerValuesScript()) : QString(),
        version <= 8 ? QString::fromUtf8(formerOrderIndexesScript()) : QString(),
        QString::fromUtf8(formerDigestsScript()), QString::number(version)));
}

class MigrationTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        path = folder.path() + QStringLiteral("/Tavrelin.sqlite");
        {
            PersistenceController store(path);
            store.loadPersistentStoresAndWait();
            StoreFixture::performAndWait(store, [](ManagedObjectContext *context) {
                auto *application = new Application(context);
                application->setBundleID(u"org.example.editor"_qs);
                auto *list = new PasteList(context);
                list->setName(u"Kept"_qs);
                QList<PasteItem *> first;
                for (int i = 0; i < itemCount; ++i) {
                    // Accented and capitalised texts keep a folded copy; the others leave it to their lower case.
                    const QString extra = i % 7 == 0 ? u" Café"_qs : i % 5 == 0 ? u" CAPS"_qs : QString();
                    PasteItem *item = StoreFixture::makeItem(
                        context, QStringLiteral("item %1 word%2 end").arg(i).arg(i % wordCount) + extra,
                        StoreFixture::at(i));
                    if (i < 3)
                        first.append(item);
                    if (i % 3 == 0) {
                        auto *data = new PasteItemData(context);
                        data->savePasteboardData({{u"public.utf8-plain-text"_qs, item->text().toUtf8()}});
                        item->setItemData(data);
                    }
                    // Rich text that deflates, and bytes that begin as a deflated value's header does.
                    if (i % 17 == 0)
                        item->setRtfData("{\\rtf1\\ansi " + item->text().toUtf8().repeated(8) + "}");
                    if (i == 34)
                        item->setRtfData(QByteArray("\0\xb5\x01\x05hello", 9));
                    // Checksums of their bytes, and one that is no hexadecimal digest.
                    item->setChecksum(i == 35 ? u"not a digest"_qs : Checksum::getSHA1Hash(item->text().toUtf8()));
                    if (i % 11 == 0) {
                        item->setTitle(QStringLiteral("Title %1").arg(i));
                        item->setApp(application);
                    }
                    if (i % 13 == 0) {
                        item->setList(list);
                        item->setThumbnailImage(QByteArray(5000 + i, char(i)));
                    }
                    // A one-to-one link looks through the context's unsaved objects.
                    if (i % 500 == 499)
                        context->save();
                }
                StoreFixture::makeItem(context, QString(TextFolding::indexedLength + 100, u'q') + u" needle"_qs,
                                       StoreFixture::at(itemCount));
                // A synced item deleted leaves its record in the history; changed items their keys.
                PasteItem *synced = StoreFixture::makeItem(context, u"synced once"_qs, StoreFixture::at(itemCount + 1));
                synced->setRecordID(u"record-of-synced"_qs);
                synced->setRecordData(QByteArray("system fields\0\x01", 15));
                context->save();
                context->deleteObject(synced);
                for (PasteItem *item : std::as_const(first))
                    item->setTitle(u"Changed"_qs);
                context->save();
            });
        }
        if (GetParam() == 1)
            writeAsThePreviousVersion(path);
        else
            writeAsVersion(path, GetParam());
        before = contents(path);
    }

    // Every value of every row of the entities' tables but the folded copies, and the folded copies of the texts
    // they cover whole as searches read them, by table and id; and every change of the history in its order.
    static QStringList contents(const QString &path)
    {
        Database raw(path);
        QStringList rows;
        // The clipboard's bytes as they were copied: deflated from version 8 on, as they are before.
        const int version = raw.text(u"PRAGMA user_version"_qs).toInt();
        const bool packed = version >= 8;
        // And the checksums as their digits, kept as the bytes they spell from version 10 on.
        const bool digests = version >= 10;
        for (const EntityDescription &entity : ManagedObjectModel::shared().entities()) {
            const EntityTable &table = EntityTable::of(entity);
            QStringList values{u"id"_qs};
            for (const QString &column : table.columns) {
                const AttributeDescription *attribute = entity.attribute(column);
                const bool unpacked = packed && attribute && attribute->storesCompressed;
                const bool spelt = digests && attribute && attribute->storesDigestAsBytes;
                values.append((unpacked ? u"quote(tavrelin_unpack(%1))"_qs
                               : spelt  ? u"quote(CASE typeof(%1) WHEN 'blob' THEN lower(hex(%1)) ELSE %1 END)"_qs
                                        : u"quote(%1)"_qs)
                                  .arg(EntityTable::quoted(column)));
            }
            for (const QString &attribute : entity.searchableAttributes)
                values.append(u"quote(CASE WHEN length(%1) <= %2 THEN coalesce(%3, lower(%1)) END)"_qs.arg(
                    EntityTable::quoted(attribute), QString::number(TextFolding::indexedLength),
                    EntityTable::quoted(EntityTable::foldedColumnName(attribute))));
            const QString sql = u"SELECT '%1 ' || %2 FROM %3 ORDER BY id"_qs.arg(
                entity.name, values.join(u" || ' ' || "), EntityTable::quoted(entity.name));
            sqlite3_stmt *statement = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(raw.db, sql.toUtf8().constData(), -1, &statement, nullptr), SQLITE_OK)
                << sqlite3_errmsg(raw.db);
            while (sqlite3_step(statement) == SQLITE_ROW)
                rows.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
            sqlite3_finalize(statement);
        }
        // The history's entity by name, in either layout.
        const bool numbered =
            raw.text(u"SELECT count(*) FROM sqlite_master WHERE name = 'HistoryEntity'"_qs) == u"1"_qs;
        const QString entity = numbered ? u"(SELECT name FROM HistoryEntity WHERE id = c.entity)"_qs : u"c.entity"_qs;
        const QString order = numbered ? u"c.position"_qs : u"c.rowid"_qs;
        rows.append(raw.text(
            u"SELECT group_concat(row, char(10)) FROM (SELECT quote(t.id) || ' ' || quote(t.timestamp) || ' ' || "
            "quote(t.author) || ' ' || quote(t.contextName) || ' ' || quote(%1) || ' ' || quote(c.objectID) || ' ' || "
            "quote(c.changeType) || ' ' || quote(c.updatedProperties) || ' ' || quote(c.tombstoneRecordID) || ' ' || "
            "quote(c.tombstoneRecordData) AS row FROM HistoryTransaction AS t LEFT JOIN HistoryChange AS c ON "
            "c.transactionID = t.id ORDER BY t.id, %2)"_qs.arg(entity, order)));
        return rows;
    }

    // The schema of a store made by this version, each object's type, name and columns.
    static QStringList schemaOf(const QString &path)
    {
        Database raw(path);
        QStringList objects;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(
            raw.db,
            "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || coalesce((SELECT group_concat(name, "
            "',') FROM pragma_table_info(m.name)), '') || ' ' || CASE type WHEN 'index' THEN coalesce(sql, '') "
            "ELSE '' END FROM sqlite_master AS m WHERE name NOT LIKE "
            "'sqlite_%' ORDER BY type, name",
            -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            objects.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
        sqlite3_finalize(statement);
        return objects;
    }

    // The current schema, every item there and found as before.
    void expectMigrated()
    {
        {
            PersistenceController store(path);
            store.loadPersistentStoresAndWait();
            // What the migration left for the indexes to take in; searches answer the same before.
            {
                StoreConnection connection(path, StoreConnection::ReadWrite);
                connection.configure();
                while (SearchIndexBacklog::applySome(connection, 1000) > 0) {
                }
            }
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
                // Texts with and without a folded copy of their own, by the trigram and the short index.
                EXPECT_EQ(found(u"CAFE"_qs), (itemCount + 6) / 7);
                EXPECT_EQ(found(u"fé"_qs), (itemCount + 6) / 7);
                EXPECT_EQ(found(u"caps"_qs), (itemCount + 4) / 5 - (itemCount + 34) / 35);
                FetchRequest titled = PasteItem::fetchRequest();
                titled.setPredicate(Predicate::contains(u"title"_qs, u"TITLE 1"_qs, folded));
                int titles = 0;
                for (int i = 0; i < itemCount; i += 11)
                    titles += QString::number(i).startsWith(u'1') ? 1 : 0;
                EXPECT_EQ(context->count(titled), titles);
            });
        }
        EXPECT_EQ(contents(path), before);
        {
            QTemporaryDir fresh;
            PersistenceController store(fresh.path() + u"/Tavrelin.sqlite"_qs);
            store.loadPersistentStoresAndWait();
            EXPECT_EQ(schemaOf(path), schemaOf(fresh.path() + u"/Tavrelin.sqlite"_qs));
        }
        {
            Database raw(path);
            EXPECT_EQ(raw.text(u"PRAGMA integrity_check"_qs), u"ok"_qs);
            EXPECT_EQ(raw.text(u"PRAGMA user_version"_qs), QString::number(StoreSchema::currentVersion()));
            EXPECT_EQ(
                raw.text(u"SELECT count(*) FROM PasteItemShortSearch WHERE PasteItemShortSearch MATCH '\"7\"'"_qs),
                raw.text(u"SELECT count(*) FROM PasteItemSearchContent WHERE instr(textFolded, '7') OR "
                         "instr(titleFolded, '7')"_qs));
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
            // The clipboard's bytes and the rich texts deflated, the bytes that only look so kept behind a header.
            EXPECT_EQ(raw.text(u"SELECT count(*) FROM PasteItemData WHERE substr(pasteboardData, 1, 3) = x'00b501'"_qs),
                      raw.text(u"SELECT count(*) FROM PasteItemData"_qs));
            EXPECT_EQ(raw.text(u"SELECT group_concat(DISTINCT typeof(checksum)) FROM PasteItem WHERE checksum != "
                               "'not a digest'"_qs),
                      u"blob"_qs);
            EXPECT_EQ(raw.text(u"SELECT count(*) FROM PasteItem WHERE rtfData IS NOT NULL AND "
                               "substr(rtfData, 1, 3) != x'00b501'"_qs),
                      u"1"_qs);
        }
    }

    QTemporaryDir folder;
    QString path;
    QStringList before;
};
} // namespace

TEST_P(MigrationTest, AStoreOfThePreviousVersionIsMigratedWithEveryItemFoundAsBefore)
{
    expectMigrated();
}

TEST_P(MigrationTest, ProgressRisesOverTheWholeMigrationAndIsDoneOnlyAtItsEnd)
{
    QList<double> told;
    {
        StoreConnection connection(path, StoreConnection::ReadWrite);
        connection.configure();
        StoreSchema::createOrMigrate(connection, [&](double done) { told.append(done); });
        // Indexes made anew in one pass (this store's items fill several segments) come out merged.
        if (GetParam() == 1) {
            EXPECT_FALSE(SearchIndexMerger(connection).step(1000));
            for (const char *index : {"PasteItemSearch", "PasteItemShortSearch"})
                EXPECT_NO_THROW(
                    connection.execute(u"INSERT INTO %1(%1) VALUES ('integrity-check')"_qs.arg(QLatin1String(index))));
        }
    }
    ASSERT_GT(told.size(), 2);
    EXPECT_TRUE(std::is_sorted(told.cbegin(), told.cend()));
    EXPECT_LT(told.first(), 0.5);
    EXPECT_EQ(told.last(), 1.0);
    EXPECT_EQ(std::count(told.cbegin(), told.cend(), 1.0), 1);
    expectMigrated();
}

TEST_P(MigrationTest, AMigrationKilledHalfwayLeavesThePreviousVersionAndCompletesAtTheNextStart)
{
    // Killed while the rows are being moved to their new layout, half of them in either table.
    QProcess migration;
    migration.start(QStringLiteral(STORE_MIGRATION_HELPER), {path, u"0.3"_qs});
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
        EXPECT_EQ(raw.text(u"PRAGMA user_version"_qs), QString::number(GetParam()));
        if (GetParam() == 1) {
            EXPECT_EQ(raw.text(u"SELECT count(*) FROM PasteItemSearch WHERE PasteItemSearch MATCH '\"word7 end\"'"_qs),
                      QString::number(itemCount / wordCount));
        } else if (GetParam() == 7) {
            EXPECT_EQ(raw.text(u"SELECT count(*) FROM PasteItemData WHERE substr(pasteboardData, 1, 2) = x'00b5'"_qs),
                      u"0"_qs);
        } else if (GetParam() == 8) {
            EXPECT_TRUE(raw.text(u"SELECT group_concat(sql) FROM sqlite_master WHERE name = 'PasteItem_timestamp' OR "
                                 "name = 'PasteItem_allList'"_qs)
                            .contains(u"DESC"_qs));
        } else {
            EXPECT_EQ(raw.text(u"SELECT count(*) FROM pragma_table_info('HistoryChange') WHERE name = 'position'"_qs),
                      u"0"_qs);
        }
    }
    expectMigrated();
}

TEST_P(MigrationTest, AMigrationAheadOfTheLoadIsToldAndStoppedOnRequestWithTheFileUnchanged)
{
    QTemporaryDir other;
    PersistenceController missing(other.path() + u"/Tavrelin.sqlite"_qs);
    EXPECT_FALSE(missing.needsMigration());

    PersistenceController store(path);
    ASSERT_TRUE(store.needsMigration());
    // Stopped at its first step, and while the rows are moved to their new layout.
    for (const double stopAt : {0.0, 0.3}) {
        double told = -1;
        try {
            store.migrateStore([&](double done) { told = done; }, [&] { return told >= stopAt; });
            ADD_FAILURE() << "the migration was not stopped";
        } catch (const StoreError &error) {
            EXPECT_EQ(error.code(), StoreError::Interrupted) << error.message().toStdString();
        }
        EXPECT_EQ(Database(path).text(u"PRAGMA user_version"_qs), QString::number(GetParam()));
        EXPECT_EQ(contents(path), before) << "stopped at " << told;
        EXPECT_TRUE(store.needsMigration());
    }

    double last = 0;
    store.migrateStore([&](double done) { last = done; });
    EXPECT_EQ(last, 1.0);
    EXPECT_FALSE(store.needsMigration());
    {
        // The pages the migration freed went back to the disk, and the compacted file is as private as before.
        Database raw(path);
        EXPECT_LE(raw.text(u"PRAGMA freelist_count"_qs).toInt() * 10, raw.text(u"PRAGMA page_count"_qs).toInt());
        EXPECT_EQ(raw.text(u"PRAGMA integrity_check"_qs), u"ok"_qs);
    }
    struct stat info
    {
    };
    ::stat(QFile::encodeName(path).constData(), &info);
    EXPECT_EQ(info.st_mode & 0777, mode_t(0600));
    EXPECT_FALSE(QFileInfo::exists(path + u"-compact"_qs));
    store.loadPersistentStoresAndWait();
    EXPECT_EQ(store.viewContext()->count(PasteItem::fetchRequest()), itemCount + 1);
    EXPECT_FALSE(store.needsMigration());
}

INSTANTIATE_TEST_SUITE_P(FromEachFormerLayout, MigrationTest, ::testing::Values(1, 6, 7, 8),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "Version" + std::to_string(info.param);
                         });
