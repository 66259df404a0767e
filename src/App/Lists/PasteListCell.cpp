#include "App/Lists/PasteListCell.h"

#include "App/Core/AppDelegate.h"
#include "App/Panel/WindowViewModel.h"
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
    auto add = [menu](const QString &title, const char *name, std::function<void()> action) {
        QAction *item = menu->addAction(title);
        item->setObjectName(QLatin1String(name));
        QObject::connect(item, &QAction::triggered, menu, [action] {
            if (action)
                action();
        });
        return item;
    };
    // Every callback is read when the entry is chosen, so one the bar did not set does nothing.
    auto call = [this](std::function<void()> PasteListCell::*callback) {
        return [self = QPointer<PasteListCell>(this), callback] {
            if (self && (self.data()->*callback))
                (self.data()->*callback)();
        };
    };

    const bool isAllList = pasteList && pasteList->listType() == PasteList::allListType;
    if (!isAllList) {
        //% "Edit List"
        add(qtTrId("menu.edit-list"), "editList", call(&PasteListCell::onEditListSelected));
        //% "Delete List"
        add(qtTrId("menu.delete-list"), "deleteList", call(&PasteListCell::onDeleteListSelected));
        if (optionHeld) {
            menu->addSeparator();
            //% "Import Content"
            add(qtTrId("menu.import-content"), "importContent", call(&PasteListCell::onImportContentSelected));
        }
    } else {
        QPointer<PasteListCell> self(this);
        //% "Empty Items"
        add(qtTrId("menu.empty-items"), "emptyItems", [self] {
            if (self)
                self->onEmptyItems();
        });
        // The only All list is never offered for deletion: the panel would be left without one.
        if (optionHeld && canDeleteAllList(context))
            add(qtTrId("menu.delete-list"), "deleteList", call(&PasteListCell::onDeleteListSelected));
    }
    menu->addSeparator();
    //% "Database View"
    add(qtTrId("menu.database-view"), "databaseView", call(&PasteListCell::onDatabaseViewSelected));
    if (isAllList) {
        menu->addSeparator();
        const QList<PasteList *> lists = listsWithoutAll(context);
        for (int tag = 0; tag < lists.size(); ++tag) {
            QPointer<PasteListCell> self(this);
            QAction *jump = add(lists.at(tag)->name(), "selectList", [self, tag] {
                if (self)
                    self->selectList(tag);
            });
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
