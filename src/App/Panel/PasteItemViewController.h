#pragma once
// The item list of a panel window: the list (or grid) of the stored items that the selected list and the
// search text select, newest first, kept in step with the store by a live query, with the selection, its
// keyboard moves, the copy and paste requests and a bottom bar with the item count. Every panel window has its
// own, bound to the one shared WindowViewModel; a command on the shared state acts on the item list of the
// window that has the keyboard.
#include "App/Panel/FirstResponderCollectionView.h"
#include "App/Panel/PasteItemMenu.h"
#include "App/Panel/QuickPreviewPopover.h"
#include "App/Panel/WindowViewModel.h"
#include "Platform/Dispatch.h"
#include "Platform/SharingService.h"
#include "TavrelinKit/FetchedResultsController.h"
#include "TavrelinKit/PasteListStyle.h"

#include <QMap>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class ItemBaseCell;
class QDropEvent;
class PasteItemViewModel;
class QKeyEvent;
class QMimeData;
class QUndoStack;
class QuickInsertLabelPainter;
class ManagedObjectContext;
class PasteItemModel;
class QLabel;
class QMenu;
class QProgressBar;
struct Notification;
class QSlider;
class QToolButton;

// The list's margins: top, left, bottom, right.
struct EdgeInsets
{
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const EdgeInsets &, const EdgeInsets &) = default;
};

class PasteItemViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kCellHeight = 80.0;
    static constexpr double kCellLineSpace = 10.0;
    // The bottom bar's offset from the view's bottom edge, shown and hidden.
    static constexpr double kBottomBarShown = 0.0;
    static constexpr double kBottomBarHidden = -30.0;

    explicit PasteItemViewController(QWidget *parent = nullptr);
    ~PasteItemViewController() override;

    // Both set by the creator before the view is first touched.
    ManagedObjectContext *context = nullptr;
    WindowViewModel *windowViewModel = nullptr;

    // Builds the view, fetches and shows the first items; runs once (also on the first show).
    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_viewLoaded; }

    FirstResponderCollectionView *collectionView() const { return m_collectionView; }
    PasteItemModel *itemModel() const { return m_model; }
    FetchedResultsController *fetchedResultsController();
    PasteListStyle cellStyle() const { return m_cellStyle; }
    EdgeInsets contentInset() const { return m_contentInset; }
    QString itemCountText() const;
    double bottomBarBottomConstant() const { return m_bottomBarBottom; }

    static EdgeInsets makeContentInset(bool isStandaloneWindow, bool hideStatusBar, double scrollerWidth);
    // The style a list starts in: the All list (or none) takes defaultListStyle, another list its own style.
    static PasteListStyle initialCellStyle(const PasteList *list);

    // Fetching.
    void performFetch();
    // Fetches again for the current search text; the first item of the new result becomes the only selection.
    void reloadForQuery();

    // Selection.
    void handleSelectItem(WindowViewModel::SelectionTarget target);
    void selectFirstItem();
    void selectLastItem();
    void selectPreviousItem();
    void selectNextItem();
    // Selects the row that is to carry the selection once the given rows are deleted (rows before deletion).
    void selectAfterDeletion(const QList<int> &rows);
    QList<PasteItem *> selectedPasteItems() const;
    void scroll(WindowViewModel::ScrollDirection direction);
    void hideStatusBar(bool hide, bool animated);

    // Copy and paste requests for the selected items.
    void paste(PreferTextType preferTextType);
    void copy(PreferTextType preferTextType);
    void sendCopyPasteAction(CopyPasteAction::Action action, PreferTextType preferTextType);

    // The image commands of the item menu for the first selected item (PasteItemViewController+Image.cpp).
    // Save Image writes the image in the item's own type to a file the user names; Edit Image opens it in the
    // markup editor and, on Done, stores the result in the item it was opened for.
    void onSaveImage();
    void onEditImage();
    // Opens the item inspector for the first selected item through the shell of this list's window.
    void onInspect();
    // Writes the image file for Save Image; the error text when it fails.
    static std::optional<QString> writeImageFile(const PasteItem *item, const QString &path);
    // Makes (data, type) the item's image with a new 512-pixel thumbnail and the checksum of the data. Does not
    // save; data that is no image changes nothing.
    static void replaceImage(PasteItem *item, const QByteArray &data, const QString &type);
    QWidget *saveImagePanel() const { return m_saveImagePanel; }
    QWidget *editImageWindowController() const { return m_editImageWindowController; }

    // Installs the layout and the cells of a style, shows its symbol on the layout button and stores it for the
    // shown list.
    void changeLayout(PasteListStyle style);
    // The style menu of the layout button (built afresh each time, nothing checked), and popping it up there.
    QMenu *layoutMenu();
    void showLayoutMenu();
    // What choosing a style in that menu does: the style, then the list reloaded at its top with a selection.
    void onChangeLayout(PasteListStyle style);
    // Stores cellStyle for the shown list: defaultListStyle for the All list, else the list's own listStyle.
    void saveLayoutStyle();
    // Reads the setting defaultListStyle; a value that is not a style gives the rich list.
    static PasteListStyle defaultListStyle();
    // The display name of a style.
    static QString styleDescription(PasteListStyle style);
    // The resource of a style's symbol.
    static QString styleIconPath(PasteListStyle style);
    QToolButton *layoutButton() const { return m_layoutButton; }
    QSlider *sizeSlider() const { return m_sizeSlider; }
    QProgressBar *syncProgressIndicator() const { return m_syncProgressIndicator; }
    QToolButton *syncErrorButton() const { return m_syncErrorButton; }
    // Shows the sync state in the bottom bar: busy while syncing, the error button after a failure, nothing while
    // sync is off or no sync server is configured. The engine is the notification's object when there is one.
    void updateSyncIndicator(const Notification *notification = nullptr);
    // Opens the Settings window at its Sync pane, which describes the failure.
    void onClickSyncError();
    ItemBaseCell *cell() const { return m_cell; }

    // Opens the title editor on the selected item's row (the first selected one).
    void beginTitleEditing();
    // The cell's requests: a double click pastes 0.1 s later; the end of title editing gives the keyboard back to
    // the list.
    void didDoubleClickItem();
    void didEndTitleEditing();
    // Stores an edited title on the item with this id; nothing when the item is gone.
    void saveEditedTitle(const ObjectID &id, const QString &title);

    // Quick insert. While the quick-paste modifier is held the visible rows carry the number keys (turnOff hides
    // the labels); a key pastes its row's item alone, the action key does what a right click on it does.
    void toggleQuickInsert(QuickInsertMode mode, bool animated);
    void performQuickInsert(TavrelinKeyCode keyCode);
    void performSelectAction(TavrelinKeyCode keyCode);
    // The rows on screen that take a key, in label order (in the grid row by row, left to right); a row whose
    // bottom edge is not below the threshold line under the top of the visible area takes none.
    QList<int> visibleItemsInOrder() const;
    // The same for rows with these frames in a visible area of this size (its top at 0).
    static QList<int> visibleItemsInOrder(const QList<std::pair<int, QRectF>> &frames, const QSizeF &visibleSize,
                                          PasteListStyle style);
    // Below the visible top by this much, a row's bottom edge takes a key: 2/3 of a cell less the line space.
    static constexpr double quickInsertThreshold = kCellHeight * 2 / 3 - kCellLineSpace;
    // The row each key handed out at the last showing labels.
    const QMap<TavrelinKeyCode, int> &keyCodeIndexPath() const { return m_keyCodeIndexPath; }
    // The right click's selection: the clicked row becomes the selection unless several rows are selected.
    void selectItemForContextMenu(int row);

    // Deletion. In the All list without search text an item that belongs to a list only leaves the All list;
    // every other item is removed from the store. The window's undo stack gets a step that brings them back.
    void deleteSelectedItems();
    // False when nothing was deleted (no item, or a failed save, which is rolled back and shown).
    bool deleteItems(const QList<PasteItem *> &items);
    // The undo stack of the window that shows the list, none when it has none.
    QUndoStack *undoManager() const;

    // Dragging (PasteItemViewController+Drag.cpp). The offer of a drag of these items as they are now; plain
    // text for non-image items when every modifier of plainTextMode is held.
    std::unique_ptr<QMimeData> makeDragMimeData(const QList<PasteItem *> &items) const;
    // Whether a drag may drop on the list: anything but the list's own items.
    bool validateDrop(const QDropEvent *event) const;
    // Stores what a drop from elsewhere offers, as a copy in the application in front, without sound; true when
    // the drop is taken (also when there is no application in front and nothing is stored).
    bool acceptDrop(const QDropEvent *event);
    // The item commands (PasteItemViewController+Actions.cpp): the context menu of a row, the commands it and
    // the window's item keys carry out, and the moves between lists.
    // Builds the menu for a right click on the row (after the selection rule) and pops it up at the point.
    QMenu *showContextMenu(int row, const QPoint &globalPos, Qt::KeyboardModifiers modifiers);
    MenuInput menuInput(int row, Qt::KeyboardModifiers modifiers) const;
    SelectionState selectionState() const;
    // What the Share submenu offers the services: per selected item its link, else its file, else its first
    // stored entry that is not a file address, else all its data; an item whose file is gone is left out.
    QList<SharingItem> sharingItems() const;
    // Whether this list can carry the command out (the windows of some commands come with other parts).
    static bool canPerform(ItemCommand command);
    void performItemCommand(ItemCommand command, int tag = -1);
    // The window's item key (Ctrl+C, Ctrl+V, Ctrl+E, Ctrl+T, Ctrl+O) when validateMenuItem enables it; true
    // when the key was one of them.
    bool handleItemCommandKey(const QKeyEvent *event);
    void onEditText();
    void onEditItem();
    // Opens each selected item's file, else its link; links of other schemes than http, https and mailto,
    // executable files and desktop files only after the user confirmed.
    void onOpenItemWithApp();
    void onShowInFinder();
    // Takes the selected items out of their lists and back into All.
    void removeFromList();
    // Moves the selected items into the normal list at that position.
    void onAddToList(int tag);
    // Moves the items into the list and saves once; false (with the store's error shown) when the save failed.
    bool addItems(const QList<ObjectID> &ids, PasteList *list);
    // The normal lists, fetched order, kept up to date by their own live query.
    FetchedResultsController *normalListFetchedResultsController();
    QList<PasteList *> normalListObjects() const;

    // The quick preview beside the selected item's cell: opened (or moved) for the selection, rebuilt when the
    // selection changes while it is open, and closed.
    void showQuickPreview();
    void updateQuickPreview();
    void closeQuickPreview();
    QuickPreviewPopover *quickPreviewPopover() const { return m_popover; }
    PasteItemViewModel *pasteItemViewModel() const { return m_pasteItemViewModel; }

    // Whether commands of the shared state act on this item list: it belongs to the window that has the
    // keyboard, or, when no item list's window has it, to the visible window used last.
    bool isCommandTarget() const;

