#pragma once
// The item list's view: a QListView that keeps keyboard focus while the user moves through the items and turns
// key presses into six item-list callbacks (typing starts a search, optional vim letters move, Return, Space and
// Delete act on the selection). Keys are read as the application stores them: macOS virtual key codes and
// modifier masks through the key table.
#include "App/Panel/WindowViewModel.h"

#include <QListView>
#include <functional>
#include <optional>

class QDropEvent;
class QKeyEvent;

class FirstResponderCollectionView : public QListView
{
    Q_OBJECT
public:
    // One key press as the key handling sees it.
    struct KeyPress
    {
        quint64 modifierFlags = 0;         // device-independent modifier bits only
        std::optional<QString> characters; // the characters ignoring modifiers (Shift still applies)
        int keyCode = -1;                  // virtual key code, -1 when the key table has no entry
    };
    static KeyPress keyPress(const QKeyEvent *event);

    enum class ScrollPosition
    {
        none,
        centeredVertically,
    };

    // The character the keypad's Enter key produces.
    static const QString keypadAreaEnterChar;

    explicit FirstResponderCollectionView(QWidget *parent = nullptr);

    std::function<void()> onDeleteAction;
    std::function<void()> onSpaceAction;
    std::function<void()> onReturnAction;
    std::function<void(WindowViewModel::SelectionTarget)> onSelectItemAction;
    std::function<void(WindowViewModel::SelectionTarget)> onSelectListAction;
    std::function<void(const std::optional<QString> &)> onEnterSearchAction;
    // Dragging: the start of a drag of the selected rows, and whether a drag entering or moving over the view
    // may drop (answering the action to show) and the drop itself. Unset, the view's own handling applies.
    std::function<void(Qt::DropActions supportedActions)> onStartDrag;
    std::function<bool(QDropEvent *event)> onValidateDrop;
    std::function<void(QDropEvent *event)> onAcceptDrop;
    // The standard copy key (Ctrl+C): the list's own copy would put the rows' shown text on the clipboard.
    std::function<void()> onCopyAction;

    // Adds one row to the selection (making it the current row) and, when asked, reports it as a selection
    // the user made. A row outside the model does nothing.
    void selectItemManually(int row, ScrollPosition scrollPosition, bool notifyDelegate);
    // Repaints the rows so they show their selection state.
    void highlightItems(const QList<int> &rows);
    // Changes the selection without reporting it (restoring a selection after the rows changed).
    void selectQuietly(const QItemSelection &selection, QItemSelectionModel::SelectionFlags flags);
    // Runs work that changes the model or the selection without reporting selection changes.
    void withoutSelectionReports(const std::function<void()> &work);

    // The selected rows in ascending order.
    QList<int> selectedRows() const;

    // Margins around the scrolling content (the header above it, the side margins).
    void setContentMargins(const QMargins &margins) { setViewportMargins(margins); }

    // Home and End: the top of the content (below the top inset) and its bottom.
    void scrollToTop();
    void scrollToBottom();

Q_SIGNALS:
    // A selection change made by the user or by selectItemManually with notifyDelegate; count is the number of
    // rows passed in.
    void didSelectItems(int count);
    void didDeselectItems(int count);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void handleKeyPress(QKeyEvent *event, const KeyPress &key);
    void inheritedKeyPress(QKeyEvent *event);
    bool hasSelection() const;

    int m_quietSelection = 0;
};
