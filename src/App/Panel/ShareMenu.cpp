#include "App/Panel/ShareMenu.h"

#include "Platform/Dispatch.h"
#include "Platform/Platform.h"

#include <QMenu>

namespace ShareMenu {

void fill(QMenu *menu, const QList<SharingItem> &items, std::function<void()> onChoice)
{
    menu->clear();
    const QList<std::shared_ptr<SharingService>> services =
        Platform::shared().sharingServiceProvider().sharingServices(items);
    for (const std::shared_ptr<SharingService> &service : services) {
        QAction *action = menu->addAction(service->image(), service->menuItemTitle());
        QObject::connect(action, &QAction::triggered, menu, [service, items, onChoice] {
            // After the menu has closed: a service may run a dialog of its own, during which the menu and the
            // view that showed it may go away.
            MainQueue::async([service, items] { service->perform(items); });
            if (onChoice)
                onChoice();
        });
    }
    if (services.isEmpty()) {
        //% "Share is not supported for this type"
        menu->addAction(qtTrId("share.this-type-is-not-supported"))->setEnabled(false);
    }
}

QMenu *make(const QList<SharingItem> &items, QWidget *parent, std::function<void()> onChoice)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("shareMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fill(menu, items, std::move(onChoice));
    return menu;
}

} // namespace ShareMenu
