#include "TavrelinKit/SearchIndexBacklog.h"

#include "TavrelinKit/StoreConnection.h"
#include "TavrelinKit/StoreSchema.h"

#include <QElapsedTimer>

namespace {
// The two indexes over the items' folded copies: trigrams, and sequences of one and two characters.
const QString indexes[] = {QStringLiteral("PasteItemSearch"), QStringLiteral("PasteItemShortSearch")};

// A batch never exceeds this many rows, however short their texts.
constexpr int batchRows = 500;

QString backlog()
{
    return QString::fromLatin1(SearchIndexBacklog::table);
}
} // namespace

QStringList SearchIndexBacklog::schemaStatements()
{
    QStringList statements;
    statements.append(QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, removal INTEGER NOT NULL, "
                                     "textFolded TEXT, titleFolded TEXT)")
                          .arg(backlog()));
    // A new item waits for the indexes. An id used again (ids are not, but the store may not rely on it) first
    // has its former texts taken out of the indexes, which must never hold two versions of one row.
    QString insert = QStringLiteral("CREATE TRIGGER PasteItemSearch_insert AFTER INSERT ON PasteItem BEGIN ");
    for (const QString &index : indexes)
        insert += QStringLiteral("INSERT INTO %1(%1, rowid, textFolded, titleFolded) SELECT 'delete', id, textFolded, "
                                 "titleFolded FROM %2 WHERE id = new.id AND removal; ")
                      .arg(index, backlog());
    insert += QStringLiteral("INSERT OR REPLACE INTO %1 (id, removal) VALUES (new.id, 0); END").arg(backlog());
    statements.append(insert);
    // The folded texts as the indexes took them in (a row may leave a copy to its original's lower case).
    const QString oldText = StoreSchema::foldedExpression(QStringLiteral("text"), QStringLiteral("old"));
    const QString oldTitle = StoreSchema::foldedExpression(QStringLiteral("title"), QStringLiteral("old"));
    const QString newText = StoreSchema::foldedExpression(QStringLiteral("text"), QStringLiteral("new"));
    const QString newTitle = StoreSchema::foldedExpression(QStringLiteral("title"), QStringLiteral("new"));
    // A deleted item the indexes hold leaves its folded texts for their removal; one they never took leaves nothing.
    statements.append(QStringLiteral("CREATE TRIGGER PasteItemSearch_delete AFTER DELETE ON PasteItem BEGIN "
                                     "INSERT INTO %1 (id, removal, textFolded, titleFolded) SELECT old.id, 1, "
                                     "%2, %3 WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE id = "
                                     "old.id); DELETE FROM %1 WHERE id = old.id AND NOT removal; END")
                          .arg(backlog(), oldText, oldTitle));
    // A changed text of an item the indexes hold is changed there at once; one still waiting is read when taken in.
    QString update = QStringLiteral("CREATE TRIGGER PasteItemSearch_update AFTER UPDATE OF \"text\", \"title\", "
                                    "textFolded, titleFolded ON PasteItem WHEN NOT EXISTS (SELECT 1 FROM %1 WHERE id = "
                                    "old.id) BEGIN ")
                         .arg(backlog());
    for (const QString &index : indexes)
        update += QStringLiteral("INSERT INTO %1(%1, rowid, textFolded, titleFolded) VALUES ('delete', old.id, "
                                 "%2, %3); INSERT INTO %1(rowid, textFolded, titleFolded) "
                                 "VALUES (new.id, %4, %5); ")
                      .arg(index, oldText, oldTitle, newText, newTitle);
    update += QStringLiteral("END");
    statements.append(update);
    return statements;
}

int SearchIndexBacklog::applySome(StoreConnection &connection, int budgetMs)
{
    QElapsedTimer timer;
    timer.start();
    connection.beginWrite();
    try {
        // One row at a time: an item's folded texts can be long. Ascending ids keep each index's pending changes in
        // one run, which it writes once at commit.
        StoreStatement read = connection.prepare(
            QStringLiteral("SELECT id, removal, textFolded, titleFolded FROM %1 ORDER BY id LIMIT %2")
                .arg(backlog())
                .arg(batchRows));
        int applied = 0;
        qint64 last = 0;
        while (read.next()) {
            last = read.int64(0);
            const bool removal = read.int64(1) != 0;
            for (const QString &index : indexes) {
                if (removal) {
                    StoreStatement remove = connection.prepare(
                        QStringLiteral("INSERT INTO %1(%1, rowid, textFolded, titleFolded) VALUES ('delete', ?, ?, ?)")
                            .arg(index));
                    remove.bind(1, qlonglong(last));
                    remove.bind(2, read.value(2));
                    remove.bind(3, read.value(3));
                    remove.run();
                } else {
                    StoreStatement add = connection.prepare(
                        QStringLiteral("INSERT INTO %1(rowid, textFolded, titleFolded) SELECT id, textFolded, "
                                       "titleFolded FROM %2 WHERE id = ?")
                            .arg(index, QLatin1String(StoreSchema::searchContentView)));
                    add.bind(1, qlonglong(last));
                    add.run();
                }
            }
            ++applied;
            if (timer.elapsed() >= budgetMs)
                break;
        }
        read.reset();
        if (applied > 0) {
            StoreStatement done = connection.prepare(QStringLiteral("DELETE FROM %1 WHERE id <= ?").arg(backlog()));
            done.bind(1, qlonglong(last));
            done.run();
            connection.commit();
        } else {
            connection.rollback();
        }
        return applied;
    } catch (...) {
        connection.rollback();
        throw;
    }
}
