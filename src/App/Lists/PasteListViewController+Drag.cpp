// The lists bar as a drag source (its tabs, to reorder the lists) and a drop destination (its tabs, and items of
// the item list onto a normal list's tab).
#include "App/Lists/PasteListDrag.h"
#include "App/Lists/PasteListModel.h"
#include "App/Lists/PasteListViewController.h"
#include "App/Panel/PasteItemDrag.h"
#include "Platform/Dispatch.h"
#include "Platform/Logger.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/StoreError.h"

#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>

namespace {
const Logger &dragLog()
{
    static Logger log(QStringLiteral("PasteListView"));
    return log;
}
} // namespace

// Routes the view's drag events to methods that take only the data, the source and a viewport
// position. The callbacks hold this controller unguarded, so the view must not call them once it
// is gone.
void PasteListViewController::setUpDragAndDrop()
{
    NonFirstResponderCollectionView *view = m_collectionView;
    view->setDragEnabled(true);
    view->setAcceptDrops(true);
    view->viewport()->setAcceptDrops(true);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->onStartDrag = [this](int row) { startTabDrag(row); };
    view->onDragEnter = [this](const QDropEvent *event) { return canTakeDrag(event->mimeData(), event->source()); };
    view->onValidateDrop = [this](const QDropEvent *event) {
        return validateDrop(event->mimeData(), event->source(), event->position().toPoint());
    };
    view->onAcceptDrop = [this](const QDropEvent *event) {
        return acceptDrop(event->mimeData(), event->source(), event->position().toPoint());
    };
    view->onDragLeave = [this] { draggingExited(); };
}

bool PasteListViewController::canDragTab(int row) const
{
    // Row 0 keeps its place, matching the drag flag in PasteListModel::flags; a row whose list is
    // gone cannot be dragged either.
    return row > 0 && pasteList(row);
}

std::unique_ptr<QMimeData> PasteListViewController::tabMimeData(int row) const
{
    PasteList *list = pasteList(row);
    if (!list)
        return nullptr;
    auto mime = std::make_unique<QMimeData>();
    // Only the id travels, not the row, because rows can shift while the drag is under way.
    mime->setData(PasteListDrag::listMimeType(), PasteListDrag::listPayload(list->objectID()));
    return mime;
}

void PasteListViewController::startTabDrag(int row)
{
    if (!canDragTab(row))
        return;
    std::unique_ptr<QMimeData> mime = tabMimeData(row);
    if (!mime)
        return;
    const QRect tab = m_collectionView->visualRect(m_model->index(row));
    auto *drag = new QDrag(m_collectionView);
    // The drag takes ownership of the data.
    drag->setMimeData(mime.release());
    // The picture must be taken before beginTabDrag, since the delegate paints nothing for a
    // hidden tab.
    drag->setPixmap(m_collectionView->viewport()->grab(tab));
    const QPoint pointer = m_collectionView->viewport()->mapFromGlobal(QCursor::pos()) - tab.topLeft();
    // The pointer may have left the tab before the drag started; on a tab 80 px wide, an x of 95
    // becomes 80.
    drag->setHotSpot(QPoint(std::clamp(pointer.x(), 0, tab.width()), std::clamp(pointer.y(), 0, tab.height())));
    beginTabDrag(row);
    // exec returns only when the drag is over, and the validate and accept callbacks run
    // meanwhile. The controller may be destroyed during that time, so it is checked before
    // endTabDrag touches it.
    QPointer<PasteListViewController> self(this);
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    if (self)
        endTabDrag();
}

void PasteListViewController::beginTabDrag(int row)
{
    PasteList *list = pasteList(row);
    if (!list)
        return;
    m_draggingListID = list->objectID();
    // Cleared for each drag, or an earlier drop would keep endTabDrag from putting back the
    // preview of this one.
    m_droppedHere = false;
    m_model->setHiddenID(m_draggingListID);
}

// Ends the drag state whatever the outcome. After a drop accepted on this bar the preview already
// shows the tab in its new place, so the rows are left alone.
void PasteListViewController::endTabDrag()
{
    m_model->setHiddenID(ObjectID());
    m_draggingListID = ObjectID();
    if (m_droppedHere)
        return;
    // The preview goes back; a drop on another window's bar changes the store, and the tabs follow it.
    m_collectionView->withoutSelectionReports(
        [this] { m_model->setObjectIDs(fetchedResultsController()->fetchedObjectIDs().toList()); });
}

