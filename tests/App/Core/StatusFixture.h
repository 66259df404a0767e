// The application delegate with settings in memory, a fake clock and a recording status item, with its window
// router connected, for tests of the status item, its menu, the menu commands and the auxiliary windows.
#pragma once

#include "App/Core/AppDelegate.h"
#include "App/Core/Settings.h"
#include "DelegateTestSettings.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/FakeStatusItem.h"
#include "support/FakeWorkspace.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <gtest/gtest.h>
#include <memory>

class StatusFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useSettingsInMemory(platform);
        auto fakeWorkspace = std::make_unique<FakeWorkspace>();
        workspace = fakeWorkspace.get();
        platform.setWorkspace(std::move(fakeWorkspace));
        platform.setStatusItemFactory([this] {
            auto item = std::make_unique<FakeStatusItem>();
            item->fakeGeometry = QRect(700, 0, 24, 24);
            statusItem = item.get();
            return item;
        });
        delegate = std::make_unique<AppDelegate>();
        QObject::connect(model(), &WindowViewModel::showWindow, delegate.get(),
                         [this](const WindowViewModel::WindowType &request) { delegate->handleShowWindow(request); });
        delegate->installStatusMenu();
        delegate->setupStatusItem();
    }

    void TearDown() override
    {
        delegate.reset();
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isWindow())
                window->close();
        settle();
    }

    // Runs the work the main queue holds and the short delays and deferred deletions that follow it.
    void settle() { settleMainQueue(clock, 0.1); }

    WindowViewModel *model() { return delegate->windowViewModel; }

    // A fresh status menu, as a right click builds it.
    std::unique_ptr<QMenu> makeMenu() { return std::unique_ptr<QMenu>(model()->makeStatusMenu()); }

    // The actions of a menu and its submenus with the given object name.
    static QList<QAction *> actionsNamed(QMenu *menu, const char *name)
    {
        QList<QAction *> found;
        for (QAction *action : menu->actions()) {
            if (action->objectName() == QLatin1String(name))
                found.append(action);
            if (action->menu())
                found += actionsNamed(action->menu(), name);
        }
        return found;
    }
    static QAction *actionNamed(QMenu *menu, const char *name)
    {
        const QList<QAction *> found = actionsNamed(menu, name);
        return found.isEmpty() ? nullptr : found.first();
    }

    FakeClock clock;
    Platform platform;
    FakeWorkspace *workspace = nullptr;
    FakeStatusItem *statusItem = nullptr;
    std::unique_ptr<AppDelegate> delegate;
};
