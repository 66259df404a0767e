#include "App/Lists/PasteListCell.h"

#include "App/Core/AppDelegate.h"
#include "App/Panel/WindowViewModel.h"
#include "Platform/Dispatch.h"
#include "Platform/Logger.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/StoreError.h"

#include <QMenu>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("PasteListView"));
    return log;
}
} // namespace

QList<PasteList *> PasteListCell::listsWithoutAll(ManagedObjectContext *context)
{
    if (!context)
        return {};
    try {
        return context->fetch<PasteList>(PasteList::listFetchRequestWithoutAll());
    } catch (const StoreError &error) {
        logger().error("Fetching the lists failed: %1", error.message());
        return {};
    }
}

bool PasteListCell::canDeleteAllList(ManagedObjectContext *context)
{
    if (!context)
        return false;
    FetchRequest request = PasteList::fetchRequest();
    request.setPredicate(Predicate::compare(QStringLiteral("listType"), Predicate::Equal, int(PasteList::allListType)));
    try {
        return context->count(request) > 1;
    } catch (const StoreError &) {
        return false;
    }
}

QMenu *PasteListCell::makeContextMenu(bool optionHeld, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("listTabMenu"));
    // A command runs once the menu has closed and unwound: it may open a modal dialog, whose event loop would
    // otherwise delete the menu under the menu's own key or mouse handling.
    auto add = [menu](const QString &title, const char *name, std::function<void()> action) {
        QAction *item = menu->addAction(title);
        item->setObjectName(QLatin1String(name));
        QObject::connect(item, &QAction::triggered, menu, [action] {
            if (action)
                MainQueue::async(action);
        });
        return item;
    };

    const bool isAllList = pasteList && pasteList->listType() == PasteList::allListType;
    if (!isAllList) {
        //% "Edit List"
        add(qtTrId("menu.edit-list"), "editList", onEditListSelected);
        //% "Delete List"
        add(qtTrId("menu.delete-list"), "deleteList", onDeleteListSelected);
        if (optionHeld) {
            menu->addSeparator();
            //% "Import Content"
            add(qtTrId("menu.import-content"), "importContent", onImportContentSelected);
        }
    } else {
        //% "Empty Items"
        add(qtTrId("menu.empty-items"), "emptyItems", &PasteListCell::onEmptyItems);
        // The only All list is never offered for deletion: the panel would be left without one.
        if (optionHeld && canDeleteAllList(context))
            add(qtTrId("menu.delete-list"), "deleteList", onDeleteListSelected);
    }
    menu->addSeparator();
    //% "Database View"
    add(qtTrId("menu.database-view"), "databaseView", onDatabaseViewSelected);
    if (isAllList) {
        menu->addSeparator();
        const QList<PasteList *> lists = listsWithoutAll(context);
        for (int tag = 0; tag < lists.size(); ++tag) {
            QAction *jump = add(lists.at(tag)->name(), "selectList",
                                [model = windowViewModel, context = context, tag] { selectList(model, context, tag); });
            jump->setData(tag);
        }
    }
    QObject::connect(menu, &QMenu::aboutToShow, this, [this] {
        if (setHighlighted)
            setHighlighted(true);
    });
    QObject::connect(menu, &QMenu::aboutToHide, this, [this] {
        if (setHighlighted)
            setHighlighted(false);
    });
    return menu;
}

void PasteListCell::selectList(int tag)
{
    selectList(windowViewModel, context, tag);
}

void PasteListCell::selectList(WindowViewModel *windowViewModel, ManagedObjectContext *context, int tag)
{
    if (!windowViewModel)
        return;
    PasteList *list = listsWithoutAll(context).value(tag);
    if (!list)
        return;
    // The All list takes the bar's first place, so the other lists sit one place further on.
    Q_EMIT windowViewModel->onSelectPasteList(tag + 1, list);
}

void PasteListCell::onEmptyItems()
{
    if (AppDelegate *delegate = AppDelegate::shared())
        delegate->confirmAndRemoveAllItems();
}
