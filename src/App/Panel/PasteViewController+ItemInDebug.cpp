// The shell hands the item to the inspector before the inspector's view loads.
#include "App/Core/WindowFitting.h"
#include "App/Panel/PasteItemDebugViewController.h"
#include "App/Panel/PasteViewController.h"

PasteItemDebugViewController *PasteViewController::showItemInDebug(PasteItem *item)
{
    auto *inspector = new PasteItemDebugViewController;
    inspector->setAttribute(Qt::WA_DeleteOnClose);
    // The inspector outlives neither the shell nor its own window.
    connect(this, &QObject::destroyed, inspector, [inspector] { delete inspector; });
    inspector->setPasteItem(item);
    inspector->loadViewIfNeeded();
    inspector->show();
    inspector->raise();
    inspector->activateWindow();
    fitWindowToScreen(inspector);
    return inspector;
}
