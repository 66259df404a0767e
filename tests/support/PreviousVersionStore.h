// The script that rewrites a store of this version as the first version wrote it: a trigram index with positions
// over folded copies of the whole texts, the columns in model order with the large values among the small ones,
// none of the later tables, the history of formerHistoryScript(), and its version number. Stores of that form are
// what a migration starts from; the migration tests and the seed tool both write them. The connection needs the
// short-needle tokenizer and the stored-bytes functions (StoredBytes::registerFunctions) registered.
#pragma once

#include "TavrelinKit/TextFolding.h"

#include <QByteArray>
#include <QString>

// The statements that rewrite the history as versions up to 6 kept it: each change with its entity by name, in the
// order of its rows, and an index of the transactions.
inline QByteArray formerHistoryScript()
{
    return QByteArrayLiteral(
        "CREATE TABLE formerHistory (transactionID INTEGER NOT NULL, entity TEXT NOT NULL, objectID INTEGER NOT NULL, "
        "changeType INTEGER NOT NULL, updatedProperties TEXT, tombstoneRecordID TEXT, tombstoneRecordData BLOB); "
        "INSERT INTO formerHistory SELECT c.transactionID, e.name, c.objectID, c.changeType, c.updatedProperties, "
        "c.tombstoneRecordID, c.tombstoneRecordData FROM HistoryChange AS c JOIN HistoryEntity AS e ON e.id = "
        "c.entity ORDER BY c.transactionID, c.position; DROP TABLE HistoryChange; DROP TABLE HistoryEntity; "
        "ALTER TABLE formerHistory RENAME TO HistoryChange; "
        "CREATE INDEX HistoryChange_transaction ON HistoryChange (transactionID);");
}

// The statements that keep the clipboard's bytes as versions up to 7 did: as they are, never deflated.
inline QByteArray formerValuesScript()
{
    return QByteArrayLiteral("UPDATE PasteItemData SET pasteboardData = tavrelin_unpack(pasteboardData) WHERE "
                             "pasteboardData IS NOT NULL; UPDATE PasteItem SET rtfData = tavrelin_unpack(rtfData) "
                             "WHERE rtfData IS NOT NULL;");
}

// The checksums as versions up to 9 kept them: their digits as text.
inline QByteArray formerDigestsScript()
{
    return QByteArrayLiteral("UPDATE PasteItem SET checksum = lower(hex(checksum)) WHERE typeof(checksum) = 'blob';");
}

// The item list's indexes as versions up to 8 kept them: newest first.
inline QByteArray formerOrderIndexesScript()
{
    return QByteArrayLiteral(
        "DROP INDEX PasteItem_allList; DROP INDEX PasteItem_timestamp; "
        "CREATE INDEX PasteItem_allList ON \"PasteItem\" (\"removedFromAll\", \"timestamp\" DESC, id DESC); "
        "CREATE INDEX PasteItem_timestamp ON \"PasteItem\" (\"timestamp\" DESC, id DESC);");
}

