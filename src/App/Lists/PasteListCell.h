#pragma once
// The commands of one list tab: its context menu (edit, delete, import and the database view for a list; empty
// items, the database view and a jump to every other list for the All list) and the jump itself. The bar makes
// one for the tab that was right-clicked and fills in the list, the shared state and the callbacks.
#include <QObject>
#include <QPointer>
#include <functional>

class ManagedObjectContext;
class PasteList;
class QMenu;
class QWidget;
class WindowViewModel;

class PasteListCell : public QObject
{
    Q_OBJECT
public:
    explicit PasteListCell(QObject *parent = nullptr) : QObject(parent) {}

    PasteList *pasteList = nullptr;
    QPointer<WindowViewModel> windowViewModel;
    // Where the lists of the jump entries are fetched.
    ManagedObjectContext *context = nullptr;
    std::function<void()> onEditListSelected;
    std::function<void()> onImportContentSelected;
    std::function<void()> onDatabaseViewSelected;
    std::function<void()> onDeleteListSelected;
    // The border of the tab while its menu is open.
    std::function<void(bool)> setHighlighted;

    // The tab's menu, owned by the caller; optionHeld adds the Alt entries. Each action is named after its command
    // ("editList", "deleteList", "importContent", "emptyItems", "databaseView", "selectList"); the jump entries carry
    // their position among the other lists as data.
    QMenu *makeContextMenu(bool optionHeld, QWidget *parent = nullptr);

    // Jumps to the list at this position among the lists after the All list; a position that names no list
    // (they changed while the menu was open) does nothing.
    void selectList(int tag);
    static void selectList(WindowViewModel *windowViewModel, ManagedObjectContext *context, int tag);
    // Asks, then empties the All list.
    static void onEmptyItems();

    // Whether the context holds more than one All list (a duplicate from sync), so that one may be deleted.
    static bool canDeleteAllList(ManagedObjectContext *context);
    // The lists after the All list, in bar order; none when the fetch fails.
    static QList<PasteList *> listsWithoutAll(ManagedObjectContext *context);
};
