#pragma once
// The program's share menu: one entry per share service that accepts the items, each performing its service
// on them; without a service, one disabled entry says that the content cannot be shared.
#include "Platform/SharingService.h"

#include <QList>
#include <functional>

class QMenu;
class QWidget;

namespace ShareMenu {

// Fills the menu (emptied first) for the items; onChoice runs after a chosen service performed.
void fill(QMenu *menu, const QList<SharingItem> &items, std::function<void()> onChoice = {});
// A new menu, deleted when it closes; the caller shows it.
QMenu *make(const QList<SharingItem> &items, QWidget *parent, std::function<void()> onChoice = {});

} // namespace ShareMenu
