/*
 * Counts and keeps what the status item shows; a menu is reduced to its titles, with "-" for a
 * separator, and never opened.
 */
#include "support/FakeStatusItem.h"

#include <QMenu>

void FakeStatusItem::spin()
{
    ++spinCount;
    StatusItem::spin();
}

void FakeStatusItem::showIcon(const QIcon &icon)
{
    ++iconUpdates;
    shownIcon = icon;
}

void FakeStatusItem::execMenu(QMenu *menu)
{
    QStringList titles;
    for (const QAction *action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    openedMenus << titles;
}
