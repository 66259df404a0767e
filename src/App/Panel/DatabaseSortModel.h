#pragma once
// The order of the list table's rows: by Text (numbers by value, case ignored), by Timestamp or by Text Length,
// either way. Sorting by a column whose values are not read yet waits for them without holding the window up.
#include "App/Panel/DatabaseItemModel.h"

#include <QSortFilterProxyModel>
#include <vector>

class DatabaseSortModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit DatabaseSortModel(DatabaseItemModel *source, QObject *parent = nullptr);

    DatabaseItemModel *itemModel() const { return m_source; }
    // The column and order asked for last; the rows follow once sorted() was sent.
    int requestedColumn() const { return m_requestedColumn; }
    Qt::SortOrder requestedOrder() const { return m_requestedOrder; }

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

Q_SIGNALS:
    // The rows are in the order asked for last.
    void sorted();

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // Sorts with the sort values of every source row at hand.
    void sortWithValuesAtHand(int column, Qt::SortOrder order);

    DatabaseItemModel *m_source;
    // During a whole sort by Text or Text Length: what each source row sorts by.
    std::vector<qint64> m_numbersByRow;
    int m_requestedColumn = -1;
    Qt::SortOrder m_requestedOrder = Qt::AscendingOrder;
};
