/*
 * Turns a list view into a horizontal strip with its own rules for selection, wheel and dragging.
 * Selection changes arrive in selectionChanged(), which emits didSelectItem() unless
 * m_quietSelection is above zero; methods that change the selection silently raise that counter
 * around the change. mousePressEvent() records the press that startDrag() needs later. Drags over
 * the strip are answered by the callbacks, and while the one that judges a drop is unset, the drop
 * is refused.
 */
#include "App/Lists/NonFirstResponderCollectionView.h"

#include "Platform/Logger.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("PasteListView"));
    return log;
}
} // namespace

int NonFirstResponderCollectionView::wheelScrollTarget(int x, double delta, int minimum, int maximum)
{
    // Fractions of a notch count, so rounding waits until the end. From x = 40 one notch up gives
    // 40 - 10 = 30 and one and a half down give 55; from x = 4 one notch up gives -6, which a
    // minimum of 0 turns into 0.
    const double target = x + delta * -wheelStep;
    return int(std::lround(std::min(std::max(target, double(minimum)), double(maximum))));
}

NonFirstResponderCollectionView::NonFirstResponderCollectionView(QWidget *parent) : QListView(parent)
{
    // A click on a tab leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // wheelScrollTarget() counts in pixels; in the per-item mode the scroll bar's value would
    // count tabs instead.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The hidden scroll bar still holds the range and position that wheelEvent() reads and sets.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // The header shows through. Only the background roles are set, so the rest of the palette keeps following the
    // application's (a style sheet would hold the whole palette as it was, also after a switch to a dark one).
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    transparent.setColor(QPalette::Window, Qt::transparent);
    setPalette(transparent);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

void NonFirstResponderCollectionView::selectItemManually(int row, ScrollPosition scrollPosition, bool notifyDelegate)
{
    // With three rows, 0 to 2 pass; -1 and 3 are ignored, and nothing is reported for them.
    if (!model() || !selectionModel() || row < 0 || row >= model()->rowCount(rootIndex()))
        return;
    const QModelIndex index = model()->index(row, 0, rootIndex());
    // The change itself stays quiet, so didSelectItem() is emitted once at most, by the request
    // below. That also reports a row that was selected already, for which the selection model
    // would signal no change.
    ++m_quietSelection;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    --m_quietSelection;
    if (scrollPosition == ScrollPosition::centeredHorizontally)
        scrollTo(index, QAbstractItemView::PositionAtCenter);
    update(index);
    if (notifyDelegate)
        Q_EMIT didSelectItem(row);
    logger().debug(u"selectItemManually at indexPath %1-%2", 0, row);
}

int NonFirstResponderCollectionView::selectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void NonFirstResponderCollectionView::deselectAll()
{
    if (!selectionModel())
        return;
    ++m_quietSelection;
    // Only the selection goes; the current index stays where it was.
    selectionModel()->clearSelection();
    --m_quietSelection;
}

void NonFirstResponderCollectionView::withoutSelectionReports(const std::function<void()> &work)
{
    // A counter and not a flag, so calls can nest: when an inner one ends, the count is still
    // above zero and the outer one stays quiet.
    ++m_quietSelection;
    work();
    --m_quietSelection;
}

void NonFirstResponderCollectionView::wheelEvent(QWheelEvent *event)
{
    // A mouse wheel sends whole notches without a phase; touchpads send pixel deltas in phases and keep the
    // standard handling.
    const bool mouseWheel = event->phase() == Qt::NoScrollPhase && event->pixelDelta().isNull();
    // Qt gives the angle in eighths of a degree, 120 for a usual notch of 15 degrees. A finer
    // wheel that sends 60 makes half a notch, which is 5 pixels.
    const double notches = event->angleDelta().y() / 120.0;
    // A purely sideways turn has no vertical angle and goes to the standard handling as well.
    if (!mouseWheel || event->angleDelta().y() == 0) {
        QListView::wheelEvent(event);
        return;
    }
    QScrollBar *bar = horizontalScrollBar();
    bar->setValue(wheelScrollTarget(bar->value(), notches, bar->minimum(), bar->maximum()));
    event->accept();
}

void NonFirstResponderCollectionView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) {
        // Ignored, the event goes on to the parent widget, which can answer a click beside the
        // tabs.
        event->ignore();
        return;
    }
    Q_EMIT contextMenuRequestedForRow(index.row(), event->globalPos());
    event->accept();
}

QItemSelectionModel::SelectionFlags NonFirstResponderCollectionView::selectionCommand(const QModelIndex &index,
                                                                                      const QEvent *event) const
{
    // A click chooses one tab; nothing (no modifier, no click beside the tabs) leaves the bar without one.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    // A press with another button leaves the selection alone, so opening a tab's menu does not
    // switch to that tab.
    if (event && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return QItemSelectionModel::NoUpdate;
    }
    return QItemSelectionModel::ClearAndSelect;
}

void NonFirstResponderCollectionView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QListView::selectionChanged(selected, deselected);
    // An empty selected part means that a row was only deselected, which is no choice of a tab.
    if (m_quietSelection > 0 || selected.indexes().isEmpty())
        return;
    Q_EMIT didSelectItem(selected.indexes().first().row());
}

void NonFirstResponderCollectionView::mousePressEvent(QMouseEvent *event)
{
    // startDrag() is told neither the position nor the button, so both are remembered here, with
    // -1 for a press beside the tabs.
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressedRow = index.isValid() ? index.row() : -1;
    m_pressedWithLeftButton = event->button() == Qt::LeftButton;
    QListView::mousePressEvent(event);
}

void NonFirstResponderCollectionView::startDrag(Qt::DropActions)
{
    // Only a tab pressed with the left button moves; a right button opens its menu.
    if (!onStartDrag || !m_pressedWithLeftButton || m_pressedRow < 0)
        return;
    const int row = m_pressedRow;
    // Cleared before the callback runs, so one press starts one drag at most; the next press sets
    // it again.
    m_pressedRow = -1;
    onStartDrag(row);
}

void NonFirstResponderCollectionView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!onDragEnter || !onDragEnter(event)) {
        event->ignore();
        return;
    }
    // The move event that follows at once says whether it may drop where it is.
    event->acceptProposedAction();
}

void NonFirstResponderCollectionView::dragMoveEvent(QDragMoveEvent *event)
{
    const QPoint position = event->position().toPoint();
    // In a viewport 300 pixels wide with a margin of 16, the scrolling starts for x below 16 or
    // above 283.
    const QRect area = viewport()->rect();
    // Near an end the row scrolls on, so that tabs out of sight can be reached.
    if (position.x() < area.left() + autoScrollMargin() || position.x() > area.right() - autoScrollMargin())
        startAutoScroll();
    // Asked after the scrolling has started, so a place near an end that refuses the drop still
    // scrolls.
    const Qt::DropAction action = onValidateDrop ? onValidateDrop(event) : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The callback may choose another action than the proposed one, so the action is set before
    // accepting.
    event->setDropAction(action);
    event->accept();
}

void NonFirstResponderCollectionView::dragLeaveEvent(QDragLeaveEvent *event)
{
    // The base class is not called here, so its scroll timer has to be stopped by hand or the row
    // would move on after the drag has left.
    stopAutoScroll();
    if (onDragLeave)
        onDragLeave();
    event->accept();
}

void NonFirstResponderCollectionView::dropEvent(QDropEvent *event)
{
    stopAutoScroll();
    // The callback performs the drop; the action it returns is handed on to the source of the
    // drag.
    const Qt::DropAction action = onAcceptDrop ? onAcceptDrop(event) : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}