// Data offering the item type is judged by that alone, even if it carries a list as well. Without
// a source both kinds are refused.
bool PasteListViewController::canTakeDrag(const QMimeData *mimeData, const QObject *source) const
{
    if (!mimeData || !source)
        return false;
    if (mimeData->hasFormat(PasteItemDrag::itemMimeType()))
        return PasteItemDrag::parseItemPayload(mimeData->data(PasteItemDrag::itemMimeType())).has_value();
    return PasteListDrag::draggedListID(mimeData, source).has_value();
}

int PasteListViewController::tabAt(const QPoint &position) const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // The shape the delegate draws, so the gap between two tabs belongs to neither.
        const QRect tab = m_collectionView->visualRect(m_model->index(row)).adjusted(1, 1, -1, -1);
        if (tab.contains(position))
            return row;
    }
    return -1;
}

// Looks at x only and answers the first tab whose right edge has not been passed, so a gap belongs
// to the tab after it. With tabs at 0 to 73 and 80 to 149, x 76 gives 1 and x 200 gives 2, the row
// count, meaning past the last tab.
int PasteListViewController::dropPositionAt(const QPoint &position) const
{
    const int count = m_model->rowCount();
    for (int row = 0; row < count; ++row) {
        if (position.x() <= m_collectionView->visualRect(m_model->index(row)).right())
            return row;
    }
    return count;
}

PasteList *PasteListViewController::itemDropTarget(const QMimeData *mimeData, const QObject *source,
                                                   const QPoint &position) const
{
    if (!canTakeDrag(mimeData, source) || !mimeData->hasFormat(PasteItemDrag::itemMimeType()))
        return nullptr;
    // Refuses both -1, no tab under the pointer, and 0, the All list.
    const int row = tabAt(position);
    if (row <= 0)
        return nullptr;
    PasteList *list = pasteList(row);
    return list && list->listType() == PasteList::normalListType ? list : nullptr;
}

// Answers a hover and also updates the bar: items highlight the tab that would take them, while a
// tab dragged from this bar is moved in the model as a preview. The store is not touched.
Qt::DropAction PasteListViewController::validateDrop(const QMimeData *mimeData, const QObject *source,
                                                     const QPoint &position)
{
    if (mimeData && mimeData->hasFormat(PasteItemDrag::itemMimeType())) {
        // Cleared on each call, so the border leaves a tab as soon as the pointer does, even when
        // the new place is refused.
        m_model->clearHighlights();
        PasteList *list = itemDropTarget(mimeData, source, position);
        dragLog().debug("validate items drop over tab %1: %2", tabAt(position), list ? "taken" : "refused");
        if (!list)
            return Qt::IgnoreAction;
        m_model->setHighlighted(m_model->row(list->objectID()), true);
        return Qt::CopyAction;
    }
    const std::optional<ObjectID> dragged = PasteListDrag::draggedListID(mimeData, source);
    if (!dragged)
        return Qt::IgnoreAction;
    const int target = dropPositionAt(position);
    dragLog().debug("validate list drop, proposed drop IndexPath: %1", target);
    // Position 0 would displace the All list, and the row count means the empty space after the
    // last tab.
    if (target <= 0 || target >= m_model->rowCount())
        return Qt::IgnoreAction;
    // A tab from another window's bar moves on the drop, with no preview here.
    if (m_draggingListID.isNull() || *dragged != m_draggingListID)
        return Qt::MoveAction;
    const int current = m_model->row(m_draggingListID);
    if (current < 0 || current == target)
        return Qt::MoveAction;
    // The preview moves the tab only once the pointer would be over it afterwards, so that tabs of different
    // widths do not swap back and forth under a pointer that stays.
    const QRect over = m_collectionView->visualRect(m_model->index(target));
    const int width = m_collectionView->visualRect(m_model->index(current)).width();
    // Take a 40 px tab moving right past one at 140 to 239: it moves once x exceeds 239 - 40 =
    // 199, and then covers 200 to 239, under the pointer. Moving left past a tab that starts at
    // 100, it waits for x below 140 and then covers 100 to 139.
    const bool settles = target > current ? position.x() > over.right() - width : position.x() < over.left() + width;
    if (settles) {
        m_collectionView->withoutSelectionReports([&] { m_model->moveRow(current, target); });
        // Laid out at once, so the next hover is measured against the tabs in their new order.
        m_collectionView->doItemsLayout();
    }
    return Qt::MoveAction;
}

