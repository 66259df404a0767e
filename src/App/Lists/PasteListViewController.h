#pragma once
// The lists bar of a panel window: a tab for every stored list (the All list, normal and smart lists) in bar
// order, kept in step with the store, and an add button. Choosing a tab makes its list the panel's selected list;
// the bar also answers the list keys and the quick-select menu, and carries out the tab menus' commands
// (create, rename, delete). Every panel window has its own bar, all bound to the one WindowViewModel.
#include "App/Lists/NonFirstResponderCollectionView.h"
#include "App/Panel/WindowViewModel.h"
#include "TavrelinKit/FetchedResultsController.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class ManagedObjectContext;
class PasteList;
class PasteListModel;
class QMenu;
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
    void showEmptyNameAlert();
    void showDuplicatedNameAlert(const QString &name);
    void editList(PasteList *list);
    void renameList(PasteList *list, const QString &name);
    void confirmDeleteList(PasteList *list);
    void deleteList(PasteList *list);
    void openDatabaseView(PasteList *list);
    void importContent(PasteList *list);

private:
    void bindWindowViewModel();
    void controllerDidChangeContent(const FetchedResultsSnapshot &snapshot);
    void collectionViewDidSelectItem(int row);
    void showTabMenu(int row, const QPoint &globalPosition);
    // Saves the context; a failure is shown to the user and the change stays in the context.
    void saveContext();

    QPointer<WindowViewModel> m_windowViewModel;
    ManagedObjectContext *m_context = nullptr;
    std::unique_ptr<FetchedResultsController> m_fetchedResultsController;
    PasteListModel *m_model = nullptr;
    NonFirstResponderCollectionView *m_collectionView = nullptr;
    QToolButton *m_addButton = nullptr;
};
