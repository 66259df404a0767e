#pragma once
// The panel shell of one panel window: a translucent, draggable header with the search field, the pin, window
// and preferences buttons and, along its lower edge, the lists bar; under it, filling the whole shell, the item
// list. It binds the shared panel state to these views and moves the keyboard between search and the list.
#include "App/Panel/SearchField.h"
#include "App/Panel/WindowViewModel.h"

#include <QPointer>
#include <QWidget>

class ManagedObjectContext;
class PasteItem;
class PasteItemDebugViewController;
class MovableVisualEffectView;
class QToolButton;

class PasteViewController : public QWidget, public SearchFieldDelegate
{
    Q_OBJECT
public:
    // windowViewModel: the shared panel state; every binding and action needs it. context: where the item list
    // fetches from, the store's view context unless given.
    explicit PasteViewController(WindowViewModel *windowViewModel, ManagedObjectContext *context = nullptr,
                                 QWidget *parent = nullptr);
    ~PasteViewController() override;

    WindowViewModel *windowViewModel() const { return m_windowViewModel; }
    SearchField *searchField() const { return m_searchField; }
    MovableVisualEffectView *visualEffectView() const { return m_visualEffectView; }
    QToolButton *pinButton() const { return m_pinButton; }
    QToolButton *windowButton() const { return m_windowButton; }
    QToolButton *preferencesButton() const { return m_preferencesButton; }
    QWidget *pasteListViewController() const { return m_pasteListViewController; }
    QWidget *pasteItemViewController() const { return m_pasteItemViewController; }
    // The header's height now: floatPanelHeaderHeight, or standaloneWindowHeaderHeight while the detached
    // window is open.
    int headerHeight() const { return m_headerHeight; }

    void bindViewModel();
    // Opens the item inspector for the item in a window of its own, which goes when it closes
    // (PasteViewController+ItemInDebug.cpp).
    PasteItemDebugViewController *showItemInDebug(PasteItem *item);
    // Replaces the item list with a fresh one for the current list and search text.
    void rebuildItemGrid();
    void layoutChildControllers();
    // The keyboard's way through the header: search field, item list, the header's buttons.
    void updateTabOrder();

    // Actions of the header's controls and of the menu commands that reach the panel.
    void onPin();
    void onSearchText();
    void onStandaloneWindow();
    void onPreferencesButtonClicked();
    void performFindPanelAction();
    void onToggleStatusBar();
    void onResetState();
    void onSelectFirstList();
    void onSelectLastList();
    void onSelectPreviousList();
    void onSelectNextList();
    void onQuickSelectList();
    void onScrollToTop();
    void onScrollToBottom();

    // Editing commands of the search field; true when the field's own handling is to be skipped.
    enum class SearchFieldCommand
    {
        insertNewline,
        insertTab,
        moveDown,
        moveUp,
    };
    bool handleSearchFieldCommand(SearchFieldCommand command);

    void searchFieldDidGainFocus() override;
    void searchFieldDidLoseFocus() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildHeader();
    void layoutHeader();
    void focusItemList();
    void enterSearch(const QString &initialText);
    void updateHeaderButtons();

    QPointer<WindowViewModel> m_windowViewModel;
    ManagedObjectContext *m_context = nullptr;
    SearchField *m_searchField = nullptr;
    MovableVisualEffectView *m_visualEffectView = nullptr;
    QToolButton *m_pinButton = nullptr;
    QToolButton *m_windowButton = nullptr;
    QToolButton *m_preferencesButton = nullptr;
    QWidget *m_pasteListViewController = nullptr;
    QWidget *m_headerSeparator = nullptr;
    QPointer<QWidget> m_pasteItemViewController;
    int m_headerHeight;
    bool m_bound = false;
};
