#pragma once
// The lists bar of a panel window: a tab for every stored list (the All list, normal and smart lists) in bar
// order, kept in step with the store, and an add button. Choosing a tab makes its list the panel's selected list;
// the bar also answers the list keys and the quick-select menu, carries out the tab menus' commands (create,
// rename, delete, import a text file), reorders the lists when a tab is dragged, and adds items dragged from the
// item list to the normal list they are dropped on. Every panel window has its own bar, all bound to the one
// WindowViewModel.
#include "App/Lists/NonFirstResponderCollectionView.h"
#include "App/Lists/TextFileImport.h"
#include "App/Panel/WindowViewModel.h"
#include "TavrelinKit/FetchedResultsController.h"

#include "TavrelinKit/ObjectID.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>
#include <memory>

class ManagedObjectContext;
class PasteList;
class PasteListModel;
class QMenu;
class QMimeData;
class QToolButton;

class PasteListViewController : public QWidget
{
    Q_OBJECT
public:
    // context: where the lists are fetched and changed, the store's view context unless given.
    explicit PasteListViewController(WindowViewModel *windowViewModel, ManagedObjectContext *context = nullptr,
                                     QWidget *parent = nullptr);
    ~PasteListViewController() override;

    WindowViewModel *windowViewModel() const { return m_windowViewModel; }
    NonFirstResponderCollectionView *collectionView() const { return m_collectionView; }
    PasteListModel *listModel() const { return m_model; }
    QToolButton *addButton() const { return m_addButton; }
    // Made and fetched on first use.
    FetchedResultsController *fetchedResultsController();
    // The fetched list at a tab position, nullptr outside the tabs.
    PasteList *pasteList(int row) const;
    // The names of the tabs in order, and the selected tab (-1 when none).
    QStringList tabNames() const;
    int selectedTab() const { return m_collectionView->selectedRow(); }

    // The list keys and the quick-select menu.
    void selectSelectedList();
    void selectFirstList();
    void selectLastList();
    void selectPreviousList();
    void selectNextList();
    void showQuickSelectMenu();
    // The quick-select menu, built for the lists as they are now; owned by the caller.
    QMenu *makeQuickSelectMenu();
    // A quick-select entry: the list at this tab position goes to every bar.
    void onSelectList(int tag);
    // Selects the list and its tab (a position beyond the tabs selects the list alone).
    void selectPasteList(int index, PasteList *list);

    // The tab menu of a position, built as a right click shows it; owned by the caller.
    QMenu *makeTabMenu(int row, bool optionHeld);

    // Creating, renaming and deleting lists.
    void onAddNewList();
    QMenu *makeAddMenu();
    void createNormalList();
    void createSmartList();
    void insertNormalList(const QString &name);
    // Whether no list has the name yet; a taken name is shown to the user, a failed lookup logged.
    bool nameIsFree(const QString &name);
    void showEmptyNameAlert();
    void showDuplicatedNameAlert(const QString &name);
    void editList(PasteList *list);
    void renameList(PasteList *list, const QString &name);
    void confirmDeleteList(PasteList *list);
    void deleteList(PasteList *list);
    void openDatabaseView(PasteList *list);
    // Asks for a text file (importPanel() while it is open) and imports it into the list.
    void importContent(PasteList *list);
    QFileDialog *importPanel() const { return m_importPanel; }
    // Reads the file off the main thread and stores its lines in the list; a failure is shown.
    void importTextFile(const QString &path, const ObjectID &listID);

    // Dragging tabs and dropping items on them (PasteListViewController+Drag.cpp). Positions are those of the
    // view's viewport; source is the drag's source, nullptr for a drag from another program.
    // Every tab but the first, the All list, can be dragged.
    bool canDragTab(int row) const;
    // What a dragged tab carries: its list's id; nullptr for a position without a list.
    std::unique_ptr<QMimeData> tabMimeData(int row) const;
    // A drag of a tab of this bar begins and ends. Meanwhile its place stays empty and it moves through the tabs
    // as a preview; after a drag that did not drop here the tabs go back to the stored order.
    void beginTabDrag(int row);
    void endTabDrag();
    // Whether a drag can drop somewhere on the bar: a tab of this program, or items of its item list.
    bool canTakeDrag(const QMimeData *mimeData, const QObject *source) const;
    // What the drag may do at the position: items (copy) onto a normal list's tab, which is then bordered; a tab
    // (move) onto any position but the first and none past the last.
    Qt::DropAction validateDrop(const QMimeData *mimeData, const QObject *source, const QPoint &position);
    // Carries the drop out as validateDrop allows it, and answers what it did.
    Qt::DropAction acceptDrop(const QMimeData *mimeData, const QObject *source, const QPoint &position);
    void draggingExited();
    // The tab whose drawn shape holds the position; -1 beside the tabs and in the gap between two.
    int tabAt(const QPoint &position) const;
    // The place a tab dragged to the position takes: the tab there, the number of tabs past the last.
    int dropPositionAt(const QPoint &position) const;
    // Moves the list to a position of the bar and stores every list's new place, marked modified, in one save;
    // the list with sortWeight -1 keeps it. Position 0 and places past the last refuse.
    bool moveList(const ObjectID &id, int position);

private:
    void bindWindowViewModel();
    void controllerDidChangeContent(const FetchedResultsSnapshot &snapshot);
    void collectionViewDidSelectItem(int row);
    void showTabMenu(int row, const QPoint &globalPosition);
    // Saves the context; a failure is shown to the user and the change stays in the context.
    void saveContext();
    // The save failed: the tabs show what the context holds, and the store's reason is shown.
    void saveFailed(const QString &message, bool alertLater);
    void setUpDragAndDrop();
    void startTabDrag(int row);
    // The normal list whose tab is under the position when the drag carries items of this program, else nullptr.
    PasteList *itemDropTarget(const QMimeData *mimeData, const QObject *source, const QPoint &position) const;
    void showImportFailure(const QString &fileName, const TextFileImport::Result &result);

    QPointer<WindowViewModel> m_windowViewModel;
    ManagedObjectContext *m_context = nullptr;
    std::unique_ptr<FetchedResultsController> m_fetchedResultsController;
    PasteListModel *m_model = nullptr;
    NonFirstResponderCollectionView *m_collectionView = nullptr;
    QToolButton *m_addButton = nullptr;
    QPointer<QFileDialog> m_importPanel;
    // The list whose tab is being dragged from this bar, and whether that drag dropped on it.
    ObjectID m_draggingListID;
    bool m_droppedHere = false;
};
