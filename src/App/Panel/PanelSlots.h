#pragma once
// The two places the panel shell leaves to other parts of the panel: the item list, which fills the whole shell
// under its translucent header, and the lists bar along the header's lower edge. The shell makes them through
// these functions and calls only the operations below on the item list, so their owners fill them in without
// touching the shell.
#include "App/Panel/TavrelinKeyCode.h"

class ManagedObjectContext;
class QWidget;
class WindowViewModel;

// Header heights of the shell: in the float panel and in the detached window.
inline constexpr int floatPanelHeaderHeight = 90;
inline constexpr int standaloneWindowHeaderHeight = 110;
// The lists bar forms the lower part of the header.
inline constexpr int listsBarHeight = 49;

// A new item list over the store's context, bound to the shared panel state. The shell lays it out over its
// whole area, under the header, and makes a new one whenever the selected list changes or the panel is reset;
// the item list keeps its content clear of the header itself.
QWidget *makeItemListView(ManagedObjectContext *context, WindowViewModel *windowViewModel, QWidget *parent);
// The widget of the item list that takes the keyboard when the list has focus (its collection view).
QWidget *itemListFirstResponder(QWidget *itemList);
// Fetches again for the current selected list and search text.
void itemListReloadForQuery(QWidget *itemList);
// Shows (or, with turnOff, hides) the quick-insert key labels of the visible items.
void itemListToggleQuickInsert(QWidget *itemList, QuickInsertMode mode, bool animated);
// Pastes the item whose label carries key.
void itemListPerformQuickInsert(QWidget *itemList, TavrelinKeyCode key);
// Opens the actions of the item whose label carries key.
void itemListPerformSelectAction(QWidget *itemList, TavrelinKeyCode key);

// The lists bar, bound to the shared panel state; listsBarHeight high, across the shell's full width.
QWidget *makeListsBarView(WindowViewModel *windowViewModel, QWidget *parent);