Q_SIGNALS:
    // A snapshot of the items has been applied to the list (after the first fetch, a change or a reload).
    void snapshotApplied();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUpViews();
    void setUpDragAndDrop();
    void startItemDrag(Qt::DropActions supportedActions);
    void configureDataSource();
    void bindWindowViewModel();
    void controllerDidChangeContent(const FetchedResultsSnapshot &snapshot);
    void applySnapshot(const FetchedResultsSnapshot &snapshot, const QList<ObjectID> &selectedObjectIDs,
                       bool selectFirst);
    void restoreSelection(const QList<ObjectID> &selectedObjectIDs);
    void selectFirstItemIfNoSelection();
    void setItemCount(qsizetype count);
    // How many items the list shows at once at its size and style.
    int itemsOnScreen() const;
    // The shown ids (not their contents), for following the list in the log.
    void logShownItems() const;
    void updateItemSize();
    void applyContentInset();
    void reportSelection();
    void onPasteItemsWillInsertNewOrUpdateExists(const QList<ObjectID> &objectIDs);
    void onPasteAsPlainText();
    void becomeMostRecent();
    PasteItem *pasteItem(const ObjectID &id) const;
    // The first selected row with its cell's frame on screen; none without a selection or a visible cell.
    std::optional<std::pair<int, QRect>> selectedCell() const;
    void placeQuickPreview(const QRect &cell);
    void setUpQuickInsert();
    bool mayKeepListedItems() const;
    // Delete, Ctrl+Z and Ctrl+Shift+Z while the list has the keyboard; true when the key was one of them.
    bool handleDeletionKey(const QKeyEvent *event);
    // What a right click on the row does: the selection, then the context menu's event.
    void openItemActions(int row);
    // The row of a key when that row is still on screen.
    std::optional<int> displayedRowForKey(TavrelinKeyCode keyCode) const;
    // Saves the list changes, or rolls them back and shows the store's error.
    bool saveListChange();
    void openItem(PasteItem *item);

    bool m_viewLoaded = false;
    PasteListStyle m_cellStyle = PasteListStyle::richList;
    EdgeInsets m_contentInset;
    double m_scrollerWidth = 0;
    double m_bottomBarBottom = kBottomBarShown;
    bool m_animatingDifferences = true;
    // Counts change reports; a queued application that is not the latest is dropped, so an older result
    // never replaces a newer one.
    quint64 m_reportGeneration = 0;
    // Set by a query reload until its result has been applied.
    bool m_reloadingForQuery = false;

    FirstResponderCollectionView *m_collectionView = nullptr;
    PasteItemModel *m_model = nullptr;
    ItemBaseCell *m_cell = nullptr;
    std::unique_ptr<FetchedResultsController> m_fetchedResultsController;
    QWidget *m_bottomBar = nullptr;
    QLabel *m_itemCountLabel = nullptr;
    QSlider *m_sizeSlider = nullptr;
    QToolButton *m_layoutButton = nullptr;
    QProgressBar *m_syncProgressIndicator = nullptr;
    QToolButton *m_syncErrorButton = nullptr;
    QPointer<QWidget> m_watchedWindow;
    QPointer<QWidget> m_saveImagePanel;
    QPointer<QWidget> m_editImageWindowController;
    PasteItemViewModel *m_pasteItemViewModel = nullptr;
    QPointer<QuickPreviewPopover> m_popover;
    WorkItem m_quickPreviewUpdate;
    QuickInsertLabelPainter *m_quickInsertLabels = nullptr;
    QMap<TavrelinKeyCode, int> m_keyCodeIndexPath;
    std::unique_ptr<FetchedResultsController> m_normalListFetchedResultsController;
    QList<ObjectID> m_normalListObjectIDs;
};
