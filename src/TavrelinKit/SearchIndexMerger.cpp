#include "TavrelinKit/SearchIndexMerger.h"

#include "TavrelinKit/StoreConnection.h"

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <limits>
#include <sqlite3.h>

namespace {
// The two indexes over the items' folded copies: trigrams, and sequences of one and two characters.
const QString indexes[] = {QStringLiteral("PasteItemSearch"), QStringLiteral("PasteItemShortSearch")};

// A level of an index is merged once it holds this many segments (FTS5's 'usermerge'; its own default is 4, which
// its merges during writes keep to): two leaves at most one segment a level.
constexpr int segmentsMergedPerLevel = 2;

// The pages a merge command writes, adjusted after each command to its pace.
constexpr int firstStepPages = 64;
constexpr int fewestPages = 8;
constexpr int mostPages = 16384;
std::atomic<int> fixedStepPages{0};

// A varint of FTS5's records: seven bits a byte, most significant first, the ninth byte whole.
bool readVarint(const QByteArray &record, qsizetype &at, quint64 &value)
{
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= record.size())
            return false;
        const auto byte = static_cast<unsigned char>(record.at(at++));
        if (i == 8) {
            value = (value << 8) | byte;
            return true;
        }
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            return true;
    }
    return true;
}
} // namespace

SearchIndexMerger::SearchIndexMerger(StoreConnection &connection) : m_connection(connection), m_pages(firstStepPages) {}

void SearchIndexMerger::setStepPages(int pages)
{
    fixedStepPages = std::max(0, pages);
}

int SearchIndexMerger::segmentCount(StoreConnection &connection, const QString &index)
{
    // The index's structure record: a four-byte cookie, in newer versions a four-byte mark of its format, then the
    // number of levels and the number of segments.
    StoreStatement structure =
        connection.prepare(QStringLiteral("SELECT block FROM \"%1_data\" WHERE id = 10").arg(index));
    if (!structure.next())
        return 0;
    const QByteArray record = structure.blob(0);
    structure.reset();
    qsizetype at = 4;
    if (record.size() >= 8 && record.mid(4, 4) == QByteArray("\xFF\x00\x00\x01", 4))
        at = 8;
    quint64 levels = 0;
    quint64 segments = 0;
    if (!readVarint(record, at, levels) || !readVarint(record, at, segments))
        return 0;
    return int(std::min<quint64>(segments, quint64(std::numeric_limits<int>::max())));
}

void SearchIndexMerger::prepareIndex(const QString &index)
{
    const qint64 current = m_connection.queryInt(
        QStringLiteral("SELECT coalesce((SELECT v FROM \"%1_config\" WHERE k = 'usermerge'), 0)").arg(index));
    if (current != segmentsMergedPerLevel)
        m_connection.execute(
            QStringLiteral("INSERT INTO %1(%1, rank) VALUES ('usermerge', %2)").arg(index).arg(segmentsMergedPerLevel));
}

bool SearchIndexMerger::mergeIndex(const QString &index, int pages)
{
    // A merge command that finds nothing to merge makes at most one change (the command's own row).
    const sqlite3_int64 before = sqlite3_total_changes64(m_connection.handle());
    m_connection.execute(QStringLiteral("INSERT INTO %1(%1, rank) VALUES ('merge', %2)").arg(index).arg(pages));
    return sqlite3_total_changes64(m_connection.handle()) - before >= 2;
}

bool SearchIndexMerger::step(int budgetMs)
{
    if (m_merged[0] && m_merged[1])
        return false;
    QElapsedTimer timer;
    timer.start();
    m_connection.beginWrite();
    try {
        if (!m_prepared) {
            for (const QString &index : indexes)
                prepareIndex(index);
            m_prepared = true;
        }
        bool merged = false;
        for (int i = 0; i < 2 && !merged; ++i) {
            if (m_merged[i])
                continue;
            const qint64 start = timer.nsecsElapsed();
            const int pages = fixedStepPages > 0 ? int(fixedStepPages) : m_pages;
            if (!mergeIndex(indexes[i], pages)) {
                m_merged[i] = true;
                continue;
            }
            merged = true;
            // The next command is sized by this one's pace, so that a step keeps near its budget.
            const double ms = std::max(0.25, double(timer.nsecsElapsed() - start) / 1e6);
            const double paced = double(pages) * double(budgetMs) / ms;
            m_pages = std::clamp(int((double(pages) + paced) / 2), fewestPages, mostPages);
        }
        m_connection.commit();
        return merged;
    } catch (...) {
        m_connection.rollback();
        throw;
    }
}

void SearchIndexMerger::mergeAllInTransaction(const std::function<void(double)> &progress)
{
    // Large commands: nothing else waits on the store while a migration holds it.
    constexpr int pages = 4096;
    for (const QString &index : indexes)
        prepareIndex(index);
    m_prepared = true;
    const int before = segmentCount(m_connection, indexes[0]) + segmentCount(m_connection, indexes[1]);
    for (int i = 0; i < 2; ++i) {
        while (!m_merged[i]) {
            m_merged[i] = !mergeIndex(indexes[i], fixedStepPages > 0 ? int(fixedStepPages) : pages);
            if (progress && before > 0) {
                const int now = segmentCount(m_connection, indexes[0]) + segmentCount(m_connection, indexes[1]);
                progress(std::clamp(double(before - now) / double(before), 0.0, 1.0));
            }
        }
    }
    if (progress)
        progress(1);
}
