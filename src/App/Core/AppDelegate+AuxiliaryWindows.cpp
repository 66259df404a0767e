// The window router's auxiliary windows: the preferences window at a pane, the smart-list editor, the text
// editor and the welcome window. Each is made on first request, kept while its window is open, and brought to
// the front with the keyboard (there is no activation policy to switch on this platform).
#include "App/Core/AppDelegate.h"
#include "App/Core/WindowFitting.h"

#include "App/Lists/EditSmartListWindowController.h"
#include "App/Panel/EditTextWindowController.h"
#include "App/Preferences/PreferencesWindowController.h"
#include "TavrelinKit/PersistenceController.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
void showCentredInFront(QWidget *window, bool fitToScreen = true)
{
    window->show();
    window->raise();
    window->activateWindow();
    if (fitToScreen)
        fitWindowToScreen(window);
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
} // namespace

void AppDelegate::showAuxiliaryWindow(const WindowViewModel::WindowType &request)
{
    using Kind = WindowViewModel::WindowType::Kind;
    switch (request.kind) {
    case Kind::preferences:
        showPreferencesWindow(request.preferenceTab);
        break;
    case Kind::editSmartList:
        showEditSmartListWindow(request.list);
        break;
    case Kind::editText:
        showEditTextWindow(request.item);
        break;
    case Kind::welcome:
        showWelcomeWindow();
        if (welcomeWindowController)
            showCentredInFront(welcomeWindowController, false);
        break;
    default:
        break;
    }
}

void AppDelegate::showPreferencesWindow(WindowViewModel::PreferenceTab tab)
{
    if (!preferencesWindowController) {
        auto *controller = new PreferencesWindowController(windowViewModel);
        // The window lives until it closes, or as long as the delegate.
        connect(this, &QObject::destroyed, controller, [controller] { delete controller; });
        preferencesWindowController = controller;
    }
    auto *controller = static_cast<PreferencesWindowController *>(preferencesWindowController.data());
    showCentredInFront(controller);
    switch (tab) {
    case WindowViewModel::PreferenceTab::general:
        controller->showGeneralPane();
        break;
    case WindowViewModel::PreferenceTab::shortcuts:
        controller->showShortcutsPane();
        break;
    case WindowViewModel::PreferenceTab::sync:
        controller->showSyncPane();
        break;
    case WindowViewModel::PreferenceTab::about:
        controller->showAboutPane();
        break;
    }
}

void AppDelegate::showEditSmartListWindow(PasteList *list)
{
    // One editor at most: a request while it is open sets the same window up again for the new list.
    if (!editSmartListWindowController) {
        auto *controller = new EditSmartListWindowController;
        controller->setWindowViewModel(windowViewModel);
        controller->setContext(PersistenceController::shared().viewContext());
        connect(this, &QObject::destroyed, controller, [controller] { delete controller; });
        editSmartListWindowController = controller;
    }
    auto *controller = static_cast<EditSmartListWindowController *>(editSmartListWindowController.data());
    controller->configure(list);
    showCentredInFront(controller);
}

void AppDelegate::showEditTextWindow(PasteItem *item)
{
    if (!editTextWindowController) {
        auto *controller = new EditTextWindowController;
        controller->windowViewModel = windowViewModel;
        // The window lives until it closes, or as long as the delegate.
        connect(this, &QObject::destroyed, controller, [controller] { delete controller; });
        editTextWindowController = controller;
    }
    auto *controller = static_cast<EditTextWindowController *>(editTextWindowController.data());
    // A further request loads its item into the open window; unsaved edits of the earlier one are dropped.
    controller->setPasteItem(item);
    controller->configure();
    showCentredInFront(controller);
}
