// The item list and the lists bar in the panel shell's two places.
#include "App/Panel/PanelSlots.h"

#include "App/Lists/PasteListViewController.h"
#include "App/Panel/PasteItemViewController.h"
#include "App/Panel/WindowViewModel.h"
#include "TavrelinKit/PasteList.h"

// The context and the panel state are assigned before loadViewIfNeeded, so loading already finds
// both in place. The caller gets the list as a plain QWidget and hands that same pointer back to
// the functions below, which cast it to the controller again.
QWidget *makeItemListView(ManagedObjectContext *context, WindowViewModel *windowViewModel, QWidget *parent)
{
    auto *itemList = new PasteItemViewController(parent);
    itemList->setObjectName(QStringLiteral("itemList"));
    itemList->context = context;
    itemList->windowViewModel = windowViewModel;
    itemList->loadViewIfNeeded();
    return itemList;
}

// For a widget of any other class the widget itself is returned, so the result is null only when
// null came in.
QWidget *itemListFirstResponder(QWidget *itemList)
{
    if (auto *controller = qobject_cast<PasteItemViewController *>(itemList))
        return controller->collectionView();
    return itemList;
}

// The cast gives null for a null pointer or a widget of another class, and the call then does
// nothing. The three operations after this one keep the same rule.
void itemListReloadForQuery(QWidget *itemList)
{
    if (auto *controller = qobject_cast<PasteItemViewController *>(itemList))
        controller->reloadForQuery();
}

void itemListToggleQuickInsert(QWidget *itemList, QuickInsertMode mode, bool animated)
{
    if (auto *controller = qobject_cast<PasteItemViewController *>(itemList))
        controller->toggleQuickInsert(mode, animated);
}

void itemListPerformQuickInsert(QWidget *itemList, TavrelinKeyCode key)
{
    if (auto *controller = qobject_cast<PasteItemViewController *>(itemList))
        controller->performQuickInsert(key);
}

void itemListPerformSelectAction(QWidget *itemList, TavrelinKeyCode key)
{
    if (auto *controller = qobject_cast<PasteItemViewController *>(itemList))
        controller->performSelectAction(key);
}

QWidget *makeListsBarView(WindowViewModel *windowViewModel, QWidget *parent)
{
    return new PasteListViewController(windowViewModel, nullptr, parent);
}