// Checks everything again at the drop instead of relying on the last validateDrop, since lists and
// items may have changed in between.
Qt::DropAction PasteListViewController::acceptDrop(const QMimeData *mimeData, const QObject *source,
                                                   const QPoint &position)
{
    if (mimeData && mimeData->hasFormat(PasteItemDrag::itemMimeType())) {
        PasteList *list = itemDropTarget(mimeData, source, position);
        m_model->clearHighlights();
        if (!list || !m_windowViewModel)
            return Qt::IgnoreAction;
        // itemDropTarget has already required this payload to parse, so the empty fallback below
        // is only a precaution.
        const std::optional<QList<ObjectID>> dragged =
            PasteItemDrag::parseItemPayload(mimeData->data(PasteItemDrag::itemMimeType()));
        QList<ObjectID> ids;
        try {
            // Items deleted since the drag began (by another process, by sync) are no longer there to move.
            for (const ObjectID &id : dragged.value_or(QList<ObjectID>()))
                if (auto *item = m_context->existingObject<PasteItem>(id); item && !item->isDeleted())
                    ids.append(id);
        } catch (const StoreError &error) {
            dragLog().error("Reading the dropped items failed: %1", error.message());
        }
        // Nothing left to add refuses the drop, so the signal is never sent with an empty list.
        if (ids.isEmpty())
            return Qt::IgnoreAction;
        dragLog().debug("Drop %1 items on a list", ids.size());
        Q_EMIT m_windowViewModel->addItemsToList(ids, list);
        return Qt::CopyAction;
    }
    const std::optional<ObjectID> dragged = PasteListDrag::draggedListID(mimeData, source);
    if (!dragged)
        return Qt::IgnoreAction;
    // This applies to a tab of this bar too, although its target comes from the preview: released
    // over the first tab or past the last, it is refused and endTabDrag restores the order.
    const int pointed = dropPositionAt(position);
    if (pointed <= 0 || pointed >= m_model->rowCount())
        return Qt::IgnoreAction;
    // A drag of this bar drops where its preview shows it; one from another bar at the tab under the pointer.
    const int target = *dragged == m_draggingListID ? m_model->row(*dragged) : pointed;
    // row gives -1 for a list no longer shown, which moveList refuses.
    if (!moveList(*dragged, target))
        return Qt::IgnoreAction;
    // Set only after moveList has accepted, and only for this bar's own tab; for one from another
    // bar, that bar's controller ends the drag.
    if (*dragged == m_draggingListID)
        m_droppedHere = true;
    return Qt::MoveAction;
}

void PasteListViewController::draggingExited()
{
    // A tab preview stays as it is until the drag returns or endTabDrag runs.
    m_model->clearHighlights();
}

// Moves a list within the stored order and renumbers the weights to match. It starts from the
// fetched ids, not the model's rows, which may be showing a preview. All lists are loaded before
// any weight changes, so a failed read or a deleted list leaves every weight as it was.
bool PasteListViewController::moveList(const ObjectID &id, int position)
{
    QList<ObjectID> order = fetchedResultsController()->fetchedObjectIDs().toList();
    const int from = int(order.indexOf(id));
    if (from < 0 || position <= 0 || position >= order.size())
        return false;
    // With All, A, B, C, moving C to 1 gives All, C, A, B, so C gets weight 1, A 2 and B 3.
    order.move(from, position);
    QList<PasteList *> lists;
    for (const ObjectID &listID : std::as_const(order)) {
        PasteList *list = nullptr;
        try {
            list = m_context->existingObject<PasteList>(listID);
        } catch (const StoreError &error) {
            dragLog().error("Reading the lists failed: %1", error.message());
            return false;
        }
        // The lists changed under the drag; the next drag sees them as they are.
        if (!list || list->isDeleted())
            return false;
        lists.append(list);
    }
    for (int i = 0; i < lists.size(); ++i) {
        // A list with weight -1 keeps it but still uses up its index, so the numbers of the lists
        // after it do not close up.
        if (lists.at(i)->sortWeight() == -1)
            continue;
        lists.at(i)->setSortWeight(qint16(i));
        lists.at(i)->markModified();
    }
    try {
        m_context->save();
    } catch (const StoreError &error) {
        // The drop is still being answered; the alert waits until it is over.
        saveFailed(error.message(), true);
    }
    // True means the new weights are set in the context; a failed save has been passed to
    // saveFailed and does not turn the answer into a refusal.
    return true;
}
