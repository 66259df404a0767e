// Settings in memory, a fake clock, a store of its own and the shared panel state, for tests of the panel
// windows and their shell.
#pragma once

#include "App/Core/Settings.h"
#include "App/Panel/WindowViewModel.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/StoreFixture.h"

#include <QApplication>
#include <memory>

class PanelWindowFixture : public StoreFixture
{
protected:
    struct InMemorySettings
    {
        explicit InMemorySettings(Platform &platform)
        {
            platform.setSharedDefaults(std::make_unique<UserDefaults>());
            platform.setStandardDefaults(std::make_unique<UserDefaults>());
            platform.sharedDefaults().registerDefaults(defaultSettings());
        }
    };

    // Runs the work the main queue holds and the short delays that follow it.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            FakeClock::drainMainQueue();
            clock.advance(0.05);
        }
        FakeClock::drainMainQueue();
    }

    FakeClock clock;
    Platform platform;
    InMemorySettings settings{platform};
    WindowViewModel viewModel;
};
