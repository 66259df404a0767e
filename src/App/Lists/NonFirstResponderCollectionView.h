#pragma once
// The lists bar's row of tabs: a single-row QListView that scrolls sideways and never takes the keyboard, so
// typing stays with the item list. A vertical mouse wheel moves it sideways; touchpads scroll it as usual. Its
// drags and drops are handed to the bar.
#include <QListView>
#include <functional>

class QDropEvent;

class NonFirstResponderCollectionView : public QListView
{
    Q_OBJECT
public:
    enum class ScrollPosition
    {
        none,
        centeredHorizontally,
    };

    // How far one notch of a mouse wheel moves the row, in pixels; a notch turned up moves toward the start.
    static constexpr double wheelStep = 10.0;
    // The horizontal offset a mouse-wheel turn of delta notches leads to from x, kept within [minimum, maximum].
    static int wheelScrollTarget(int x, double delta, int minimum, int maximum);

    explicit NonFirstResponderCollectionView(QWidget *parent = nullptr);

    // Selects exactly this row (making it current), scrolls as asked and, when asked, reports it like a
    // selection the user made. A row outside the model does nothing.
    void selectItemManually(int row, ScrollPosition scrollPosition, bool notifyDelegate);
    // The selected row, -1 when none.
    int selectedRow() const;
    void deselectAll();
    // Runs work that changes the rows or the selection without reporting selection changes (the view moves the
    // selection by itself when the selected row goes away).
    void withoutSelectionReports(const std::function<void()> &work);

    // Dragging, answered by the bar: the start of a drag of a tab (the left button drags; the row pressed), whether
    // a drag that enters may drop somewhere here, what it may do where it now is and what the drop did (no action:
    // it may not drop there, or the drop was refused), and the drag leaving. Unset, nothing drags or drops.
    std::function<void(int row)> onStartDrag;
    std::function<bool(const QDropEvent *event)> onDragEnter;
    std::function<Qt::DropAction(const QDropEvent *event)> onValidateDrop;
    std::function<Qt::DropAction(const QDropEvent *event)> onAcceptDrop;
    std::function<void()> onDragLeave;

Q_SIGNALS:
    // The user chose a tab, or selectItemManually was asked to report.
    void didSelectItem(int row);
    // A right click on a tab; the bar shows its menu.
    void contextMenuRequestedForRow(int row, const QPoint &globalPosition);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void mousePressEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    int m_quietSelection = 0;
    int m_pressedRow = -1;
    bool m_pressedWithLeftButton = false;
};
