// The item list, and a stand-in for the lists bar: a bar that names the selected list.
#include "App/Panel/PanelSlots.h"

#include "App/Panel/PasteItemViewController.h"
#include "App/Panel/WindowViewModel.h"
#include "TavrelinKit/PasteList.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Names the selected list, which is the All list until lists can be chosen.
class SelectedListBar : public QWidget
{
public:
    SelectedListBar(WindowViewModel *windowViewModel, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("listsBar"));
        setFixedHeight(listsBarHeight);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 0, 12, 0);
        auto *name = new QLabel(this);
        QFont font = name->font();
        font.setBold(true);
        name->setFont(font);
        layout->addWidget(name);
        layout->addStretch();
        if (!windowViewModel)
            return;
        auto showName = [name](PasteList *list) { name->setText(list ? list->name() : QString()); };
        showName(windowViewModel->selectedList());
        connect(windowViewModel, &WindowViewModel::selectedListChanged, name, showName);
    }
};

} // namespace

QWidget *makeItemListView(ManagedObjectContext *context, WindowViewModel *windowViewModel, QWidget *parent)
{
    auto *itemList = new PasteItemViewController(parent);
    itemList->setObjectName(QStringLiteral("itemList"));
    itemList->context = context;
    itemList->windowViewModel = windowViewModel;
    itemList->loadViewIfNeeded();
    return itemList;
}

QWidget *itemListFirstResponder(QWidget *itemList)
{
    if (auto *controller = qobject_cast<PasteItemViewController *>(itemList))
        return controller->collectionView();
    return itemList;
}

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
    return new SelectedListBar(windowViewModel, parent);
}
