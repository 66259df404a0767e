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
        QSortFilterProxyModel::sort(column, order);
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
        self->QSortFilterProxyModel::sort(column, order);
        log().debug("Sorted %1 rows in %2 ms", self->rowCount(), timer.elapsed());
        Q_EMIT self->sorted();
    });
}

bool DatabaseSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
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
