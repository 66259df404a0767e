#include "TavrelinKit/LongTextRows.h"

#include "TavrelinKit/EntityDescription.h"
#include "TavrelinKit/SearchIndexBacklog.h"
#include "TavrelinKit/StoreConnection.h"
#include "TavrelinKit/StoreError.h"
#include "TavrelinKit/StoreSchema.h"

#include <algorithm>
#include <sqlite3.h>

namespace {
// A larger backlog is being given to the indexes; reading it at every search would cost more than the rows.
constexpr qint64 mostWaiting = 1000;
} // namespace

std::shared_ptr<const std::vector<LongTextRows::Text>> LongTextRows::texts(StoreConnection &connection,
                                                                           const EntityDescription &entity,
                                                                           std::vector<qint64> &waiting, bool reads)
{
    const QString backlog = EntityTable::quoted(QString::fromLatin1(SearchIndexBacklog::table));
    if (connection.queryInt(
            QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 LIMIT %2)").arg(backlog).arg(mostWaiting + 1)) >
        mostWaiting)
        return nullptr;

    // Every save that changes the text of an item the backlog does not hold writes to the trigram index, whose
    // structure record then changes (FTS5 counts its writes there); an item inserted or deleted enters the backlog.
    QByteArray state(sqlite3_db_filename(connection.handle(), "main"));
    state.append('\0');
    StoreStatement structure =
        connection.prepare(QStringLiteral("SELECT block FROM %1 WHERE id = 10")
                               .arg(EntityTable::quoted(entity.name + QStringLiteral("Search_data"))));
    if (structure.next())
        state.append(structure.blob(0));
    structure.reset();
    waiting.clear();
    StoreStatement rows = connection.prepare(QStringLiteral("SELECT id, removal FROM %1 ORDER BY id").arg(backlog));
    while (rows.next()) {
        const qint64 id = rows.int64(0);
        const bool removal = rows.int64(1) != 0;
        state.append(reinterpret_cast<const char *>(&id), sizeof id);
        state.append(removal ? '1' : '0');
        if (!removal)
            waiting.push_back(id);
    }
    rows.reset();

    std::lock_guard lock(m_mutex);
    if (m_texts && state == m_state)
        return m_texts;
    if (!reads)
        return nullptr;
    m_texts.reset();
    auto texts = std::make_shared<std::vector<Text>>();
    const QByteArray file(sqlite3_db_filename(connection.handle(), "main"));
    const QByteArray table = entity.name.toUtf8();
    const bool versioned = entity.attributeIndex(QStringLiteral("updateDate")) >= 0;
    for (const QString &attribute : entity.searchableAttributes) {
        const QByteArray column = attribute.toUtf8();
        // The key as the store's search function makes it: the row's update date and the text's length in bytes.
        StoreStatement longTexts =
            connection.prepare(QStringLiteral("SELECT id, %1 FROM %2 WHERE %3")
                                   .arg(versioned ? QStringLiteral("\"updateDate\"") : QStringLiteral("NULL"),
                                        EntityTable::quoted(entity.name), StoreSchema::longTextCondition(attribute)));
        while (longTexts.next()) {
            const qint64 id = longTexts.int64(0);
            if (std::binary_search(waiting.begin(), waiting.end(), id))
                continue;
            sqlite3_blob *blob = nullptr;
            const int opened =
                sqlite3_blob_open(connection.handle(), "main", table.constData(), column.constData(), id, 0, &blob);
            const qint64 bytes = opened == SQLITE_OK ? sqlite3_blob_bytes(blob) : 0;
            sqlite3_blob_close(blob);
            if (opened != SQLITE_OK)
                throw StoreError(StoreError::FetchFailed,
                                 QStringLiteral("The store could not open a long text: %1")
                                     .arg(QString::fromUtf8(sqlite3_errmsg(connection.handle()))),
                                 opened);
            texts->push_back(
                Text{attribute, LongTextSearch::TextKey{file, table, column, id,
                                                        longTexts.isNull(1) ? 0 : longTexts.int64(1), bytes}});
        }
        longTexts.reset();
    }
    m_state = state;
    m_texts = std::move(texts);
    return m_texts;
}
