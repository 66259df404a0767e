/*
 * Keeps the bar's order as ids and looks a list up in the context whenever its name is needed, so
 * no row holds a pointer to a list that may disappear. The highlight and hidden marks are kept by
 * id too and so follow a tab when rows move. moveRow changes only the shown order; a later
 * setObjectIDs with the stored order undoes it.
 */
#include "App/Lists/PasteListModel.h"

#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/StoreError.h"

PasteListModel::PasteListModel(ManagedObjectContext *context, QObject *parent)
    : QAbstractListModel(parent), m_context(context)
{}

int PasteListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

PasteList *PasteListModel::pasteList(int row) const
{
    if (row < 0 || row >= m_ids.size() || !m_context)
        return nullptr;
    try {
        // The cast turns an object of another entity into null, and a list already marked deleted
        // counts as gone too.
        auto *list = dynamic_cast<PasteList *>(m_context->existingObject(m_ids.at(row)));
        return list && !list->isDeleted() ? list : nullptr;
    } catch (const StoreError &) {
        return nullptr;
    }
}

QVariant PasteListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_ids.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        PasteList *list = pasteList(index.row());
        return list ? list->name() : QString();
    }
    case ObjectIDRole:
        return QVariant::fromValue(m_ids.at(index.row()));
    case HighlightedRole:
        return m_highlighted.contains(m_ids.at(index.row()));
    case HiddenRole:
        return !m_hiddenID.isNull() && m_ids.at(index.row()) == m_hiddenID;
    default:
        return {};
    }
}

Qt::ItemFlags PasteListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // The first tab, the All list, keeps its place.
    if (index.isValid() && index.row() > 0)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

void PasteListModel::setObjectIDs(const QList<ObjectID> &ids, const QList<ObjectID> &updatedIDs)
{
    const QSet<ObjectID> wanted(ids.begin(), ids.end());
    // Going from the last row up keeps the indexes still to be visited valid after a removal.
    // Dropping the highlight as well means an id that comes back later starts unmarked.
    for (int row = int(m_ids.size()) - 1; row >= 0; --row) {
        if (wanted.contains(m_ids.at(row)))
            continue;
        beginRemoveRows({}, row, row);
        m_highlighted.remove(m_ids.at(row));
        m_ids.removeAt(row);
        endRemoveRows();
    }
    // The rows left keep their order relative to each other only where the new order does; each position is
    // filled by moving the wanted row there or by inserting it.
    for (int target = 0; target < ids.size(); ++target) {
        const ObjectID &id = ids.at(target);
        if (target < m_ids.size() && m_ids.at(target) == id)
            continue;
        // Rows before target are final, so the search starts there. From A, B, C to C, A, B, C is
        // found at 2 and moved to 0, after which A and B already match.
        const int current = int(m_ids.indexOf(id, target));
        if (current < 0) {
            beginInsertRows({}, target, target);
            m_ids.insert(target, id);
            endInsertRows();
            continue;
        }
        // Here current is greater than target, so target is already the row to go before and needs
        // no correction as in moveRow.
        beginMoveRows({}, current, current, {}, target);
        m_ids.move(current, target);
        endMoveRows();
    }
    for (const ObjectID &id : updatedIDs) {
        const int at = row(id);
        if (at >= 0)
            Q_EMIT dataChanged(index(at), index(at));
    }
}

void PasteListModel::setHighlighted(int row, bool highlighted)
{
    if (row < 0 || row >= m_ids.size())
        return;
    const ObjectID &id = m_ids.at(row);
    if (highlighted == m_highlighted.contains(id))
        return;
    if (highlighted)
        m_highlighted.insert(id);
    else
        m_highlighted.remove(id);
    Q_EMIT dataChanged(index(row), index(row), {HighlightedRole});
}

void PasteListModel::clearHighlights()
{
    for (int row = 0; row < m_ids.size(); ++row)
        setHighlighted(row, false);
}

void PasteListModel::setHiddenID(const ObjectID &id)
{
    // Read before the id is replaced, so that the tab shown again repaints as well as the one now
    // hidden.
    const int before = row(m_hiddenID);
    m_hiddenID = id;
    for (const int at : {before, row(id)})
        if (at >= 0)
            Q_EMIT dataChanged(index(at), index(at), {HiddenRole});
}

void PasteListModel::moveRow(int from, int to)
{
    const int count = int(m_ids.size());
    // Equal rows must stop here, because beginMoveRows rejects a move of a row onto itself.
    if (from < 0 || to < 0 || from >= count || to >= count || from == to)
        return;
    // Qt names the destination as the row the moved one goes before, counted before the move.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // QList::move wants the final position instead: moving row 1 to 3 passes 4 above and 3 here,
    // while moving 3 to 1 passes 1 to both.
    m_ids.move(from, to);
    endMoveRows();
}