inline QByteArray previousVersionScript()
{
    return QStringLiteral(
               "BEGIN; %2 %3 %4 DROP TABLE IF EXISTS PasteItemTextPrefix; DROP TRIGGER IF EXISTS "
               "PasteItemTextPrefix_insert; "
               "DROP TRIGGER IF EXISTS PasteItemTextPrefix_update; DROP TRIGGER IF EXISTS PasteItemTextPrefix_delete; "
               "DROP TABLE IF EXISTS PasteItemOrderGuard; DROP TRIGGER IF EXISTS PasteItemOrderGuard_insert; "
               "DROP TRIGGER IF EXISTS PasteItemOrderGuard_delete; DROP TRIGGER IF EXISTS PasteItemOrderGuard_update; "
               "DROP TABLE IF EXISTS PasteItemSearchBacklog; DROP TRIGGER IF EXISTS PasteItemShortSearch_insert; "
               "DROP TRIGGER IF EXISTS PasteItemShortSearch_delete; DROP TRIGGER IF EXISTS "
               "PasteItemShortSearch_update; "
               "DROP TABLE IF EXISTS PasteItemShortSearch; DROP TRIGGER IF EXISTS PasteItemSearch_insert; "
               "DROP TRIGGER IF EXISTS PasteItemSearch_delete; DROP TRIGGER IF EXISTS PasteItemSearch_update; "
               "DROP TABLE IF EXISTS PasteItemSearch; DROP INDEX IF EXISTS PasteItem_textLong; "
               "DROP INDEX IF EXISTS PasteItem_titleLong; DROP VIEW IF EXISTS PasteItemSearchContent; "
               // The first version's rows: the columns in model order, the large values among the small ones.
               "ALTER TABLE PasteItem RENAME TO current; CREATE TABLE \"PasteItem\" (id INTEGER PRIMARY KEY, "
               "\"appBundleID\" TEXT, \"timestamp\" INTEGER NOT NULL, \"checksum\" TEXT, \"text\" TEXT, \"title\" "
               "TEXT, "
               "\"baseUniformType\" TEXT, \"secondaryUniformType\" TEXT, \"colorHex\" INTEGER NOT NULL DEFAULT 0, "
               "\"copyCount\" INTEGER NOT NULL DEFAULT 1, \"fileUrlData\" BLOB, \"rtfData\" BLOB, \"urlData\" BLOB, "
               "\"thumbnailImage\" BLOB, \"removedFromAll\" INTEGER NOT NULL DEFAULT 0, \"textLength\" INTEGER NOT "
               "NULL "
               "DEFAULT 0, \"synced\" INTEGER NOT NULL DEFAULT 0, \"recordID\" TEXT, \"recordData\" BLOB, "
               "\"updateDate\" "
               "INTEGER, \"app\" INTEGER REFERENCES \"Application\"(id) ON DELETE SET NULL DEFERRABLE INITIALLY "
               "DEFERRED, "
               "\"list\" INTEGER REFERENCES \"PasteList\"(id) ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED, "
               "\"itemData\" "
               "INTEGER REFERENCES \"PasteItemData\"(id) ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED, "
               "\"textFolded\" "
               "TEXT, \"titleFolded\" TEXT); "
               "INSERT INTO PasteItem (id, appBundleID, timestamp, checksum, text, title, baseUniformType, "
               "secondaryUniformType, colorHex, copyCount, fileUrlData, rtfData, urlData, thumbnailImage, "
               "removedFromAll, "
               "textLength, synced, recordID, recordData, updateDate, app, list, itemData, textFolded, titleFolded) "
               "SELECT "
               "id, appBundleID, timestamp, checksum, text, title, baseUniformType, secondaryUniformType, colorHex, "
               "copyCount, fileUrlData, rtfData, urlData, thumbnailImage, removedFromAll, textLength, synced, "
               "recordID, "
               "recordData, updateDate, app, list, itemData, textFolded, titleFolded FROM current; DROP TABLE "
               "current; "
               "ALTER TABLE PasteItemData RENAME TO current; CREATE TABLE \"PasteItemData\" (id INTEGER PRIMARY KEY, "
               "\"pasteboardData\" BLOB, \"synced\" INTEGER NOT NULL DEFAULT 0, \"recordID\" TEXT, \"recordData\" "
               "BLOB, "
               "\"updateDate\" INTEGER); INSERT INTO PasteItemData (id, pasteboardData, synced, recordID, recordData, "
               "updateDate) SELECT id, pasteboardData, synced, recordID, recordData, updateDate FROM current; "
               "DROP TABLE current; "
               "CREATE INDEX PasteItem_recordID ON \"PasteItem\" (\"recordID\"); "
               "CREATE INDEX PasteItem_app ON \"PasteItem\" (\"app\"); "
               "CREATE INDEX PasteItem_itemData ON \"PasteItem\" (\"itemData\"); "
               "CREATE INDEX PasteItemData_recordID ON \"PasteItemData\" (\"recordID\"); "
               "CREATE INDEX PasteItem_allList ON \"PasteItem\" (\"removedFromAll\", \"timestamp\" DESC, id DESC); "
               "CREATE INDEX PasteItem_timestamp ON \"PasteItem\" (\"timestamp\" DESC, id DESC); "
               "CREATE INDEX PasteItem_list ON \"PasteItem\" (\"list\", \"timestamp\" DESC, id DESC); "
               "CREATE INDEX PasteItem_checksum ON \"PasteItem\" (\"checksum\"); "
               "UPDATE PasteItem SET textFolded = CASE WHEN length(text) > %1 THEN lower(text) ELSE "
               "coalesce(textFolded, lower(text)) END, titleFolded = coalesce(titleFolded, lower(title), ''); "
               "CREATE VIRTUAL TABLE PasteItemSearch USING fts5(textFolded, titleFolded, content='PasteItem', "
               "content_rowid='id', tokenize='trigram case_sensitive 1'); "
               "CREATE TRIGGER PasteItemSearch_insert AFTER INSERT ON PasteItem BEGIN "
               "INSERT INTO PasteItemSearch(rowid, textFolded, titleFolded) "
               "VALUES (new.id, new.textFolded, new.titleFolded); END; "
               "CREATE TRIGGER PasteItemSearch_delete AFTER DELETE ON PasteItem BEGIN "
               "INSERT INTO PasteItemSearch(PasteItemSearch, rowid, textFolded, titleFolded) "
               "VALUES ('delete', old.id, old.textFolded, old.titleFolded); END; "
               "CREATE TRIGGER PasteItemSearch_update AFTER UPDATE OF textFolded, titleFolded ON PasteItem BEGIN "
               "INSERT INTO PasteItemSearch(PasteItemSearch, rowid, textFolded, titleFolded) "
               "VALUES ('delete', old.id, old.textFolded, old.titleFolded); "
               "INSERT INTO PasteItemSearch(rowid, textFolded, titleFolded) "
               "VALUES (new.id, new.textFolded, new.titleFolded); END; "
               "INSERT INTO PasteItemSearch(PasteItemSearch) VALUES ('rebuild'); PRAGMA user_version = 1; "
               "COMMIT;")
        .arg(TextFolding::indexedLength)
        .arg(QString::fromUtf8(formerHistoryScript()), QString::fromUtf8(formerValuesScript()),
             QString::fromUtf8(formerDigestsScript()))
        .toUtf8();
}
