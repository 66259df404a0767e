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
    const bool needsValues = column == DatabaseItemModel::textColumn || column == DatabaseItemModel::textLengthColumn;
    if (needsValues) {
        m_valuesByRow.resize(size_t(m_source->rowCount()));
        for (int row = 0; row < m_source->rowCount(); ++row)
            m_valuesByRow[size_t(row)] = &m_source->sortValues(row);
    }
    QSortFilterProxyModel::sort(column, order);
    // Later changes move source rows; single rows then look their values up.
    m_valuesByRow.clear();
}

bool DatabaseSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    auto values = [this](int row) -> const DatabaseItemModel::SortValues & {
        if (size_t(row) < m_valuesByRow.size())
            return *m_valuesByRow[size_t(row)];
        return m_source->sortValues(row);
    };
    switch (left.column()) {
    case DatabaseItemModel::textColumn:
        return values(left.row()).textKey.compare(values(right.row()).textKey) < 0;
    case DatabaseItemModel::textLengthColumn:
        return values(left.row()).textLength < values(right.row()).textLength;
    default:
        // The source rows are newest first.
        return left.row() > right.row();
    }
}
