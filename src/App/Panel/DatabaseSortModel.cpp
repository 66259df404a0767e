#include "App/Panel/DatabaseSortModel.h"

#include "App/Panel/DatabaseItemModel.h"

#include "Platform/Logger.h"

#include <QElapsedTimer>
#include <QPointer>

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("DatabaseView"));
    return logger;
}

} // namespace

DatabaseSortModel::DatabaseSortModel(DatabaseItemModel *source, QObject *parent)
    : QSortFilterProxyModel(parent), m_source(source)
{
    setSourceModel(source);
    // New and changed items take their place in the chosen order.
    setDynamicSortFilter(true);
}

void DatabaseSortModel::sort(int column, Qt::SortOrder order)
{
    m_requestedColumn = column;
    m_requestedOrder = order;
    const bool needsValues = column == DatabaseItemModel::textColumn || column == DatabaseItemModel::textLengthColumn;
    if (!needsValues || m_source->hasSortValues()) {
        sortWithValuesAtHand(column, order);
        Q_EMIT sorted();
        return;
    }
    QPointer<DatabaseSortModel> self(this);
    m_source->loadSortValues([self, column, order] {
        // A later request has taken over; it sorts when its own values are there.
        if (!self || self->m_requestedColumn != column || self->m_requestedOrder != order)
            return;
        QElapsedTimer timer;
        timer.start();
        self->sortWithValuesAtHand(column, order);
        log().debug("Sorted %1 rows in %2 ms", self->rowCount(), timer.elapsed());
        Q_EMIT self->sorted();
    });
}

void DatabaseSortModel::sortWithValuesAtHand(int column, Qt::SortOrder order)
{
    // A whole sort compares each row many times: the rows' numbers sit side by side, so comparing them does not
    // chase each row's values through memory.
    const int rows = m_source->rowCount();
    if (column == DatabaseItemModel::textLengthColumn || column == DatabaseItemModel::textColumn) {
        m_numbersByRow.resize(size_t(rows));
        for (int row = 0; row < rows; ++row) {
            const DatabaseItemModel::SortValues &values = m_source->sortValues(row);
            if (column == DatabaseItemModel::textLengthColumn) {
                m_numbersByRow[size_t(row)] = values.textLength;
            } else if (values.textRank >= 0) {
                m_numbersByRow[size_t(row)] = values.textRank;
            } else {
                // Ranks of different reads do not compare: this sort compares keys.
                m_numbersByRow.clear();
                break;
            }
        }
    }
    QSortFilterProxyModel::sort(column, order);
    // Later changes move source rows; single rows then look their values up.
    m_numbersByRow.clear();
}

bool DatabaseSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (!m_numbersByRow.empty() && size_t(left.row()) < m_numbersByRow.size() &&
        size_t(right.row()) < m_numbersByRow.size())
        return m_numbersByRow[size_t(left.row())] < m_numbersByRow[size_t(right.row())];
    switch (left.column()) {
    case DatabaseItemModel::textColumn:
        return m_source->sortValues(left.row()).textKey.compare(m_source->sortValues(right.row()).textKey) < 0;
    case DatabaseItemModel::textLengthColumn:
        return m_source->sortValues(left.row()).textLength < m_source->sortValues(right.row()).textLength;
    default:
        // The source rows are newest first.
        return left.row() > right.row();
    }
}
